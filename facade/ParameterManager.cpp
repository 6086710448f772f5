#include <TamselFacade/ParameterManager.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/TamselException.h>

#include "bridge/UnmanagedLogger.h"
#include "interop/Conversion.h"
#include "runtime/AssertionChannel.h"
#include "runtime/Utf.h"
#include "runtime/WhiteSpace.h"

namespace TamselFacade {
namespace {

// Reports the error being handled, where it cannot propagate: the release of a connector
// that failed, which the host is told of as a notice. Never throws.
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
        Runtime::reportNotice(Runtime::Notice::releaseError, message);
    } catch (...) {
        // Not even the report could be built (out of memory): drop it rather than end the
        // process.
        Runtime::reportNotice(Runtime::Notice::releaseError, context);
    }
}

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

}  // namespace

ParameterManager::CorePath ParameterManager::corePath(
    const FacadeText& configurationFile, const std::vector<CriterionDescription>* criteria) {
    requireCriteria(criteria);
    if (!configurationFile) {
        throw TamselException(u"Supplied configuration file is null");
    }
    const std::u16string_view trimmed = Runtime::trimWhiteSpace(*configurationFile);
    // A lone surrogate would become U+FFFD: the core would open a file the host did not name.
    if (!Runtime::isWellFormedUtf16(trimmed.substr(0, trimmed.find(u'\0')))) {
        throw TamselException(u"Supplied configuration file is not well-formed UTF-16");
    }
    return CorePath{Interop::toCore(trimmed)};
}

ParameterManager::CorePath ParameterManager::corePath(
    const std::filesystem::path& configurationFile,
    const std::vector<CriterionDescription>* criteria) {
    requireCriteria(criteria);
    std::string bytes = configurationFile.string();
    // The core opens the path up to its first NUL: that would be another file.
    if (bytes.find('\0') != std::string::npos) {
        throw TamselException(u"Supplied configuration file holds a NUL character");
    }
    return CorePath{std::move(bytes)};
}

ParameterManager::ParameterManager(const FacadeText& configurationFile,
                                   const std::vector<CriterionDescription>* criteria,
                                   std::shared_ptr<ILogger> logger)
    : ParameterManager(corePath(configurationFile, criteria), criteria, std::move(logger)) {}

ParameterManager::ParameterManager(const CorePath& configurationFile,
                                   const std::vector<CriterionDescription>* criteria,
                                   std::shared_ptr<ILogger> logger)
    : mPlatformConnector(nullptr), mUnmanagedLogger(nullptr), mDisposed(false) {
    mPlatformConnector = std::make_unique<CParameterMgrPlatformConnector>(configurationFile.bytes);

    // From here on a failure must release the connector before the bridge, inside an
    // event, before the error reaches the caller: left to the member destructors, the
    // bridge would go first while the connector may still log into it.
    try {
        if (logger) {
            mUnmanagedLogger = std::make_unique<UnmanagedLogger>(std::move(logger));
            mPlatformConnector->setLogger(mUnmanagedLogger.get());
        }
        ++mOperationDepth;
        {
            // Closes, delivering the lines gathered while registering and starting, before
            // the release below and before the error reaches the caller.
            const UnmanagedLogger::EventScope event(mUnmanagedLogger.get());
            createCriteria(*criteria);  // checked by corePath
            std::string error;
            if (!mPlatformConnector->start(error)) {
                throw TamselException(Interop::toHost(error));
            }
        }
    } catch (...) {
        // The release below is the one that the host's logger may have asked for meanwhile.
        mOperationDepth = 0;
        // The error being handled is no longer in flight here, so the release's closing
        // event behaves as in Dispose; whatever the release raises is reported instead, and
        // the construction's own error goes on to the caller.
        try {
            releaseResources();
        } catch (...) {
            reportCurrentError(
                "the construction failed, and releasing what it had made failed too; the "
                "construction's error is returned, this one is dropped: ");
            finishInterruptedRelease();
        }
        throw;
    }
    // A construction that succeeded returns a manager, disposed if its logger asked for it.
    leaveOperation(ReleaseError::Report);
}

ParameterManager::~ParameterManager() {
    try {
        releaseResources();
    } catch (...) {
        reportCurrentError("releasing a manager in its destructor failed: ");
        finishInterruptedRelease();
    }
}

inline void ParameterManager::checkNonDisposed() {
    if (mReleasePending.load(std::memory_order_relaxed) || mDisposed ||
        mPlatformConnector == nullptr) [[unlikely]] {
        settleReleaseOrRefuse();
    }
}

template <typename Work>
inline void ParameterManager::runOperation(const Work& work) {
    checkNonDisposed();
    ++mOperationDepth;
    try {
        // Without a logger there is no event to open: nothing would be gathered.
        if (mUnmanagedLogger == nullptr) {
            work();
        } else {
            const UnmanagedLogger::EventScope event(mUnmanagedLogger.get());
            work();
        }
    } catch (...) {
        leaveOperation(ReleaseError::Report);
        throw;
    }
    leaveOperation(ReleaseError::Propagate);
}

void ParameterManager::SetCriterionValue(FacadeTextView criterionName, std::uint32_t value) {
    runOperation([&] { setAndApply(criterionName, value); });
}

void ParameterManager::SetCriterionValues(
    const std::vector<std::pair<FacadeText, std::uint32_t>>& values) {
    runOperation([&] { setAllAndApply(values); });
}

void ParameterManager::Dispose() {
    // Asked from within a call that is still running (the host's logger, called while an
    // operation of this manager runs or while the bridge delivers on this thread): the
    // connector and the bridge are in use further up this thread's stack, so the release
    // waits until the outermost call has returned.
    if (mOperationDepth > 0 ||
        (mUnmanagedLogger != nullptr && mUnmanagedLogger->deliveringOnCallingThread())) {
        mReleasePending.store(true, std::memory_order_relaxed);
        return;
    }
    releaseResources();
}

void ParameterManager::InitForMultiThreading() {
    CParameterMgrPlatformConnector::initForMultiThreading();
}

void ParameterManager::createCriteria(const std::vector<CriterionDescription>& criteria) {
    // Names of descriptions that the core gave a null type or criterion for: the core does
    // not know them, but a second description of the same name is still a repeat.
    std::vector<std::string> unregistered;
    for (const CriterionDescription& description : criteria) {
        const std::string name = Interop::toCore(description.GetName());
        if (mPlatformConnector->getSelectionCriterion(name) != nullptr ||
            std::find(unregistered.begin(), unregistered.end(), name) != unregistered.end()) {
            throw TamselException(Interop::toHost("Criterion already added: '" + name + "'"));
        }
        if (!createCriterion(description)) {
            unregistered.push_back(name);
        }
    }
}

bool ParameterManager::createCriterion(const CriterionDescription& description) {
    // A null type or criterion breaks the core's contract. It is reported, and the steps
    // that would use it are skipped: nothing of this description is registered beyond what
    // the core already holds, and registration goes on with the next description.
    ISelectionCriterionTypeInterface* const type =
        mPlatformConnector->createSelectionCriterionType(false);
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
        mPlatformConnector->createSelectionCriterion(name, type);
    if (criterion == nullptr) {
        reportNullResult("createSelectionCriterion", name);
        return false;
    }
    criterion->setCurrentState(std::bit_cast<std::int32_t>(description.GetInitialValue()));
    return true;
}

inline void ParameterManager::setAndApply(FacadeTextView criterionName, std::uint32_t value) {
    ISelectionCriterionInterface* const criterion = safeGetCriterion(criterionName);
    criterion->setCurrentState(std::bit_cast<std::int32_t>(value));
    mPlatformConnector->applyConfigurations();
}

void ParameterManager::setAllAndApply(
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
        criteria[index] = safeGetCriterion(values[index].first);
    }
    for (std::size_t index = 0; index < values.size(); ++index) {
        criteria[index]->setCurrentState(std::bit_cast<std::int32_t>(values[index].second));
    }
    mPlatformConnector->applyConfigurations();
}

ISelectionCriterionInterface* ParameterManager::safeGetCriterion(FacadeTextView name) {
    if (!name) {
        throw TamselException(u"Supplied criterion name is null");
    }
    // The outermost operation converts into the manager's own string, so that a name does
    // not touch the heap once the string has grown to it. Operations never overlap, so that
    // string has no other user, except a nested operation: the host's logger, called on this
    // thread from within this operation, perhaps while the core still reads the outer name.
    // A nested one converts into a string of its own.
    if (mOperationDepth == 1) {
        return findCriterion(name, mCoreName);
    }
    std::string nestedName;
    return findCriterion(name, nestedName);
}

ISelectionCriterionInterface* ParameterManager::findCriterion(FacadeTextView name,
                                                              std::string& converted) {
    Interop::toCore(name, converted);
    ISelectionCriterionInterface* const criterion =
        mPlatformConnector->getSelectionCriterion(converted);
    // One long name does not pin its memory for the manager's life.
    if (converted.capacity() > retainedNameCapacity) [[unlikely]] {
        std::string().swap(converted);
    }
    if (criterion == nullptr) {
        throw TamselException(u"Unknown criterion : '" + std::u16string{*name} + u"'");
    }
    return criterion;
}

void ParameterManager::settleReleaseOrRefuse() {
    // A release that the host's logger asked for on a core thread's delivery, outside any
    // operation, is carried out here, on the host's thread.
    if (mReleasePending.load(std::memory_order_relaxed) && mOperationDepth == 0) {
        releaseResources();
    }
    // A release that an error interrupted has already given the connector up, even though
    // it has not finished: the manager is as unusable as a disposed one.
    if (mDisposed || mPlatformConnector == nullptr) {
        throw TamselException(u"Object is disposed.");
    }
}

void ParameterManager::leaveOperation(ReleaseError releaseError) {
    if (--mOperationDepth != 0 || !mReleasePending.load(std::memory_order_relaxed)) {
        return;
    }
    if (releaseError == ReleaseError::Propagate) {
        releaseResources();
        return;
    }
    try {
        releaseResources();
    } catch (...) {
        reportCurrentError("the release that the host's logger asked for failed: ");
        finishInterruptedRelease();
    }
}

void ParameterManager::releaseResources() {
    if (mDisposed) {
        return;
    }
    // Without a connector this is the rest of a release that an error interrupted: its
    // event has closed already, and the bridge is not used again.
    if (mPlatformConnector != nullptr) {
        // A Dispose that the host's logger calls while this runs is this release.
        ++mOperationDepth;
        try {
            // The connector may log while it goes: those lines form the release's entry.
            const UnmanagedLogger::EventScope event(mUnmanagedLogger.get());
            // Forget the connector before destroying it, so that no later release touches
            // it again when its destructor throws. unique_ptr::reset would not do: it is
            // noexcept, and the connector's destructor may throw.
            delete mPlatformConnector.release();
        } catch (...) {
            --mOperationDepth;
            throw;
        }
        --mOperationDepth;
    }
    mUnmanagedLogger.reset();
    mDisposed = true;
    mReleasePending.store(false, std::memory_order_relaxed);
}

void ParameterManager::finishInterruptedRelease() noexcept {
    if (mPlatformConnector != nullptr) {
        // The release failed before it could destroy the connector (its event could not
        // open): destroy it now, still before the bridge, without an event.
        try {
            delete mPlatformConnector.release();
        } catch (...) {
            reportCurrentError("destroying the connector failed: ");
        }
    }
    mUnmanagedLogger.reset();
    mDisposed = true;
    mReleasePending.store(false, std::memory_order_relaxed);
}

}  // namespace TamselFacade
