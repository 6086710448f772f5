#include "bridge/UnmanagedLogger.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <TamselFacade/Helper.h>
#include "runtime/AssertionChannel.h"
#include "runtime/FindNul.h"
#include "runtime/ThreadIdentity.h"
#include "runtime/ThreadScratch.h"
#include "runtime/Utf.h"

namespace TamselFacade {
namespace {

// A buffer that grew beyond this is released after its entry is delivered, so one huge
// event (a long start-up log, say) does not pin its memory for the bridge's whole life;
// smaller ones are kept, so that ordinary events, up to some twenty thousand lines, gather
// without touching the heap.
constexpr std::size_t retainedBufferCapacity = std::size_t{1} << 20;

std::shared_ptr<TamselFacade::ILogger> requireLogger(
    std::shared_ptr<TamselFacade::ILogger> logger) {
    if (!logger) {
        throw std::invalid_argument("UnmanagedLogger needs a host logger");
    }
    return logger;
}

// Appends one gathered line, cut at its own first NUL byte (as the host would see it
// alone), after a line feed when the buffer already holds something. All or nothing: a
// failed allocation leaves the buffer as it was.
void appendLine(std::string& buffer, const std::string& logEntry) {
    const std::string_view whole{logEntry};
    const std::string_view line = whole.substr(0, Runtime::findNul(whole));
    const std::size_t sizeBefore = buffer.size();
    try {
        if (sizeBefore != 0) {
            buffer.push_back('\n');
        }
        buffer.append(line);
    } catch (...) {
        buffer.resize(sizeBefore);
        throw;
    }
}

// Puts an entry whose delivery failed back in front of whatever was gathered meanwhile,
// so that it goes out with the next event that closes.
void restoreEntry(std::string& buffer, std::string&& entry) noexcept {
    if (buffer.empty()) {
        buffer = std::move(entry);
        return;
    }
    try {
        entry.push_back('\n');
        entry.append(buffer);
        buffer = std::move(entry);
    } catch (...) {
        // Called while the delivery's own error propagates; that one must win.
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: out of memory while keeping an undelivered log entry; it is lost");
    }
}

// Entries are converted for the host into a string that the delivering thread keeps, up
// to the same size as the buffer (an entry of B bytes takes at most B units), so that an
// event that gathers without touching the heap also delivers without.
using EntryText = Runtime::ThreadScratch<std::u16string, retainedBufferCapacity>;

void reportDroppedClosingError(const char* what) noexcept {
    constexpr std::string_view prefix =
        "UnmanagedLogger: delivering the gathered log entry failed while another error was "
        "propagating: ";
    try {
        std::string message{prefix};
        message.append(what);
        Runtime::reportAssertionFailure(message);
    } catch (...) {
        Runtime::reportAssertionFailure(prefix.substr(0, prefix.size() - 2));
    }
}

}  // namespace

UnmanagedLogger::UnmanagedLogger(std::shared_ptr<TamselFacade::ILogger> logger)
    : mLogger(requireLogger(std::move(logger))), mEventThreadId(0) {}

UnmanagedLogger::~UnmanagedLogger() = default;

void UnmanagedLogger::log(bool isWarning, const std::string& logEntry) {
    if (isWarning) {
        // A warning always passes straight through, so it is converted before the lock is
        // taken: threads that warn at once then hold the lock only for the host's call.
        EntryText text;
        Helper::Convert(logEntry, text.text());
        const std::lock_guard lock(mLockObject);
        mLogger->Log(true, text.text());
        return;
    }
    // The only lock of this path; everything below works under it.
    const std::lock_guard lock(mLockObject);
    if (getCurrentThreadId() == mEventThreadId) {
        appendLine(mLogBuffer, logEntry);
    } else {
        mLogger->Log(false, Helper::Convert(logEntry));
    }
}

void UnmanagedLogger::startEvent() {
    const std::lock_guard lock(mLockObject);
    if (mEventThreadId != 0) {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an event was opened while another one is open; the new one "
            "takes it over");
    }
    mEventThreadId = getCurrentThreadId();
}

void UnmanagedLogger::endEvent() {
    const std::lock_guard lock(mLockObject);
    if (mEventThreadId != getCurrentThreadId()) {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an event was closed by a thread that did not open it; it is "
            "closed anyway");
    }
    // Cleared before delivery: what the host's logger makes the core log on this thread
    // while it receives the entry passes straight through.
    mEventThreadId = 0;
    if (!somethingWritten()) {
        return;
    }
    // The entry leaves the buffer before the host sees it, so an event that the host's
    // logger opens and closes from within the delivery gathers into an empty buffer and
    // cannot deliver these lines a second time.
    std::string entry = std::exchange(mLogBuffer, std::string{});
    try {
        // Converted into a string that this thread keeps, so that delivering an ordinary
        // entry does not touch the heap. Every line was cut at its first NUL as it was
        // gathered, so the entry holds none and is converted whole, without looking for one.
        EntryText text;
        Runtime::utf8ToUtf16(entry, text.text());
        mLogger->Log(false, text.text());
    } catch (...) {
        restoreEntry(mLogBuffer, std::move(entry));
        throw;
    }
    if (entry.capacity() <= retainedBufferCapacity && mLogBuffer.empty()) {
        // Moved back before it is cleared: the other order has the move read the size that
        // clear() has only just written, a store-forwarding stall of some 5 ns here.
        mLogBuffer = std::move(entry);
        mLogBuffer.clear();
    }
}

bool UnmanagedLogger::somethingWritten() const noexcept { return !mLogBuffer.empty(); }

std::int32_t UnmanagedLogger::getCurrentThreadId() noexcept { return Runtime::currentThreadId(); }

// std::uncaught_exceptions() costs a call into the runtime's thread-local state: it is
// asked where an event opens, and at the close only when the close fails.
void UnmanagedLogger::EventScope::open() {
    mUncaughtAtOpen = std::uncaught_exceptions();
    mLogger->startEvent();
}

void UnmanagedLogger::EventScope::close() {
    // While unwinding, a second error leaving this destructor would end the process.
    try {
        mLogger->endEvent();
    } catch (const std::exception& error) {
        if (std::uncaught_exceptions() <= mUncaughtAtOpen) {
            throw;
        }
        reportDroppedClosingError(error.what());
    } catch (...) {
        if (std::uncaught_exceptions() <= mUncaughtAtOpen) {
            throw;
        }
        reportDroppedClosingError("an error that is not a std::exception");
    }
}

}  // namespace TamselFacade
