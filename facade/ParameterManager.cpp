#include <TamselFacade/ParameterManager.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/TamselException.h>

#include "facade/Messages.h"
#include "facade/Operation.h"
#include "interop/Conversion.h"
#include "runtime/AssertionChannel.h"
#include "runtime/Utf.h"
#include "runtime/WhiteSpace.h"

namespace TamselFacade {
namespace {

// Reports a null result of the core library for the criterion `name`. Never throws.
void reportNullResult(std::string_view operation, const std::string& name) noexcept {
    try {
        Runtime::reportAssertionFailure(std::string{operation} +
                                        " returned null for the criterion '" + name + "'");
    } catch (...) {
        Runtime::reportAssertionFailure(operation);
    }
}

void requireCriteria(const std::vector<CriterionDescription>* criteria) {
    if (criteria == nullptr) {
        throw TamselException(u"Supplied criterion list is null");
    }
}

// A release that failed where its error cannot propagate: the host is told of it as a
// notice. Call it only from a catch block.
void reportReleaseError(std::string_view context) noexcept {
    Runtime::reportCurrentError(Runtime::Notice::releaseError, context);
}

}  // namespace

// --- The public entry points ----------------------------------------------------------

ParameterManager::ParameterManager(const FacadeText& configurationFile,
                                   const std::vector<CriterionDescription>* criteria,
                                   std::shared_ptr<ILogger> logger) {
    requireCriteria(criteria);
    if (!configurationFile) {
        throw TamselException(u"Supplied configuration file is null");
    }
    const std::u16string_view trimmed = Runtime::trimWhiteSpace(*configurationFile);
    // A lone surrogate would become U+FFFD: the core would open a file the host did not name.
    if (!Runtime::isWellFormedUtf16(trimmed.substr(0, trimmed.find(u'\0')))) {
        throw TamselException(u"Supplied configuration file is not well-formed UTF-16");
    }
    mState = std::make_unique<ManagerState>();
    mState->start(Interop::toCore(trimmed), *criteria, std::move(logger));
}

ParameterManager::ParameterManager(PlatformPath configurationFile,
                                   const std::vector<CriterionDescription>* criteria,
                                   std::shared_ptr<ILogger> logger) {
    requireCriteria(criteria);
    const std::string bytes = configurationFile.path.string();
    // The core opens the path up to its first NUL: that would be another file.
    if (bytes.find('\0') != std::string::npos) {
        throw TamselException(u"Supplied configuration file holds a NUL character");
    }
    mState = std::make_unique<ManagerState>();
    mState->start(bytes, *criteria, std::move(logger));
}

ParameterManager::~ParameterManager() { mState->destroy(); }

void ParameterManager::SetCriterionValue(FacadeTextView criterionName, std::uint32_t value) {
    // The state by reference: the lambda would load mState again after the operation opened.
    ManagerState& state = *mState;
    state.run(
        [&](const Operation& operation) { state.setAndApply(operation, criterionName, value); });
}

void ParameterManager::SetCriterionValues(
    const std::vector<std::pair<FacadeText, std::uint32_t>>& values) {
    ManagerState& state = *mState;
    state.run([&](const Operation& operation) { state.setAllAndApply(operation, values); });
}

void ParameterManager::Dispose() { mState->dispose(); }

void ParameterManager::InitForMultiThreading() {
    CParameterMgrPlatformConnector::initForMultiThreading();
}

// --- The operation --------------------------------------------------------------------

void Operation::endFailed() noexcept {
    // Another error is on its way to the caller: whatever fails here is reported.
    if (mEvent) {
        mManager.mBridge->closeEventReporting(*mEvent, closingWhileUnwinding);
    }
    const bool due = mKind == Kind::Call && releaseDue();
    end();
    if (due) {
        carryOutRelease(false);  // reports what it raises
    }
}

void Operation::closeFailed() {
    const bool due = releaseDue();
    const Kind kind = end();
    // An operation that began while an error was already propagating (in a destructor that
    // runs during unwinding) reports rather than raise a second one, then ends as finish
    // does. Asked only here: it costs a call into the runtime's thread-local state.
    if (std::uncaught_exceptions() != 0) {
        Runtime::reportCurrentError(Runtime::Notice::droppedEntry, closingWhileUnwinding);
        if (due) {
            carryOutRelease(kind == Kind::Call);
        }
        return;
    }
    if (due) {
        carryOutRelease(false);
    }
    throw;
}

void Operation::carryOutRelease(bool propagate) {
    if (propagate) {
        mManager.releaseResources();
        return;
    }
    try {
        mManager.releaseResources();
    } catch (...) {
        reportReleaseError("the release that the host's logger asked for failed: ");
        mManager.finishInterruptedRelease();
    }
}

// --- The manager's state --------------------------------------------------------------

void ManagerState::start(const std::string& configurationFile,
                         const std::vector<CriterionDescription>& criteria,
                         std::shared_ptr<ILogger> logger) {
    mConnector = std::make_unique<CParameterMgrPlatformConnector>(configurationFile);
    // From here on a failure must release the connector before the bridge, inside an
    // operation, before the error reaches the caller: left to the member destructors, the
    // bridge would go first while the connector may still log into it.
    try {
        if (logger) {
            mBridge = std::make_unique<UnmanagedLogger>(std::move(logger));
            mConnector->setLogger(mBridge.get());
        }
        // Closes, delivering the lines gathered while registering and starting, before the
        // release below and before the error reaches the caller.
        Operation operation(*this, Operation::Kind::Start);
        createCriteria(criteria);
        std::string error;
        if (!mConnector->start(error)) {
            throw TamselException(Interop::toHost(error));
        }
        // A construction that succeeded returns a manager, disposed if its logger asked.
        operation.finish();
    } catch (...) {
        // The release below is also the one that the host's logger may have asked for. The
        // error being handled is no longer in flight here, so the release's closing event
        // behaves as in Dispose; whatever the release raises is reported instead, and the
        // construction's own error goes on to the caller.
        try {
            releaseResources();
        } catch (...) {
            reportReleaseError(
                "the construction failed, and releasing what it had made failed too; the "
                "construction's error is returned, this one is dropped: ");
            finishInterruptedRelease();
        }
        throw;
    }
}

void ManagerState::dispose() {
    // Asked from within a call that is still running on this thread (the host's logger,
    // called while an operation runs, or while the bridge delivers a core thread's line): the
    // connector and the bridge are in use further up this thread's stack, so the release
    // waits until the outermost call has returned.
    if ((mBridge != nullptr && mBridge->deliveringOnCallingThread()) ||
        ((mBridge == nullptr || mBridge->operationOnCallingThread()) && mCurrent != nullptr)) {
        mHindrance.fetch_or(releasePending, std::memory_order_relaxed);
        return;
    }
    releaseResources();
}

void ManagerState::destroy() noexcept {
    try {
        releaseResources();
    } catch (...) {
        reportReleaseError("releasing a manager in its destructor failed: ");
        finishInterruptedRelease();
    }
}

void ManagerState::createCriteria(const std::vector<CriterionDescription>& criteria) {
    // Names of descriptions that the core gave a null type or criterion for: the core does
    // not know them, but a second description of the same name is still a repeat.
    std::vector<std::string> unregistered;
    for (const CriterionDescription& description : criteria) {
        const std::string name = Interop::toCore(description.GetName());
        if (mConnector->getSelectionCriterion(name) != nullptr ||
            std::find(unregistered.begin(), unregistered.end(), name) != unregistered.end()) {
            throw TamselException(Interop::toHost("Criterion already added: '" + name + "'"));
        }
        if (!createCriterion(description)) {
            unregistered.push_back(name);
        }
    }
}

bool ManagerState::createCriterion(const CriterionDescription& description) {
    // A null type or criterion breaks the core's contract. It is reported, and the steps
    // that would use it are skipped: nothing of this description is registered beyond what
    // the core already holds, and registration goes on with the next description.
    ISelectionCriterionTypeInterface* const type = mConnector->createSelectionCriterionType(false);
    if (type == nullptr) {
        reportNullResult("createSelectionCriterionType", Interop::toCore(description.GetName()));
        // The description is still checked in full, as its literals would be when
        // registered: an absent one is refused all the same.
        for (const FacadeText& literal : description.GetValues()) {
            static_cast<void>(Interop::toCore(literal));
        }
        return false;
    }
    std::int32_t numericalValue = 0;
    for (const FacadeText& literal : description.GetValues()) {
        static_cast<void>(type->registerValue(numericalValue, Interop::toCore(literal)));
        ++numericalValue;
    }
    const std::string name = Interop::toCore(description.GetName());
    ISelectionCriterionInterface* const criterion =
        mConnector->createSelectionCriterion(name, type);
    if (criterion == nullptr) {
        reportNullResult("createSelectionCriterion", name);
        return false;
    }
    criterion->setCurrentState(std::bit_cast<std::int32_t>(description.GetInitialValue()));
    return true;
}

inline ISelectionCriterionInterface* ManagerState::safeGetCriterion(const Operation& operation,
                                                                    FacadeTextView name) {
    if (!name) {
        throw TamselException(u"Supplied criterion name is null");
    }
    // The outermost operation converts into the manager's own string, so that a name does
    // not touch the heap once the string has grown to it. Operations never overlap, so that
    // string has no other user, except a nested operation: the host's logger, called on this
    // thread from within this operation, perhaps while the core still reads the outer name.
    // A nested one converts into a string of its own.
    if (operation.outermost()) [[likely]] {
        return findCriterion(name, mCoreName);
    }
    std::string nestedName;
    return findCriterion(name, nestedName);
}

void ManagerState::setAndApply(const Operation& operation, FacadeTextView criterionName,
                               std::uint32_t value) {
    ISelectionCriterionInterface* const criterion = safeGetCriterion(operation, criterionName);
    criterion->setCurrentState(std::bit_cast<std::int32_t>(value));
    mConnector->applyConfigurations();
}

void ManagerState::setAllAndApply(const Operation& operation,
                                  const std::vector<std::pair<FacadeText, std::uint32_t>>& values) {
    if (values.empty()) {
        return;
    }
    // Every name is looked up before any state is set, so that a bad one sets nothing. The
    // criteria found are kept on the stack for an ordinary batch, on the heap for a long one.
    std::array<ISelectionCriterionInterface*, batchOnStack> onStack{};
    std::vector<ISelectionCriterionInterface*> onHeap;
    std::span<ISelectionCriterionInterface*> criteria(onStack.data(), values.size());
    if (values.size() > batchOnStack) {
        onHeap.resize(values.size());
        criteria = onHeap;
    }
    for (std::size_t index = 0; index < values.size(); ++index) {
        criteria[index] = safeGetCriterion(operation, values[index].first);
    }
    for (std::size_t index = 0; index < values.size(); ++index) {
        criteria[index]->setCurrentState(std::bit_cast<std::int32_t>(values[index].second));
    }
    mConnector->applyConfigurations();
}

ISelectionCriterionInterface* ManagerState::findCriterion(FacadeTextView name,
                                                          std::string& converted) {
    Interop::toCore(name, converted);
    ISelectionCriterionInterface* const criterion = mConnector->getSelectionCriterion(converted);
    // One long name does not pin its memory for the manager's life.
    if (converted.capacity() > retainedNameCapacity) [[unlikely]] {
        std::string().swap(converted);
    }
    if (criterion == nullptr) {
        throw TamselException(u"Unknown criterion : '" + std::u16string{*name} + u"'");
    }
    return criterion;
}

void ManagerState::settleReleaseOrRefuse() {
    // A release that the host's logger asked for on a core thread's delivery, outside any
    // operation, is carried out here, on the host's thread.
    if ((mHindrance.load(std::memory_order_relaxed) & releasePending) != 0 && mCurrent == nullptr) {
        releaseResources();
    }
    // A release that an error interrupted has already given the connector up, even though
    // it has not finished: the manager is as unusable as a disposed one.
    if ((mHindrance.load(std::memory_order_relaxed) & connectorGone) != 0) {
        throw TamselException(u"Object is disposed.");
    }
}

void ManagerState::releaseResources() {
    if (mDisposed) {
        return;
    }
    // Without a connector this is the rest of a release that an error interrupted: its
    // event has closed already, and the bridge is not used again.
    if (mConnector != nullptr) {
        // The connector may log while it goes: those lines form the release's entry. A
        // Dispose that the host's logger calls meanwhile is this release.
        Operation operation(*this, Operation::Kind::Release);
        giveUpConnector();
        operation.finish();
    }
    mBridge.reset();
    mDisposed = true;
    mHindrance.store(connectorGone, std::memory_order_relaxed);
}

void ManagerState::finishInterruptedRelease() noexcept {
    if (mConnector != nullptr) {
        // The release failed before it could destroy the connector (its event could not
        // open): destroy it now, still before the bridge, without an event.
        try {
            giveUpConnector();
        } catch (...) {
            reportReleaseError("destroying the connector failed: ");
        }
    }
    mBridge.reset();
    mDisposed = true;
    mHindrance.store(connectorGone, std::memory_order_relaxed);
}

void ManagerState::giveUpConnector() {
    // Forget the connector before destroying it, so that no later release touches it again
    // when its destructor throws, and no operation starts on it meanwhile. unique_ptr::reset
    // would not do: it is noexcept, and the connector's destructor may throw.
    mHindrance.fetch_or(connectorGone, std::memory_order_relaxed);
    delete mConnector.release();
}

}  // namespace TamselFacade
