#pragma once

#include <optional>
#include <string>

#include <TamselFacade/ILogger.h>
#include <TamselFacade/tamsel.h>

#include "bindings/c/CError.h"
#include "bindings/c/Turns.h"

namespace TamselFacade::Bindings {

/// The host's logger of the C interface: a function pointer and the host's context behind
/// ILogger. The function takes the entry as UTF-16 (tamsel_log_function), as UTF-8
/// (tamsel_log_utf8_function), converted here once for each entry, or as a record that it
/// answers (tamsel_log_record_function). An entry the function refuses (a non-zero result or
/// answer) becomes a CError with the status TAMSEL_ERROR_LOGGER, thrown from Log, which the
/// facade passes on to the caller of the operation as it passes on any error of a host logger;
/// its message is the one the function gave through setError meanwhile, or a generic one.
///
/// A record left unanswered (TAMSEL_LOG_NOT_REACHED) did not reach the host's code: the same
/// entry is offered again at once, up to TAMSEL_LOG_MAX_OFFERS offers, then taken as refused,
/// so that a function that never answers costs a bounded number of calls per entry.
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
    CallbackLogger(tamsel_log_utf8_function function, void* context, Turns& turns) noexcept;
    CallbackLogger(tamsel_log_record_function function, void* context, Turns& turns) noexcept;

    /// Hands the entry to the host's function.
    /// @throws CError (TAMSEL_ERROR_LOGGER) when the function returns non-zero.
    void Log(bool bIsWarning, const std::u16string& strLog) override;

    /// Gives the message of the refusal that the innermost Log running on the calling
    /// thread is about to report; false (and nothing kept) when none is running.
    static bool setError(const CError& error) noexcept;

    /// True when the calling thread is inside a call of this logger's Log.
    [[nodiscard]] bool runningOnCallingThread() const noexcept;

private:
    // Calls the host's function for the entry; its result, or nothing when a record function
    // left every offer unanswered.
    [[nodiscard]] std::optional<int> invoke(bool isWarning, const std::u16string& entry) const;

    tamsel_log_function mFunction = nullptr;
    tamsel_log_utf8_function mUtf8Function = nullptr;
    tamsel_log_record_function mRecordFunction = nullptr;
    void* mContext;
    Turns& mTurns;
};

}  // namespace TamselFacade::Bindings
