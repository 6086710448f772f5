/*
 * Checks a host's UTF-8 text strictly before converting it, so that malformed input ends in an
 * argument error and never reaches the conversion.
 */
#include "bindings/c/Utf8Argument.h"

#include <cstddef>
#include <string_view>

#include <TamselFacade/Helper.h>

#include "bindings/c/CError.h"

namespace TamselFacade::Bindings {

bool isWellFormedUtf8(std::string_view text) noexcept {
    const auto byteAt = [&text](std::size_t index) {
        return static_cast<unsigned char>(text[index]);
    };
    std::size_t index = 0;
    while (index < text.size()) {
        const unsigned char lead = byteAt(index);
        if (lead < 0x80U) {
            ++index;
            continue;
        }
        // The lead byte fixes the length and the range of the second byte, which rules out
        // overlong forms, surrogates and values beyond U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80U;
        unsigned char high = 0xBFU;
        if (lead >= 0xC2U && lead <= 0xDFU) {
            length = 2;
        } else if (lead >= 0xE0U && lead <= 0xEFU) {
            length = 3;
            // E0 A0 80 is U+0800, the least value that needs three bytes; ED stops at 9F because
            // ED A0 80 would be the surrogate U+D800.
            low = lead == 0xE0U ? 0xA0U : 0x80U;
            high = lead == 0xEDU ? 0x9FU : 0xBFU;
        } else if (lead >= 0xF0U && lead <= 0xF4U) {
            length = 4;
            // F0 90 80 80 is U+10000, the least value that needs four bytes, and F4 8F BF BF is
            // U+10FFFF, the greatest allowed.
            low = lead == 0xF0U ? 0x90U : 0x80U;
            high = lead == 0xF4U ? 0x8FU : 0xBFU;
        } else {
            return false;
        }
        // index is below the size here, so the subtraction cannot wrap, and passing this test
        // keeps the reads below inside the text.
        if (text.size() - index < length) {
            return false;
        }
        const unsigned char second = byteAt(index + 1);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t next = 2; next < length; ++next) {
            if ((byteAt(index + next) & 0xC0U) != 0x80U) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

FacadeText utf8Argument(const char* text) {
    // Null stays absent, distinct from "", which converts as empty text.
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view utf8(text);
    if (!isWellFormedUtf8(utf8)) {
        throw argumentError("Supplied text is not well-formed UTF-8");
    }
    return Helper::Convert(utf8);
}

}  // namespace TamselFacade::Bindings
