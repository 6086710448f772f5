/*
 * Rebuilds, for the criteria's current states, how each domain comes to its configuration, and
 * returns it as a value. explain() evaluates the rules itself through CRule, writing each as text
 * and looking up the first failing test. A probe reaches it through the channel's explanation(),
 * which holds the channel's lock for the whole walk.
 */
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "core/engine/CEngine.h"

// The explanation is kept apart from applying: it reads the model and the criteria's states
// and chooses as applyConfigurations does, the first configuration whose rule holds.
namespace CoreEngine {

// Takes no lock itself: a caller on another thread must hold the one that guards the engine's
// changes.
CEngineExplanation CEngine::explain() const {
    CEngineExplanation explanation;
    if (!mModel) {
        return explanation;
    }
    explanation.domains.reserve(mModel->domains.size());
    for (const CConfigurationModel::Domain& domain : mModel->domains) {
        CEngineExplanation::Domain& explained = explanation.domains.emplace_back();
        explained.name = domain.name;
        for (const CConfigurationModel::Configuration& configuration : domain.configurations) {
            CEngineExplanation::Configuration& tried = explained.configurations.emplace_back();
            tried.name = configuration.name;
            tried.line = configuration.line;
            // A configuration without a rule ends the search, so those after it in the file are
            // not listed.
            if (!configuration.hasRule()) {
                explained.applies = true;
                break;
            }
            const std::span<const CRule::Node> rule = mModel->rule(configuration);
            tried.rule = CRule::text(rule, mCriteria);
            if (CRule::holds(rule, mCriteria.states())) {
                explained.applies = true;
                break;
            }
            // An empty any() fails with no test to show.
            const CRule::Node* const failed = CRule::firstFailure(rule, mCriteria.states());
            if (failed == nullptr) {
                continue;
            }
            const CSelectionCriterion& criterion = mCriteria[failed->criterion];
            const CSelectionCriterionType& type = criterion.type();
            tried.failed = CEngineExplanation::FailedTest{
                criterion.name(), type.formatState(failed->value), failed->negated,
                type.formatState(criterion.currentState())};
        }
    }
    return explanation;
}

std::optional<CEngineExplanation> CEngineChannel::explanation() {
    // Held until explain() returns, so that the engine can neither detach nor change its states
    // between two rules.
    const std::lock_guard lock(mMutex);
    if (mEngine == nullptr) {
        return std::nullopt;
    }
    return mEngine->explain();
}

}  // namespace CoreEngine
