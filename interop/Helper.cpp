#include "interop/Helper.h"

#include <string_view>

#include <TamselFacade/TamselException.h>

#include "runtime/Utf.h"

namespace TamselFacade::Helper {

std::string Convert(const FacadeText& str) {
    if (!str) {
        throw TamselException(u"Supplied string is null");
    }
    const std::u16string_view text{*str};
    return Runtime::utf16ToUtf8(text.substr(0, text.find(u'\0')));
}

std::u16string Convert(const std::string& str) {
    const std::string_view text{str};
    return Runtime::utf8ToUtf16(text.substr(0, text.find('\0')));
}

}  // namespace TamselFacade::Helper
