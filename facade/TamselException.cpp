#include <TamselFacade/TamselException.h>

#include <memory>
#include <string>
#include <utility>

#include "interop/Conversion.h"

namespace TamselFacade {

struct TamselException::Text {
    std::u16string message;
    std::string utf8;  // what() hands out a pointer into it
};

TamselException::TamselException(std::u16string message) {
    // Up to the first NUL, where a reader of what()'s C string stops anyway.
    std::string utf8 = Interop::toCore(message);
    mText = std::make_shared<const Text>(Text{std::move(message), std::move(utf8)});
}

const std::u16string& TamselException::Message() const noexcept { return mText->message; }

const char* TamselException::what() const noexcept { return mText->utf8.c_str(); }

}  // namespace TamselFacade
