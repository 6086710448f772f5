/*
 * Classifies single UTF-16 units as white space or not, and trims a view by asking that test about
 * its two ends, moving the bounds without copying text.
 */
#include "runtime/WhiteSpace.h"

namespace TamselFacade::Runtime {

bool isWhiteSpace(char16_t c) noexcept {
    if (c <= u' ') {
        return c == u' ' || (c >= u'\t' && c <= u'\r');
    }
    // 0x85 is the smallest member left, so ASCII letters and digits leave before the switch.
    if (c < 0x85) {
        return false;
    }
    switch (c) {
        case 0x0085:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::u16string_view trimWhiteSpace(std::u16string_view text) noexcept {
    while (!text.empty() && isWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace TamselFacade::Runtime
