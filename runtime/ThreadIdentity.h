#pragma once

#include <cstdint>

namespace TamselFacade::Runtime {

/// The calling thread's identity: a positive number, unique in the process, given to each
/// thread the first time it asks and kept for the thread's life. Never 0, which callers
/// reserve for "no thread".
[[nodiscard]] std::int32_t currentThreadId() noexcept;

}  // namespace TamselFacade::Runtime
