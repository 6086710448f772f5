#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <TamselFacade/Helper.h>
#include <TamselFacade/ILogger.h>

/// A host logger for tests: it keeps every entry it receives, can refuse entries, and
/// tells which ones it refused. For a host's own tests of code that hands a logger to a
/// ParameterManager, as logging libraries ship a test sink; header-only, it needs nothing
/// but the facade.
///
///     auto logger = std::make_shared<RecordingLogger>();
///     ParameterManager manager(u"audio.conf", &criteria, logger);
///     manager.SetCriterionValue(u"Mode", 1);
///     EXPECT_THAT(logger->records(), ElementsAre(info(u"Mode set to 1")));
namespace TamselFacade::Testing {

/// One entry as the host's logger received it.
struct LogRecord {
    bool isWarning;       ///< true for a warning, false for information
    std::u16string text;  ///< the entry's text as the logger received it

    /// The text as UTF-8, up to its first NUL character, converted as the facade converts.
    [[nodiscard]] std::string utf8() const { return Helper::Convert(FacadeTextView{text}); }

    /// Equal when both fields are.
    friend bool operator==(const LogRecord&, const LogRecord&) = default;

    /// Writes the record as `info: "text"` or `warning: "text"`, with a line feed as `\n` and
    /// other characters outside printable ASCII as `\u{hex}`.
    friend std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
        out << (record.isWarning ? "warning: \"" : "info: \"");
        for (const char16_t c : record.text) {
            if (c == u'\n') {
                out << "\\n";
            } else if (c >= 0x20 && c < 0x7F) {
                out << static_cast<char>(c);
            } else {
                out << "\\u{" << std::hex << static_cast<unsigned>(c) << std::dec << '}';
            }
        }
        return out << '"';
    }
};

/// An information entry with `text`.
inline LogRecord info(std::u16string text) { return {false, std::move(text)}; }
/// A warning entry with `text`.
inline LogRecord warning(std::u16string text) { return {true, std::move(text)}; }

/// The error that a RecordingLogger raises for an entry it refuses.
class RefusedEntry : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A host logger that keeps every entry it receives, in order, under its own lock, so that a
/// test may read it while other threads log.
///
/// Refusing: the logger refuses an entry (raises from Log) when refuse() or
/// refuseFromNowOn() asks for it, raising RefusedEntry "the host's logger refused entry N"
/// (N counts every call from 1), or when the hook raises. A refused entry is kept all the
/// same, marked refused.
///
/// The hook (onLog), when set, runs inside each Log call after the entry is kept and when
/// the logger has not refused it: to raise, to call back into the facade, to be slow. It
/// runs without the logger's lock held, so it may read the logger. Log touches the logger
/// once more after the hook returns, so that a logger destroyed from within its own Log
/// shows up under a sanitizer.
///
/// Thread-safety: every member may be called from any thread at once.
class RecordingLogger final : public ILogger {
public:
    /// What runs inside each Log call; see the class.
    using Hook = std::function<void(const LogRecord&)>;

    /// One call of Log: the entry, whether the logger refused it, and the calling thread.
    struct Received {
        LogRecord record;        ///< the entry
        bool refused;            ///< true when Log raised instead of returning
        std::thread::id thread;  ///< the thread that called Log
        std::size_t number;      ///< the call's number, counted from 1 over the logger's life
    };

    /// Keeps the entry, then refuses it or runs the hook.
    /// @throws RefusedEntry when asked to refuse it; whatever the hook raises.
    void Log(bool bIsWarning, const std::u16string& strLog) override {
        LogRecord record{bIsWarning, strLog};
        Hook hook;
        std::size_t number = 0;
        bool refuse = false;
        {
            const std::lock_guard lock(mMutex);
            number = ++mCalls;
            refuse = mRefuseAll || number == mRefused;
            mReceived.push_back({record, refuse, std::this_thread::get_id(), number});
            if (!refuse) {
                hook = mOnLog;
            }
        }
        if (refuse) {
            throw RefusedEntry("the host's logger refused entry " + std::to_string(number));
        }
        if (hook) {
            try {
                hook(record);
            } catch (...) {
                markRefused(number);
                throw;
            }
        }
        const std::lock_guard lock(mMutex);
        ++mReturned;
    }

    /// Sets the hook (an empty one removes it).
    void onLog(Hook hook) {
        const std::lock_guard lock(mMutex);
        mOnLog = std::move(hook);
    }

    /// A hook that runs `action` on the first entry equal to `trigger`, and then no more.
    [[nodiscard]] static Hook once(LogRecord trigger, std::function<void()> action) {
        return [trigger = std::move(trigger), action = std::move(action),
                fired = std::make_shared<std::atomic<bool>>(false)](const LogRecord& record) {
            if (record == trigger && !fired->exchange(true)) {
                action();
            }
        };
    }

    /// Refuses the `nthCall`-th call of Log, counted from 1 over the logger's life (0
    /// refuses none).
    void refuse(std::size_t nthCall) {
        const std::lock_guard lock(mMutex);
        mRefused = nthCall;
    }

    /// Refuses every call of Log from now on.
    void refuseFromNowOn() {
        const std::lock_guard lock(mMutex);
        mRefuseAll = true;
    }

    /// Every entry kept so far (refused ones too), in order.
    [[nodiscard]] std::vector<LogRecord> records() const {
        const std::lock_guard lock(mMutex);
        std::vector<LogRecord> records;
        records.reserve(mReceived.size());
        for (const Received& received : mReceived) {
            records.push_back(received.record);
        }
        return records;
    }

    /// Every call of Log so far, in order, with whether it was refused and its thread.
    [[nodiscard]] std::vector<Received> received() const {
        const std::lock_guard lock(mMutex);
        return mReceived;
    }

    /// The entries kept so far that `thread` gave, in order.
    [[nodiscard]] std::vector<LogRecord> recordsOf(std::thread::id thread) const {
        const std::lock_guard lock(mMutex);
        std::vector<LogRecord> records;
        for (const Received& received : mReceived) {
            if (received.thread == thread) {
                records.push_back(received.record);
            }
        }
        return records;
    }

    /// How many entries are kept.
    [[nodiscard]] std::size_t size() const {
        const std::lock_guard lock(mMutex);
        return mReceived.size();
    }

    /// Forgets the entries kept so far; calls go on being counted for refuse().
    void clear() {
        const std::lock_guard lock(mMutex);
        mReceived.clear();
    }

private:
    void markRefused(std::size_t number) {
        const std::lock_guard lock(mMutex);
        for (auto received = mReceived.rbegin(); received != mReceived.rend(); ++received) {
            if (received->number == number) {
                received->refused = true;
                return;
            }
        }
    }

    mutable std::mutex mMutex;
    std::vector<Received> mReceived;
    Hook mOnLog;
    std::size_t mCalls = 0;     // calls of Log over the logger's life
    std::size_t mRefused = 0;   // the call to refuse, counted from 1; 0 for none
    std::size_t mReturned = 0;  // calls that returned
    bool mRefuseAll = false;
};

}  // namespace TamselFacade::Testing
