#pragma once

#include <cstdint>

#include <TamselFacade/Export.h>

namespace TamselFacade::Runtime {

namespace detail {
/// A number that no thread has been given yet (exported by a shared facade library).
[[nodiscard]] TAMSEL_FACADE_API std::int32_t newThreadId() noexcept;
}  // namespace detail

/// The calling thread's identity: a positive number, unique in the process, given to each
/// thread the first time it asks and kept for the thread's life. Never 0, which callers
/// reserve for "no thread".
/// Inline, since the logging bridge asks for it on every line it is given. (A library linked
/// to a shared facade library keeps a number of its own for the thread, drawn from the same
/// counter, so no two threads share one.)
[[nodiscard]] inline std::int32_t currentThreadId() noexcept {
    thread_local const std::int32_t id = detail::newThreadId();
    return id;
}

}  // namespace TamselFacade::Runtime
