#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "runtime/UtfKernel.h"
#include "runtime/UtfRules.h"

// The kernel for every target: the runs of ASCII and the NUL searches of runtime/UtfRuns.h
// over a 64-bit word, and runtime/UtfRules.h one character at a time for everything else. Its
// decode and encode convert any input to its end (or as much as fits), so the other kernels leave
// their last bytes, and whatever they do not handle, to it.
namespace TamselFacade::Runtime::detail {
namespace {

using UtfRules::Byte;

// The register type of runtime/UtfRuns.h: a 64-bit word of 8 bytes or 4 units, in the byte
// order of the processor. Its masks keep the top bit of each byte lane, so that the first
// lane is the lowest byte of a little-endian word and the highest of a big-endian one.
struct Word {
    using Reg = std::uint64_t;
    using Narrower = void;
    static constexpr std::size_t lanes = 8;
    static constexpr Reg everyByte = 0x0101010101010101U;
    static constexpr Reg everyUnit = 0x0001000100010001U;
    static constexpr bool littleEndian = std::endian::native == std::endian::little;

    static Reg load(const void* p) noexcept {
        Reg word = 0;
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    static Reg either(Reg a, Reg b) noexcept { return a | b; }
    // Less one in each lane of `one` (1 in each lane), with the top bit of each lane set
    // first so that no lane borrows from the next, then put right.
    static Reg lessOne(Reg x, Reg one, Reg top) noexcept { return ((x | top) - one) ^ (~x & top); }
    static Reg lessOne8(Reg x) noexcept { return lessOne(x, everyByte, 0x80 * everyByte); }
    static Reg lessOne16(Reg x) noexcept { return lessOne(x, everyUnit, 0x8000 * everyUnit); }
    static Reg highBytes(Reg x) noexcept { return x & (0x80 * everyByte); }
    static std::size_t firstMarked(Reg mask) noexcept {
        return static_cast<std::size_t>(littleEndian ? std::countr_zero(mask)
                                                     : std::countl_zero(mask)) /
               8;
    }
    // The 8 units of a and b as bytes, in order: the low byte of each unit, exact for ASCII.
    // A unit's high byte lands on the lane after it, which on a big-endian word is the lane
    // before it in memory: there it is cleared first, so that a unit that ends a run of
    // ASCII leaves the bytes before it as they are.
    static Reg pack(Reg a, Reg b) noexcept {
        const auto half = [](Reg word) {
            if constexpr (!littleEndian) {
                word &= 0x00FF00FF00FF00FFU;
            }
            word = (word | word >> 8) & 0x0000FFFF0000FFFFU;
            return (word | word >> 16) & 0x00000000FFFFFFFFU;
        };
        return littleEndian ? half(a) | half(b) << 32 : half(a) << 32 | half(b);
    }
    // The top bit of each unit of x that is not ASCII: bits 7..15 carried into bit 15, which
    // no carry leaves. firstMarked gives twice the unit's lane, or that plus one.
    static Reg wideMarks(Reg x) noexcept {
        constexpr Reg low = 0x7F80 * everyUnit;
        return (((x & low) + low) | x) & (0x8000 * everyUnit);
    }
    // Packed only where they mark a unit: at the end of a run.
    static Reg wideUnits(Reg a, Reg b) noexcept {
        const Reg marksA = wideMarks(a);
        const Reg marksB = wideMarks(b);
        return (marksA | marksB) == 0 ? 0 : pack(marksA >> 8, marksB >> 8);
    }
    static bool anyWide(Reg x) noexcept { return (x & (0xFF80 * everyUnit)) != 0; }
    static void widen(char16_t* q, const UtfRules::Byte* p) noexcept {
        const auto spread = [](Reg word) {
            word = (word | word << 16) & 0x0000FFFF0000FFFFU;
            return (word | word << 8) & 0x00FF00FF00FF00FFU;
        };
        const Reg bytes = load(p);
        const Reg first = littleEndian ? bytes : bytes >> 32;
        const Reg second = littleEndian ? bytes >> 32 : bytes;
        const Reg units[2] = {spread(first & 0xFFFFFFFFU), spread(second & 0xFFFFFFFFU)};
        std::memcpy(q, units, sizeof units);
    }
    static void narrow(UtfRules::Byte* q, Reg a, Reg b) noexcept {
        const Reg bytes = pack(a, b);
        std::memcpy(q, &bytes, sizeof bytes);
    }
    // The top bit of each lane that is zero, where `low` holds the other bits of every lane;
    // exact in every lane: no carry crosses from one lane to the next.
    static Reg zeroLanes(Reg x, Reg low) noexcept { return ~(((x & low) + low) | x) & ~low; }
    static Reg zeroUnits(Reg a, Reg b) noexcept {
        const Reg zerosA = zeroLanes(a, 0x7FFF * everyUnit) >> 8;
        const Reg zerosB = zeroLanes(b, 0x7FFF * everyUnit) >> 8;
        return (zerosA | zerosB) == 0 ? 0 : pack(zerosA, zerosB);
    }
};

#include "runtime/UtfRuns.h"

// The length of the run of ASCII in the 4 units at p, which go to q narrowed whatever they
// are; read before q is written, which may alias it.
std::size_t narrowFour(const char16_t* p, Byte* q) noexcept {
    const std::size_t ascii = lanesBefore<Word>(Word::wideMarks(Word::load(p))) / 2;
    for (std::size_t i = 0; i < 4; ++i) {
        q[i] = static_cast<Byte>(p[i]);
    }
    return ascii;
}

// The C library's search, which every target's library writes with its widest registers.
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
            const std::size_t ascii = copyBlock<Word, false>(p, q);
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
            const std::size_t ascii = narrowFour(p, q);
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
    .narrowAscii = narrowAscii<Word, false>,
    .narrowAsciiBeforeNul = narrowAscii<Word, true>,
    .widenAscii = widenAscii<Word, false>,
    .widenAsciiBeforeNul = widenAscii<Word, true>,
    .findNul = findNul<Word, char16_t>,
    .findNulByte = findNulByte,
    .utf16Length = utf16Length,
    .utf8Length = utf8Length,
    .decode = decode,
    .encode = encode,
};

}  // namespace TamselFacade::Runtime::detail
