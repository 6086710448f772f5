#pragma once

namespace TamselFacade {

class EntryBuffer;

/// One call of a manager running on the calling thread: a facade operation, or a delivery
/// into the host's Log. Each thread keeps its running calls as a chain, innermost first, so
/// that a call can tell without a lock whether it is nested in another of the same manager,
/// and the logging bridge can tell where a line of the thread goes.
///
/// Rules: a frame lives on its thread's stack; it is pushed by its constructor and popped by
/// pop or its destructor, when it is the thread's innermost frame, so frames leave in the
/// reverse order of their arrival. `key` names the manager (an address it owns). An
/// operation's `storage` is where its entry is gathered (null without a logger), and
/// `gathering` says whether the thread's information lines go there now; `releaseRequested`
/// is set on the outermost operation by a Dispose called while it runs.
///
/// Thread-safety: a thread sees only its own chain.
class CallFrame {
public:
    enum class Kind { Operation, Delivery };

    CallFrame(const void* key, Kind kind) noexcept : mKey(key), mOuter(innermost), mKind(kind) {
        innermost = this;
    }
    ~CallFrame() { pop(); }

    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;
    CallFrame(CallFrame&&) = delete;
    CallFrame& operator=(CallFrame&&) = delete;

    /// Leaves the chain early (the frame must be the innermost); idempotent.
    void pop() noexcept {
        if (mPushed) {
            innermost = mOuter;
            mPushed = false;
        }
    }

    [[nodiscard]] Kind kind() const noexcept { return mKind; }

    /// The innermost frame of `key` on the calling thread, or null.
    [[nodiscard]] static CallFrame* innermostOf(const void* key) noexcept {
        return next(key, innermost, false);
    }
    /// The outermost operation of `key` on the calling thread, or null.
    [[nodiscard]] static CallFrame* outermostOperationOf(const void* key) noexcept {
        CallFrame* found = nullptr;
        for (CallFrame* frame = next(key, innermost, true); frame != nullptr;
             frame = next(key, frame->mOuter, true)) {
            found = frame;
        }
        return found;
    }
    /// True when a frame of `key` (an operation or a delivery) runs on the calling thread.
    [[nodiscard]] static bool anyOf(const void* key) noexcept {
        return next(key, innermost, false) != nullptr;
    }
    /// The operation of the same key that this frame is nested in on its thread, or null.
    [[nodiscard]] CallFrame* outerOperation() const noexcept { return next(mKey, mOuter, true); }

    EntryBuffer* storage = nullptr;
    bool gathering = false;
    bool releaseRequested = false;

private:
    [[nodiscard]] static CallFrame* next(const void* key, CallFrame* from,
                                         bool operationsOnly) noexcept {
        while (from != nullptr &&
               (from->mKey != key || (operationsOnly && from->mKind != Kind::Operation))) {
            from = from->mOuter;
        }
        return from;
    }

    // Trivially destructible, so that a call made while the thread ends still finds it.
    static constinit thread_local CallFrame* innermost;

    const void* mKey;
    CallFrame* mOuter;
    Kind mKind;
    bool mPushed = true;
};

}  // namespace TamselFacade
