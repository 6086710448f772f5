#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

/// The rules of UTF-8 and UTF-16, one character at a time: what a well-formed sequence is,
/// what replaces an ill-formed one, and how a character is written. Every kernel either
/// follows these functions or leaves to them whatever it is not sure of, so a Unicode fault
/// is mended here and nowhere else.
namespace TamselFacade::Runtime::UtfRules {

using Byte = unsigned char;

inline constexpr char32_t replacementCharacter = 0xFFFD;

constexpr bool isContinuation(Byte b) noexcept { return (b & 0xC0) == 0x80; }
constexpr bool isHighSurrogate(char32_t c) noexcept { return (c & 0xFC00) == 0xD800; }
constexpr bool isLowSurrogate(char32_t c) noexcept { return (c & 0xFC00) == 0xDC00; }
constexpr bool isSurrogate(char32_t c) noexcept { return (c & 0xF800) == 0xD800; }

/// Whether the unit (a UTF-16 unit or a byte) ends a run of ASCII: it is not ASCII, or it
/// is NUL and `beforeNul` says that NUL ends the text.
template <bool beforeNul, typename Unit>
constexpr bool endsAsciiRun(Unit unit) noexcept {
    const auto value = static_cast<std::make_unsigned_t<Unit>>(unit);
    return value >= 0x80 || (beforeNul && value == 0);
}

/// Copies the run of ASCII that starts `in` (of `size` units) to `out`, one unit at a time;
/// returns its length. For text shorter than a kernel's register.
template <bool beforeNul, typename In, typename Out>
std::size_t copyAsciiRun(const In* in, std::size_t size, Out* out) noexcept {
    std::size_t n = 0;
    for (; n != size && !endsAsciiRun<beforeNul>(in[n]); ++n) {
        out[n] = static_cast<Out>(static_cast<std::make_unsigned_t<In>>(in[n]));
    }
    return n;
}

struct Decoded {
    std::size_t length;  // bytes consumed
    char32_t codePoint;  // U+FFFD for an ill-formed subsequence
};

/// Decodes the sequence that starts at p (p < end, *p >= 0x80): one well-formed character,
/// or one maximal ill-formed subsequence (the longest prefix of some well-formed sequence,
/// at least one byte) as U+FFFD.
inline Decoded decodeSequence(const Byte* p, const Byte* end) noexcept {
    const Byte lead = p[0];
    const auto available = static_cast<std::size_t>(end - p);
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available >= 2 && isContinuation(p[1])) {
            return {2, (char32_t{lead} & 0x1F) << 6 | (char32_t{p[1]} & 0x3F)};
        }
        return {1, replacementCharacter};
    }
    if ((lead & 0xF0) == 0xE0) {
        // E0 would start an overlong form below A0, ED a surrogate above 9F.
        const Byte low = lead == 0xE0 ? 0xA0 : 0x80;
        const Byte high = lead == 0xED ? 0x9F : 0xBF;
        if (available < 2 || p[1] < low || p[1] > high) {
            return {1, replacementCharacter};
        }
        if (available < 3 || !isContinuation(p[2])) {
            return {2, replacementCharacter};
        }
        return {3, (char32_t{lead} & 0x0F) << 12 | (char32_t{p[1]} & 0x3F) << 6 |
                       (char32_t{p[2]} & 0x3F)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would start an overlong form below 90, F4 one above U+10FFFF above 8F.
        const Byte low = lead == 0xF0 ? 0x90 : 0x80;
        const Byte high = lead == 0xF4 ? 0x8F : 0xBF;
        if (available < 2 || p[1] < low || p[1] > high) {
            return {1, replacementCharacter};
        }
        if (available < 3 || !isContinuation(p[2])) {
            return {2, replacementCharacter};
        }
        if (available < 4 || !isContinuation(p[3])) {
            return {3, replacementCharacter};
        }
        return {4, (char32_t{lead} & 0x07) << 18 | (char32_t{p[1]} & 0x3F) << 12 |
                       (char32_t{p[2]} & 0x3F) << 6 | (char32_t{p[3]} & 0x3F)};
    }
    // A stray continuation byte, C0 and C1 (only ever overlong) or F5..FF.
    return {1, replacementCharacter};
}

/// Writes the code point `c` (never a surrogate) as one or two UTF-16 units at q, which has
/// room for two; returns the position after them.
inline char16_t* putUtf16(char32_t c, char16_t* q) noexcept {
    if (c < 0x10000) {
        *q++ = static_cast<char16_t>(c);
        return q;
    }
    const char32_t offset = c - 0x10000;
    *q++ = static_cast<char16_t>(0xD800 | (offset >> 10));
    *q++ = static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
    return q;
}

/// The character at p (p < end): a pair of surrogates, or one unit, U+FFFD for a lone
/// surrogate. Sets `units` to how many units it took.
inline char32_t characterAt(const char16_t* p, const char16_t* end, std::size_t& units) noexcept {
    const char32_t unit = *p;
    if (isHighSurrogate(unit) && end - p >= 2 && isLowSurrogate(p[1])) {
        units = 2;
        return 0x10000 + ((unit - 0xD800) << 10) + (char32_t{p[1]} - 0xDC00);
    }
    units = 1;
    return isSurrogate(unit) ? replacementCharacter : unit;
}

/// The number of UTF-8 bytes of the code point `c`.
constexpr std::size_t utf8Length(char32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

/// Writes the code point `c` (never a surrogate) as UTF-8 at q, which has room for
/// utf8Length(c) bytes; returns the position after them.
inline Byte* putUtf8(char32_t c, Byte* q) noexcept {
    switch (utf8Length(c)) {
        case 1:
            *q++ = static_cast<Byte>(c);
            break;
        case 2:
            *q++ = static_cast<Byte>(0xC0 | (c >> 6));
            *q++ = static_cast<Byte>(0x80 | (c & 0x3F));
            break;
        case 3:
            *q++ = static_cast<Byte>(0xE0 | (c >> 12));
            *q++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<Byte>(0x80 | (c & 0x3F));
            break;
        default:
            *q++ = static_cast<Byte>(0xF0 | (c >> 18));
            *q++ = static_cast<Byte>(0x80 | ((c >> 12) & 0x3F));
            *q++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<Byte>(0x80 | (c & 0x3F));
            break;
    }
    return q;
}

}  // namespace TamselFacade::Runtime::UtfRules
