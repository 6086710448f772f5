#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/ILogger.h>

#include "bridge/UnmanagedLogger.h"

namespace TamselFacade {

class Operation;

/// What a ParameterManager holds: the connector, the logging bridge, and what is left of the
/// lifecycle once the running operations are frames on their threads (Operation).
///
/// Rules: the connector is always destroyed before the bridge, inside an operation of its
/// own (the release); `disposed` is set once both are gone. The running operations form a
/// chain from the innermost (`current`), each knowing the one it is nested in: operations of
/// a manager run on one thread at a time, so the chain is that thread's. A release asked for
/// from within a call of the manager (an operation, or the bridge's delivery of a core
/// thread's line) is marked (`releasePending`) and carried out when the outermost operation
/// ends, or, when none runs, by the manager's next call.
///
/// Thread-safety: as ParameterManager's; `releasePending` alone is set from any thread, and
/// only the thread of the running operation touches the chain.
class ManagerState {
public:
    ManagerState() = default;
    ManagerState(const ManagerState&) = delete;
    ManagerState& operator=(const ManagerState&) = delete;
    ManagerState(ManagerState&&) = delete;
    ManagerState& operator=(ManagerState&&) = delete;
    ~ManagerState() = default;

    /// The constructor's work: registers `criteria` and starts a connector for
    /// `configurationFile`, as one operation.
    /// `configurationFile` is in the core's form, checked.
    void start(const std::string& configurationFile,
               const std::vector<CriterionDescription>& criteria, std::shared_ptr<ILogger> logger);
    /// Runs `work(operation)` as one operation, after the disposed check.
    template <typename Work>
    void run(const Work& work);
    void setAndApply(const Operation& operation, FacadeTextView criterionName, std::uint32_t value);
    void setAllAndApply(const Operation& operation,
                        const std::vector<std::pair<FacadeText, std::uint32_t>>& values);
    void dispose();
    /// The destructor's release; never throws.
    void destroy() noexcept;

    /// Destroys the connector (inside an operation), then the bridge. Idempotent.
    void releaseResources();
    /// Finishes a release that an error interrupted, without an event. Never throws.
    void finishInterruptedRelease() noexcept;

private:
    friend class Operation;

    void createCriteria(const std::vector<CriterionDescription>& criteria);
    // False when the core returned a null type or criterion.
    [[nodiscard]] bool createCriterion(const CriterionDescription& description);
    [[nodiscard]] ISelectionCriterionInterface* safeGetCriterion(const Operation& operation,
                                                                 FacadeTextView name);
    // `name` converted into `converted`, looked up; throws when the core does not know it.
    [[nodiscard]] ISelectionCriterionInterface* findCriterion(FacadeTextView name,
                                                              std::string& converted);
    // Throws "Object is disposed." unless the manager can run an operation.
    void checkUsable();
    // checkUsable's rare part: a pending release to carry out, or the refusal.
    void settleReleaseOrRefuse();
    // Destroys the connector, forgotten first.
    void giveUpConnector();

    std::unique_ptr<CParameterMgrPlatformConnector> mConnector;
    std::unique_ptr<UnmanagedLogger> mBridge;
    Operation* mCurrent = nullptr;  // the innermost running operation
    bool mDisposed = false;
    // Why an operation may not simply run, 0 when it may: a pending release (Dispose was
    // called from within the host's logger on a thread running no operation), or the
    // connector given up. One load tells the usual case.
    static constexpr std::uint8_t releasePending = 1;
    static constexpr std::uint8_t connectorGone = 2;
    std::atomic<std::uint8_t> mHindrance{0};
    // The outermost operation's criterion name in the core's form; its storage is kept
    // between operations, up to retainedNameCapacity bytes.
    std::string mCoreName;
    static constexpr std::size_t retainedNameCapacity = 1024;
    // The criteria of a batch of up to this many are kept on the stack while it runs.
    static constexpr std::size_t batchOnStack = 16;
};

/// One operation of a manager: made by every entry point (the constructor, the setters,
/// Dispose's release and the destructor's) on the calling thread's stack. It is a link of
/// the manager's chain of running operations, so it knows the operation it is nested in;
/// with a logger it is an event of the bridge, which gathers its entry; and the outermost
/// one carries out, when it ends, a release asked for while it ran (ManagerState's mark).
///
/// An operation ends with finish when its work returned, which propagates the errors of its
/// closing (and of a release carried out then, for Kind::Call); otherwise its destructor
/// ends it, reporting those errors through Diagnostics, as another error is on its way.
class Operation {
public:
    enum class Kind : std::uint8_t {
        Call,     // a setter: finish's release error propagates, the destructor's is reported
        Start,    // the constructor's: finish's release error is reported; the destructor
                  // leaves the release to the constructor
        Release,  // the release itself: carries out no release
        Ended,    // made by no entry point: the mark of an operation taken off the chain
                  // (finished, or its closing failed), whose destructor has nothing to do
    };

    /// Opens the operation (no disposed check: the caller makes it).
    /// @throws TamselException when another thread's operation is inside the host's logger.
    Operation(ManagerState& manager, Kind kind);
    ~Operation() {
        // Not ended: its work raised an error. The operation's own mark rather than a look
        // at the chain, so that the compiler sees it set on the path that finished.
        if (mKind != Kind::Ended) [[unlikely]] {
            endFailed();
        }
    }

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    Operation(Operation&&) = delete;
    Operation& operator=(Operation&&) = delete;

    /// Ends the operation after its work returned: delivers its entry, then, when it is the
    /// outermost, carries out a release asked for meanwhile.
    void finish() {
        if (mEvent) {
            try {
                mManager.mBridge->closeEvent(*mEvent);
            } catch (...) {
                closeFailed();  // ends the operation, or raises
                return;
            }
        }
        // Asked before the operation ends, so that nothing stands between the end and the
        // destructor's test of it on the usual path. The release, outermost again, gathers
        // its own entry (with what the host refused).
        const bool due = releaseDue();
        const Kind kind = end();
        if (due) [[unlikely]] {
            carryOutRelease(kind == Kind::Call);
        }
    }

    /// True when no other operation of the manager encloses this one.
    [[nodiscard]] bool outermost() const noexcept { return mOuter == nullptr; }

private:
    // Takes the operation off the chain and marks it ended; the kind it had.
    Kind end() noexcept {
        mManager.mCurrent = mOuter;
        return std::exchange(mKind, Kind::Ended);
    }
    [[nodiscard]] bool releaseDue() const noexcept {
        return (mManager.mHindrance.load(std::memory_order_relaxed) &
                ManagerState::releasePending) != 0 &&
               mOuter == nullptr && mKind != Kind::Release;
    }
    // Called in the handler of a closing error: ends the operation, then rethrows the error,
    // or reports it when another error is in flight and carries out a release due.
    void closeFailed();
    void endFailed() noexcept;
    void carryOutRelease(bool propagate);

    ManagerState& mManager;
    Operation* mOuter;  // the operation this one is nested in, or null
    Kind mKind;         // Kind::Ended once off the chain: one byte, stored once when it opens
    std::optional<UnmanagedLogger::Event> mEvent;  // with a logger
};

template <typename Work>
inline void ManagerState::run(const Work& work) {
    checkUsable();
    Operation operation(*this, Operation::Kind::Call);
    work(operation);
    operation.finish();
}

inline void ManagerState::checkUsable() {
    if (mHindrance.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        settleReleaseOrRefuse();
    }
}

inline Operation::Operation(ManagerState& manager, Kind kind)
    : mManager(manager), mOuter(manager.mCurrent), mKind(kind) {
    // Without a logger there is no event to open: nothing would be gathered.
    if (manager.mBridge != nullptr) {
        manager.mBridge->openEvent(mEvent.emplace());
    }
    manager.mCurrent = this;
}

}  // namespace TamselFacade
