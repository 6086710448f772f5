#pragma once

#include <string>

#include <TamselFacade/ILogger.h>
#include <TamselFacade/tamsel.h>

#include "bindings/c/CError.h"
#include "bindings/c/Turns.h"

namespace TamselFacade::Bindings {

/// The host's logger of the C interface: a function pointer and the host's context behind
/// ILogger. An entry the function refuses (a non-zero result) becomes a CError with the
/// status TAMSEL_ERROR_LOGGER, thrown from Log, which the facade passes on to the caller of
/// the operation as it passes on any error of a host logger; its message is the one the
/// function gave through setError meanwhile, or a generic one.
///
/// Each call of the function counts as the logger's in `turns` (see Turns), which outlives
/// this logger.
///
/// Thread-safety: Log may run on any thread (the core library's too); the message given
/// through setError belongs to the call of Log running on the calling thread, so calls on
/// several threads, or nested ones on one, never see each other's.
class CallbackLogger final : public ILogger {
public:
    CallbackLogger(tamsel_log_function function, void* context, Turns& turns) noexcept;

    /// Hands the entry to the host's function.
    /// @throws CError (TAMSEL_ERROR_LOGGER) when the function returns non-zero.
    void Log(bool bIsWarning, const std::u16string& strLog) override;

    /// Gives the message of the refusal that the innermost Log running on the calling
    /// thread is about to report; false (and nothing kept) when none is running.
    static bool setError(const CError& error) noexcept;

    /// True when the calling thread is inside a call of this logger's Log.
    [[nodiscard]] bool runningOnCallingThread() const noexcept;

private:
    tamsel_log_function mFunction;
    void* mContext;
    Turns& mTurns;
};

}  // namespace TamselFacade::Bindings
