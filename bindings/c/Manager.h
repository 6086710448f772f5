#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/tamsel.h>

#include "bindings/c/CallbackLogger.h"
#include "bindings/c/Turns.h"
#include "runtime/AssertionChannel.h"

/// A manager of the C interface: the facade's manager, with the turns that its calls take
/// across threads (Turns.h has the rules) and the destroy that waits for the outermost call.
/// What is written here once is what every binding on the C interface would otherwise keep
/// for itself.
///
/// The turn is a lock of its own: reports made while a thread holds it are held back
/// (Runtime::DeferredReports) until the thread has let it go, so that the diagnostics handler
/// never runs in a turn.
struct tamsel_manager {
public:
    /// The host's logger: at most one of the functions is set; none, and nothing is logged.
    struct HostLogger {
        tamsel_log_function utf16 = nullptr;
        tamsel_log_utf8_function utf8 = nullptr;
        tamsel_log_record_function record = nullptr;
        void* context = nullptr;
    };

    /// `configurationFile` is text (FacadeText) or the platform's path (std::filesystem::path),
    /// as the facade's manager takes them.
    tamsel_manager(const TamselFacade::FacadeText& configurationFile,
                   const std::vector<TamselFacade::CriterionDescription>* criteria,
                   const HostLogger& logger);
    tamsel_manager(const std::filesystem::path& configurationFile,
                   const std::vector<TamselFacade::CriterionDescription>* criteria,
                   const HostLogger& logger);

    tamsel_manager(const tamsel_manager&) = delete;
    tamsel_manager& operator=(const tamsel_manager&) = delete;
    tamsel_manager(tamsel_manager&&) = delete;
    tamsel_manager& operator=(tamsel_manager&&) = delete;

    /// Runs `operation` on the facade's manager in the calling thread's turn, and carries
    /// out a destroy asked for meanwhile once the outermost call has ended; so `manager`
    /// may be gone when this returns or raises.
    /// @throws TamselException when another thread's call is inside the logger; whatever
    ///         `operation` raises.
    template <typename Operation>
    static void run(tamsel_manager& manager, const Operation& operation);

    /// tamsel_manager_destroy: now, or when the outermost call of the manager returns.
    static void destroy(tamsel_manager* manager) noexcept;

    ~tamsel_manager() = default;

private:
    class Call;
    static std::shared_ptr<TamselFacade::Bindings::CallbackLogger> makeLogger(
        const HostLogger& logger, TamselFacade::Bindings::Turns& turns);
    // Destroys the manager while the calling thread holds its turn as one call.
    static void destroyInTurn(tamsel_manager* manager) noexcept;

    TamselFacade::Bindings::Turns mTurns;  // first: the logger uses it until the end
    // Null without a logger; kept here too, as mManager lets go of it when disposed.
    std::shared_ptr<TamselFacade::Bindings::CallbackLogger> mLogger;
    TamselFacade::ParameterManager mManager;
};

/// One call in the manager's turn; the outermost carries out a pending destroy as it ends.
class tamsel_manager::Call {
public:
    explicit Call(tamsel_manager& manager) : mManager(manager) {
        manager.mTurns.enter([&manager]() noexcept {
            return manager.mLogger != nullptr && manager.mLogger->runningOnCallingThread();
        });
    }
    ~Call() {
        if (mManager.mTurns.leave()) {
            destroyInTurn(&mManager);
        }
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    Call(Call&&) = delete;
    Call& operator=(Call&&) = delete;

private:
    tamsel_manager& mManager;
};

template <typename Operation>
void tamsel_manager::run(tamsel_manager& manager, const Operation& operation) {
    // Declared before the turn is taken: what is reported in it is delivered after it.
    const TamselFacade::Runtime::DeferredReports deferred;
    const Call call(manager);
    operation(manager.mManager);
}
