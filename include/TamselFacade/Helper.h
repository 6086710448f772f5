#pragma once

#include <string>
#include <string_view>

#include <TamselFacade/Export.h>
#include <TamselFacade/FacadeTextView.h>

/// Conversion between facade text (UTF-16, may be absent) and the core library's 8-bit
/// text (UTF-8, the active 8-bit encoding here). Every string that crosses between the
/// host and the core library is converted by the same code as these, and so exactly as
/// they convert it; a host logger may use them to print the UTF-16 entries it receives.
///
/// Nothing here fails on ill-formed text: a lone surrogate, and each maximal ill-formed
/// UTF-8 subsequence, becomes U+FFFD.
///
/// The text is taken as a view (FacadeTextView, std::string_view), so that a call with a
/// literal, a std::u16string, a FacadeText or a std::string builds no argument on the heap.
///
/// Thread-safety: every function may be called from any thread at once.
namespace TamselFacade::Helper {

/// Facade text to 8-bit text, up to its first NUL character. Lone surrogates become
/// U+FFFD.
/// @throws TamselException "Supplied string is null" when `str` is absent.
[[nodiscard]] TAMSEL_FACADE_API std::string Convert(FacadeTextView str);

/// 8-bit text to facade text, up to its first NUL byte. Ill-formed UTF-8 becomes U+FFFD.
[[nodiscard]] TAMSEL_FACADE_API std::u16string Convert(std::string_view str);

/// As Convert(str), written into `out`: its content is replaced and its capacity kept, so
/// that a caller that reuses `out` converts short text without touching the heap. `out` may
/// keep up to three bytes of capacity for each unit of `str`.
/// @throws TamselException "Supplied string is null" when `str` is absent; `out` is then
///         unchanged.
TAMSEL_FACADE_API void Convert(FacadeTextView str, std::string& out);

/// As Convert(str), written into `out`: its content is replaced and its capacity kept. `out`
/// may keep a unit of capacity for each byte of `str`.
TAMSEL_FACADE_API void Convert(std::string_view str, std::u16string& out);

}  // namespace TamselFacade::Helper
