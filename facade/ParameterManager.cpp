#include <TamselFacade/ParameterManager.h>

#include <bit>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/TamselException.h>

#include <TamselFacade/Helper.h>
#include "bridge/UnmanagedLogger.h"
#include "runtime/AssertionChannel.h"
#include "runtime/FindNul.h"
#include "runtime/ThreadScratch.h"
#include "runtime/Utf.h"
#include "runtime/WhiteSpace.h"

namespace TamselFacade {
namespace {

// Reports the error being handled, where it cannot propagate. Never throws.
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
        // Not even the report could be built (out of memory): drop it rather than end the
        // process.
        Runtime::reportAssertionFailure(context);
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

// Criterion names are converted into a string that the calling thread keeps, so that
// SetCriterionValue does not touch the heap for them: a 16-character name does not fit in
// std::string's own storage.
using ConvertedName = Runtime::ThreadScratch<std::string, 1024>;

}  // namespace

ParameterManager::ParameterManager(const FacadeText& configurationFile,
                                   const std::vector<CriterionDescription>* criteria,
                                   std::shared_ptr<ILogger> logger)
    : mPlatformConnector(nullptr), mUnmanagedLogger(nullptr), mDisposed(false) {
    if (criteria == nullptr) {
        throw TamselException(u"Supplied criterion list is null");
    }
    if (!configurationFile) {
        throw TamselException(u"Supplied configuration file is null");
    }
    const FacadeText trimmed{std::u16string{Runtime::trimWhiteSpace(*configurationFile)}};
    mPlatformConnector = std::make_unique<CParameterMgrPlatformConnector>(Helper::Convert(trimmed));

    // From here on a failure must release the connector before the bridge, inside an
    // event, before the error reaches the caller: left to the member destructors, the
    // bridge would go first while the connector may still log into it.
    try {
        if (logger) {
            mUnmanagedLogger = std::make_unique<UnmanagedLogger>(std::move(logger));
            mPlatformConnector->setLogger(mUnmanagedLogger.get());
        }
        {
            // Closes, delivering the lines gathered while registering and starting, before
            // the release below and before the error reaches the caller.
            const UnmanagedLogger::EventScope event(mUnmanagedLogger.get());
            createCriteria(*criteria);
            std::string error;
            if (!mPlatformConnector->start(error)) {
                throw TamselException(Helper::Convert(error));
            }
        }
    } catch (...) {
        // The error being handled is no longer in flight here, so the release's closing
        // event behaves as in Dispose; whatever the release raises is reported instead, and
        // the construction's own error goes on to the caller.
        try {
            releaseResources();
        } catch (...) {
            reportCurrentError("ParameterManager: releasing after a failed construction: ");
            finishInterruptedRelease();
        }
        throw;
    }
}

ParameterManager::~ParameterManager() {
    try {
        releaseResources();
    } catch (...) {
        reportCurrentError("ParameterManager: releasing in the destructor: ");
        finishInterruptedRelease();
    }
}

void ParameterManager::SetCriterionValue(FacadeTextView criterionName, std::uint32_t value) {
    checkNonDisposed();
    const UnmanagedLogger::EventScope event(mUnmanagedLogger.get());
    ISelectionCriterionInterface* const criterion = safeGetCriterion(criterionName);
    criterion->setCurrentState(std::bit_cast<std::int32_t>(value));
    mPlatformConnector->applyConfigurations();
}

void ParameterManager::Dispose() { releaseResources(); }

void ParameterManager::InitForMultiThreading() {
    CParameterMgrPlatformConnector::initForMultiThreading();
}

void ParameterManager::createCriteria(const std::vector<CriterionDescription>& criteria) {
    for (const CriterionDescription& description : criteria) {
        const std::string name = Helper::Convert(description.GetName());
        if (mPlatformConnector->getSelectionCriterion(name) != nullptr) {
            throw TamselException(Helper::Convert("Criterion already added: '" + name + "'"));
        }
        createCriterion(description);
    }
}

void ParameterManager::createCriterion(const CriterionDescription& description) {
    // A null type or criterion breaks the core's contract. It is reported, and the steps
    // that would use it are skipped: nothing of this description is registered beyond what
    // the core already holds, and registration goes on with the next description.
    ISelectionCriterionTypeInterface* const type =
        mPlatformConnector->createSelectionCriterionType(false);
    if (type == nullptr) {
        reportNullResult("createSelectionCriterionType", Helper::Convert(description.GetName()));
        return;
    }
    std::int32_t numericalValue = 0;
    for (const FacadeText& literal : description.GetValues()) {
        static_cast<void>(type->registerValue(numericalValue, Helper::Convert(literal)));
        ++numericalValue;
    }
    const std::string name = Helper::Convert(description.GetName());
    ISelectionCriterionInterface* const criterion =
        mPlatformConnector->createSelectionCriterion(name, type);
    if (criterion == nullptr) {
        reportNullResult("createSelectionCriterion", name);
        return;
    }
    criterion->setCurrentState(std::bit_cast<std::int32_t>(description.GetInitialValue()));
}

ISelectionCriterionInterface* ParameterManager::safeGetCriterion(FacadeTextView name) const {
    if (!name) {
        throw TamselException(u"Supplied criterion name is null");
    }
    // As Helper::Convert does: converted whole, then cut at the first NUL byte, which is
    // where the first NUL character was.
    ConvertedName converted;
    Runtime::utf16ToUtf8(*name, converted.text());
    converted.text().resize(Runtime::findNul(converted.text()));
    ISelectionCriterionInterface* const criterion =
        mPlatformConnector->getSelectionCriterion(converted.text());
    if (criterion == nullptr) {
        throw TamselException(u"Unknown criterion : '" + std::u16string{*name} + u"'");
    }
    return criterion;
}

void ParameterManager::checkNonDisposed() const {
    // A release that an error interrupted has already given the connector up, even though
    // it has not finished: the manager is as unusable as a disposed one.
    if (mDisposed || mPlatformConnector == nullptr) {
        throw TamselException(u"Object is disposed.");
    }
}

void ParameterManager::releaseResources() {
    if (mDisposed) {
        return;
    }
    // Without a connector this is the rest of a release that an error interrupted: its
    // event has closed already, and the bridge is not used again.
    if (mPlatformConnector != nullptr) {
        // The connector may log while it goes: those lines form the release's entry.
        const UnmanagedLogger::EventScope event(mUnmanagedLogger.get());
        // Forget the connector before destroying it, so that no later release touches it
        // again when its destructor throws. unique_ptr::reset would not do: it is noexcept,
        // and the connector's destructor may throw.
        delete mPlatformConnector.release();
    }
    mUnmanagedLogger.reset();
    mDisposed = true;
}

void ParameterManager::finishInterruptedRelease() noexcept {
    if (mPlatformConnector != nullptr) {
        // The release failed before it could destroy the connector (its event could not
        // open): destroy it now, still before the bridge, without an event.
        try {
            delete mPlatformConnector.release();
        } catch (...) {
            reportCurrentError("ParameterManager: destroying the connector: ");
        }
    }
    mUnmanagedLogger.reset();
    mDisposed = true;
}

}  // namespace TamselFacade
