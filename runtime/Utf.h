#pragma once

#include <string>
#include <string_view>

/// UTF-16 and UTF-8, the two encodings that meet at the library's boundary. Nothing here
/// raises but allocation failure: ill-formed input is replaced, never refused.
namespace TamselFacade::Runtime {

/// UTF-16 to UTF-8. Each lone surrogate becomes U+FFFD (EF BF BD). NUL is an ordinary
/// character here.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text);

/// UTF-8 to UTF-16. Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode
/// recommended practice). NUL is an ordinary character here.
[[nodiscard]] std::u16string utf8ToUtf16(std::string_view text);

}  // namespace TamselFacade::Runtime
