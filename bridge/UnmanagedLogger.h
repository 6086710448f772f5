#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ILogger.h>

#include "bridge/EntryBuffer.h"
#include "runtime/ThreadIdentity.h"

namespace TamselFacade {

/// The logging bridge: the core library's logger, handing each line on to the host's
/// logger. While an operation of its manager runs (an event, opened by the operation), the
/// information lines that the operation's thread logs are gathered into the operation's
/// entry (see EntryBuffer) and delivered as one entry when the event closes. Warnings, and
/// lines from any other thread, pass straight through. The host-facing side of these rules
/// is written in ILogger.h.
///
/// Owned by the ParameterManager that created it, which destroys the connector first, so
/// the core library never logs into a destroyed bridge. Keeps the host's logger alive.
///
/// Delivery rules (the one place they are written):
/// - Gathering takes no lock: only the thread named by the atomic "gathering thread" writes
///   to the entry it gathers into, and only that thread changes both. The outermost
///   operation's entry is the bridge's own buffer, which keeps what the host refused for the
///   next operation; a nested one (opened on the thread of the running operation, from
///   within a delivery) gathers its own, and what it keeps goes in front of the outer one's
///   when it closes. While an entry is delivered nothing is gathered: what the host's logger
///   makes the core log meanwhile passes through.
/// - Calls into the host's Log never overlap: the thread that calls it, the deliverer, is
///   marked under the lock, which is never held while host code runs; a thread that has a
///   line to deliver meanwhile waits on a condition variable for the deliverer to stop, so
///   that its line, and the error that Log raises for it, stay its own; what is reported
///   meanwhile on the deliverer's thread is held until it stops (Runtime::DeferredReports).
///   The deliverer may be re-entered: what its Log makes the core log on its own thread is
///   delivered at once, from within that call.
/// - While the deliverer runs an operation that it opened from within its Log (the host's
///   logger called back into the facade, and the core may now wait for its own threads),
///   another thread's line is queued instead, and the deliverer delivers the queue, in order,
///   when that operation's event closes. So no core thread ever waits on a facade operation
///   that waits on it. An error that Log raises for a queued line cannot reach the thread
///   that logged it, which has gone on: it is reported through Diagnostics.
/// - An event opened on a thread while another thread's operation of the same manager is
///   inside the host's Log is refused with TamselException (anotherOperationInLogger, with a
///   Diagnostics report), because waiting for that thread could wait forever. Events of one
///   manager on two threads at once are otherwise the overlap that the manager forbids.
///
/// Thread-safety: `log` may be called from any thread at any time; events are opened and
/// closed by their operation's thread.
class UnmanagedLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    /// Takes a strong handle on `logger`, which must not be null.
    /// @throws std::invalid_argument "UnmanagedLogger needs a host logger" when it is.
    explicit UnmanagedLogger(std::shared_ptr<TamselFacade::ILogger> logger);
    ~UnmanagedLogger();

    UnmanagedLogger(const UnmanagedLogger&) = delete;
    UnmanagedLogger& operator=(const UnmanagedLogger&) = delete;
    UnmanagedLogger(UnmanagedLogger&&) = delete;
    UnmanagedLogger& operator=(UnmanagedLogger&&) = delete;

    /// Gathers or delivers one line. An error raised by the host's logger for this line
    /// propagates to the caller.
    void log(bool isWarning, const std::string& logEntry) override;

    /// True when the calling thread is inside the host's Log, called by this bridge.
    [[nodiscard]] bool deliveringOnCallingThread() const noexcept;
    /// True when an operation of the manager (an open event) runs on the calling thread.
    [[nodiscard]] bool operationOnCallingThread() const noexcept;

    /// What an event holds while it runs.
    struct Event {
        EntryBuffer* storage = nullptr;  // where it gathers
        EntryBuffer* outer = nullptr;    // the enclosing event's; null: outermost
        bool outerGathering = false;     // the enclosing event gathered when this one began
        bool reentered = false;          // opened by the deliverer from within its delivery
    };

    /// Opens an event on the calling thread: its information lines go to the event's entry.
    /// Inline, so that an operation that meets nobody pays no call for its event.
    /// @throws TamselException (anotherOperationInLogger) when another thread's operation
    ///         of the manager is inside the host's Log.
    void openEvent(Event& event) {
        const std::int32_t thread = Runtime::currentThreadId();
        if (mDeliverer.load(std::memory_order_relaxed) == 0 &&
            mOperationThread.load(std::memory_order_relaxed) == 0) [[likely]] {
            event.storage = &mEntry;
            mOperationThread.store(thread, std::memory_order_relaxed);
            mGatherInto = &mEntry;
            mGatherThread.store(thread, std::memory_order_relaxed);
            return;
        }
        openEventInFull(thread, event);
    }
    /// Closes the event: delivers its entry. An error of the host's logger propagates; the
    /// entry is then kept for a second chance.
    void closeEvent(Event& event) {
        // What the host's logger makes the core log on this thread while it receives the
        // entry passes straight through.
        mGatherThread.store(0, std::memory_order_relaxed);
        if (event.outer == nullptr && !event.reentered && event.storage->empty()) [[likely]] {
            mGatherInto = nullptr;
            mOperationThread.store(0, std::memory_order_relaxed);
            return;
        }
        closeEventInFull(event);
    }
    /// Closes `event` where its error cannot propagate (an error is in flight, or none may be
    /// raised): a closing error is reported through Diagnostics with `context`.
    void closeEventReporting(Event& event, const char* context) noexcept;

    /// An event as a scope, for a bridge used alone: opened on construction, closed on
    /// destruction. Does nothing for a null bridge.
    class EventScope {
    public:
        /// @throws TamselException as openEvent.
        explicit EventScope(UnmanagedLogger* logger);
        /// Propagates an error raised while the entry is delivered, unless another error
        /// is in flight (the scope is closing because of it): then the closing error is
        /// reported through Diagnostics and dropped, and the one in flight goes on.
        ~EventScope() noexcept(false);

        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;
        EventScope(EventScope&&) = delete;
        EventScope& operator=(EventScope&&) = delete;

    private:
        UnmanagedLogger* mLogger;
        Event mEvent;
    };

private:
    struct QueuedLine {
        bool isWarning;
        std::u16string text;
    };

    void openEventInFull(std::int32_t thread, Event& event);
    void closeEventInFull(Event& event);
    void finishEvent(std::int32_t thread, Event& event) noexcept;
    void deliver(std::int32_t thread, bool isWarning, const std::u16string& text, bool mayQueue);
    void stopDelivering() noexcept;
    // Delivers the queue; `lock` holds mLock, and is let go while the host runs.
    void drainQueue(std::unique_lock<std::mutex>& lock) noexcept;

    std::shared_ptr<TamselFacade::ILogger> mLogger;  // never null
    EntryBuffer mEntry;  // the outermost operation's entry, used by its thread only
    // The thread of the outermost operation, 0 when none runs.
    std::atomic<std::int32_t> mOperationThread{0};
    // The thread whose information lines are gathered now, 0 when none; only that thread
    // sets it, and only it uses mGatherInto.
    std::atomic<std::int32_t> mGatherThread{0};
    EntryBuffer* mGatherInto = nullptr;
    // The entries of the nested events, innermost last (they close in reverse order, on the
    // thread of the running operation); a deque keeps them in place as it grows.
    std::deque<EntryBuffer> mNestedEntries;
    std::atomic<std::int32_t> mDeliverer{0};    // the thread in the host's Log; set under mLock
    std::mutex mLock;                           // guards the deliverer's changes and what follows
    std::condition_variable mDelivererChanged;  // it stopped, or began an operation in Log
    int mReentered = 0;                         // events the deliverer opened in its Log
    std::deque<QueuedLine> mQueue;              // lines for the deliverer to deliver
};

}  // namespace TamselFacade
