#pragma once

#include <string>

#include <TamselFacade/FacadeText.h>

#include "runtime/FindNul.h"
#include "runtime/Utf.h"

/// Conversion between facade text (UTF-16, may be absent) and the core library's 8-bit
/// text (UTF-8, the active 8-bit encoding here). Every string that crosses between the
/// host and the core library goes through these.
namespace TamselFacade::Helper {

/// Facade text to 8-bit text, up to its first NUL character. Lone surrogates become
/// U+FFFD.
/// @throws TamselException "Supplied string is null" when `str` is absent.
[[nodiscard]] std::string Convert(const FacadeText& str);

/// 8-bit text to facade text, up to its first NUL byte. Ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] std::u16string Convert(const std::string& str);

namespace detail {
/// @throws TamselException "Supplied string is null".
[[noreturn]] void throwNullString();
}  // namespace detail

/// As Convert(str), written into `out`: its content is replaced and its capacity kept, so
/// that a caller that reuses `out` converts short text without touching the heap.
/// @throws TamselException "Supplied string is null" when `str` is absent; `out` is then
///         unchanged.
/// Inline, since a criterion name crosses here on every SetCriterionValue.
inline void Convert(const FacadeText& str, std::string& out) {
    if (!str) {
        detail::throwNullString();
    }
    // Converted whole and cut at the first NUL byte of the result, which is where the first
    // NUL character was: in UTF-8 only NUL gives a zero byte, and a lone surrogate before a
    // NUL converts as it would at the end. The bytes are searched much faster than
    // u16string_view::find, one unit at a time, would search the text.
    Runtime::utf16ToUtf8(*str, out);
    out.resize(Runtime::findNul(out));
}

/// As Convert(str), written into `out`: its content is replaced and its capacity kept.
void Convert(const std::string& str, std::u16string& out);

}  // namespace TamselFacade::Helper
