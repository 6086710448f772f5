#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/ILogger.h>

#include "bridge/CallChain.h"
#include "bridge/UnmanagedLogger.h"

namespace TamselFacade {

class Operation;

/// What a ParameterManager holds: the connector, the logging bridge, and what is left of the
/// lifecycle once the running operations are frames on their threads (Operation).
///
/// Rules: the connector is always destroyed before the bridge, inside an operation of its
/// own (the release); `disposed` is set once both are gone. A release asked for while a call
/// of the manager runs on the calling thread is marked on the outermost operation and carried
/// out when it ends; asked for from within the host's logger on a thread where none runs (a
/// core thread's line), it waits in `releasePending` for the manager's next call.
///
/// Thread-safety: as ParameterManager's; `releasePending` alone is set from any thread.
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
    void start(const FacadeText& configurationFile,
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

    std::unique_ptr<CParameterMgrPlatformConnector> mConnector;
    std::unique_ptr<UnmanagedLogger> mBridge;
    bool mDisposed = false;
    // Dispose was called from within the host's logger on a thread running no operation.
    std::atomic<bool> mReleasePending{false};
    // The outermost operation's criterion name in the core's form; its storage is kept
    // between operations, up to retainedNameCapacity bytes.
    std::string mCoreName;
    static constexpr std::size_t retainedNameCapacity = 1024;
    // The criteria of a batch of up to this many are kept on the stack while it runs.
    static constexpr std::size_t batchOnStack = 16;
};

/// One operation of a manager: made by every entry point (the constructor, the setters,
/// Dispose's release and the destructor's) on the calling thread's stack. It is a frame on
/// the thread's chain (CallChain.h), so it knows whether it is nested in another operation
/// of the manager; with a logger it is an event of the bridge, owning the entry its lines
/// are gathered into; and it carries the mark of a release asked for while it runs, which
/// the outermost operation carries out when it ends.
///
/// An operation ends with finish when its work returned, which propagates the errors of its
/// closing (and of a release carried out then, for Kind::Call); otherwise its destructor
/// ends it, reporting those errors through Diagnostics, as another error is on its way.
class Operation {
public:
    enum class Kind {
        Call,     // a setter: finish's release error propagates, the destructor's is reported
        Start,    // the constructor's: finish's release error is reported; the destructor
                  // leaves the release to the constructor
        Release,  // the release itself: carries out no release
    };

    /// Opens the operation (no disposed check: the caller makes it).
    /// @throws TamselException when another thread's operation is inside the host's logger.
    Operation(ManagerState& manager, Kind kind);
    ~Operation() {
        if (!mFinished) [[unlikely]] {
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
        mFinished = true;
        if (mBridge != nullptr) {
            closeEvent();
        }
        // The release, outermost again, gathers its own entry (with what the host refused).
        mFrame.pop();
        if (releaseDue()) [[unlikely]] {
            carryOutRelease(mKind == Kind::Call);
        }
    }

    /// True when no other operation of the manager runs on this thread (none encloses it).
    [[nodiscard]] bool outermost() const noexcept { return mOutermost; }

    /// Marks a release on the outermost operation of `manager` running on the calling
    /// thread; false when none runs.
    static bool requestRelease(const ManagerState& manager) noexcept;

private:
    [[nodiscard]] bool releaseDue() const noexcept {
        return mOutermost && mKind != Kind::Release &&
               (mFrame.releaseRequested ||
                mManager.mReleasePending.load(std::memory_order_relaxed));
    }
    void closeEvent();
    void endFailed() noexcept;
    void carryOutRelease(bool propagate);

    ManagerState& mManager;
    CallFrame mFrame;
    UnmanagedLogger* mBridge;  // null: no event
    Kind mKind;
    bool mOutermost;
    bool mFinished = false;
    UnmanagedLogger::Event mEvent;
};

template <typename Work>
inline void ManagerState::run(const Work& work) {
    checkUsable();
    Operation operation(*this, Operation::Kind::Call);
    work(operation);
    operation.finish();
}

inline void ManagerState::checkUsable() {
    if (mReleasePending.load(std::memory_order_relaxed) || mDisposed || mConnector == nullptr)
        [[unlikely]] {
        settleReleaseOrRefuse();
    }
}

inline Operation::Operation(ManagerState& manager, Kind kind)
    : mManager(manager),
      mFrame(&manager, CallFrame::Kind::Operation),
      mBridge(manager.mBridge.get()),
      mKind(kind),
      mOutermost(mFrame.outerOperation() == nullptr) {
    // Without a logger there is no event to open: nothing would be gathered.
    if (mBridge != nullptr) {
        mBridge->openEvent(mFrame, mEvent);
    }
}

}  // namespace TamselFacade
