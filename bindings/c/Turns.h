#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/ThreadIdentity.h"

namespace TamselFacade::Bindings {

/// The turns that the calls of one manager take across threads, and a destroy asked for
/// while one of them runs.
///
/// Rules (the one place they are written):
/// - One thread at a time owns the turn, for the length of its outermost call; calls it
///   makes meanwhile (from within its logger) are nested and run at once.
/// - A thread whose call finds another thread's turn waits for it, except while the owner is
///   inside the host's logger: that logger may be waiting for the caller, so the call is
///   refused with the facade's TamselException (anotherOperationInLogger), and a thread
///   already waiting is woken to be refused. Likewise a call made from within the manager's
///   logger on a thread that is not the owner (a core library's thread): the owner's
///   operation may be waiting for that thread (the core joins it, or the owner's next entry
///   waits for this one), so the call is refused rather than waiting.
/// - A destroy asked for by the owner, or from within the manager's logger on another thread
///   while the owner runs, is carried out by the owner when its outermost call returns,
///   which keeps the turn for it (leave returns true).
///
/// The state is one atomic word (owner, waiters, destroy), so that an uncontended call costs
/// two atomic operations and no lock; the mutex and the condition variable serve waiting
/// threads only. Beside it, the owner's calls of the logger running are a word that only the
/// owner writes: entering the logger is one sequentially consistent store and a load of the
/// state, leaving it a plain store. A waiter sets the waiters mark before it reads that word,
/// and the owner writes that word before it reads the mark, both sequentially consistent:
/// so either the waiter sees the owner inside the logger and is refused, or the owner sees
/// the waiter and wakes it to be refused.
///
/// Thread-safety: all members may be called from any thread; `depth` is the owner's.
class Turns {
public:
    Turns() = default;
    Turns(const Turns&) = delete;
    Turns& operator=(const Turns&) = delete;
    Turns(Turns&&) = delete;
    Turns& operator=(Turns&&) = delete;
    ~Turns() = default;

    /// Takes the calling thread's turn, or nests in it. `inOwnLogger()` tells whether the
    /// calling thread is inside the manager's logger; it is asked only when the turn is
    /// taken already. Inline: an uncontended call costs one compare-and-swap here.
    /// @throws TamselException when another thread owns the turn and is inside the logger,
    ///         or when the calling thread, inside the manager's logger, does not own it.
    template <typename InOwnLogger>
    void enter(const InOwnLogger& inOwnLogger) {
        const std::uint64_t self = me();
        std::uint64_t state = 0;
        if (tryTake(self, state)) [[likely]] {
            mDepth = 1;
            return;
        }
        enterOtherwise(self, state, inOwnLogger);
    }

    /// Ends a call begun by enter. True when the outermost call ended with a destroy asked
    /// for: the turn is then kept, and the caller carries out the destroy. Inline, as enter.
    [[nodiscard]] bool leave() noexcept {
        if (--mDepth > 0) {
            return false;
        }
        auto state = me();  // the word of an owner and nobody else
        if (mState.compare_exchange_strong(state, 0, std::memory_order_release,
                                           std::memory_order_relaxed)) [[likely]] {
            return false;
        }
        return leaveOtherwise();
    }

    /// Who carries out a destroy asked for by the calling thread.
    enum class Destroyer {
        Caller,  // the caller, now: it owns the turn as one call
        Owner,   // the owner, when its outermost call returns
        Other,   // no call runs, but the caller is inside the logger: a thread of its own
    };
    /// Marks a destroy. `inLogger`: the calling thread is inside the manager's logger.
    /// @throws std::system_error when the wait for the turn cannot be made.
    [[nodiscard]] Destroyer requestDestroy(bool inLogger);

    /// Takes the turn as one call for a destroy, waiting as long as it takes (a destroy
    /// cannot be refused).
    /// @throws std::system_error when the wait cannot be made.
    void enterForDestroy();

    /// Marks the calling thread inside the host's logger for its lifetime, when that thread
    /// owns the turn (a core thread's call of the logger holds nobody's turn).
    class InLogger {
    public:
        explicit InLogger(Turns& turns) noexcept;
        ~InLogger();
        InLogger(const InLogger&) = delete;
        InLogger& operator=(const InLogger&) = delete;
        InLogger(InLogger&&) = delete;
        InLogger& operator=(InLogger&&) = delete;

    private:
        Turns* mTurns;  // null: the thread did not own the turn, and nothing is counted
    };

private:
    static constexpr std::uint64_t ownerMask = 0xFFFF'FFFFU;
    static constexpr std::uint64_t waiters = std::uint64_t{1} << 32U;
    static constexpr std::uint64_t destroy = std::uint64_t{1} << 33U;

    [[nodiscard]] static std::uint64_t owner(std::uint64_t state) noexcept {
        return state & ownerMask;
    }
    [[nodiscard]] static std::uint64_t me() noexcept {
        // Positive, so it fits the owner's 32 bits and is never 0 ("nobody").
        return static_cast<std::uint64_t>(Runtime::currentThreadId());
    }
    // Takes the turn when nobody holds it or waits; otherwise `state` is the word found.
    [[nodiscard]] bool tryTake(std::uint64_t self, std::uint64_t& state) noexcept {
        state = 0;
        return mState.compare_exchange_strong(state, self, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    }
    template <typename InOwnLogger>
    void enterOtherwise(std::uint64_t self, std::uint64_t state, const InOwnLogger& inOwnLogger) {
        // Only the owner sets itself as owner, so a nested call can tell without a lock.
        if (owner(state) == self) {
            ++mDepth;
            return;
        }
        enterContended(self, true, inOwnLogger());
        mDepth = 1;
    }
    [[nodiscard]] bool leaveOtherwise() noexcept;
    // `fromLogger`: the calling thread is inside the manager's logger (refused, when
    // `mayRefuse`, rather than waiting).
    void enterContended(std::uint64_t self, bool mayRefuse, bool fromLogger);
    void wakeWaiters() noexcept;

    std::atomic<std::uint64_t> mState{0};
    int mDepth = 0;  // the owner's calls running, nested ones included
    // The owner's calls of the host's logger running; written by the owner only, read by
    // the threads that would wait for it.
    std::atomic<std::uint32_t> mOwnerInLogger{0};
    std::mutex mMutex;
    std::condition_variable mWake;
};

}  // namespace TamselFacade::Bindings
