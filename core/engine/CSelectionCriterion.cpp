/*
 * Reads and writes a criterion's state in the registry by its index, with the log text coming from
 * its type.
 */
#include "core/engine/CSelectionCriterion.h"

#include "core/engine/CCriterionRegistry.h"

namespace CoreEngine {

std::int32_t CSelectionCriterion::currentState() const noexcept { return mRegistry->state(mIndex); }

void CSelectionCriterion::setCurrentState(std::int32_t state) {
    // A criterion not yet set is at 0, so setting it to 0 returns here without a log line.
    if (state == currentState()) {
        return;
    }
    mRegistry->setState(mIndex, state);
    const CEngineLog& log = mRegistry->log();
    if (!log.enabled()) {
        return;  // no line is built for nobody
    }
    if (!mType->isKnownState(state)) {
        log.warning("Criterion '" + mName + "': state " + std::to_string(state) +
                    " is not a value of its type");
    }
    log.info("Criterion '" + mName + "' set to " + mType->formatState(state));
}

}  // namespace CoreEngine
