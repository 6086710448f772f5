#pragma once

#include <mutex>
#include <optional>

#include "core/engine/CEngineExplanation.h"
#include "core/engine/CEngineState.h"

namespace CoreEngine {

class CEngine;

/// What an engine shares with the probe it attached to: the engine while it exists, and the
/// lock that its changes of state and the probe's copies of that state take. Owned jointly
/// by the engine and the probe (std::shared_ptr), so that either may end first.
/// Thread-safety: every member may be called from any thread.
class CEngineChannel {
public:
    explicit CEngineChannel(const CEngine& engine) noexcept : mEngine(&engine) {}

    /// Taken by the engine around every change that state() reads.
    [[nodiscard]] std::unique_lock<std::mutex> lock() { return std::unique_lock(mMutex); }

    /// Called by the engine as it ends: state() finds nothing from then on.
    void detach();

    [[nodiscard]] bool attached();
    /// A copy of the engine's state, or none once it detached.
    [[nodiscard]] std::optional<CEngineState> state();
    /// The engine's explanation of what it applies, or none once it detached.
    [[nodiscard]] std::optional<CEngineExplanation> explanation();

private:
    std::mutex mMutex;
    const CEngine* mEngine;  // guarded by mMutex
};

/// The lock that guards an engine's changes when a probe watches it, and no lock when none
/// does (`channel` null): unwatched engines pay nothing for inspection.
[[nodiscard]] inline std::unique_lock<std::mutex> lockState(CEngineChannel* channel) {
    return channel != nullptr ? channel->lock() : std::unique_lock<std::mutex>();
}

}  // namespace CoreEngine
