#include "bridge/UnmanagedLogger.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <TamselFacade/TamselException.h>

#include "interop/HostText.h"
#include "runtime/AssertionChannel.h"
#include "runtime/ThreadIdentity.h"

namespace TamselFacade {
namespace {

std::shared_ptr<TamselFacade::ILogger> requireLogger(
    std::shared_ptr<TamselFacade::ILogger> logger) {
    if (!logger) {
        throw std::invalid_argument("UnmanagedLogger needs a host logger");
    }
    return logger;
}

// Reports `context` followed by the error being handled, as a notice of a dropped entry:
// both are cases of a host's logger that refuses. Never throws.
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
        Runtime::reportNotice(Runtime::Notice::droppedEntry, message);
    } catch (...) {
        Runtime::reportNotice(Runtime::Notice::droppedEntry, context.substr(0, context.size() - 2));
    }
}

}  // namespace

UnmanagedLogger::UnmanagedLogger(std::shared_ptr<TamselFacade::ILogger> logger)
    : mLogger(requireLogger(std::move(logger))), mEventThreadId(0) {}

UnmanagedLogger::~UnmanagedLogger() = default;

void UnmanagedLogger::log(bool isWarning, const std::string& logEntry) {
    const std::int32_t thread = getCurrentThreadId();
    // Only this thread makes itself the event's owner, so it can tell without the lock.
    if (!isWarning && thread == mEventThreadId.load(std::memory_order_relaxed)) {
        const std::lock_guard lock(mLockObject);
        // Unless another thread's event took it over meanwhile.
        if (thread == mEventThreadId.load(std::memory_order_relaxed)) {
            mLogBuffer.append(logEntry);
            // An empty first line leaves no trace, and no entry to deliver.
            mSomethingGathered.store(!mLogBuffer.empty(), std::memory_order_relaxed);
            return;
        }
    }
    // Into a string that this thread keeps, so that a line passes through without
    // touching the heap.
    const Interop::HostText text(logEntry);
    deliver(thread, isWarning, text.text(), true);
}

bool UnmanagedLogger::deliveringOnCallingThread() const noexcept {
    return mDeliverer.load(std::memory_order_relaxed) == getCurrentThreadId();
}

void UnmanagedLogger::startEvent(SetAside& setAside) {
    const std::int32_t thread = getCurrentThreadId();
    // No event open and nobody in the host's Log: nothing to check or set aside.
    if (mDeliverer.load(std::memory_order_acquire) == 0) {
        std::int32_t none = 0;
        if (mEventThreadId.compare_exchange_strong(none, thread, std::memory_order_acq_rel)) {
            return;
        }
    }
    startEventInFull(thread, setAside);
}

void UnmanagedLogger::startEventInFull(std::int32_t thread, SetAside& setAside) {
    // Reports made under the lock reach the handler once it is released.
    const Runtime::DeferredReports deferred;
    const std::lock_guard lock(mLockObject);
    const std::int32_t deliverer = mDeliverer.load(std::memory_order_relaxed);
    const std::int32_t owner = mEventThreadId.load(std::memory_order_relaxed);
    if (deliverer != 0 && deliverer != thread &&
        (deliverer == owner || deliverer == mClosingThread)) {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an operation was started while another thread's operation is "
            "inside the host's logger; it is refused");
        throw TamselException(u"Another operation of this manager is inside the host's logger");
    }
    if (owner == thread) {
        // Opened from within a delivery to the host on the event's own thread: the outer
        // event's lines wait, and go on gathering after this one.
        setAside.nested = true;
        setAside.outerEntry = std::exchange(mLogBuffer, EntryBuffer{});
        mSomethingGathered.store(false, std::memory_order_relaxed);
    } else if (owner != 0) {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an event was opened while another one is open; the new one "
            "takes it over");
    }
    if (deliverer == thread) {
        // The core may now wait for its own threads: from here until this event has closed,
        // they queue their lines instead of waiting for this thread. Letting go of the
        // delivery lock wakes those that wait for it already; this thread stays the
        // deliverer, so none of them calls the host.
        setAside.reentered = true;
        if (mReentered.fetch_add(1, std::memory_order_relaxed) == 0) {
            mDeliveryLock.unlock();
        }
    }
    mEventThreadId.store(thread, std::memory_order_release);
}

void UnmanagedLogger::endEvent(SetAside& setAside) {
    const std::int32_t thread = getCurrentThreadId();
    // Nothing gathered on this thread's own event: nothing to deliver or restore.
    if (!setAside.nested && !setAside.reentered &&
        !mSomethingGathered.load(std::memory_order_acquire)) {
        std::int32_t own = thread;
        if (mEventThreadId.compare_exchange_strong(own, 0, std::memory_order_acq_rel)) {
            return;
        }
    }
    try {
        closeEvent(thread);
    } catch (...) {
        finishClose(thread, setAside);
        throw;
    }
    finishClose(thread, setAside);
}

void UnmanagedLogger::closeEvent(std::int32_t thread) {
    EntryBuffer::Entry entry;
    std::int32_t outerClosing = 0;
    {
        const Runtime::DeferredReports deferred;
        const std::lock_guard lock(mLockObject);
        if (mEventThreadId.load(std::memory_order_relaxed) != thread) {
            Runtime::reportAssertionFailure(
                "UnmanagedLogger: an event was closed by a thread that did not open it; it is "
                "closed anyway");
        }
        // Cleared before delivery: what the host's logger makes the core log on this
        // thread while it receives the entry passes straight through.
        mEventThreadId.store(0, std::memory_order_release);
        if (!somethingWritten()) {
            return;
        }
        // The entry leaves the buffer before the host sees it, so an event that the host's
        // logger opens and closes from within the delivery gathers into an empty buffer
        // and cannot deliver these lines a second time.
        entry = mLogBuffer.take();
        mSomethingGathered.store(false, std::memory_order_relaxed);
        outerClosing = std::exchange(mClosingThread, thread);
    }
    try {
        // Into a string that this thread keeps, up to the size the buffer keeps, so that an
        // event that gathers without touching the heap also delivers without.
        const Interop::HostText text(entry.text);
        deliver(thread, false, text.text(), false);
    } catch (...) {
        const Runtime::DeferredReports deferred;  // restore may report a dropped entry
        const std::lock_guard lock(mLockObject);
        mClosingThread = outerClosing;
        mLogBuffer.restore(std::move(entry));
        mSomethingGathered.store(!mLogBuffer.empty(), std::memory_order_relaxed);
        throw;
    }
    const std::lock_guard lock(mLockObject);
    mClosingThread = outerClosing;
    mLogBuffer.giveBack(std::move(entry));
}

void UnmanagedLogger::finishClose(std::int32_t thread, SetAside& setAside) noexcept {
    if (setAside.nested) {
        const Runtime::DeferredReports deferred;
        const std::lock_guard lock(mLockObject);
        // What this event kept (an entry the host refused) goes out with the outer one.
        EntryBuffer kept = std::exchange(mLogBuffer, std::move(setAside.outerEntry));
        mLogBuffer.putInFront(std::move(kept));
        mSomethingGathered.store(!mLogBuffer.empty(), std::memory_order_relaxed);
        mEventThreadId.store(thread, std::memory_order_release);
    }
    if (setAside.reentered) {
        bool last = false;
        {
            const std::lock_guard lock(mLockObject);
            last = mReentered.fetch_sub(1, std::memory_order_relaxed) == 1;
        }
        if (last) {
            // Held at most briefly by a thread that queues its line.
            mDeliveryLock.lock();
        }
        // The lines that other threads queued during this operation reach the host before
        // it returns.
        drainQueue();
    }
}

void UnmanagedLogger::deliver(std::int32_t thread, bool isWarning, const std::u16string& text,
                              bool mayQueue) {
    // The delivery lock is held while the host's Log runs, and while the lines queued
    // meanwhile are drained: what is reported then reaches the handler once it is let go.
    const Runtime::DeferredReports deferred;
    if (mDeliverer.load(std::memory_order_relaxed) == thread) {
        // Re-entered from the host's Log on this thread: delivered from within that call.
        mLogger->Log(isWarning, text);
        return;
    }
    if (!mDeliveryLock.try_lock()) {
        mDeliveryLock.lock();
    }
    // A deliverer that holds no lock is running an operation from within its Log.
    while (mDeliverer.load(std::memory_order_relaxed) != 0) {
        if (mayQueue) {
            {
                const std::lock_guard lock(mLockObject);
                mQueue.push_back(QueuedLine{isWarning, text});
                mQueued.store(mQueue.size(), std::memory_order_relaxed);
            }
            mDeliveryLock.unlock();
            return;
        }
        waitForDeliverer();
    }
    mDeliverer.store(thread, std::memory_order_relaxed);
    try {
        mLogger->Log(isWarning, text);
    } catch (...) {
        stopDelivering();
        throw;
    }
    stopDelivering();
}

void UnmanagedLogger::waitForDeliverer() {
    // An entry must reach the host before its operation returns: it cannot be queued. This
    // happens only when two operations overlap, which the manager forbids, so the deliverer
    // is not woken for it: the entry looks again shortly, until the deliverer has stopped.
    mDeliveryLock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds{50});
    mDeliveryLock.lock();
}

void UnmanagedLogger::stopDelivering() noexcept {
    // Lines are queued only while this thread runs an event it opened from its Log, and
    // that event's close takes them: this is for one that would slip through.
    if (mQueued.load(std::memory_order_relaxed) != 0) {
        drainQueue();
    }
    mDeliverer.store(0, std::memory_order_relaxed);  // published by the unlock
    mDeliveryLock.unlock();
}

void UnmanagedLogger::drainQueue() noexcept {
    std::unique_lock lock(mLockObject);
    while (!mQueue.empty()) {
        const QueuedLine line = std::move(mQueue.front());
        mQueue.pop_front();
        mQueued.store(mQueue.size(), std::memory_order_relaxed);
        lock.unlock();
        try {
            mLogger->Log(line.isWarning, line.text);
        } catch (...) {
            reportCurrentError(
                "the host's logger refused a line that another thread logged while it was "
                "busy; that thread has gone on, so the line and the error are dropped: ");
        }
        lock.lock();
    }
}

bool UnmanagedLogger::somethingWritten() const noexcept {
    return mSomethingGathered.load(std::memory_order_relaxed);
}

std::int32_t UnmanagedLogger::getCurrentThreadId() noexcept { return Runtime::currentThreadId(); }

void UnmanagedLogger::EventScope::close() {
    // While unwinding, a second error leaving this destructor would end the process.
    try {
        mLogger->endEvent(mSetAside);
    } catch (...) {
        // Asked only here, when closing failed: it costs a call into the runtime's
        // thread-local state that every operation would pay.
        if (std::uncaught_exceptions() == 0) {
            throw;
        }
        reportCurrentError(
            "delivering a gathered log entry failed while another error was propagating, so "
            "this error is dropped: ");
    }
}

}  // namespace TamselFacade
