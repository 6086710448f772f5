/*
 * Stores a criterion's state and reports each change through the engine's log, leaving its type to
 * decide whether the value is known and how it reads.
 */
#include "core/engine/CSelectionCriterion.h"

#include <utility>

namespace CoreEngine {

CSelectionCriterion::CSelectionCriterion(std::string name, const CSelectionCriterionType& type,
                                         const CEngineLog& log, CEngineChannel* channel)
    : mName(std::move(name)), mType(type), mLog(log), mChannel(channel) {}

void CSelectionCriterion::setCurrentState(std::int32_t state) {
    if (state == mState) {
        return;
    }
    {
        // The lock ends with this block, so it is not held while the logger runs below.
        const auto lock = lockState(mChannel);
        mState = state;
    }
    if (!mType.isKnownState(state)) {
        mLog.warning("Criterion '" + mName + "': state " + std::to_string(state) +
                     " is not a value of its type");
    }
    mLog.info("Criterion '" + mName + "' set to " + mType.formatState(state));
}

}  // namespace CoreEngine
