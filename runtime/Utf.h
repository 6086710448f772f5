#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// UTF-16 and UTF-8, the two encodings that meet at the library's boundary. Nothing here
/// raises but allocation failure: ill-formed input is replaced, never refused.
///
/// Thread-safety: every function is a pure function of its arguments; calls on distinct
/// output strings may run concurrently.
namespace TamselFacade::Runtime {

/// How much of the text a conversion takes.
enum class UpTo {
    end,       ///< all of it: NUL is an ordinary character
    firstNul,  ///< what comes before its first NUL character (all of it when it has none)
};

/// True when `text` holds no lone surrogate, so that it converts to UTF-8 exactly.
[[nodiscard]] bool isWellFormedUtf16(std::u16string_view text) noexcept;

/// UTF-16 to UTF-8. Each lone surrogate becomes U+FFFD (EF BF BD).
/// The result is allocated once, at its exact size.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text, UpTo upTo = UpTo::end);

/// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode
/// recommended practice). The result is allocated once, at its exact size.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text, UpTo upTo = UpTo::end);

/// As utf16ToUtf8(text, upTo), written into `out`: its content is replaced and its
/// capacity kept (it grows when the result needs more), so a caller that reuses `out`
/// converts text without touching the heap once `out` has grown to fit it. `out` may
/// keep up to three bytes of capacity for each unit of `text`.
void utf16ToUtf8(std::u16string_view text, std::string& out, UpTo upTo = UpTo::end);

/// As utf8ToUtf16(text, upTo), written into `out`: its content is replaced and its
/// capacity kept (it grows when the result needs more). `out` may keep a unit of
/// capacity for each byte of `text`.
void utf8ToUtf16(std::string_view text, std::u16string& out, UpTo upTo = UpTo::end);

/// The position of the first NUL byte of `text`, or its size when it holds none.
[[nodiscard]] std::size_t findNul(std::string_view text) noexcept;

}  // namespace TamselFacade::Runtime
