#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <array>

#include <emmintrin.h>
#include <tmmintrin.h>

#include "runtime/UtfKernel.h"
#include "runtime/UtfRules.h"

/// The 16-byte blocks (SSE2, some SSSE3). Included by the SSSE3 kernel and by the
/// AVX2 kernel, which uses the blocks of mixed text from here and has wider ones for the
/// rest. Only for x86-64, whose baseline SSE2 is; the functions marked with the ssse3
/// target shuffle bytes, so the kernels that use them run on processors that have SSSE3.
namespace TamselFacade::Runtime::detail {

/// The shuffles that pack the 16-bit lanes of a register that a mask of 8 bits marks into
/// its first lanes, indexed by the mask.
inline constexpr auto unitPackTable = [] {
    struct {
        alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
        std::array<std::uint8_t, 256> count{};  // the lanes marked: x86-64 may lack popcnt
    } table;
    for (unsigned mask = 0; mask < 256; ++mask) {
        table.count[mask] = static_cast<std::uint8_t>(std::popcount(mask));
        std::size_t out = 0;
        for (unsigned lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) != 0) {
                table.shuffle[mask][out++] = static_cast<std::uint8_t>(2 * lane);
                table.shuffle[mask][out++] = static_cast<std::uint8_t>(2 * lane + 1);
            }
        }
        for (; out < 16; ++out) {
            table.shuffle[mask][out] = 0x80;
        }
    }
    return table;
}();

/// The shuffles that pack 4 characters, each of 1 to 3 UTF-8 bytes in the low bytes of a
/// 32-bit lane, into consecutive bytes; indexed by the lanes that take 2 bytes or more
/// (bits 0..3) and those that take 3 (bits 4..7).
struct Utf8PackTable {
    alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
    std::array<std::uint8_t, 256> count{};  // the bytes it keeps
};

inline constexpr Utf8PackTable utf8PackTable = [] {
    Utf8PackTable table;
    for (unsigned index = 0; index < 256; ++index) {
        std::size_t out = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned bytes = 1 + (index >> lane & 1) + (index >> (lane + 4) & 1);
            for (unsigned byte = 0; byte < bytes && out < 16; ++byte) {
                table.shuffle[index][out++] = static_cast<std::uint8_t>(4 * lane + byte);
            }
        }
        table.count[index] = static_cast<std::uint8_t>(out);
        for (; out < 16; ++out) {
            table.shuffle[index][out] = 0x80;  // a zero byte
        }
    }
    return table;
}();

struct Sse2Blocks {
    using Byte = UtfRules::Byte;

    template <typename Count>
    static std::size_t distance(const Count* from, const Count* to) noexcept {
        return static_cast<std::size_t>(to - from);
    }

    // UTF-8 shorter than this is checked, counted and decoded by the portable kernel, one
    // character at a time: the blocks' set-up costs more than they save on it.
    static constexpr std::size_t shortText = 64;

    static const Byte* bytesOf(const char* p) noexcept { return reinterpret_cast<const Byte*>(p); }
    static Byte* bytesOf(char* p) noexcept { return reinterpret_cast<Byte*>(p); }

    static __m128i load(const void* p) noexcept {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
    static void store(void* q, __m128i v) noexcept {
        _mm_storeu_si128(static_cast<__m128i*>(q), v);
    }
    static __m128i bytes(int value) noexcept { return _mm_set1_epi8(static_cast<char>(value)); }
    static __m128i units(int value) noexcept { return _mm_set1_epi16(static_cast<short>(value)); }
    // Where `mask` is set `ifSet`, elsewhere `otherwise`.
    static __m128i select(__m128i mask, __m128i ifSet, __m128i otherwise) noexcept {
        return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
    }
    // All ones in the bytes of x that are at least `low`, as unsigned bytes.
    static __m128i atLeast(__m128i x, int low) noexcept {
        return _mm_cmpeq_epi8(_mm_subs_epu8(bytes(low), x), _mm_setzero_si128());
    }

    // The bits set in a mask of 16 bits.
    static std::size_t bitsIn(unsigned mask) noexcept {
        return std::size_t{unitPackTable.count[mask & 0xFF]} +
               unitPackTable.count[mask >> 8 & 0xFF];
    }

    // The register type of runtime/UtfRuns.h and runtime/UtfVector.h.
    using Reg = __m128i;
    using Narrower = void;
    static constexpr std::size_t lanes = 16;
    static Reg either(Reg a, Reg b) noexcept { return _mm_or_si128(a, b); }
    static Reg add16(Reg a, Reg b) noexcept { return _mm_add_epi16(a, b); }
    static Reg shiftLeft16(Reg x, int n) noexcept { return _mm_slli_epi16(x, n); }
    static Reg shiftRight16(Reg x, int n) noexcept { return _mm_srli_epi16(x, n); }
    static Reg greater8(Reg a, Reg b) noexcept { return _mm_cmpgt_epi8(a, b); }
    static Reg greater16(Reg a, Reg b) noexcept { return _mm_cmpgt_epi16(a, b); }
    static Reg unpackLow(Reg x) noexcept { return _mm_unpacklo_epi8(x, _mm_setzero_si128()); }
    static Reg unpackHigh(Reg x) noexcept { return _mm_unpackhi_epi8(x, _mm_setzero_si128()); }
    static Reg interleaveLow16(Reg a, Reg b) noexcept { return _mm_unpacklo_epi16(a, b); }
    static Reg interleaveHigh16(Reg a, Reg b) noexcept { return _mm_unpackhi_epi16(a, b); }
    static Reg equal16(Reg a, Reg b) noexcept { return _mm_cmpeq_epi16(a, b); }
    static Reg unitsWithin(Reg x, int mask) noexcept {
        return _mm_cmpeq_epi16(_mm_and_si128(x, units(mask)), _mm_setzero_si128());
    }
    static bool holdsSurrogate(Reg x) noexcept {
        return highBytes(_mm_cmpeq_epi16(_mm_and_si128(x, units(0xF800)), units(0xD800))) != 0;
    }
    // Two masks of units as bytes, each 4 units' two masks side by side.
    static Reg packMasks(Reg a, Reg b) noexcept {
        return _mm_shuffle_epi32(_mm_packs_epi16(a, b), 0xD8);
    }
    static std::size_t sumOfLanes(Reg negative) noexcept {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_madd_epi16(negative, units(1)));
        return static_cast<std::size_t>(-(lanes[0] + lanes[1] + lanes[2] + lanes[3]));
    }
    // The lanes of two registers that `index` marks, a byte of it for each register, packed
    // at q by `table` (unitPackTable or utf8PackTable); writes 16 bytes past the lanes of
    // each. Returns the position after them.
    template <typename Table, typename Out>
    [[gnu::target("ssse3")]] static Out* pack(const Table& table, Out* q, Reg low, Reg high,
                                              unsigned index) noexcept {
        store(q, _mm_shuffle_epi8(low, load(table.shuffle[index & 0xFF].data())));
        q += table.count[index & 0xFF];
        store(q, _mm_shuffle_epi8(high, load(table.shuffle[index >> 8 & 0xFF].data())));
        return q + table.count[index >> 8 & 0xFF];
    }
    static Reg both(Reg a, Reg b) noexcept { return _mm_and_si128(a, b); }
    static Reg differ(Reg a, Reg b) noexcept { return _mm_xor_si128(a, b); }
    static Reg shiftRight4(Reg x) noexcept { return _mm_srli_epi16(x, 4); }
    static Reg lessSaturated(Reg x, int value) noexcept { return _mm_subs_epu8(x, bytes(value)); }
    [[gnu::target("ssse3")]] static Reg lookup(const std::array<char, 16>& table,
                                               Reg index) noexcept {
        return _mm_shuffle_epi8(load(table.data()), index);
    }
    static bool anySet(Reg x) noexcept {
        return highBytes(_mm_cmpeq_epi8(x, _mm_setzero_si128())) != 0xFFFFU;
    }
    static Reg lessOne8(Reg x) noexcept { return _mm_sub_epi8(x, bytes(1)); }
    static Reg lessOne16(Reg x) noexcept { return _mm_sub_epi16(x, units(1)); }
    static unsigned highBytes(Reg x) noexcept {
        return static_cast<unsigned>(_mm_movemask_epi8(x));
    }
    static std::size_t firstMarked(unsigned mask) noexcept {
        return static_cast<std::size_t>(std::countr_zero(mask));
    }
    static unsigned wideUnits(Reg a, Reg b) noexcept {
        return highBytes(_mm_packs_epi16(unitsWithin(a, 0xFF80), unitsWithin(b, 0xFF80))) ^ 0xFFFFU;
    }
    static bool anyWide(Reg x) noexcept { return highBytes(unitsWithin(x, 0xFF80)) != 0xFFFFU; }
    static void widen(char16_t* q, const Byte* p) noexcept {
        const Reg x = load(p);
        store(q, _mm_unpacklo_epi8(x, _mm_setzero_si128()));
        store(q + 8, _mm_unpackhi_epi8(x, _mm_setzero_si128()));
    }
    static void narrow(Byte* q, Reg a, Reg b) noexcept { store(q, _mm_packus_epi16(a, b)); }
    static unsigned zeroBytes(Reg x) noexcept {
        return highBytes(_mm_cmpeq_epi8(x, _mm_setzero_si128()));
    }
    static unsigned zeroUnits(Reg a, Reg b) noexcept {
        return highBytes(_mm_packs_epi16(_mm_cmpeq_epi16(a, _mm_setzero_si128()),
                                         _mm_cmpeq_epi16(b, _mm_setzero_si128())));
    }

    // Where a lead before a block expects a continuation byte in it: all the faults that
    // a block of ASCII can have (see utf8Faults).
    static __m128i expectedContinuations(__m128i before1, __m128i before2,
                                         __m128i before3) noexcept {
        return _mm_or_si128(_mm_or_si128(atLeast(before1, 0xC0), atLeast(before2, 0xE0)),
                            atLeast(before3, 0xF0));
    }

    // The UTF-16 units of the characters that start in the `lanes` first bytes of a
    // well-formed block: one for each byte that is no continuation byte, two for a lead
    // of four.
    static std::size_t unitsOf(__m128i block, unsigned lanes = 0xFFFF) noexcept {
        const auto starts =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, bytes(0xC0))));
        const auto fours = static_cast<unsigned>(_mm_movemask_epi8(atLeast(block, 0xF0)));
        return bitsIn(starts & lanes) + bitsIn(fours & lanes);
    }

    // Encodes the 8 units at p, reading p[0..8]. `highBefore` holds the high surrogates of
    // the block before (lanes of all ones), and on return those of this one. Each unit
    // writes 4 bytes at q (its character and whatever follows) and advances q past its
    // character; a pair's low surrogate writes the same and advances nothing. Returns
    // the new q.
    static Byte* encodeBlock(const char16_t* p, Byte* q, __m128i& highBefore) noexcept {
        const __m128i zero = _mm_setzero_si128();
        const __m128i unit = load(p);
        const __m128i next = load(p + 1);
        const __m128i surrogateBits = _mm_and_si128(unit, units(0xFC00));
        const __m128i high = _mm_cmpeq_epi16(surrogateBits, units(0xD800));
        const __m128i low = _mm_cmpeq_epi16(surrogateBits, units(0xDC00));
        const __m128i startsPair =
            _mm_and_si128(high, _mm_cmpeq_epi16(_mm_and_si128(next, units(0xFC00)), units(0xDC00)));
        const __m128i endsPair = _mm_and_si128(
            low, _mm_or_si128(_mm_slli_si128(high, 2), _mm_srli_si128(highBefore, 14)));
        highBefore = high;
        const __m128i surrogate = _mm_or_si128(high, low);
        const __m128i ascii = unitsWithin(unit, 0xFF80);
        const __m128i belowU800 = _mm_cmpeq_epi16(_mm_and_si128(unit, units(0xF800)), zero);
        // 3, less 1 for ASCII and 1 below U+0800, 4 for a pair and nothing for its end.
        const __m128i length = _mm_andnot_si128(
            endsPair,
            _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(units(3), ascii), belowU800), startsPair));

        // The first two bytes of each form in the low half of a lane, the next two in the
        // high half.
        const __m128i low6 = units(0x3F);
        const __m128i marker = units(0x80);
        const __m128i bits0 = _mm_or_si128(_mm_and_si128(unit, low6), marker);
        const __m128i shifted6 = _mm_srli_epi16(unit, 6);
        const __m128i bits6 = _mm_or_si128(_mm_and_si128(shifted6, low6), marker);
        const __m128i two =
            _mm_or_si128(_mm_or_si128(shifted6, units(0xC0)), _mm_slli_epi16(bits0, 8));
        const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(unit, 12), units(0xE0)),
                                           _mm_slli_epi16(bits6, 8));
        // A pair's code point >> 10, from its high surrogate.
        const __m128i top = _mm_add_epi16(_mm_and_si128(unit, units(0x3FF)), units(0x40));
        const __m128i four = _mm_or_si128(
            _mm_or_si128(_mm_srli_epi16(top, 8), units(0xF0)),
            _mm_slli_epi16(_mm_or_si128(_mm_and_si128(_mm_srli_epi16(top, 2), low6), marker), 8));
        const __m128i fourRest = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(top, units(3)), 4),
                                      _mm_and_si128(_mm_srli_epi16(next, 6), units(0xF))),
                         marker),
            _mm_slli_epi16(_mm_or_si128(_mm_and_si128(next, low6), marker), 8));
        __m128i first = select(ascii, unit, two);
        first = select(belowU800, first, three);
        first = select(surrogate, units(0xBFEF), first);  // EF BF BD for a lone surrogate
        first = select(startsPair, four, first);
        const __m128i rest = select(startsPair, fourRest, select(surrogate, units(0xBD), bits0));

        alignas(16) std::uint32_t words[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), _mm_unpacklo_epi16(first, rest));
        _mm_store_si128(reinterpret_cast<__m128i*>(words + 4), _mm_unpackhi_epi16(first, rest));
        // The advances a byte each, taken from a general register (see decodeBlock).
        auto advance =
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(length, zero)));
        for (const std::uint32_t word : words) {
            std::memcpy(q, &word, sizeof word);
            q += advance & 0xFF;
            advance >>= 8;
        }
        return q;
    }
};

}  // namespace TamselFacade::Runtime::detail
