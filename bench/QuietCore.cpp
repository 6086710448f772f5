/*
 * Keeps each connector's state in an Implementation that owns the types and criteria and hands out
 * raw pointers into itself, valid as long as the connector lives. createSelectionCriterion fills
 * the map that getSelectionCriterion searches. The namespace-level line count is copied when a
 * connector is constructed, and applyConfigurations repeats the prebuilt line that many times to
 * the logger last set.
 */
#include "bench/QuietCore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

namespace QuietCore {
namespace {

std::atomic<std::size_t> linesPerApply{0};

class QuietType final : public ISelectionCriterionTypeInterface {
public:
    bool registerValue(std::int32_t /*numericalValue*/,
                       const std::string& /*literalValue*/) override {
        return true;
    }
};

class QuietCriterion final : public ISelectionCriterionInterface {
public:
    void setCurrentState(std::int32_t state) override { mState = state; }

private:
    std::int32_t mState = 0;
};

}  // namespace

// Relaxed order is enough: the count stands alone and publishes no other data.
void setLinesPerApply(std::size_t lines) noexcept {
    linesPerApply.store(lines, std::memory_order_relaxed);
}

const std::string& appliedLine() noexcept {
    // A typical line of a real core: 47 bytes.
    static const std::string line = "Domain 'Audio': applied configuration 'Speaker'";
    return line;
}

}  // namespace QuietCore

struct CParameterMgrPlatformConnector::Implementation {
    std::size_t linesPerApply = QuietCore::linesPerApply.load(std::memory_order_relaxed);
    // Not owned: it must outlive every applyConfigurations call made while it is set.
    ILogger* logger = nullptr;
    // Held by unique_ptr so that the pointers handed out survive the vector's reallocation.
    std::vector<std::unique_ptr<QuietCore::QuietType>> types;
    // Node-based, so the criteria keep their addresses while the map grows.
    std::unordered_map<std::string, QuietCore::QuietCriterion> criteria;
};

CParameterMgrPlatformConnector::CParameterMgrPlatformConnector(
    const std::string& /*configurationFilePath*/)
    : mImplementation(std::make_unique<Implementation>()) {}

// Defaulted here because unique_ptr needs the complete Implementation to delete it.
CParameterMgrPlatformConnector::~CParameterMgrPlatformConnector() noexcept(false) = default;

void CParameterMgrPlatformConnector::setLogger(ILogger* logger) {
    mImplementation->logger = logger;
}

ISelectionCriterionTypeInterface* CParameterMgrPlatformConnector::createSelectionCriterionType(
    bool /*isInclusive*/) {
    return mImplementation->types.emplace_back(std::make_unique<QuietCore::QuietType>()).get();
}

ISelectionCriterionInterface* CParameterMgrPlatformConnector::createSelectionCriterion(
    const std::string& name, const ISelectionCriterionTypeInterface* /*type*/) {
    // A name already present leaves its criterion and state untouched, and the caller gets null.
    const auto [criterion, created] = mImplementation->criteria.try_emplace(name);
    return created ? &criterion->second : nullptr;
}

ISelectionCriterionInterface* CParameterMgrPlatformConnector::getSelectionCriterion(
    const std::string& name) const {
    // Constness stops at the unique_ptr, so this const method can still return a criterion that
    // callers may change. An unknown name gives null.
    const auto found = mImplementation->criteria.find(name);
    return found != mImplementation->criteria.end() ? &found->second : nullptr;
}

bool CParameterMgrPlatformConnector::start(std::string& /*error*/) { return true; }

void CParameterMgrPlatformConnector::applyConfigurations() {
    ILogger* const logger = mImplementation->logger;
    if (logger == nullptr) {
        return;
    }
    const std::string& line = QuietCore::appliedLine();
    // With a count of 3 the logger is called three times before this returns; with 0, not at all.
    for (std::size_t i = 0; i < mImplementation->linesPerApply; ++i) {
        logger->log(false, line);
    }
}

void CParameterMgrPlatformConnector::initForMultiThreading() {}
