#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CConfigurationModel.h"
#include "core/engine/CEngineChannel.h"
#include "core/engine/CEngineExplanation.h"
#include "core/engine/CEngineLog.h"
#include "core/engine/CRuleParser.h"
#include "core/engine/CSelectionCriterion.h"
#include "core/engine/CSelectionCriterionType.h"

namespace CoreEngine {

/// The bundled core engine behind one connector: the criteria and criterion types that the
/// host registers, the configuration read from one file, and the current value of every
/// parameter that the file sets.
///
/// Owns its criterion types and criteria (never removed, so their addresses stay valid) and
/// its configuration; holds the logger without owning it.
/// Thread-safety: one operation at a time; it logs on the calling thread. Engines share no
/// mutable state, so different engines may run on different threads at once. An engine
/// constructed while a CEngineProbe lives on the thread attaches to it; its changes of state
/// then take the channel's lock (never while it logs), so that the probe may copy its state
/// from any thread.
class CEngine {
public:
    using ILogger = CParameterMgrPlatformConnector::ILogger;

    explicit CEngine(std::string configurationFilePath);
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
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    void warnAboutUnreachableConfigurations() const;

    std::string mPath;
    CEngineLog mLog;
    std::vector<std::unique_ptr<CSelectionCriterionType>> mTypes;
    std::unordered_map<const ISelectionCriterionTypeInterface*, const CSelectionCriterionType*>
        mOwnTypes;
    CRuleParser::CriterionMap mCriteria;
    std::vector<const CSelectionCriterion*> mCriterionOrder;  // in order of registration
    std::shared_ptr<CEngineChannel> mChannel;  // null unless a probe watches the engine

    std::optional<CConfigurationModel> mModel;        // set once start succeeded
    std::vector<std::optional<std::string>> mValues;  // by parameter index; none: never set
    std::vector<std::size_t> mApplied;  // by domain: the configuration applied last, or none
    std::vector<bool> mIdle;            // by domain: no configuration applies, and that was logged
};

}  // namespace CoreEngine
