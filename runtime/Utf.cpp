#include "runtime/Utf.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/UtfPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each conversion makes two passes: the first measures the result exactly, so that the
// result is allocated once and holds no slack; the second writes it. Both passes skip and
// copy runs of ASCII a block at a time, and hand everything else, one character at a time,
// to the scalar decoder and encoder below, which alone decide what is well formed.
namespace TamselFacade::Runtime {
namespace {

using Byte = unsigned char;

constexpr char32_t replacementCharacter = 0xFFFD;

constexpr bool isContinuation(Byte b) noexcept { return (b & 0xC0) == 0x80; }
constexpr bool isHighSurrogate(char16_t c) noexcept { return (c & 0xFC00) == 0xD800; }
constexpr bool isLowSurrogate(char16_t c) noexcept { return (c & 0xFC00) == 0xDC00; }

struct Decoded {
    std::size_t length;  // bytes consumed
    char32_t codePoint;  // U+FFFD for an ill-formed subsequence
};

// Decodes the sequence that starts at p (p < end, *p >= 0x80): one well-formed character,
// or one maximal ill-formed subsequence (the longest prefix of some well-formed sequence,
// at least one byte) as U+FFFD.
Decoded decodeSequence(const Byte* p, const Byte* end) noexcept {
    const Byte lead = p[0];
    const auto available = end - p;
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

char16_t* putUtf16(char16_t* q, char32_t c) noexcept {
    if (c < 0x10000) {
        *q++ = static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        *q++ = static_cast<char16_t>(0xD800 | (c >> 10));
        *q++ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
    return q;
}

// --- Blocks of ASCII --------------------------------------------------------------------
//
// A block policy scans a fixed number of bytes or UTF-16 units for a leading run of ASCII
// and copies the whole block, converted, to the output; the caller advances past the run
// only, so what follows the run is written again by the scalar code. The caller makes sure
// that a whole block of input can be read and a whole block of output written.

// The number of lanes before the first one with a flag bit, in a word loaded from memory.
template <unsigned laneBits>
std::size_t lanesBeforeFlag(std::uint64_t flags) noexcept {
    if (flags == 0) {
        return 64 / laneBits;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(flags)) / laneBits;
    } else {
        return static_cast<std::size_t>(std::countl_zero(flags)) / laneBits;
    }
}

template <typename T>
std::uint64_t loadWord(const T* p) noexcept {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

struct PortableBlocks {
    static constexpr std::size_t bytesPerBlock = 8;
    static constexpr std::size_t unitsPerBlock = 4;

    static std::size_t asciiBytes(const Byte* p) noexcept {
        return lanesBeforeFlag<8>(loadWord(p) & 0x8080808080808080U);
    }
    static std::size_t widenAscii(const Byte* p, char16_t* q) noexcept {
        for (std::size_t i = 0; i < bytesPerBlock; ++i) {
            q[i] = p[i];
        }
        return asciiBytes(p);
    }
    static std::size_t asciiUnits(const char16_t* p) noexcept {
        return lanesBeforeFlag<16>(loadWord(p) & 0xFF80FF80FF80FF80U);
    }
    static std::size_t narrowAscii(const char16_t* p, Byte* q) noexcept {
        for (std::size_t i = 0; i < unitsPerBlock; ++i) {
            q[i] = static_cast<Byte>(p[i]);
        }
        return asciiUnits(p);
    }
};

#if defined(__SSE2__)
struct Sse2Blocks {
    static constexpr std::size_t bytesPerBlock = 16;
    static constexpr std::size_t unitsPerBlock = 16;

    // `nonAscii` has bit i set when lane i is not ASCII.
    static std::size_t lanesBefore(int nonAscii) noexcept {
        return nonAscii == 0 ? 16
                             : static_cast<std::size_t>(
                                   std::countr_zero(static_cast<unsigned>(nonAscii)));
    }
    static __m128i load(const void* p) noexcept {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
    static void store(void* q, __m128i v) noexcept {
        _mm_storeu_si128(static_cast<__m128i*>(q), v);
    }
    // Bit i set when unit i of a:b is not ASCII.
    static int nonAsciiUnits(__m128i a, __m128i b) noexcept {
        const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        const __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, high), zero);
        const __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, high), zero);
        return ~_mm_movemask_epi8(_mm_packs_epi16(asciiA, asciiB)) & 0xFFFF;
    }

    static std::size_t asciiBytes(const Byte* p) noexcept {
        return lanesBefore(_mm_movemask_epi8(load(p)));
    }
    static std::size_t widenAscii(const Byte* p, char16_t* q) noexcept {
        const __m128i bytes = load(p);
        const __m128i zero = _mm_setzero_si128();
        store(q, _mm_unpacklo_epi8(bytes, zero));
        store(q + 8, _mm_unpackhi_epi8(bytes, zero));
        return lanesBefore(_mm_movemask_epi8(bytes));
    }
    static std::size_t asciiUnits(const char16_t* p) noexcept {
        return lanesBefore(nonAsciiUnits(load(p), load(p + 8)));
    }
    static std::size_t narrowAscii(const char16_t* p, Byte* q) noexcept {
        const __m128i a = load(p);
        const __m128i b = load(p + 8);
        // Exact for ASCII units; whatever it makes of the others is written over.
        store(q, _mm_packus_epi16(a, b));
        return lanesBefore(nonAsciiUnits(a, b));
    }
};
#endif

// --- UTF-8 to UTF-16 ----------------------------------------------------------------------

template <typename Blocks>
std::size_t utf16Length(const Byte* p, const Byte* const end) noexcept {
    constexpr std::size_t block = Blocks::bytesPerBlock;
    std::size_t units = 0;
    while (p != end) {
        if (static_cast<std::size_t>(end - p) >= block) {
            const std::size_t ascii = Blocks::asciiBytes(p);
            p += ascii;
            units += ascii;
            if (ascii == block) {
                continue;
            }
        } else if (*p < 0x80) {
            ++p;
            ++units;
            continue;
        }
        const Decoded decoded = decodeSequence(p, end);
        p += decoded.length;
        units += decoded.codePoint < 0x10000 ? 1 : 2;
    }
    return units;
}

// Writes exactly utf16Length(p, end) units at q.
template <typename Blocks>
void writeUtf16(const Byte* p, const Byte* const end, char16_t* q, char16_t* const qEnd) noexcept {
    constexpr std::size_t block = Blocks::bytesPerBlock;
    while (p != end) {
        if (static_cast<std::size_t>(end - p) >= block &&
            static_cast<std::size_t>(qEnd - q) >= block) {
            const std::size_t ascii = Blocks::widenAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == block) {
                continue;
            }
        } else if (*p < 0x80) {
            *q++ = *p++;
            continue;
        }
        const Decoded decoded = decodeSequence(p, end);
        p += decoded.length;
        q = putUtf16(q, decoded.codePoint);
    }
}

// --- UTF-16 to UTF-8 ----------------------------------------------------------------------

template <typename Blocks>
std::size_t utf8Length(const char16_t* p, const char16_t* const end) noexcept {
    constexpr std::size_t block = Blocks::unitsPerBlock;
    std::size_t bytes = 0;
    while (p != end) {
        if (static_cast<std::size_t>(end - p) >= block) {
            const std::size_t ascii = Blocks::asciiUnits(p);
            p += ascii;
            bytes += ascii;
            if (ascii == block) {
                continue;
            }
        } else if (*p < 0x80) {
            ++p;
            ++bytes;
            continue;
        }
        const char16_t unit = *p;
        if (unit < 0x800) {
            bytes += 2;
            ++p;
        } else if (isHighSurrogate(unit) && end - p >= 2 && isLowSurrogate(p[1])) {
            bytes += 4;
            p += 2;
        } else {
            bytes += 3;  // a character of the BMP, or U+FFFD for a lone surrogate
            ++p;
        }
    }
    return bytes;
}

// Writes exactly utf8Length(p, end) bytes at q.
template <typename Blocks>
void writeUtf8(const char16_t* p, const char16_t* const end, Byte* q, Byte* const qEnd) noexcept {
    constexpr std::size_t block = Blocks::unitsPerBlock;
    while (p != end) {
        if (static_cast<std::size_t>(end - p) >= block &&
            static_cast<std::size_t>(qEnd - q) >= block) {
            const std::size_t ascii = Blocks::narrowAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == block) {
                continue;
            }
        } else if (*p < 0x80) {
            *q++ = static_cast<Byte>(*p++);
            continue;
        }
        char32_t c = *p++;
        if (c < 0x800) {
            *q++ = static_cast<Byte>(0xC0 | (c >> 6));
            *q++ = static_cast<Byte>(0x80 | (c & 0x3F));
            continue;
        }
        if (isHighSurrogate(static_cast<char16_t>(c)) && p != end && isLowSurrogate(*p)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t{*p++} - 0xDC00);
            *q++ = static_cast<Byte>(0xF0 | (c >> 18));
            *q++ = static_cast<Byte>(0x80 | ((c >> 12) & 0x3F));
            *q++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
            *q++ = static_cast<Byte>(0x80 | (c & 0x3F));
            continue;
        }
        if ((c & 0xF800) == 0xD800) {
            c = replacementCharacter;  // a lone surrogate
        }
        *q++ = static_cast<Byte>(0xE0 | (c >> 12));
        *q++ = static_cast<Byte>(0x80 | ((c >> 6) & 0x3F));
        *q++ = static_cast<Byte>(0x80 | (c & 0x3F));
    }
}

// --- Whole conversions --------------------------------------------------------------------

template <typename Blocks>
std::u16string toUtf16(std::string_view text) {
    const auto* const p = reinterpret_cast<const Byte*>(text.data());
    const auto* const end = p + text.size();
    // Constructed at its final size, so that it is allocated exactly once.
    std::u16string out(utf16Length<Blocks>(p, end), u'\0');
    writeUtf16<Blocks>(p, end, out.data(), out.data() + out.size());
    return out;
}

template <typename Blocks>
void toUtf16(std::string_view text, std::u16string& out) {
    const auto* const p = reinterpret_cast<const Byte*>(text.data());
    const auto* const end = p + text.size();
    out.clear();  // so that growing copies nothing
    out.resize(utf16Length<Blocks>(p, end));
    writeUtf16<Blocks>(p, end, out.data(), out.data() + out.size());
}

template <typename Blocks>
std::string toUtf8(std::u16string_view text) {
    const char16_t* const p = text.data();
    const char16_t* const end = p + text.size();
    std::string out(utf8Length<Blocks>(p, end), '\0');
    auto* const q = reinterpret_cast<Byte*>(out.data());
    writeUtf8<Blocks>(p, end, q, q + out.size());
    return out;
}

template <typename Blocks>
void toUtf8(std::u16string_view text, std::string& out) {
    const char16_t* const p = text.data();
    const char16_t* const end = p + text.size();
    out.clear();
    out.resize(utf8Length<Blocks>(p, end));
    auto* const q = reinterpret_cast<Byte*>(out.data());
    writeUtf8<Blocks>(p, end, q, q + out.size());
}

#if defined(__SSE2__)
using DefaultBlocks = Sse2Blocks;
#else
using DefaultBlocks = PortableBlocks;
#endif

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) { return toUtf8<DefaultBlocks>(text); }

std::u16string utf8ToUtf16(std::string_view text) { return toUtf16<DefaultBlocks>(text); }

void utf16ToUtf8(std::u16string_view text, std::string& out) {
    toUtf8<DefaultBlocks>(text, out);
}

void utf8ToUtf16(std::string_view text, std::u16string& out) {
    toUtf16<DefaultBlocks>(text, out);
}

void detail::utf16ToUtf8(std::u16string_view text, std::string& out, UtfPath path) {
    if (path == UtfPath::portable) {
        toUtf8<PortableBlocks>(text, out);
    } else {
        toUtf8<DefaultBlocks>(text, out);
    }
}

void detail::utf8ToUtf16(std::string_view text, std::u16string& out, UtfPath path) {
    if (path == UtfPath::portable) {
        toUtf16<PortableBlocks>(text, out);
    } else {
        toUtf16<DefaultBlocks>(text, out);
    }
}

}  // namespace TamselFacade::Runtime
