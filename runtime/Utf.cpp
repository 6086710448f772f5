#include "runtime/Utf.h"

#include <cstddef>
#include <cstdint>

namespace TamselFacade::Runtime {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one code point, or one maximal ill-formed subsequence as U+FFFD, from
// [p, end) (not empty). Returns the number of bytes consumed.
std::size_t decodeUtf8(const unsigned char* p, const unsigned char* end,
                       char32_t& codePoint) noexcept {
    const unsigned char lead = p[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            secondLow = 0xA0;  // no overlongs
        } else if (lead == 0xED) {
            secondHigh = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) {
            secondLow = 0x90;  // no overlongs
        } else if (lead == 0xF4) {
            secondHigh = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        codePoint = replacementCharacter;  // a stray continuation byte, C0, C1 or F5..FF
        return 1;
    }
    const auto available = static_cast<std::size_t>(end - p);
    if (available < 2 || p[1] < secondLow || p[1] > secondHigh) {
        codePoint = replacementCharacter;
        return 1;
    }
    value = (value << 6) | (p[1] & 0x3F);
    for (std::size_t i = 2; i < length; ++i) {
        if (i >= available || (p[i] & 0xC0) != 0x80) {
            codePoint = replacementCharacter;
            return i;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    codePoint = value;
    return length;
}

template <typename Sink>
void decodeAll(std::string_view text, Sink&& sink) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        char32_t codePoint = 0;
        p += decodeUtf8(p, end, codePoint);
        sink(codePoint);
    }
}

template <typename Sink>
void encodeAll(std::u16string_view text, Sink&& sink) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            sink(0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) |
                            static_cast<char32_t>(text[i + 1] - 0xDC00)));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            sink(replacementCharacter);
        } else {
            sink(static_cast<char32_t>(unit));
        }
    }
}

std::size_t utf8Length(char32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

}  // namespace

void utf16ToUtf8(std::u16string_view text, std::string& out) {
    std::size_t size = 0;
    encodeAll(text, [&](char32_t c) { size += utf8Length(c); });
    out.resize(size);
    char* q = out.data();
    encodeAll(text, [&](char32_t c) {
        if (c < 0x80) {
            *q++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *q++ = static_cast<char>(0xC0 | (c >> 6));
            *q++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *q++ = static_cast<char>(0xE0 | (c >> 12));
            *q++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *q++ = static_cast<char>(0xF0 | (c >> 18));
            *q++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *q++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    });
}

void utf8ToUtf16(std::string_view text, std::u16string& out) {
    std::size_t size = 0;
    decodeAll(text, [&](char32_t c) { size += c < 0x10000 ? 1 : 2; });
    out.resize(size);
    char16_t* q = out.data();
    decodeAll(text, [&](char32_t c) {
        if (c < 0x10000) {
            *q++ = static_cast<char16_t>(c);
        } else {
            *q++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *q++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    });
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    utf16ToUtf8(text, out);
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    utf8ToUtf16(text, out);
    return out;
}

}  // namespace TamselFacade::Runtime
