/*
 * Builds the errors that the C interface raises itself, each holding its UTF-16 and UTF-8 text in
 * one immutable block that copies share.
 */
#include "bindings/c/CError.h"

#include <string>
#include <string_view>
#include <utility>

namespace TamselFacade::Bindings {

CError::CError(tamsel_status status, std::u16string utf16, std::string utf8)
    : mStatus(status),
      mText(std::make_shared<const Text>(Text{std::move(utf16), std::move(utf8)})) {}

const std::u16string& CError::message() const noexcept { return mText->utf16; }

const char* CError::what() const noexcept { return mText->utf8.c_str(); }

CError argumentError(const char* message) {
    // Each byte becomes one UTF-16 unit, which is right for ASCII only.
    const std::string_view ascii(message);
    return {TAMSEL_ERROR_ARGUMENT, std::u16string(ascii.begin(), ascii.end()), std::string(ascii)};
}

}  // namespace TamselFacade::Bindings
