#include "bridge/UnmanagedLogger.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <TamselFacade/TamselException.h>

#include "facade/Messages.h"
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

}  // namespace

UnmanagedLogger::UnmanagedLogger(std::shared_ptr<TamselFacade::ILogger> logger)
    : mLogger(requireLogger(std::move(logger))) {}

UnmanagedLogger::~UnmanagedLogger() = default;

void UnmanagedLogger::log(bool isWarning, const std::string& logEntry) {
    const std::int32_t thread = Runtime::currentThreadId();
    // Only this thread makes itself the gathering thread, so it can tell without a lock.
    if (!isWarning && mGatherThread.load(std::memory_order_relaxed) == thread) {
        mGatherInto->append(logEntry);
        return;
    }
    // Into a string that this thread keeps, so that a line passes through without
    // touching the heap.
    const Interop::HostText text(logEntry);
    deliver(thread, isWarning, text.text(), true);
}

bool UnmanagedLogger::deliveringOnCallingThread() const noexcept {
    return mDeliverer.load(std::memory_order_relaxed) == Runtime::currentThreadId();
}

bool UnmanagedLogger::operationOnCallingThread() const noexcept {
    return mOperationThread.load(std::memory_order_relaxed) == Runtime::currentThreadId();
}

void UnmanagedLogger::openEventInFull(std::int32_t thread, Event& event) {
    const std::int32_t deliverer = mDeliverer.load(std::memory_order_relaxed);
    const std::int32_t operation = mOperationThread.load(std::memory_order_relaxed);
    if (deliverer != 0 && deliverer != thread && deliverer == operation) [[unlikely]] {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an operation was started while another thread's operation is "
            "inside the host's logger; it is refused");
        throw TamselException(std::u16string{anotherOperationInLogger});
    }
    if (operation != thread) [[likely]] {
        event.storage = &mEntry;
        mOperationThread.store(thread, std::memory_order_relaxed);
    } else {
        // Opened from within a delivery on the thread of the running operation: the outer
        // operation's lines wait in its own entry, and it goes on after this one.
        event.outer = mGatherInto;
        event.outerGathering = mGatherThread.load(std::memory_order_relaxed) == thread;
        event.storage = &mNestedEntries.emplace_back();
    }
    mGatherInto = event.storage;
    mGatherThread.store(thread, std::memory_order_relaxed);
    if (deliverer == thread) [[unlikely]] {
        // The core may now wait for its own threads: until this event has closed, they queue
        // their lines instead of waiting for this thread, which stays the deliverer.
        event.reentered = true;
        const std::lock_guard lock(mLock);
        ++mReentered;
        mDelivererChanged.notify_all();
    }
}

void UnmanagedLogger::closeEventInFull(Event& event) {
    const std::int32_t thread = Runtime::currentThreadId();
    EntryBuffer& storage = *event.storage;
    if (!storage.empty()) {
        // The entry leaves the buffer before the host sees it, so an event that the host's
        // logger opens and closes from within the delivery cannot deliver these lines again.
        EntryBuffer::Entry entry = storage.take();
        try {
            // Into a string that this thread keeps, up to the size the buffer keeps, so that
            // an event that gathers without touching the heap also delivers without.
            const Interop::HostText text(entry.text);
            deliver(thread, false, text.text(), false);
        } catch (...) {
            storage.restore(std::move(entry));
            finishEvent(thread, event);
            throw;
        }
        storage.giveBack(std::move(entry));
    }
    finishEvent(thread, event);
}

void UnmanagedLogger::closeEventReporting(Event& event, const char* context) noexcept {
    try {
        closeEvent(event);
    } catch (...) {
        Runtime::reportCurrentError(Runtime::Notice::droppedEntry, context);
    }
}

void UnmanagedLogger::finishEvent(std::int32_t thread, Event& event) noexcept {
    if (event.outer == nullptr) {
        mGatherInto = nullptr;
        mOperationThread.store(0, std::memory_order_relaxed);
    } else {
        // What this event kept (an entry the host refused) goes out with the outer one.
        event.outer->putInFront(std::move(mNestedEntries.back()));
        mNestedEntries.pop_back();
        mGatherInto = event.outer;
        if (event.outerGathering) {
            mGatherThread.store(thread, std::memory_order_relaxed);
        }
    }
    if (event.reentered) {
        std::unique_lock lock(mLock);
        --mReentered;
        // The lines that other threads queued during this operation reach the host before
        // it returns.
        drainQueue(lock);
    }
}

void UnmanagedLogger::deliver(std::int32_t thread, bool isWarning, const std::u16string& text,
                              bool mayQueue) {
    if (mDeliverer.load(std::memory_order_relaxed) == thread) {
        // Re-entered from the host's Log on this thread: delivered from within that call.
        mLogger->Log(isWarning, text);
        return;
    }
    // While this thread is the deliverer, the others wait for it: what is reported meanwhile
    // (a queued line that the host refused) reaches the handler once it has stopped.
    const Runtime::DeferredReports deferred;
    {
        std::unique_lock lock(mLock);
        while (mDeliverer.load(std::memory_order_relaxed) != 0) {
            if (mayQueue && mReentered > 0) {
                mQueue.push_back(QueuedLine{isWarning, text});
                return;
            }
            // An entry must reach the host before its operation returns: it is never queued.
            mDelivererChanged.wait(lock);
        }
        mDeliverer.store(thread, std::memory_order_relaxed);
    }
    try {
        mLogger->Log(isWarning, text);
    } catch (...) {
        stopDelivering();
        throw;
    }
    stopDelivering();
}

void UnmanagedLogger::stopDelivering() noexcept {
    std::unique_lock lock(mLock);
    // Lines are queued only while this thread runs an event it opened from its Log, and
    // that event's close takes them: this is for one that would slip through.
    drainQueue(lock);
    mDeliverer.store(0, std::memory_order_relaxed);
    // Under the lock: once the lock is let go, this call no longer touches the bridge,
    // which may be destroyed as soon as the core's thread has returned.
    mDelivererChanged.notify_all();
}

void UnmanagedLogger::drainQueue(std::unique_lock<std::mutex>& lock) noexcept {
    while (!mQueue.empty()) {
        const QueuedLine line = std::move(mQueue.front());
        mQueue.pop_front();
        lock.unlock();
        try {
            mLogger->Log(line.isWarning, line.text);
        } catch (...) {
            Runtime::reportCurrentError(
                Runtime::Notice::droppedEntry,
                "the host's logger refused a line that another thread logged while it was "
                "busy; that thread has gone on, so the line and the error are dropped: ");
        }
        lock.lock();
    }
}

UnmanagedLogger::EventScope::EventScope(UnmanagedLogger* logger) : mLogger(logger) {
    if (mLogger != nullptr) {
        mLogger->openEvent(mEvent);
    }
}

UnmanagedLogger::EventScope::~EventScope() noexcept(false) {
    if (mLogger == nullptr) {
        return;
    }
    try {
        mLogger->closeEvent(mEvent);
    } catch (...) {
        // While unwinding, a second error leaving this destructor would end the process.
        // Asked only here, when closing failed: it costs a call into the runtime's
        // thread-local state that every event would pay.
        if (std::uncaught_exceptions() == 0) {
            throw;
        }
        Runtime::reportCurrentError(Runtime::Notice::droppedEntry, closingWhileUnwinding);
    }
}

}  // namespace TamselFacade
