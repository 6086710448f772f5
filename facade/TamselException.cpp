#include <TamselFacade/TamselException.h>

#include <utility>

#include "runtime/Utf.h"

namespace TamselFacade {

struct TamselException::Text {
    std::u16string message;
    std::string utf8;  // what() hands out a pointer into it
};

TamselException::TamselException(std::u16string message) {
    std::string utf8 = Runtime::utf16ToUtf8(message);
    mText = std::make_shared<const Text>(Text{std::move(message), std::move(utf8)});
}

const std::u16string& TamselException::Message() const noexcept { return mText->message; }

const char* TamselException::what() const noexcept { return mText->utf8.c_str(); }

}  // namespace TamselFacade
