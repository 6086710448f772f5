/*
 * Implements the platform connector's members on a ScriptedConnector: they pass their arguments to
 * the one held in Implementation and hand back its result unchanged. Construction creates that
 * object from the configuration path, so it exists before another member can run, and destruction
 * calls its destroy() before the object itself goes. initForMultiThreading is the exception, as it
 * calls a static function and touches no instance.
 */
#include <ParameterMgrPlatformConnector.h>

#include <memory>
#include <string>

#include "core/scripted/ScriptedConnector.h"

using TamselFacade::Testing::Detail::ScriptedConnector;

struct CParameterMgrPlatformConnector::Implementation {
    explicit Implementation(const std::string& configurationFilePath)
        : connector(configurationFilePath) {}

    ScriptedConnector connector;
};

CParameterMgrPlatformConnector::CParameterMgrPlatformConnector(
    const std::string& configurationFilePath)
    : mImplementation(std::make_unique<Implementation>(configurationFilePath)) {}

// A destructor is noexcept by default, and an exception from destroy() would then end the process
// through std::terminate; noexcept(false) lets it reach the caller.
CParameterMgrPlatformConnector::~CParameterMgrPlatformConnector() noexcept(false) {
    // What this throws leaves the destructor; the implementation is destroyed either way.
    mImplementation->connector.destroy();
}

void CParameterMgrPlatformConnector::setLogger(ILogger* logger) {
    mImplementation->connector.setLogger(logger);
}

ISelectionCriterionTypeInterface* CParameterMgrPlatformConnector::createSelectionCriterionType(
    bool isInclusive) {
    return mImplementation->connector.createSelectionCriterionType(isInclusive);
}

ISelectionCriterionInterface* CParameterMgrPlatformConnector::createSelectionCriterion(
    const std::string& name, const ISelectionCriterionTypeInterface* type) {
    return mImplementation->connector.createSelectionCriterion(name, type);
}

ISelectionCriterionInterface* CParameterMgrPlatformConnector::getSelectionCriterion(
    const std::string& name) const {
    return mImplementation->connector.getSelectionCriterion(name);
}

bool CParameterMgrPlatformConnector::start(std::string& error) {
    return mImplementation->connector.start(error);
}

void CParameterMgrPlatformConnector::applyConfigurations() {
    mImplementation->connector.applyConfigurations();
}

void CParameterMgrPlatformConnector::initForMultiThreading() {
    ScriptedConnector::initForMultiThreading();
}
