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

constinit thread_local CallFrame* CallFrame::innermost = nullptr;

namespace {

std::shared_ptr<TamselFacade::ILogger> requireLogger(
    std::shared_ptr<TamselFacade::ILogger> logger) {
    if (!logger) {
        throw std::invalid_argument("UnmanagedLogger needs a host logger");
    }
    return logger;
}

constexpr const char* closingWhileUnwinding =
    "UnmanagedLogger: delivering the gathered log entry failed while another error was "
    "propagating: ";

}  // namespace

UnmanagedLogger::UnmanagedLogger(std::shared_ptr<TamselFacade::ILogger> logger, const void* key)
    : mLogger(requireLogger(std::move(logger))), mKey(key != nullptr ? key : this) {}

UnmanagedLogger::~UnmanagedLogger() = default;

void UnmanagedLogger::log(bool isWarning, const std::string& logEntry) {
    if (!isWarning) {
        // Only this thread's own operation gathers its lines: no lock.
        CallFrame* const frame = CallFrame::innermostOf(mKey);
        if (frame != nullptr && frame->gathering) {
            frame->storage->append(logEntry);
            return;
        }
    }
    // Into a string that this thread keeps, so that a line passes through without
    // touching the heap.
    const Interop::HostText text(logEntry);
    deliver(Runtime::currentThreadId(), isWarning, text.text(), true);
}

void UnmanagedLogger::openEvent(CallFrame& frame, Event& event) {
    const std::int32_t thread = Runtime::currentThreadId();
    const std::int32_t deliverer = mDeliverer.load(std::memory_order_relaxed);
    if (deliverer != 0 && deliverer != thread &&
        deliverer == mOperationThread.load(std::memory_order_relaxed)) [[unlikely]] {
        Runtime::reportAssertionFailure(
            "UnmanagedLogger: an operation was started while another thread's operation is "
            "inside the host's logger; it is refused");
        throw TamselException(std::u16string{anotherOperationInLogger});
    }
    event.outermost = frame.outerOperation() == nullptr;
    if (event.outermost) {
        frame.storage = &mEntry;
        mOperationThread.store(thread, std::memory_order_relaxed);
    } else {
        // Opened from within a delivery on this thread: the outer operation's lines wait in
        // its own entry, and it goes on gathering after this one.
        frame.storage = &event.nestedEntry.emplace();
    }
    frame.gathering = true;
    if (deliverer == thread) [[unlikely]] {
        // The core may now wait for its own threads: until this event has closed, they queue
        // their lines instead of waiting for this thread, which stays the deliverer.
        event.reentered = true;
        {
            const std::lock_guard lock(mLock);
            ++mReentered;
        }
        mDelivererChanged.notify_all();
    }
}

void UnmanagedLogger::closeEvent(CallFrame& frame, Event& event) {
    // What the host's logger makes the core log on this thread while it receives the entry
    // passes straight through.
    frame.gathering = false;
    EntryBuffer& storage = *frame.storage;
    if (!storage.empty()) {
        // The entry leaves the buffer before the host sees it, so an event that the host's
        // logger opens and closes from within the delivery cannot deliver these lines again.
        EntryBuffer::Entry entry = storage.take();
        try {
            // Into a string that this thread keeps, up to the size the buffer keeps, so that
            // an event that gathers without touching the heap also delivers without.
            const Interop::HostText text(entry.text);
            deliver(Runtime::currentThreadId(), false, text.text(), false);
        } catch (...) {
            storage.restore(std::move(entry));
            finishEvent(frame, event);
            throw;
        }
        storage.giveBack(std::move(entry));
    }
    finishEvent(frame, event);
}

void UnmanagedLogger::closeEventReporting(CallFrame& frame, Event& event,
                                          const char* context) noexcept {
    try {
        closeEvent(frame, event);
    } catch (...) {
        Runtime::reportCurrentError(context);
    }
}

void UnmanagedLogger::finishEvent(CallFrame& frame, Event& event) noexcept {
    if (event.outermost) {
        mOperationThread.store(0, std::memory_order_relaxed);
    } else if (CallFrame* const outer = frame.outerOperation();
               outer != nullptr && outer->storage != nullptr) {
        // What this event kept (an entry the host refused) goes out with the outer one.
        outer->storage->putInFront(std::move(*event.nestedEntry));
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
    // This thread is inside the host's Log for the key's manager (a Dispose called there
    // waits for the outermost call).
    const CallFrame delivery(mKey, CallFrame::Kind::Delivery);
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
    lock.unlock();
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
                "UnmanagedLogger: the host's logger refused a line that another thread logged "
                "while it was busy; that thread has gone on, so the error is dropped: ");
        }
        lock.lock();
    }
}

UnmanagedLogger::EventScope::EventScope(UnmanagedLogger* logger)
    : mLogger(logger),
      mFrame(logger != nullptr ? logger->mKey : nullptr, CallFrame::Kind::Operation) {
    if (mLogger != nullptr) {
        mLogger->openEvent(mFrame, mEvent);
    }
}

UnmanagedLogger::EventScope::~EventScope() noexcept(false) {
    if (mLogger == nullptr) {
        return;
    }
    try {
        mLogger->closeEvent(mFrame, mEvent);
    } catch (...) {
        // While unwinding, a second error leaving this destructor would end the process.
        // Asked only here, when closing failed: it costs a call into the runtime's
        // thread-local state that every event would pay.
        if (std::uncaught_exceptions() == 0) {
            throw;
        }
        Runtime::reportCurrentError(closingWhileUnwinding);
    }
}

}  // namespace TamselFacade
