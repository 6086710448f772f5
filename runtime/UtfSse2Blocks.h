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
    std::array<std::uint8_t, 256> length{};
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
        table.length[index] = static_cast<std::uint8_t>(out);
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
    // All ones in the units of x that are ASCII.
    static __m128i asciiUnits(__m128i x) noexcept {
        return _mm_cmpeq_epi16(_mm_and_si128(x, units(0xFF80)), _mm_setzero_si128());
    }

    // The bits set in a mask of 16 bits.
    static std::size_t bitsIn(unsigned mask) noexcept {
        return std::size_t{unitPackTable.count[mask & 0xFF]} +
               unitPackTable.count[mask >> 8 & 0xFF];
    }

    // The register type of runtime/UtfRuns.h.
    using Reg = __m128i;
    using Narrower = void;
    static constexpr std::size_t lanes = 16;
    static Reg either(Reg a, Reg b) noexcept { return _mm_or_si128(a, b); }
    static Reg lessOne8(Reg x) noexcept { return _mm_sub_epi8(x, bytes(1)); }
    static Reg lessOne16(Reg x) noexcept { return _mm_sub_epi16(x, units(1)); }
    static unsigned highBytes(Reg x) noexcept {
        return static_cast<unsigned>(_mm_movemask_epi8(x));
    }
    static std::size_t firstMarked(unsigned mask) noexcept {
        return static_cast<std::size_t>(std::countr_zero(mask));
    }
    static unsigned wideUnits(Reg a, Reg b) noexcept {
        return highBytes(_mm_packs_epi16(asciiUnits(a), asciiUnits(b))) ^ 0xFFFFU;
    }
    static bool anyWide(Reg x) noexcept { return highBytes(asciiUnits(x)) != 0xFFFFU; }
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

    // What the 8 units of `unit` take from 3 UTF-8 bytes each, in each 16-bit lane as a
    // negative count: 1 for ASCII and 1 below U+0800, 2 for a pair, counted at its high
    // surrogate (`next` holds the unit after each). A lone surrogate becomes U+FFFD, 3 bytes.
    static __m128i utf8Savings(__m128i unit, __m128i next) noexcept {
        const __m128i pair =
            _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(unit, units(0xFC00)), units(0xD800)),
                          _mm_cmpeq_epi16(_mm_and_si128(next, units(0xFC00)), units(0xDC00)));
        const __m128i belowU800 =
            _mm_cmpeq_epi16(_mm_and_si128(unit, units(0xF800)), _mm_setzero_si128());
        return _mm_add_epi16(_mm_add_epi16(asciiUnits(unit), belowU800), _mm_add_epi16(pair, pair));
    }

    static std::size_t sumOfLanes(__m128i negative) noexcept {
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_madd_epi16(negative, units(1)));
        return static_cast<std::size_t>(-(lanes[0] + lanes[1] + lanes[2] + lanes[3]));
    }

    // The UTF-8 bytes of [p, end), 8 units at a time: a block without surrogates needs no
    // look at the unit after each. Text of fewer than 8 units goes to the portable kernel.
    static std::size_t utf8Length(const char16_t* p, const char16_t* const end) noexcept {
        const std::size_t size = distance(p, end);
        if (size < 8) {
            return portableKernel.utf8Length(p, end);
        }
        std::size_t bytes = 3 * size;
        // A block reads 1 unit past its end; each lane takes at most 2 from a block.
        while (distance(p, end) >= 9) {
            __m128i saved = _mm_setzero_si128();
            for (int blocks = 0; blocks < 8192 && distance(p, end) >= 9; ++blocks, p += 8) {
                const __m128i unit = load(p);
                const __m128i top5 = _mm_and_si128(unit, units(0xF800));
                saved = _mm_add_epi16(
                    saved, _mm_movemask_epi8(_mm_cmpeq_epi16(top5, units(0xD800))) == 0
                               ? _mm_add_epi16(asciiUnits(unit),
                                               _mm_cmpeq_epi16(top5, _mm_setzero_si128()))
                               : utf8Savings(unit, load(p + 1)));
            }
            bytes -= sumOfLanes(saved);
        }
        // The last units, in a block that ends with the text, of whose lanes those that the
        // blocks before took count for nothing; the last unit is followed by none.
        const std::size_t left = distance(p, end);
        const __m128i unit = load(end - 8);
        const __m128i newLanes = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                                 units(static_cast<int>(7 - left)));
        return bytes -
               sumOfLanes(_mm_and_si128(newLanes, utf8Savings(unit, _mm_srli_si128(unit, 2))));
    }

    // Checks UTF-8 a block at a time against the table of well-formed byte sequences.
    class Utf8Check {
    public:
        // `before1..3` hold, for each byte of the block, the byte 1..3 places before it.
        void check(__m128i block, __m128i before1, __m128i before2, __m128i before3) noexcept {
            // 80..BF, as signed bytes below C0.
            const __m128i continuation = _mm_cmplt_epi8(block, bytes(0xC0));
            // A byte must be a continuation byte exactly when a lead before it says so.
            __m128i errors =
                _mm_xor_si128(continuation, expectedContinuations(before1, before2, before3));
            // C0, C1 and F5..FF never occur.
            errors = _mm_or_si128(errors, atLeast(block, 0xF5));
            errors = _mm_or_si128(errors,
                                  _mm_cmpeq_epi8(_mm_and_si128(block, bytes(0xFE)), bytes(0xC0)));
            // The narrower ranges of second bytes (compared as signed, where 80 < BF); a
            // second byte that is no continuation byte is an error above already.
            errors = _mm_or_si128(errors, _mm_and_si128(_mm_cmpeq_epi8(before1, bytes(0xE0)),
                                                        _mm_cmplt_epi8(block, bytes(0xA0))));
            errors = _mm_or_si128(errors, _mm_and_si128(_mm_cmpeq_epi8(before1, bytes(0xED)),
                                                        _mm_cmpgt_epi8(block, bytes(0x9F))));
            errors = _mm_or_si128(errors, _mm_and_si128(_mm_cmpeq_epi8(before1, bytes(0xF0)),
                                                        _mm_cmplt_epi8(block, bytes(0x90))));
            errors = _mm_or_si128(errors, _mm_and_si128(_mm_cmpeq_epi8(before1, bytes(0xF4)),
                                                        _mm_cmpgt_epi8(block, bytes(0x8F))));
            mErrors = _mm_or_si128(mErrors, errors);
        }
        // What checking a block of ASCII would find, with the same `before1..3`: a lead
        // that the block cuts short. (Within the block they hold ASCII, which leads nothing.)
        void checkAscii(__m128i before1, __m128i before2, __m128i before3) noexcept {
            mErrors = _mm_or_si128(mErrors, expectedContinuations(before1, before2, before3));
        }
        // The UTF-16 units of the characters that start in the `lanes` first bytes of a
        // well-formed block: one for each byte that is no continuation byte, two for a
        // lead of four.
        static std::size_t unitsOf(__m128i block, unsigned lanes = 0xFFFF) noexcept {
            const auto starts =
                ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, bytes(0xC0))));
            const auto fours = static_cast<unsigned>(_mm_movemask_epi8(atLeast(block, 0xF0)));
            return bitsIn(starts & lanes) + bitsIn(fours & lanes);
        }
        [[nodiscard]] bool wellFormed() const noexcept {
            return _mm_movemask_epi8(_mm_cmpeq_epi8(mErrors, _mm_setzero_si128())) == 0xFFFF;
        }

    private:
        static __m128i expectedContinuations(__m128i before1, __m128i before2,
                                             __m128i before3) noexcept {
            return _mm_or_si128(_mm_or_si128(atLeast(before1, 0xC0), atLeast(before2, 0xE0)),
                                atLeast(before3, 0xF0));
        }

        __m128i mErrors = _mm_setzero_si128();
    };

    // Checks a block copied to `padded` + 16 (the bytes before it at padded..+15): the
    // first block of a text, after zeros, or its last bytes, followed by zeros, which
    // show a sequence cut off at the end.
    static void checkPadded(Utf8Check& check, const Byte* padded) noexcept {
        check.check(load(padded + 16), load(padded + 15), load(padded + 14), load(padded + 13));
    }

    // Whether [p, end), which starts at a character boundary, is well-formed UTF-8; with
    // `counting`, adds to `units` the UTF-16 units that it decodes to when it is.
    template <bool counting>
    static bool check(const Byte* p, const Byte* const end, std::size_t& units) noexcept {
        Utf8Check check;
        alignas(16) Byte padded[48] = {};
        if (distance(p, end) >= 16) {
            std::memcpy(padded + 16, p, 16);
            checkPadded(check, padded);
            if constexpr (counting) {
                units += Utf8Check::unitsOf(load(p));
            }
            p += 16;
            // The units of the blocks of other text, a count in each byte lane, added up
            // before a lane can overflow.
            __m128i counts = _mm_setzero_si128();
            int counted = 0;
            const auto addUp = [&counts, &counted, &units] {
                const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
                units += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                         static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
                counts = _mm_setzero_si128();
                counted = 0;
            };
            while (distance(p, end) >= 16) {
                const __m128i block = load(p);
                if (_mm_movemask_epi8(block) != 0) {
                    check.check(block, load(p - 1), load(p - 2), load(p - 3));
                    if constexpr (counting) {
                        // Less -1 for each byte that starts a character and each lead of four.
                        counts =
                            _mm_sub_epi8(counts, _mm_add_epi8(_mm_cmpgt_epi8(block, bytes(0xBF)),
                                                              atLeast(block, 0xF0)));
                        if (++counted == 127) {
                            addUp();
                        }
                    }
                    p += 16;
                    continue;
                }
                check.checkAscii(load(p - 1), load(p - 2), load(p - 3));
                const Byte* const run = p;
                p += 16;
                while (distance(p, end) >= 64 &&
                       _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(load(p), load(p + 16)),
                                                      _mm_or_si128(load(p + 32), load(p + 48)))) ==
                           0) {
                    p += 64;
                }
                units += counting ? distance(run, p) : 0;
            }
            if constexpr (counting) {
                addUp();
            }
            std::memcpy(padded, p - 16, 16);
            std::memset(padded + 16, 0, 16);
        }
        const std::size_t last = distance(p, end);
        std::memcpy(padded + 16, p, last);
        checkPadded(check, padded);
        if constexpr (counting) {
            units += Utf8Check::unitsOf(load(padded + 16), (1U << last) - 1);
        }
        return check.wellFormed();
    }

    static bool wellFormed(const Byte* p, const Byte* end) noexcept {
        std::size_t unused = 0;
        return check<false>(p, end, unused);
    }

    // The UTF-16 units of [p, end): counted with the check when it is well-formed, else
    // by the portable kernel, which follows the rules.
    static std::size_t utf16Length(const char* p, const char* end, bool& wellFormed) noexcept {
        if (distance(p, end) < shortText) {
            return portableKernel.utf16Length(p, end, wellFormed);
        }
        std::size_t units = 0;
        wellFormed = check<true>(bytesOf(p), bytesOf(end), units);
        return wellFormed ? units : portableKernel.utf16Length(p, end, wellFormed);
    }

    // Decodes the characters that start in the 16 bytes of well-formed UTF-8 at p,
    // reading p[0..18]: each position gets the unit that a character starting there
    // begins with, the position after a lead of four bytes the pair's low surrogate, and a
    // table's shuffle packs the positions that hold units. Writes up to 16 units and 8 past
    // them at q; returns the positions after the bytes and the units it took. A lead of four
    // bytes at the last position, whose low surrogate has no position left, is left to the
    // next block.
    template <bool anyFour>
    [[gnu::target("ssse3")]] static Progress<Byte, char16_t> decodeBlock(const Byte* p,
                                                                         char16_t* q) noexcept {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lead = load(p);
        const __m128i next1 = load(p + 1);
        const __m128i next2 = load(p + 2);
        // Each half of the positions, a byte to each 16-bit lane: the unit that a character
        // starting there begins with, and (`anyFour`) the low surrogate of a pair that
        // starts there.
        struct Units {
            __m128i first;
            __m128i low;
        };
        const auto decodeHalf = [](__m128i b0, __m128i b1, __m128i b2, __m128i b3) {
            const __m128i low6 = units(0x3F);
            const __m128i bits1 = _mm_and_si128(b1, low6);
            const __m128i bits2 = _mm_and_si128(b2, low6);
            const __m128i two =
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, units(0x1F)), 6), bits1);
            // Shifting within 16 bits drops the lead's marker bits.
            const __m128i three = _mm_or_si128(_mm_slli_epi16(two, 6), bits2);
            __m128i first = select(_mm_cmpgt_epi16(b0, units(0x7F)), two, b0);
            first = select(_mm_cmpgt_epi16(b0, units(0xDF)), three, first);
            if constexpr (!anyFour) {
                return Units{first, b3};
            }
            // The high surrogate, 0xD7C0 + (code point >> 10), of which `two << 2` holds
            // the top bits plus 0x1000 from the lead's marker.
            const __m128i highSurrogate = _mm_add_epi16(
                _mm_add_epi16(_mm_slli_epi16(two, 2), _mm_srli_epi16(bits2, 4)), units(0xC7C0));
            const __m128i lowSurrogate = _mm_or_si128(
                _mm_and_si128(_mm_or_si128(_mm_slli_epi16(b2, 6), _mm_and_si128(b3, low6)),
                              units(0x3FF)),
                units(0xDC00));
            first = select(_mm_cmpgt_epi16(b0, units(0xEF)), highSurrogate, first);
            return Units{first, lowSurrogate};
        };
        const __m128i next3 = anyFour ? load(p + 3) : zero;
        const Units low =
            decodeHalf(_mm_unpacklo_epi8(lead, zero), _mm_unpacklo_epi8(next1, zero),
                       _mm_unpacklo_epi8(next2, zero), _mm_unpacklo_epi8(next3, zero));
        const Units high =
            decodeHalf(_mm_unpackhi_epi8(lead, zero), _mm_unpackhi_epi8(next1, zero),
                       _mm_unpackhi_epi8(next2, zero), _mm_unpackhi_epi8(next3, zero));
        unsigned keep =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(lead, bytes(0xC0)))) & 0xFFFF;
        __m128i unitsLow = low.first;
        __m128i unitsHigh = high.first;
        std::size_t taken = 16;
        if constexpr (anyFour) {
            // The position after a lead of four takes the low surrogate from the one before.
            const __m128i four = atLeast(lead, 0xF0);
            const __m128i afterFour = _mm_slli_si128(four, 1);
            unitsLow = select(_mm_unpacklo_epi8(afterFour, afterFour), _mm_slli_si128(low.low, 2),
                              unitsLow);
            unitsHigh = select(
                _mm_unpackhi_epi8(afterFour, afterFour),
                _mm_or_si128(_mm_slli_si128(high.low, 2), _mm_srli_si128(low.low, 14)), unitsHigh);
            const auto fours = static_cast<unsigned>(_mm_movemask_epi8(four));
            keep = (keep | fours << 1) & 0xFFFF;
            if ((fours & 0x8000) != 0) {
                keep &= 0x7FFF;
                taken = 15;
            }
        }
        store(q, _mm_shuffle_epi8(unitsLow, load(unitPackTable.shuffle[keep & 0xFF].data())));
        q += unitPackTable.count[keep & 0xFF];
        store(q, _mm_shuffle_epi8(unitsHigh, load(unitPackTable.shuffle[keep >> 8].data())));
        q += unitPackTable.count[keep >> 8];
        return {p + taken, q};
    }

    template <auto widenAscii>
    [[gnu::target("ssse3")]] static Progress<Byte, char16_t> decodeRun(const Byte* p,
                                                                       const Byte* end, char16_t* q,
                                                                       char16_t* qEnd) noexcept {
        const __m128i zero = _mm_setzero_si128();
        // A block reads 3 bytes past its end and writes 16 units at most.
        while (distance(p, end) >= 19 && distance(q, qEnd) >= 18) {
            const __m128i block = load(p);
            if (_mm_movemask_epi8(block) != 0) {
                const auto progress = _mm_movemask_epi8(atLeast(block, 0xF0)) == 0
                                          ? decodeBlock<false>(p, q)
                                          : decodeBlock<true>(p, q);
                p = progress.p;
                q = progress.q;
                continue;
            }
            store(q, _mm_unpacklo_epi8(block, zero));
            store(q + 8, _mm_unpackhi_epi8(block, zero));
            p += 16;
            q += 16;
            // A run of ASCII writes a unit for each byte it looks at.
            const auto* const in = reinterpret_cast<const char*>(p);
            const std::size_t run =
                widenAscii(in, in + std::min(distance(p, end), distance(q, qEnd)), q);
            p += run;
            q += run;
        }
        // The last block may have ended inside a character that it wrote.
        while (p != end && UtfRules::isContinuation(*p)) {
            ++p;
        }
        return {p, q};
    }

    // The kernel's decode: text that utf16Length `checked`, or that is well-formed, goes
    // through decodeRun.
    template <auto widenAscii>
    [[gnu::target("ssse3")]] static Progress<char, char16_t> decode(const char* in,
                                                                    const char* last, char16_t* q,
                                                                    char16_t* const qEnd,
                                                                    bool checked) noexcept {
        const Byte* p = bytesOf(in);
        const Byte* const end = bytesOf(last);
        // Ill-formed text goes to the portable kernel, which follows the rules.
        if (!checked && !wellFormed(p, end)) {
            return {in, q};
        }
        const auto progress = decodeRun<widenAscii>(p, end, q, qEnd);
        return {reinterpret_cast<const char*>(progress.p), progress.q};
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
        const __m128i ascii = asciiUnits(unit);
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

    // Encodes 8 units that hold no surrogate, writing up to 24 bytes and 4 past them at q;
    // returns the position after the characters. The bytes of every form are made for all 8
    // units at once in 16-bit lanes; each half of the block then becomes 4 lanes of 32 bits,
    // a character's bytes in each, which a table's shuffle packs.
    [[gnu::target("ssse3")]] static Byte* encodeBmpBlock(__m128i c, Byte* q) noexcept {
        const __m128i low6 = _mm_or_si128(_mm_and_si128(c, units(0x3F)), units(0x80));
        const __m128i middle6 =
            _mm_or_si128(_mm_and_si128(_mm_srli_epi16(c, 6), units(0x3F)), units(0x80));
        const __m128i two =
            _mm_or_si128(_mm_or_si128(_mm_srli_epi16(c, 6), units(0xC0)), _mm_slli_epi16(low6, 8));
        const __m128i three = _mm_or_si128(_mm_or_si128(_mm_srli_epi16(c, 12), units(0xE0)),
                                           _mm_slli_epi16(middle6, 8));
        const __m128i ascii = asciiUnits(c);
        const __m128i belowU800 =
            _mm_cmpeq_epi16(_mm_and_si128(c, units(0xF800)), _mm_setzero_si128());
        // The first two bytes of each form, then the third, where the form has one.
        const __m128i first = select(ascii, c, select(belowU800, two, three));
        // Bits 0..7: the units of 2 bytes or more; 8..15: those of 3.
        const unsigned longer =
            ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, belowU800)));
        for (const auto& [words, index] :
             {std::pair{_mm_unpacklo_epi16(first, low6), (longer & 0xF) | (longer >> 4 & 0xF0)},
              std::pair{_mm_unpackhi_epi16(first, low6),
                        (longer >> 4 & 0xF) | (longer >> 8 & 0xF0)}}) {
            store(q, _mm_shuffle_epi8(words, load(utf8PackTable.shuffle[index].data())));
            q += utf8PackTable.length[index];
        }
        return q;
    }

    static bool holdsSurrogate(__m128i block) noexcept {
        return _mm_movemask_epi8(
                   _mm_cmpeq_epi16(_mm_and_si128(block, units(0xF800)), units(0xD800))) != 0;
    }

    template <auto narrowAscii>
    [[gnu::target("ssse3")]] static Progress<char16_t, char> encode(const char16_t* const begin,
                                                                    const char16_t* end, char* out,
                                                                    char* outEnd) noexcept {
        Byte* q = bytesOf(out);
        Byte* const qEnd = bytesOf(outEnd);
        // Short text such as a name is often ASCII throughout.
        const std::size_t leadingAscii = narrowAscii(begin, end, out);
        const char16_t* p = begin + leadingAscii;
        q += leadingAscii;
        __m128i highBefore = _mm_setzero_si128();
        // A block reads 1 unit past its end and writes up to 24 bytes and 4 past them.
        while (distance(p, end) >= 8 && distance(q, qEnd) >= 28) {
            const __m128i block = load(p);
            if (_mm_movemask_epi8(asciiUnits(block)) != 0xFFFF) {
                if (!holdsSurrogate(block)) {
                    q = encodeBmpBlock(block, q);
                    highBefore = _mm_setzero_si128();
                    p += 8;
                    continue;
                }
                if (distance(p, end) == 8) {
                    break;
                }
                q = encodeBlock(p, q, highBefore);
                p += 8;
                continue;
            }
            _mm_storel_epi64(reinterpret_cast<__m128i*>(q), _mm_packus_epi16(block, block));
            highBefore = _mm_setzero_si128();
            p += 8;
            q += 8;
            const std::size_t run = narrowAscii(p, end, reinterpret_cast<char*>(q));
            p += run;
            q += run;
        }
        // The last block may have ended with a pair that it wrote.
        if (p != begin && p != end && UtfRules::isHighSurrogate(p[-1]) &&
            UtfRules::isLowSurrogate(*p)) {
            ++p;
        }
        return {p, reinterpret_cast<char*>(q)};
    }
};

}  // namespace TamselFacade::Runtime::detail
