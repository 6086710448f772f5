#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ILogger.h>

namespace TamselFacade {

/// The logging bridge: the core library's logger, handing each line on to the host's
/// logger. While an event is open (one facade operation), the information lines that the
/// event's own thread logs are gathered, each cut at its first NUL byte, and delivered as
/// one entry, joined by line feeds, when the event closes. Warnings, and lines from any
/// other thread, pass straight through at once.
///
/// Owned by the ParameterManager that created it, which destroys the connector first, so
/// the core library never logs into a destroyed bridge. Keeps the host's logger alive.
///
/// Thread-safety: `log` may be called from any thread at any time. One re-entrant lock
/// guards the state and every call into the host's logger, so a host logger that logs
/// again, or calls back into the facade, on the same thread does not block itself.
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

    /// Gathers or delivers one line. An error raised by the host's logger propagates to
    /// the caller, with the lock released.
    void log(bool isWarning, const std::string& logEntry) override;

    /// Opens an event for the calling thread on construction and closes it on
    /// destruction, delivering the gathered entry. Does nothing for a null bridge. Used
    /// only as a local of the operation that opens the event.
    class EventScope {
    public:
        // Inline, so that an operation without a logger pays no call for its event.
        explicit EventScope(UnmanagedLogger* logger) : mLogger(logger), mUncaughtAtOpen(0) {
            if (mLogger != nullptr) {
                open();
            }
        }
        /// Propagates an error raised while the entry is delivered, unless another error
        /// is already in flight: then the closing error is reported through Diagnostics
        /// and dropped, and the one in flight goes on.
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
        void open();
        void close();

        UnmanagedLogger* mLogger;
        int mUncaughtAtOpen;  // std::uncaught_exceptions() when the event opened
    };

private:
    void startEvent();
    void endEvent();
    [[nodiscard]] bool somethingWritten() const noexcept;
    [[nodiscard]] static std::int32_t getCurrentThreadId() noexcept;

    std::shared_ptr<TamselFacade::ILogger> mLogger;  // never null
    std::int32_t mEventThreadId;                     // 0: no event open
    std::string mLogBuffer;                          // the open event's gathered lines
    std::recursive_mutex mLockObject;                // guards all of the above
};

}  // namespace TamselFacade
