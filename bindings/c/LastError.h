#pragma once

#include <cstddef>
#include <string_view>

namespace TamselFacade::Bindings {

/// The message of the last error that the C interface raised on the calling thread, kept in
/// both of the forms that the interface hands out.
///
/// A message is kept whole. One of up to maxUnits UTF-16 units (and maxBytes of UTF-8) goes
/// to a pair of fixed buffers of the thread's, which need no destructor and no heap; a
/// longer one goes to a block of the heap, which a thread-local owner, constructed with the
/// thread's first long message, frees when the thread's thread-local objects are destroyed
/// (the block is reused, grown as needed, until then). A function of the interface may run
/// after that (a garbage-collected runtime's finalizer thread, a thread-specific data
/// destructor, an atexit handler), or the heap may fail: the message then goes to the fixed
/// buffers, and a long one keeps its start, cut at a character's boundary. The message held
/// when the owner ends keeps its start in the same way.
///
/// One case leaks: a thread whose first long message comes after its thread-local objects
/// were destroyed constructs the owner too late for it to be destroyed, so that thread's
/// block is never freed (glibc runs no thread-local destructor registered then).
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
    /// this thread or the end of its thread-local objects, whichever comes first.
    [[nodiscard]] static const char* utf8() noexcept;

    /// The message as UTF-16 (NUL-terminated too), with its length in `length`.
    [[nodiscard]] static const char16_t* utf16(std::size_t& length) noexcept;
};

}  // namespace TamselFacade::Bindings
