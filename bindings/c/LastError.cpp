#include "bindings/c/LastError.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace TamselFacade::Bindings {
namespace {

// One thread's message. Trivially destructible and constant-initialised, so it is usable at
// any moment of the thread's life, its end included, and never needs constructing.
struct Slot {
    std::size_t length16 = 0;
    std::array<char16_t, LastError::maxUnits + 1> text16{};
    std::array<char, LastError::maxBytes + 1> text8{};
};
static_assert(std::is_trivially_destructible_v<Slot>);

constinit thread_local Slot slot;

// The longest start of `text` of at most `room` units that does not split a surrogate pair.
std::u16string_view fitUtf16(std::u16string_view text, std::size_t room) noexcept {
    if (text.size() <= room) {
        return text;
    }
    std::size_t size = room;
    if (size > 0 && (text[size - 1] & 0xFC00U) == 0xD800U) {
        --size;
    }
    return text.substr(0, size);
}

// The UTF-8 length of `text` up to its first NUL: where the UTF-8 form of a message whose
// UTF-16 form was cut to `text` ends. At most three bytes for each unit.
std::size_t utf8Length(std::u16string_view text) noexcept {
    std::size_t bytes = 0;
    for (std::size_t index = 0; index < text.size() && text[index] != u'\0'; ++index) {
        const char16_t unit = text[index];
        if (unit < 0x80U) {
            bytes += 1;
        } else if (unit < 0x800U) {
            bytes += 2;
        } else if ((unit & 0xFC00U) == 0xD800U && index + 1 < text.size() &&
                   (text[index + 1] & 0xFC00U) == 0xDC00U) {
            bytes += 4;  // a surrogate pair
            ++index;
        } else {
            bytes += 3;  // a lone surrogate becomes U+FFFD, three bytes too
        }
    }
    return bytes;
}

}  // namespace

void LastError::set(std::u16string_view utf16, std::string_view utf8) noexcept {
    const std::u16string_view kept16 = fitUtf16(utf16, maxUnits);
    std::copy(kept16.begin(), kept16.end(), slot.text16.begin());
    slot.text16[kept16.size()] = u'\0';
    slot.length16 = kept16.size();
    // The UTF-8 form keeps the same characters as the UTF-16 one.
    const std::string_view kept8 = utf8.substr(
        0, std::min(kept16.size() == utf16.size() ? utf8.size() : utf8Length(kept16), maxBytes));
    std::copy(kept8.begin(), kept8.end(), slot.text8.begin());
    slot.text8[kept8.size()] = '\0';
}

const char* LastError::utf8() noexcept { return slot.text8.data(); }

const char16_t* LastError::utf16(std::size_t& length) noexcept {
    length = slot.length16;
    return slot.text16.data();
}

}  // namespace TamselFacade::Bindings
