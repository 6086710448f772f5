#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ScriptedCore.h>

#include "core/scripted/ScriptState.h"

namespace TamselFacade::Testing::Detail {

/// What one CParameterMgrPlatformConnector of the scripted core does: every member of the
/// connector forwards to the one of the same name here. Records each call in the installed
/// script, plays the script's reactions, and otherwise keeps its criterion types and
/// criteria like a real core.
///
/// Thread-safety: every operation may run on any thread, concurrently with the others; the
/// connector's own state has its lock, which is never held while the logger runs.
class ScriptedConnector {
public:
    using Logger = CParameterMgrPlatformConnector::ILogger;

    /// Records the construction with `configurationFilePath` in the installed script.
    /// @throws std::logic_error when no script is installed; whatever the script throws.
    explicit ScriptedConnector(const std::string& configurationFilePath);
    ~ScriptedConnector();

    ScriptedConnector(const ScriptedConnector&) = delete;
    ScriptedConnector& operator=(const ScriptedConnector&) = delete;
    ScriptedConnector(ScriptedConnector&&) = delete;
    ScriptedConnector& operator=(ScriptedConnector&&) = delete;

    /// Records and plays the destruction; runs at the start of the connector's destructor,
    /// so whatever it throws leaves the destructor.
    void destroy();

    void setLogger(Logger* logger);
    ISelectionCriterionTypeInterface* createSelectionCriterionType(bool isInclusive);
    ISelectionCriterionInterface* createSelectionCriterion(
        const std::string& name, const ISelectionCriterionTypeInterface* type);
    ISelectionCriterionInterface* getSelectionCriterion(const std::string& name) const;
    bool start(std::string& error);
    void applyConfigurations();
    static void initForMultiThreading();

private:
    class CriterionType;
    class Criterion;

    // Records `call`, logs the scripted lines and throws the scripted error.
    Effect perform(CoreOperation operation, std::string call) const;
    // Logs the lines of `effect` through the current logger.
    void logLines(const Effect& effect) const;
    // Runs the actions of `effect` with the current logger.
    void runActions(const Effect& effect) const;
    [[nodiscard]] std::string typeName(const ISelectionCriterionTypeInterface* type) const;

    std::shared_ptr<ScriptState> mScript;
    mutable std::mutex mMutex;  // guards what follows
    Logger* mLogger = nullptr;
    std::vector<std::unique_ptr<CriterionType>> mTypes;
    std::vector<std::unique_ptr<Criterion>> mCriteria;
    std::map<std::string, Criterion*, std::less<>> mCriteriaByName;
};

}  // namespace TamselFacade::Testing::Detail
