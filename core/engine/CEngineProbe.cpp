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

// Probes of a thread form a list from the current one back through mPrevious; one that
// ends before a probe made after it is unlinked from the middle.
CEngineProbe::~CEngineProbe() {
    if (tCurrentProbe == this) {
        tCurrentProbe = mPrevious;
        return;
    }
    for (CEngineProbe* later = tCurrentProbe; later != nullptr; later = later->mPrevious) {
        if (later->mPrevious == this) {
            later->mPrevious = mPrevious;
            return;
        }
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

std::optional<CEngineExplanation> CEngineProbe::explanation() const {
    std::shared_ptr<CEngineChannel> channel;
    {
        const std::lock_guard lock(mMutex);
        channel = mChannel;
    }
    return channel != nullptr ? channel->explanation() : std::nullopt;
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
