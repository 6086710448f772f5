#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CConfigurationModel.h"
#include "core/engine/CCriterionRegistry.h"
#include "core/engine/CEngineChannel.h"
#include "core/engine/CEngineLog.h"

namespace CoreEngine {

/// The bundled core engine behind one connector: the criteria and criterion types that the
/// host registers, the configuration read from one file, and the current value of every
/// parameter that the file sets.
///
/// Owns its criterion types and criteria (never removed, so their addresses stay valid) and
/// its configuration; holds the logger without owning it.
///
/// Applying re-evaluates only what a change can change: at start the engine indexes each
/// domain by the criteria that its rules name, and an apply evaluates the domains whose
/// criteria changed state since the last one (all of them at start), in file order. A
/// domain's choice depends only on those states, so the others would choose what they
/// chose before, which applies and logs nothing: the results and the lines are those of
/// evaluating every domain (Evaluation::Full, which the fuzzer compares with it).
/// Lines are built only while a logger is attached.
/// Thread-safety: one operation at a time; it logs on the calling thread. Engines share no
/// mutable state, so different engines may run on different threads at once. An engine
/// constructed while a CEngineProbe lives on the thread attaches to it; its changes of state
/// then take the channel's lock (never while it logs), so that the probe may copy its state
/// from any thread.
class CEngine {
public:
    using ILogger = CParameterMgrPlatformConnector::ILogger;

    /// How an apply chooses the domains it evaluates.
    enum class Evaluation : bool {
        Indexed,  ///< those whose rules name a criterion that changed since the last apply
        Full,     ///< every domain, every time: the reference that Indexed must agree with
    };

    explicit CEngine(std::string configurationFilePath,
                     Evaluation evaluation = Evaluation::Indexed);
    ~CEngine();
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    void setLogger(ILogger* logger) noexcept { mLog.setLogger(logger); }

    /// A new, empty type owned by the engine (a set of flags when `isInclusive`).
    ISelectionCriterionTypeInterface* createSelectionCriterionType(bool isInclusive);
    /// A new criterion of `type`; null, with a warning, when the name is taken or `type` is
    /// not one of this engine's.
    ISelectionCriterionInterface* createSelectionCriterion(
        const std::string& name, const ISelectionCriterionTypeInterface* type);
    /// The criterion named `name`, or null.
    [[nodiscard]] ISelectionCriterionInterface* getSelectionCriterion(
        const std::string& name) const;

    /// Reads and checks the file, then applies the configurations once. On failure returns
    /// false with the reason in `error` and changes nothing.
    bool start(std::string& error);
    /// For each domain, applies the first configuration whose rule holds, when it is not the
    /// one that domain applied last; logs what it applied and what changed.
    void applyConfigurations();
    /// Logs that the engine stopped, when it had started; called as the connector is
    /// destroyed.
    void logStopped() const;

    /// A copy of the engine's state. Called by the channel, under its lock.
    [[nodiscard]] CEngineState state() const;

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Attaches to the thread's probe, if any, before the registry is built over the channel.
    static std::shared_ptr<CEngineChannel> attachToProbe(const CEngine& engine);
    void warnAboutUnreachableConfigurations() const;
    // The domains whose rules name each criterion, in file order: those of the criterion at
    // index c are domains[first[c]] to domains[first[c + 1]].
    struct DomainIndex {
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> domains;
    };
    [[nodiscard]] static DomainIndex indexDomainsByCriterion(const CConfigurationModel& model,
                                                             std::size_t criteria);
    // Marks the domains that the next apply evaluates.
    void markDomainsToEvaluate() noexcept;
    // Applies the first configuration of the domain whose rule holds, when it changed; adds
    // what it did to `lines`, when given.
    void applyDomain(std::size_t index, std::vector<std::string>* lines);

    std::string mPath;
    CEngineLog mLog;
    Evaluation mEvaluation;
    std::shared_ptr<CEngineChannel> mChannel;  // null unless a probe watches the engine
    CCriterionRegistry mCriteria;

    std::optional<CConfigurationModel> mModel;        // set once start succeeded
    std::vector<std::optional<std::string>> mValues;  // by parameter index; none: never set
    std::vector<std::size_t> mApplied;  // by domain: the configuration applied last, or none
    std::vector<bool> mIdle;            // by domain: no configuration applies, and that was logged

    // DomainIndex, from start on (criteria registered after start name no domain).
    std::vector<std::uint32_t> mDomainsFirst;
    std::vector<std::uint32_t> mDomainsOf;
    // The domains that the next apply evaluates, each once (room for all, reserved at start).
    std::vector<std::uint32_t> mPending;
    std::vector<bool> mIsPending;  // by domain
};

}  // namespace CoreEngine
