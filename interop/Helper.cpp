#include <TamselFacade/Helper.h>

#include <string_view>

#include <TamselFacade/TamselException.h>

#include "runtime/FindNul.h"
#include "runtime/Utf.h"

namespace TamselFacade::Helper {

namespace {

[[noreturn]] void throwNullString() { throw TamselException(u"Supplied string is null"); }

const std::u16string& present(const FacadeText& str) {
    if (!str) {
        throwNullString();
    }
    return *str;
}

std::string_view beforeNul(const std::string& str) noexcept {
    const std::string_view text{str};
    return text.substr(0, Runtime::findNul(text));
}

}  // namespace

std::string Convert(const FacadeText& str) {
    const std::u16string_view text{present(str)};
    return Runtime::utf16ToUtf8(text.substr(0, text.find(u'\0')));
}

void Convert(const FacadeText& str, std::string& out) {
    // Converted whole and cut at the first NUL byte of the result, which is where the first
    // NUL character was: in UTF-8 only NUL gives a zero byte, and a lone surrogate before a
    // NUL converts as it would at the end.
    Runtime::utf16ToUtf8(present(str), out);
    out.resize(Runtime::findNul(out));
}

std::u16string Convert(const std::string& str) { return Runtime::utf8ToUtf16(beforeNul(str)); }

void Convert(const std::string& str, std::u16string& out) {
    Runtime::utf8ToUtf16(beforeNul(str), out);
}

}  // namespace TamselFacade::Helper
