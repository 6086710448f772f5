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

std::shared_ptr<CallbackLogger> makeLogger(tamsel_log_function function, void* context,
                                           Turns& turns) {
    if (function == nullptr) {
        return nullptr;
    }
    return std::make_shared<CallbackLogger>(function, context, turns);
}

void reportNeverReleased() noexcept {
    TamselFacade::Runtime::reportAssertionFailure(
        "tamsel_manager_destroy: the system refused a thread or a wait that the release needs; "
        "the manager is never released");
}

}  // namespace

tamsel_manager::tamsel_manager(const TamselFacade::FacadeText& configurationFile,
                               const std::vector<TamselFacade::CriterionDescription>* criteria,
                               tamsel_log_function function, void* context)
    : mLogger(makeLogger(function, context, mTurns)),
      mManager(configurationFile, criteria, mLogger) {}

void tamsel_manager::destroy(tamsel_manager* manager) noexcept {
    if (manager == nullptr) {
        return;
    }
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
