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
#include "core/engine/CDomainIndex.h"
#include "core/engine/CEngineChannel.h"
#include "core/engine/CEngineExplanation.h"
#include "core/engine/CEngineLog.h"

namespace CoreEngine {

/// The bundled core engine behind one connector: the criteria and criterion types that the
/// host registers, the configuration read from one file, and the current value of every
/// parameter that the file sets.
///
/// Owns its criterion types and criteria (never removed, so their addresses stay valid) and
/// its configuration; holds the logger without owning it.
///
/// Applying re-evaluates only what a change can change (CDomainIndex): the rules that name a
/// criterion that changed state since the last apply, and the domains of those rules, in
/// file order. A domain's choice depends only on those states, so the others would choose
/// what they chose before, which applies and logs nothing: the results and the lines are
/// those of evaluating every rule of every domain (Evaluation::Full, which the fuzzer
/// compares with it).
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

    /// Why each domain applies what it does for the current states (as
    /// applyConfigurations chooses). Called by the channel, under its lock.
    [[nodiscard]] CEngineExplanation explain() const;

private:
    static constexpr std::size_t none = CDomainIndex::none;

    // Attaches to the thread's probe, if any, before the registry is built over the channel.
    static std::shared_ptr<CEngineChannel> attachToProbe(const CEngine& engine);
    void warnAboutUnreachableConfigurations() const;
    // The first configuration of the domain whose rule holds, by evaluating them in order.
    [[nodiscard]] std::size_t firstHoldingInOrder(std::uint32_t domain) const noexcept;
    // Applies configuration `chosen` of the domain (none: no configuration applies), when it
    // is not the one applied last; adds what it did to `lines`, when given.
    void applyChoice(std::uint32_t domain, std::size_t chosen, std::vector<std::string>* lines);

    std::string mPath;
    CEngineLog mLog;
    Evaluation mEvaluation;
    std::shared_ptr<CEngineChannel> mChannel;  // null unless a probe watches the engine
    CCriterionRegistry mCriteria;

    std::optional<CConfigurationModel> mModel;  // set once start succeeded
    CDomainIndex mIndex;                        // of mModel
    // By parameter index: the value of the setting applied last (in mModel), or null.
    std::vector<const std::string*> mValues;
    std::vector<std::size_t> mApplied;  // by domain: the configuration applied last, or none
    std::vector<bool> mIdle;            // by domain: no configuration applies, and that was logged
};

}  // namespace CoreEngine
