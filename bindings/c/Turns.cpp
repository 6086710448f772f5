#include "bindings/c/Turns.h"

#include <cstdint>
#include <mutex>
#include <string>

#include <TamselFacade/TamselException.h>

#include "facade/Messages.h"

namespace TamselFacade::Bindings {
void Turns::enterForDestroy() {
    const std::uint64_t self = me();
    std::uint64_t state = 0;
    if (!tryTake(self, state)) {
        enterContended(self, false, false);
    }
    mDepth = 1;
}

void Turns::enterContended(std::uint64_t self, bool mayRefuse, bool fromLogger) {
    std::unique_lock lock(mMutex);
    std::uint64_t state = mState.load(std::memory_order_seq_cst);
    for (;;) {
        if (owner(state) == 0) {
            // A word without an owner is 0: the owner clears it whole when it leaves.
            if (mState.compare_exchange_weak(state, self, std::memory_order_seq_cst)) {
                return;
            }
            continue;
        }
        if (mayRefuse && fromLogger) {
            // Within this manager's logger on a thread that is not the owner: the owner may
            // be waiting for this thread.
            throw TamselException(std::u16string{anotherOperationInLogger});
        }
        if ((state & waiters) == 0 &&
            !mState.compare_exchange_weak(state, state | waiters, std::memory_order_seq_cst)) {
            continue;
        }
        // Read after the waiters mark is in the word (the class's rules say why).
        if (mayRefuse && mOwnerInLogger.load(std::memory_order_seq_cst) != 0) {
            throw TamselException(std::u16string{anotherOperationInLogger});
        }
        // The owner wakes this thread under the mutex after it changed the word, and this
        // thread changed the word under the mutex before it waits: no wake-up is lost.
        mWake.wait(lock);
        state = mState.load(std::memory_order_seq_cst);
    }
}

bool Turns::leaveOtherwise() noexcept {
    // Waiters, or a destroy, are marked in the word beside the owner.
    std::uint64_t state = mState.load(std::memory_order_relaxed);
    do {
        if ((state & destroy) != 0) {
            mDepth = 1;  // the destroy is the call now: what its logger calls nests in it
            return true;
        }
    } while (!mState.compare_exchange_weak(state, 0, std::memory_order_release,
                                           std::memory_order_relaxed));
    if ((state & waiters) != 0) {
        wakeWaiters();
    }
    return false;
}

Turns::Destroyer Turns::requestDestroy(bool inLogger) {
    const std::uint64_t self = me();
    std::uint64_t state = mState.load(std::memory_order_relaxed);
    for (;;) {
        if (owner(state) == 0) {
            return inLogger ? Destroyer::Other : (enterForDestroy(), Destroyer::Caller);
        }
        if (owner(state) != self && !inLogger) {
            // Another thread's call runs, and this thread is none of its logger's: the calls
            // overlap, which the host must not let happen; wait for it.
            enterForDestroy();
            return Destroyer::Caller;
        }
        if (mState.compare_exchange_weak(state, state | destroy, std::memory_order_relaxed)) {
            return Destroyer::Owner;
        }
    }
}

void Turns::wakeWaiters() noexcept {
    { const std::lock_guard lock(mMutex); }
    mWake.notify_all();
}

Turns::InLogger::InLogger(Turns& turns) noexcept : mTurns(nullptr) {
    // Only the owner sets itself as owner, so the test needs no ordering.
    if (owner(turns.mState.load(std::memory_order_relaxed)) != me()) {
        return;
    }
    mTurns = &turns;
    turns.mOwnerInLogger.store(turns.mOwnerInLogger.load(std::memory_order_relaxed) + 1,
                               std::memory_order_seq_cst);
    // Threads that wait for this one must give up now: the logger may wait for them.
    if ((turns.mState.load(std::memory_order_seq_cst) & waiters) != 0) {
        turns.wakeWaiters();
    }
}

Turns::InLogger::~InLogger() {
    if (mTurns != nullptr) {
        // A waiter that still reads the old count is refused as if it came a moment earlier.
        mTurns->mOwnerInLogger.store(mTurns->mOwnerInLogger.load(std::memory_order_relaxed) - 1,
                                     std::memory_order_release);
    }
}

}  // namespace TamselFacade::Bindings
