#pragma once

#include <string>
#include <string_view>

/// UTF-16 and UTF-8, the two encodings that meet at the library's boundary. Nothing here
/// raises but allocation failure: ill-formed input is replaced, never refused.
///
/// Thread-safety: every function is a pure function of its arguments; calls on distinct
/// output strings may run concurrently.
namespace TamselFacade::Runtime {

/// UTF-16 to UTF-8. Each lone surrogate becomes U+FFFD (EF BF BD). NUL is an ordinary
/// character here.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text);

/// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode
/// recommended practice). NUL is an ordinary character here.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text);

/// As utf16ToUtf8(text), written into `out`: its content is replaced and its capacity
/// kept (it grows when the result needs more), so a caller that reuses `out` converts
/// short text without touching the heap.
void utf16ToUtf8(std::u16string_view text, std::string& out);

/// As utf8ToUtf16(text), written into `out`: its content is replaced and its capacity
/// kept (it grows when the result needs more).
void utf8ToUtf16(std::string_view text, std::u16string& out);

}  // namespace TamselFacade::Runtime
