#include "runtime/ThreadIdentity.h"

#include <atomic>

namespace TamselFacade::Runtime {

std::int32_t currentThreadId() noexcept {
    static std::atomic<std::int32_t> lastGiven{0};
    // Numbers are never reused; a process would need 2^31 threads to run out.
    thread_local const std::int32_t id = lastGiven.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

}  // namespace TamselFacade::Runtime
