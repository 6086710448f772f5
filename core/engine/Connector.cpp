// The connector's member functions for the bundled core engine: each forwards to the
// engine that the connector owns.

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CEngine.h"

struct CParameterMgrPlatformConnector::Implementation {
    explicit Implementation(const std::string& configurationFilePath)
        : engine(configurationFilePath) {}

    CoreEngine::CEngine engine;
};

CParameterMgrPlatformConnector::CParameterMgrPlatformConnector(
    const std::string& configurationFilePath)
    : mImplementation(std::make_unique<Implementation>(configurationFilePath)) {}

// The engine's members are released after the line is logged, also when the logger throws.
CParameterMgrPlatformConnector::~CParameterMgrPlatformConnector() noexcept(false) {
    mImplementation->engine.logStopped();
}

void CParameterMgrPlatformConnector::setLogger(ILogger* logger) {
    mImplementation->engine.setLogger(logger);
}

ISelectionCriterionTypeInterface* CParameterMgrPlatformConnector::createSelectionCriterionType(
    bool isInclusive) {
    return mImplementation->engine.createSelectionCriterionType(isInclusive);
}

ISelectionCriterionInterface* CParameterMgrPlatformConnector::createSelectionCriterion(
    const std::string& name, const ISelectionCriterionTypeInterface* type) {
    return mImplementation->engine.createSelectionCriterion(name, type);
}

ISelectionCriterionInterface* CParameterMgrPlatformConnector::getSelectionCriterion(
    const std::string& name) const {
    return mImplementation->engine.getSelectionCriterion(name);
}

bool CParameterMgrPlatformConnector::start(std::string& error) {
    return mImplementation->engine.start(error);
}

void CParameterMgrPlatformConnector::applyConfigurations() {
    mImplementation->engine.applyConfigurations();
}

// Engines keep no state shared between connectors and start no thread, so there is nothing
// to prepare; the call is harmless at any time and from any thread.
void CParameterMgrPlatformConnector::initForMultiThreading() {}
