#include "bridge/UnmanagedLogger.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <TamselFacade/Helper.h>
#include <TamselFacade/TamselException.h>

#include "runtime/AssertionChannel.h"
#include "runtime/ThreadIdentity.h"
#include "runtime/ThreadScratch.h"
#include "runtime/Utf.h"

namespace TamselFacade {
namespace {

std::shared_ptr<TamselFacade::ILogger> requireLogger(
    std::shared_ptr<TamselFacade::ILogger> logger) {
    if (!logger) {
        throw std::invalid_argument("UnmanagedLogger needs a host logger");
    }
    return logger;
}

// Text is converted for the host into a string that the converting thread keeps, up to
// the size the entry buffer keeps (an entry of B bytes takes at most B units), so that an
// event that gathers without touching the heap also delivers without.
using EntryText = Runtime::ThreadScratch<std::u16string, EntryBuffer::retainedCapacity>;

// Reports `context` followed by the error being handled. Never throws.
void reportCurrentError(std::string_view context) noexcept {
    try {
        std::string message{context};
        try {
            throw;
        } catch (const std::exception& error) {
            message.append(error.what());
        } catch (...) {
            message.append("an error that is not a std::exception");
        }
        Runtime::reportAssertionFailure(message);
    } catch (...) {
        Runtime::reportAssertionFailure(context.substr(0, context.size() - 2));
    }
}

// Lets go of a held lock for the life of the object and takes it again when it goes, also
// when the host's code in between raises.
class Unlocked {
public:
    explicit Unlocked(std::unique_lock<std::mutex>& lock) : mLock(lock) { mLock.unlock(); }
    ~Unlocked() { mLock.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    std::unique_lock<std::mutex>& mLock;
};

}  // namespace

UnmanagedLogger::UnmanagedLogger(std::shared_ptr<TamselFacade::ILogger> logger)
    : mLogger(requireLogger(std::move(logger))), mEventThreadId(0) {}

UnmanagedLogger::~UnmanagedLogger() = default;

void UnmanagedLogger::log(bool isWarning, const std::string& logEntry) {
    const std::int32_t thread = getCurrentThreadId();
    if (isWarning) {
        // A warning always passes straight through, so it is converted before the lock is
        // taken: threads that warn at once then hold the lock only to deliver.
        EntryText text;
        Helper::Convert(logEntry, text.text());
        Lock lock(mLockObject);
        deliver(lock, thread, true, text.text(), true);
        return;
    }
    Lock lock(mLockObject);
    if (thread == mEventThreadId) {
        mLogBuffer.append(logEntry);
        return;
    }
    EntryText text;
    Helper::Convert(logEntry, text.text());
    deliver(lock, thread, false, text.text(), true);
}

bool UnmanagedLogger::deliveringOnCallingThread() {
    const std::int32_t thread = getCurrentThreadId();
    const std::lock_guard lock(mLockObject);
    return mDeliverer == thread;
}

void UnmanagedLogger::startEvent(SetAside& setAside) {
    const std::int32_t thread = getCurrentThreadId();
    Lock lock(mLockObject);
    if (mDeliverer != 0 && mDeliverer != thread &&
        (mDeliverer == mEventThreadId || mDeliverer == mClosingThread)) {
        lock.unlock();
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an operation was started while another thread's operation is "
            "inside the host's logger; it is refused");
        throw TamselException(u"Another operation of this manager is inside the host's logger");
    }
    if (mEventThreadId == thread) {
        // Opened from within a delivery to the host on the event's own thread: the outer
        // event's lines wait, and go on gathering after this one.
        setAside.nested = true;
        setAside.outerEntry = std::exchange(mLogBuffer, EntryBuffer{});
    } else if (mEventThreadId != 0) {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an event was opened while another one is open; the new one "
            "takes it over");
    }
    if (mDeliverer == thread) {
        // The core may now wait for its own threads: from here until this event has closed,
        // they queue their lines instead of waiting for this thread.
        setAside.reentered = true;
        ++mReentered;
        mHandOver.notify_all();
    }
    mEventThreadId = thread;
}

void UnmanagedLogger::endEvent(SetAside& setAside) {
    const std::int32_t thread = getCurrentThreadId();
    Lock lock(mLockObject);
    try {
        closeEvent(lock, thread);
    } catch (...) {
        finishClose(lock, thread, setAside);
        throw;
    }
    finishClose(lock, thread, setAside);
}

void UnmanagedLogger::closeEvent(Lock& lock, std::int32_t thread) {
    if (mEventThreadId != thread) {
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
    EntryBuffer::Entry entry = mLogBuffer.take();
    const std::int32_t outerClosing = std::exchange(mClosingThread, thread);
    try {
        EntryText text;
        {
            // Every line was cut at its first NUL as it was gathered, so the entry holds
            // none and is converted whole.
            const Unlocked unlocked(lock);
            Runtime::utf8ToUtf16(entry.text, text.text());
        }
        deliver(lock, thread, false, text.text(), false);
    } catch (...) {
        mClosingThread = outerClosing;
        mLogBuffer.restore(std::move(entry));
        throw;
    }
    mClosingThread = outerClosing;
    mLogBuffer.giveBack(std::move(entry));
}

void UnmanagedLogger::finishClose(Lock& lock, std::int32_t thread, SetAside& setAside) noexcept {
    if (setAside.nested) {
        // What this event kept (an entry the host refused) goes out with the outer one.
        EntryBuffer kept = std::exchange(mLogBuffer, std::move(setAside.outerEntry));
        mLogBuffer.putInFront(std::move(kept));
        mEventThreadId = thread;
    }
    if (setAside.reentered) {
        --mReentered;
        // The lines that other threads queued during this operation reach the host before
        // it returns.
        drainQueue(lock);
    }
}

void UnmanagedLogger::deliver(Lock& lock, std::int32_t thread, bool isWarning,
                              const std::u16string& text, bool mayQueue) {
    if (mDeliverer == thread) {
        // Re-entered from the host's Log on this thread: delivered from within that call.
        callHost(lock, isWarning, text);
        return;
    }
    if (mDeliverer != 0) {
        const auto mayQueueNow = [this, mayQueue] { return mayQueue && mReentered > 0; };
        if (!mayQueueNow()) {
            ++mWaiting;
            mHandOver.wait(lock, [this, &mayQueueNow] { return mDeliverer == 0 || mayQueueNow(); });
            --mWaiting;
        }
        if (mDeliverer != 0) {
            mQueue.push_back(QueuedLine{isWarning, text});
            return;
        }
    }
    mDeliverer = thread;
    try {
        callHost(lock, isWarning, text);
    } catch (...) {
        stopDelivering(lock);
        throw;
    }
    stopDelivering(lock);
}

void UnmanagedLogger::callHost(Lock& lock, bool isWarning, const std::u16string& text) {
    const Unlocked unlocked(lock);
    mLogger->Log(isWarning, text);
}

void UnmanagedLogger::drainQueue(Lock& lock) noexcept {
    while (!mQueue.empty()) {
        const QueuedLine line = std::move(mQueue.front());
        mQueue.pop_front();
        try {
            callHost(lock, line.isWarning, line.text);
        } catch (...) {
            reportCurrentError(
                "UnmanagedLogger: the host's logger refused a line that another thread logged "
                "while it was busy; that thread has gone on, so the error is dropped: ");
        }
    }
}

void UnmanagedLogger::stopDelivering(Lock& lock) noexcept {
    drainQueue(lock);
    mDeliverer = 0;
    if (mWaiting > 0) {
        mHandOver.notify_one();
    }
}

bool UnmanagedLogger::somethingWritten() const noexcept { return !mLogBuffer.empty(); }

std::int32_t UnmanagedLogger::getCurrentThreadId() noexcept { return Runtime::currentThreadId(); }

void UnmanagedLogger::EventScope::open() {
    mUncaughtAtOpen = std::uncaught_exceptions();
    mLogger->startEvent(mSetAside);
}

void UnmanagedLogger::EventScope::close() {
    // While unwinding, a second error leaving this destructor would end the process.
    try {
        mLogger->endEvent(mSetAside);
    } catch (...) {
        if (std::uncaught_exceptions() <= mUncaughtAtOpen) {
            throw;
        }
        reportCurrentError(
            "UnmanagedLogger: delivering the gathered log entry failed while another error was "
            "propagating: ");
    }
}

}  // namespace TamselFacade
