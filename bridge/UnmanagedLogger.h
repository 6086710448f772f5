#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ILogger.h>

#include "bridge/EntryBuffer.h"

namespace TamselFacade {

/// The logging bridge: the core library's logger, handing each line on to the host's
/// logger. While an event is open (one facade operation), the information lines that the
/// event's own thread logs are gathered (see EntryBuffer) and delivered as one entry when
/// the event closes. Warnings, and lines from any other thread, pass straight through.
///
/// Owned by the ParameterManager that created it, which destroys the connector first, so
/// the core library never logs into a destroyed bridge. Keeps the host's logger alive.
///
/// Delivery rules (the one place they are written):
/// - Two locks: the state lock guards the gathered entry, the queue and the nesting, and is
///   never held while host code runs; the delivery lock is held by the one thread that
///   calls the host's Log, the deliverer, for the length of the call (but see below).
///   Calls into the host's logger never overlap. The deliverer may be re-entered: what its
///   Log makes the core log on its own thread is delivered at once, from within that call.
/// - The event's owner and a "something gathered" mark are atomic, so an event that
///   gathers nothing opens and closes without either lock.
/// - A thread that has a line to deliver while another thread delivers waits for it, so
///   that its line, and the error that Log may raise for it, stay its own. Except while the
///   deliverer runs an event that it opened from within its Log (its host logger called
///   back into the facade, and the core may now wait for its own threads): then a line of
///   another thread is queued, and the deliverer delivers the queue, in order, when that
///   event closes. The deliverer lets go of the delivery lock for the length of such an
///   event and takes it back when it closes; a thread that takes the lock and finds a
///   deliverer queues its line. So no core thread ever waits on a facade operation that
///   waits on it. An error that Log raises for a queued line cannot reach the thread that
///   logged it, which has gone on: it is reported through Diagnostics.
/// - An event opened on the thread whose event is open (from within a delivery on that
///   thread) is nested: it gathers its own entry, and the outer event goes on after it.
///   An event opened on another thread while one is open takes it over (a reported
///   overlap); one opened while another thread's operation is inside the host's Log is
///   refused with TamselException, because waiting for that thread could wait forever.
///
/// Thread-safety: `log` may be called from any thread at any time.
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

    /// What a nested event sets aside of the event it interrupts.
    struct SetAside {
        EntryBuffer outerEntry;
        bool nested = false;     // opened on the thread of the open event
        bool reentered = false;  // opened by the deliverer from within its delivery
    };

    /// Opens an event for the calling thread on construction and closes it on
    /// destruction, delivering the gathered entry. Does nothing for a null bridge. Used
    /// only as a local of the operation that opens the event.
    /// @throws TamselException "Another operation of this manager is inside the host's
    ///         logger" when another thread's operation is inside the host's Log.
    class EventScope {
    public:
        // Inline, so that an operation without a logger pays no call for its event.
        explicit EventScope(UnmanagedLogger* logger) : mLogger(logger) {
            if (mLogger != nullptr) {
                mLogger->startEvent(mSetAside);
            }
        }
        /// Propagates an error raised while the entry is delivered, unless another error
        /// is in flight (the scope is closing because of it): then the closing error is
        /// reported through Diagnostics and dropped, and the one in flight goes on. So a
        /// scope opened while an error was already propagating (in a destructor that runs
        /// during unwinding) reports its closing error rather than raise it.
        ~EventScope() noexcept(false) {
            if (mLogger != nullptr) {
                close();
            }
        }

        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;
        EventScope(EventScope&&) = delete;
        EventScope& operator=(EventScope&&) = delete;

    private:
        void close();

        UnmanagedLogger* mLogger;
        SetAside mSetAside;
    };

private:
    struct QueuedLine {
        bool isWarning;
        std::u16string text;
    };

    void startEvent(SetAside& setAside);
    void endEvent(SetAside& setAside);
    [[nodiscard]] bool somethingWritten() const noexcept;
    [[nodiscard]] static std::int32_t getCurrentThreadId() noexcept;

    // The workers of the entries above.
    void startEventInFull(std::int32_t thread, SetAside& setAside);
    void closeEvent(std::int32_t thread);
    void finishClose(std::int32_t thread, SetAside& setAside) noexcept;
    void deliver(std::int32_t thread, bool isWarning, const std::u16string& text, bool mayQueue);
    void waitForDeliverer();
    void stopDelivering() noexcept;
    void drainQueue() noexcept;

    std::shared_ptr<TamselFacade::ILogger> mLogger;  // never null
    std::atomic<std::int32_t> mEventThreadId;        // 0: no event open
    EntryBuffer mLogBuffer;                          // the open event's gathered lines
    std::atomic<bool> mSomethingGathered{false};     // mLogBuffer holds a byte
    std::mutex mLockObject;                          // guards mLogBuffer and what follows
    std::int32_t mClosingThread = 0;                 // the thread delivering its entry
    std::deque<QueuedLine> mQueue;                   // lines for the deliverer to deliver
    std::atomic<std::size_t> mQueued{0};             // mQueue's size
    std::atomic<int> mReentered{0};                  // events the deliverer opened in Log
    std::mutex mDeliveryLock;                        // held by the deliverer, but see above
    std::atomic<std::int32_t> mDeliverer{0};         // the thread in the host's Log
};

}  // namespace TamselFacade
