#include "bindings/c/Manager.h"

#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/AssertionChannel.h"

using TamselFacade::Bindings::CallbackLogger;
using TamselFacade::Bindings::Turns;

namespace {

void reportNeverReleased() noexcept {
    TamselFacade::Runtime::reportAssertionFailure(
        "tamsel_manager_destroy: the system refused a thread or a wait that the release needs; "
        "the manager is never released");
}

}  // namespace

std::shared_ptr<CallbackLogger> tamsel_manager::makeLogger(const HostLogger& logger, Turns& turns) {
    if (logger.utf8 != nullptr) {
        return std::make_shared<CallbackLogger>(logger.utf8, logger.context, turns);
    }
    if (logger.record != nullptr) {
        return std::make_shared<CallbackLogger>(logger.record, logger.context, turns);
    }
    if (logger.utf16 != nullptr) {
        return std::make_shared<CallbackLogger>(logger.utf16, logger.context, turns);
    }
    return nullptr;
}

tamsel_manager::tamsel_manager(const TamselFacade::FacadeText& configurationFile,
                               const std::vector<TamselFacade::CriterionDescription>* criteria,
                               const HostLogger& logger)
    : mLogger(makeLogger(logger, mTurns)), mManager(configurationFile, criteria, mLogger) {}

tamsel_manager::tamsel_manager(const std::filesystem::path& configurationFile,
                               const std::vector<TamselFacade::CriterionDescription>* criteria,
                               const HostLogger& logger)
    : mLogger(makeLogger(logger, mTurns)), mManager(configurationFile, criteria, mLogger) {}

void tamsel_manager::destroy(tamsel_manager* manager) noexcept {
    if (manager == nullptr) {
        return;
    }
    // Declared before the turn is taken, as in run.
    const TamselFacade::Runtime::DeferredReports deferred;
    try {
        const bool inLogger =
            manager->mLogger != nullptr && manager->mLogger->runningOnCallingThread();
        switch (manager->mTurns.requestDestroy(inLogger)) {
            case Turns::Destroyer::Caller:
                destroyInTurn(manager);
                return;
            case Turns::Destroyer::Owner:
                return;
            case Turns::Destroyer::Other:
                break;
        }
        // Asked from within the logger on a core library's thread while no call runs: that
        // thread is in the middle of the core's own call, which the release would pull from
        // under it, so a thread of its own carries it out.
        std::thread([manager] {
            const TamselFacade::Runtime::DeferredReports deferred;
            try {
                manager->mTurns.enterForDestroy();
            } catch (const std::system_error&) {
                reportNeverReleased();
                return;
            }
            destroyInTurn(manager);
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started, or no wait made: the manager cannot be released safely.
        reportNeverReleased();
    }
}

void tamsel_manager::destroyInTurn(tamsel_manager* manager) noexcept {
    // The manager's destructor never throws: an error of its release goes to Diagnostics.
    // What its logger calls meanwhile nests in this turn.
    const std::unique_ptr<tamsel_manager> owned(manager);
}
