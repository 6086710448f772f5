#pragma once

#include <cstddef>
#include <string_view>

namespace TamselFacade::Bindings {

/// The message of the last error that the C interface raised on the calling thread, kept in
/// both of the forms that the interface hands out.
///
/// The storage is a pair of fixed buffers of the thread's, which need no destructor and no
/// heap: a function of the interface may run on a thread whose thread-local objects are
/// being destroyed (a garbage-collected runtime's finalizer thread, a thread-specific data
/// destructor) or while the process exits, and still report its error, and nothing is left
/// to free when the thread ends. A message longer than maxUnits UTF-16 units (or maxBytes
/// of UTF-8) keeps its start, cut at a character's boundary.
///
/// Thread-safety: each thread has its own message; nothing is shared.
class LastError {
public:
    static constexpr std::size_t maxUnits = 1023;
    static constexpr std::size_t maxBytes = 3 * maxUnits;

    /// Keeps `utf16` and `utf8` (the same message) as the thread's last error. The text is
    /// copied; never throws.
    static void set(std::u16string_view utf16, std::string_view utf8) noexcept;

    /// The message as NUL-terminated UTF-8, "" before any error; valid until the next set on
    /// this thread.
    [[nodiscard]] static const char* utf8() noexcept;

    /// The message as UTF-16 (NUL-terminated too), with its length in `length`.
    [[nodiscard]] static const char16_t* utf16(std::size_t& length) noexcept;
};

}  // namespace TamselFacade::Bindings
