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
    const bool inLogger = manager->mLogger != nullptr && manager->mLogger->runningOnCallingThread();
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
    try {
        std::thread([manager] {
            manager->mTurns.enterForDestroy();
            destroyInTurn(manager);
        }).detach();
    } catch (const std::system_error&) {
        TamselFacade::Runtime::reportAssertionFailure(
            "tamsel_manager_destroy: no thread could be started to release the manager, asked "
            "for from within its logger on a core library's thread; it is never released");
    }
}

void tamsel_manager::destroyInTurn(tamsel_manager* manager) noexcept {
    // The manager's destructor never throws: an error of its release goes to Diagnostics.
    // What its logger calls meanwhile nests in this turn.
    const std::unique_ptr<tamsel_manager> owned(manager);
}
