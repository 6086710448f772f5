#pragma once

#include <string>
#include <string_view>

#include <TamselFacade/FacadeTextView.h>
#include <TamselFacade/TamselException.h>

#include "runtime/Utf.h"

/// The one home of text that crosses between the host and the core library, for the
/// library's own code: Helper::Convert, the manager and the bridge all convert through
/// these, so that a text converts alike wherever it crosses. Both directions take the text
/// up to its first NUL; lone surrogates and ill-formed UTF-8 become U+FFFD. For the reusing
/// form that keeps a string per thread, see interop/HostText.h.
///
/// Thread-safety: every function may be called from any thread at once.
namespace TamselFacade::Interop {

/// `str`'s text; throws TamselException "Supplied string is null" when it is absent.
[[nodiscard]] inline std::u16string_view presentText(FacadeTextView str) {
    if (!str) {
        throw TamselException(u"Supplied string is null");
    }
    return *str;
}

/// Facade text to a new 8-bit string.
/// @throws TamselException "Supplied string is null" when `str` is absent.
[[nodiscard]] inline std::string toCore(FacadeTextView str) {
    return Runtime::utf16ToUtf8(presentText(str), Runtime::UpTo::firstNul);
}

/// Facade text into `out`, whose content is replaced and whose capacity is kept.
/// @throws TamselException "Supplied string is null" when `str` is absent; `out` is then
///         unchanged.
inline void toCore(FacadeTextView str, std::string& out) {
    Runtime::utf16ToUtf8(presentText(str), out, Runtime::UpTo::firstNul);
}

/// 8-bit text to new facade text.
[[nodiscard]] inline std::u16string toHost(std::string_view text) {
    return Runtime::utf8ToUtf16(text, Runtime::UpTo::firstNul);
}

/// 8-bit text into `out`, whose content is replaced and whose capacity is kept.
inline void toHost(std::string_view text, std::u16string& out) {
    Runtime::utf8ToUtf16(text, out, Runtime::UpTo::firstNul);
}

/// The part of 8-bit text that a conversion takes: what comes before its first NUL byte.
[[nodiscard]] inline std::string_view beforeNul(std::string_view text) noexcept {
    return text.substr(0, Runtime::findNul(text));
}

}  // namespace TamselFacade::Interop
