#include "runtime/ThreadIdentity.h"

#include <atomic>

namespace TamselFacade::Runtime {

std::int32_t detail::newThreadId() noexcept {
    static std::atomic<std::int32_t> lastGiven{0};
    // Numbers are never reused; a process would need 2^31 threads to run out.
    return lastGiven.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace TamselFacade::Runtime
