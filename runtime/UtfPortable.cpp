#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/UtfKernel.h"
#include "runtime/UtfRules.h"

// The kernel for every target: plain C++ that looks at 8 bytes (4 UTF-16 units) at a time
// in a 64-bit word to copy runs of ASCII, and follows runtime/UtfRules.h one character at
// a time for everything else. Its decode and encode convert any input to its end (or as
// much as fits), so the other kernels leave their last bytes, and whatever they do not
// handle, to it.
namespace TamselFacade::Runtime::detail {
namespace {

using UtfRules::Byte;

constexpr std::uint64_t everyByte = 0x0101010101010101U;
constexpr std::uint64_t everyUnit = 0x0001000100010001U;

template <typename T>
std::uint64_t loadWord(const T* p) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The high bit of each lane of `word` that is zero, where `low` holds the other bits of
// every lane. Exact in every lane: no carry crosses from one lane to the next.
constexpr std::uint64_t zeroLanes(std::uint64_t word, std::uint64_t low) noexcept {
    return ~(((word & low) + low) | word) & ~low;
}

// The bits that mark, in a word of bytes or of units loaded from memory, the lanes that end
// a run: not ASCII, or (with `beforeNul`) NUL, by the high bit of each such lane.
template <bool beforeNul>
std::uint64_t byteStops(std::uint64_t word) noexcept {
    std::uint64_t stops = word & (0x80 * everyByte);
    if constexpr (beforeNul) {
        stops |= zeroLanes(word, 0x7F * everyByte);
    }
    return stops;
}

template <bool beforeNul>
std::uint64_t unitStops(std::uint64_t word) noexcept {
    // A unit is ASCII when its bits 7..15 are clear: bits 7..14 carried into bit 15.
    constexpr std::uint64_t low = 0x7F80 * everyUnit;
    std::uint64_t stops = (((word & low) + low) | word) & (0x8000 * everyUnit);
    if constexpr (beforeNul) {
        stops |= zeroLanes(word, 0x7FFF * everyUnit);
    }
    return stops;
}

// The number of lanes before the first one that `stops` marks.
template <unsigned laneBits>
std::size_t lanesBefore(std::uint64_t stops) noexcept {
    if (stops == 0) {
        return 64 / laneBits;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(stops)) / laneBits;
    } else {
        return static_cast<std::size_t>(std::countl_zero(stops)) / laneBits;
    }
}

// Copies 8 ASCII units at p to 8 bytes at q, and 8 bytes at p to 8 units at q: in whole
// words where the byte order allows, which leaves the compiler nothing to do one lane at a
// time.
void narrowWord(const char16_t* p, char* q) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        const auto pack = [](std::uint64_t word) {
            word = (word | word >> 8) & 0x0000FFFF0000FFFFU;
            return (word | word >> 16) & 0x00000000FFFFFFFFU;
        };
        const std::uint64_t bytes = pack(loadWord(p)) | pack(loadWord(p + 4)) << 32;
        std::memcpy(q, &bytes, sizeof bytes);
    } else {
        for (std::size_t i = 0; i < 8; ++i) {
            q[i] = static_cast<char>(p[i]);
        }
    }
}

void widenWord(const Byte* p, char16_t* q) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        const auto spread = [](std::uint64_t word) {
            word = (word | word << 16) & 0x0000FFFF0000FFFFU;
            return (word | word << 8) & 0x00FF00FF00FF00FFU;
        };
        const std::uint64_t bytes = loadWord(p);
        const std::uint64_t units[2] = {spread(bytes & 0xFFFFFFFFU), spread(bytes >> 32)};
        std::memcpy(q, units, sizeof units);
    } else {
        for (std::size_t i = 0; i < 8; ++i) {
            q[i] = p[i];
        }
    }
}

// As narrowWord, 4 units.
void narrowFour(const char16_t* p, Byte* q) noexcept {
    for (std::size_t i = 0; i < 4; ++i) {
        q[i] = static_cast<Byte>(p[i]);
    }
}

template <bool beforeNul>
std::size_t narrowAscii(const char16_t* p, const char16_t* end, char* q) noexcept {
    std::size_t n = 0;
    const auto size = static_cast<std::size_t>(end - p);
    for (; size - n >= 8; n += 8) {
        if ((unitStops<beforeNul>(loadWord(p + n)) | unitStops<beforeNul>(loadWord(p + n + 4))) !=
            0) {
            break;
        }
        narrowWord(p + n, q + n);
    }
    return UtfRules::finishAsciiRun<beforeNul>(p, n, size, q);
}

template <bool beforeNul>
std::size_t widenAscii(const char* p, const char* end, char16_t* q) noexcept {
    std::size_t n = 0;
    const auto size = static_cast<std::size_t>(end - p);
    while (size - n >= 8) {
        const std::size_t ascii = lanesBefore<8>(byteStops<beforeNul>(loadWord(p + n)));
        widenWord(reinterpret_cast<const Byte*>(p + n), q + n);
        n += ascii;
        if (ascii != 8) {
            return n;
        }
    }
    return UtfRules::finishAsciiRun<beforeNul>(p, n, size, q);
}

std::size_t findNul(const char16_t* p, const char16_t* end) noexcept {
    const char16_t* const start = p;
    while (end - p >= 4) {
        if (zeroLanes(loadWord(p), 0x7FFF * everyUnit) != 0) {
            break;
        }
        p += 4;
    }
    while (p != end && *p != u'\0') {
        ++p;
    }
    return static_cast<std::size_t>(p - start);
}

std::size_t findNulByte(const char* p, const char* end) noexcept {
    const auto size = static_cast<std::size_t>(end - p);
    const void* const nul = size == 0 ? nullptr : std::memchr(p, 0, size);
    return nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size;
}

// The exact sizes of the results, by the same rules as decode and encode.
std::size_t utf16Length(const char* begin, const char* end, bool& /*wellFormed*/) noexcept {
    const auto* p = reinterpret_cast<const Byte*>(begin);
    const auto* const last = reinterpret_cast<const Byte*>(end);
    std::size_t units = 0;
    while (p != last) {
        if (*p < 0x80) {
            ++p;
            ++units;
            continue;
        }
        const UtfRules::Decoded decoded = UtfRules::decodeSequence(p, last);
        p += decoded.length;
        units += decoded.codePoint < 0x10000 ? 1 : 2;
    }
    return units;
}

std::size_t utf8Length(const char16_t* p, const char16_t* end) noexcept {
    std::size_t bytes = 0;
    while (p != end) {
        std::size_t units = 0;
        bytes += UtfRules::utf8Length(UtfRules::characterAt(p, end, units));
        p += units;
    }
    return bytes;
}

Progress<char, char16_t> decode(const char* begin, const char* end, char16_t* q,
                                char16_t* const qEnd, bool /*wellFormed*/) noexcept {
    const auto* p = reinterpret_cast<const Byte*>(begin);
    const auto* const last = reinterpret_cast<const Byte*>(end);
    while (p != last) {
        if (last - p >= 8 && qEnd - q >= 8) {
            const std::size_t ascii = lanesBefore<8>(byteStops<false>(loadWord(p)));
            widenWord(p, q);
            p += ascii;
            q += ascii;
            if (ascii == 8) {
                continue;
            }
        }
        const UtfRules::Decoded decoded =
            *p < 0x80 ? UtfRules::Decoded{1, *p} : UtfRules::decodeSequence(p, last);
        if (qEnd - q < (decoded.codePoint < 0x10000 ? 1 : 2)) {
            break;
        }
        p += decoded.length;
        q = UtfRules::putUtf16(decoded.codePoint, q);
    }
    return {reinterpret_cast<const char*>(p), q};
}

Progress<char16_t, char> encode(const char16_t* p, const char16_t* end, char* out,
                                char* const qEnd) noexcept {
    auto* q = reinterpret_cast<Byte*>(out);
    const auto* const bytesEnd = reinterpret_cast<const Byte*>(qEnd);
    // Runs of ASCII in mixed text are short: 4 units at a time waste less on them than 8.
    while (p != end) {
        if (end - p >= 4 && bytesEnd - q >= 4) {
            const std::size_t ascii = lanesBefore<16>(unitStops<false>(loadWord(p)));
            narrowFour(p, q);
            p += ascii;
            q += ascii;
            if (ascii == 4) {
                continue;
            }
        }
        std::size_t units = 0;
        const char32_t c = UtfRules::characterAt(p, end, units);
        if (static_cast<std::size_t>(bytesEnd - q) < UtfRules::utf8Length(c)) {
            break;
        }
        p += units;
        q = UtfRules::putUtf8(c, q);
    }
    return {p, reinterpret_cast<char*>(q)};
}

}  // namespace

const UtfKernelTable portableKernel{
    .narrowAscii = narrowAscii<false>,
    .narrowAsciiBeforeNul = narrowAscii<true>,
    .widenAscii = widenAscii<false>,
    .widenAsciiBeforeNul = widenAscii<true>,
    .findNul = findNul,
    .findNulByte = findNulByte,
    .utf16Length = utf16Length,
    .utf8Length = utf8Length,
    .decode = decode,
    .encode = encode,
};

}  // namespace TamselFacade::Runtime::detail
