#include "core/engine/CEngineProbe.h"

#include <utility>

#include "core/engine/CEngineChannel.h"

namespace CoreEngine {

namespace {

// The probe of each thread: a pointer to a local object, restored as probes end, so
// nothing outlives the probe it names.
thread_local CEngineProbe* tCurrentProbe = nullptr;

}  // namespace

CEngineProbe::CEngineProbe() : mPrevious(tCurrentProbe) { tCurrentProbe = this; }

CEngineProbe::~CEngineProbe() {
    if (tCurrentProbe == this) {
        tCurrentProbe = mPrevious;
    }
}

bool CEngineProbe::attached() const {
    std::shared_ptr<CEngineChannel> channel;
    {
        const std::lock_guard lock(mMutex);
        channel = mChannel;
    }
    return channel != nullptr && channel->attached();
}

std::optional<CEngineState> CEngineProbe::state() const {
    std::shared_ptr<CEngineChannel> channel;
    {
        const std::lock_guard lock(mMutex);
        channel = mChannel;
    }
    return channel != nullptr ? channel->state() : std::nullopt;
}

CEngineProbe* CEngineProbe::current() noexcept { return tCurrentProbe; }

void CEngineProbe::attach(std::shared_ptr<CEngineChannel> channel) {
    const std::lock_guard lock(mMutex);
    mChannel = std::move(channel);
}

void CEngineChannel::detach() {
    const std::lock_guard lock(mMutex);
    mEngine = nullptr;
}

bool CEngineChannel::attached() {
    const std::lock_guard lock(mMutex);
    return mEngine != nullptr;
}

}  // namespace CoreEngine
