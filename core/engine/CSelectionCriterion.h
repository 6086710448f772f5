#pragma once

#include <cstdint>
#include <string>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CEngineChannel.h"
#include "core/engine/CEngineLog.h"
#include "core/engine/CSelectionCriterionType.h"

namespace CoreEngine {

/// A named criterion of one type, with its current state (0 until set). Owned by the engine
/// that created it, which never removes it, so rules may keep pointers to it.
/// Thread-safety: used by one thread at a time, like the engine.
class CSelectionCriterion final : public ISelectionCriterionInterface {
public:
    /// `channel`: the engine's, when a probe watches it (the state is then changed under
    /// its lock), else null.
    CSelectionCriterion(std::string name, const CSelectionCriterionType& type,
                        const CEngineLog& log, CEngineChannel* channel = nullptr);

    /// Keeps `state`, whatever it is. When it differs from the current one, logs a warning
    /// if the type does not know it, then the information line "Criterion '<name>' set to
    /// <state>". Errors of the logger propagate; the state is set by then.
    void setCurrentState(std::int32_t state) override;

    [[nodiscard]] std::int32_t currentState() const noexcept { return mState; }
    [[nodiscard]] const std::string& name() const noexcept { return mName; }
    [[nodiscard]] const CSelectionCriterionType& type() const noexcept { return mType; }

private:
    std::string mName;
    const CSelectionCriterionType& mType;
    const CEngineLog& mLog;
    CEngineChannel* mChannel;
    std::int32_t mState = 0;  // written under the channel's lock; read by its one user freely
};

}  // namespace CoreEngine
