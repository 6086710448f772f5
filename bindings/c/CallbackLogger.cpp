#include "bindings/c/CallbackLogger.h"

#include <cstdint>
#include <optional>
#include <string>

#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/Helper.h>

#include "bindings/c/CError.h"

namespace TamselFacade::Bindings {
namespace {

// One running call of a host's function on this thread: where setError leaves its message.
struct Call {
    Call* outer = nullptr;
    const CallbackLogger* logger = nullptr;
    std::optional<CError> refusal;
};

// Trivially destructible, so that a Log running while the thread ends still finds it.
constinit thread_local Call* innermostCall = nullptr;

// Makes `call` the thread's innermost for as long as it lives.
class CallScope {
public:
    explicit CallScope(Call& call) noexcept : mCall(call) { innermostCall = &call; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() { innermostCall = mCall.outer; }

private:
    Call& mCall;
};

}  // namespace

CallbackLogger::CallbackLogger(tamsel_log_function function, void* context, Turns& turns) noexcept
    : mFunction(function), mContext(context), mTurns(turns) {}

CallbackLogger::CallbackLogger(tamsel_log_utf8_function function, void* context,
                               Turns& turns) noexcept
    : mUtf8Function(function), mContext(context), mTurns(turns) {}

CallbackLogger::CallbackLogger(tamsel_log_record_function function, void* context,
                               Turns& turns) noexcept
    : mRecordFunction(function), mContext(context), mTurns(turns) {}

std::optional<int> CallbackLogger::invoke(bool isWarning, const std::u16string& entry) const {
    // char16_t and uint16_t have the same size and representation: the host reads the
    // entry's units as they are.
    const auto* units = reinterpret_cast<const std::uint16_t*>(entry.data());
    if (mRecordFunction != nullptr) {
        for (int offer = 0; offer < TAMSEL_LOG_MAX_OFFERS; ++offer) {
            // Filled anew for each offer: the host may have changed any field.
            tamsel_log_record record{mContext, isWarning ? 1 : 0, units, entry.size(),
                                     TAMSEL_LOG_NOT_REACHED};
            mRecordFunction(&record);
            if (record.answer != TAMSEL_LOG_NOT_REACHED) {
                return record.answer;
            }
        }
        return std::nullopt;
    }
    if (mUtf8Function != nullptr) {
        // The core's text reached the bridge as UTF-8 already made well-formed, so the entry
        // holds no lone surrogate: this conversion is exact.
        const std::string utf8 = Helper::Convert(FacadeTextView{entry});
        return mUtf8Function(mContext, isWarning ? 1 : 0, utf8.data(), utf8.size());
    }
    return mFunction(mContext, isWarning ? 1 : 0, units, entry.size());
}

void CallbackLogger::Log(bool bIsWarning, const std::u16string& strLog) {
    Call call{innermostCall, this, std::nullopt};
    std::optional<int> result;
    {
        const CallScope scope(call);
        const Turns::InLogger inLogger(mTurns);
        result = invoke(bIsWarning, strLog);
    }
    if (result == 0) {
        return;
    }
    if (call.refusal) {
        throw *call.refusal;
    }
    if (!result) {
        throw CError(TAMSEL_ERROR_LOGGER, u"The host logger did not answer the entry",
                     "The host logger did not answer the entry");
    }
    throw CError(TAMSEL_ERROR_LOGGER, u"The host logger refused the entry",
                 "The host logger refused the entry");
}

bool CallbackLogger::setError(const CError& error) noexcept {
    if (innermostCall == nullptr) {
        return false;
    }
    innermostCall->refusal = error;
    return true;
}

bool CallbackLogger::runningOnCallingThread() const noexcept {
    for (const Call* call = innermostCall; call != nullptr; call = call->outer) {
        if (call->logger == this) {
            return true;
        }
    }
    return false;
}

}  // namespace TamselFacade::Bindings
