#include "bindings/c/CallbackLogger.h"

#include <cstdint>
#include <optional>
#include <string>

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

void CallbackLogger::Log(bool bIsWarning, const std::u16string& strLog) {
    Call call{innermostCall, this, std::nullopt};
    int result = 0;
    {
        const CallScope scope(call);
        const Turns::InLogger inLogger(mTurns);
        // char16_t and uint16_t have the same size and representation: the host reads the
        // entry's units as they are.
        result = mFunction(mContext, bIsWarning ? 1 : 0,
                           reinterpret_cast<const std::uint16_t*>(strLog.data()), strLog.size());
    }
    if (result != 0) {
        if (call.refusal) {
            throw *call.refusal;
        }
        throw CError(TAMSEL_ERROR_LOGGER, u"The host logger refused the entry",
                     "The host logger refused the entry");
    }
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
