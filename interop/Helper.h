#pragma once

#include <string>

#include <TamselFacade/FacadeText.h>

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

}  // namespace TamselFacade::Helper
