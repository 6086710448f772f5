#pragma once

// The vector kernels' check of UTF-8, their counts and their conversions of text that is not
// ASCII, written once over a register type `Vec`, as runtime/UtfRuns.h writes the runs of
// ASCII (which these use). A vector kernel's source includes this after runtime/UtfRuns.h, in
// the same places, and includes first what this uses (<emmintrin.h>, <tmmintrin.h>,
// <algorithm>, <array>, <cstring>, <utility>, runtime/UtfSse2Blocks.h): the 16-byte blocks
// carry what only they do, a pair of surrogates across the halves of a register, and take
// the last bytes that a wider register leaves.
//
// Besides what runtime/UtfRuns.h asks, `Vec` gives: bytes(v) and units(v), v in every byte or
// 16-bit lane; both and differ, the bitwise and and xor; add16, equal16, greater16,
// shiftLeft16 and shiftRight16 (and shiftRight4), on 16-bit lanes; greater8; lessSaturated(x,
// v), each byte less v, at least 0; select(mask, a, b); anySet(x); unitsWithin(x, m), all ones
// in the units that have none of the bits of m; holdsSurrogate(x); unpackLow(x) and
// unpackHigh(x), each half's bytes as units, and interleaveLow16 and interleaveHigh16, of
// units as 32-bit lanes, within each 16-byte half; lookup(table, x), a 16-byte table's bytes
// that x's low nibbles index; packMasks(a, b), two masks of units as bytes, 4 units' masks
// side by side; sumOfLanes(x), the negated sum of the 16-bit lanes; pack(table, q, a, b,
// index), the lanes of two registers that a table's shuffles keep (see
// runtime/UtfSse2Blocks.h).

// UTF-8's faults, a register of bytes at a time. Each byte and the one before it are looked
// up in three tables, by the earlier byte's high and low nibbles and the later byte's high
// nibble; each bit of the tables stands for one kind of fault of two bytes, which a pair
// has when all three lookups set it. The second and third bytes of a longer form, which the
// pair sees as two continuation bytes in a row, are then told from a fault by the lead two
// or three bytes before. `before1..3` hold, for each byte of `block`, the byte 1..3 places
// before it; the result has bits set where a byte breaks the rule.
template <typename Vec>
typename Vec::Reg utf8Faults(typename Vec::Reg block, typename Vec::Reg before1,
                             typename Vec::Reg before2, typename Vec::Reg before3) noexcept {
    static constexpr char tooShort = 0x01;   // a lead, then no continuation byte
    static constexpr char tooLong = 0x02;    // ASCII, then a continuation byte
    static constexpr char overlong3 = 0x04;  // E0, then 80..9F
    static constexpr char tooLarge = 0x08;   // F4..FF, then 90..BF
    static constexpr char surrogate = 0x10;  // ED, then A0..BF
    static constexpr char overlong2 = 0x20;  // C0 or C1, then a continuation byte
    static constexpr char high80 = 0x40;     // F0 or F5..FF, then 80..8F
    static constexpr char twoContinuations = char(0x80);
    static constexpr char any = tooShort | tooLong | twoContinuations;
    static constexpr char continuation = tooLong | overlong2 | twoContinuations;
    // By the earlier byte's high nibble: ASCII, a continuation byte, or a lead C..F.
    static constexpr std::array<char, 16> byLeadHigh = [] {
        std::array<char, 16> table{};
        for (std::size_t n = 0; n < 16; ++n) {
            table[n] = n < 8 ? tooLong : n < 12 ? twoContinuations : tooShort;
        }
        table[0xC] |= overlong2;
        table[0xE] |= overlong3 | surrogate;
        table[0xF] |= tooLarge | high80;
        return table;
    }();
    // By the earlier byte's low nibble, which tells C0, C1, E0, ED, F0, F4 and F5..FF.
    static constexpr std::array<char, 16> byLeadLow = [] {
        std::array<char, 16> table{};
        table.fill(any);
        for (std::size_t n = 4; n < 16; ++n) {
            table[n] |= n == 4 ? tooLarge : tooLarge | high80;  // F4, F5..FF
        }
        table[0x0] |= overlong3 | overlong2 | high80;
        table[0x1] |= overlong2;
        table[0xD] |= surrogate;
        return table;
    }();
    // By the later byte's high nibble: a continuation byte 8x, 9x or Ax..Bx, or another.
    static constexpr std::array<char, 16> byNextHigh = [] {
        std::array<char, 16> table{};
        table.fill(tooShort);
        table[0x8] = static_cast<char>(continuation | overlong3 | high80);
        table[0x9] = static_cast<char>(continuation | overlong3 | tooLarge);
        table[0xA] = table[0xB] = static_cast<char>(continuation | surrogate | tooLarge);
        return table;
    }();
    const auto nibble = Vec::bytes(0x0F);
    const auto pairFaults =
        Vec::both(Vec::both(Vec::lookup(byLeadHigh, Vec::both(Vec::shiftRight4(before1), nibble)),
                            Vec::lookup(byLeadLow, Vec::both(before1, nibble))),
                  Vec::lookup(byNextHigh, Vec::both(Vec::shiftRight4(block), nibble)));
    // The top bit where a lead of three bytes or more two places before, or of four three
    // places before, expects a continuation byte.
    const auto expected = Vec::both(Vec::either(Vec::lessSaturated(before2, 0xE0 - 0x80),
                                                Vec::lessSaturated(before3, 0xF0 - 0x80)),
                                    Vec::bytes(0x80));
    return Vec::differ(pairFaults, expected);
}

// The faults of the register of bytes at p, whose 3 bytes before are in the text.
template <typename Vec>
typename Vec::Reg utf8FaultsAt(const UtfRules::Byte* p) noexcept {
    return utf8Faults<Vec>(Vec::load(p), Vec::load(p - 1), Vec::load(p - 2), Vec::load(p - 3));
}

// Whether [p, end), which starts at a character boundary, is well-formed UTF-8; adds to
// `units` the UTF-16 units that it decodes to when it is. A block at a time: the first after
// zeros and the last bytes followed by zeros, which show a sequence cut off at the end.
inline bool checkAndCount(const UtfRules::Byte* p, const UtfRules::Byte* const end,
                          std::size_t& units) noexcept {
    using Blocks = Sse2Blocks;
    __m128i faults = _mm_setzero_si128();
    alignas(16) UtfRules::Byte padded[48] = {};
    const auto checkPadded = [&faults, &padded] {
        faults = _mm_or_si128(faults, utf8FaultsAt<Blocks>(padded + 16));
    };
    if (Blocks::distance(p, end) >= 16) {
        std::memcpy(padded + 16, p, 16);
        checkPadded();
        units += Blocks::unitsOf(Blocks::load(p));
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
        while (Blocks::distance(p, end) >= 16) {
            const __m128i block = Blocks::load(p);
            if (_mm_movemask_epi8(block) != 0) {
                faults = _mm_or_si128(faults, utf8FaultsAt<Blocks>(p));
                // Less -1 for each byte that starts a character and each lead of four.
                counts =
                    _mm_sub_epi8(counts, _mm_add_epi8(_mm_cmpgt_epi8(block, Blocks::bytes(0xBF)),
                                                      Blocks::atLeast(block, 0xF0)));
                if (++counted == 127) {
                    addUp();
                }
                p += 16;
                continue;
            }
            faults = _mm_or_si128(faults, Blocks::expectedContinuations(Blocks::load(p - 1),
                                                                        Blocks::load(p - 2),
                                                                        Blocks::load(p - 3)));
            const UtfRules::Byte* const run = p;
            p += 16;
            while (Blocks::distance(p, end) >= 64 &&
                   _mm_movemask_epi8(_mm_or_si128(
                       _mm_or_si128(Blocks::load(p), Blocks::load(p + 16)),
                       _mm_or_si128(Blocks::load(p + 32), Blocks::load(p + 48)))) == 0) {
                p += 64;
            }
            units += Blocks::distance(run, p);
        }
        addUp();
        std::memcpy(padded, p - 16, 16);
        std::memset(padded + 16, 0, 16);
    }
    const std::size_t last = Blocks::distance(p, end);
    std::memcpy(padded + 16, p, last);
    checkPadded();
    units += Blocks::unitsOf(Blocks::load(padded + 16), (1U << last) - 1);
    return !Blocks::anySet(faults);
}

// The UTF-16 units of [p, end): counted with the check when it is well-formed, else by the
// portable kernel, which follows the rules.
inline std::size_t utf16Length(const char* p, const char* end, bool& wellFormed) noexcept {
    if (Sse2Blocks::distance(p, end) < Sse2Blocks::shortText) {
        return portableKernel.utf16Length(p, end, wellFormed);
    }
    std::size_t units = 0;
    wellFormed = checkAndCount(Sse2Blocks::bytesOf(p), Sse2Blocks::bytesOf(end), units);
    return wellFormed ? units : portableKernel.utf16Length(p, end, wellFormed);
}

// Each position's unit, in 16-bit lanes that hold the bytes at the position (b0) and after
// it: the unit that a character starting there begins with, and second (with `anyFour`;
// else b3 as it is) the low surrogate of a pair that starts there.
template <typename Vec, bool anyFour>
std::pair<typename Vec::Reg, typename Vec::Reg> unitsAt(typename Vec::Reg b0, typename Vec::Reg b1,
                                                        typename Vec::Reg b2,
                                                        typename Vec::Reg b3) noexcept {
    const auto low6 = Vec::units(0x3F);
    const auto bits1 = Vec::both(b1, low6);
    const auto bits2 = Vec::both(b2, low6);
    const auto two = Vec::either(Vec::shiftLeft16(Vec::both(b0, Vec::units(0x1F)), 6), bits1);
    // Shifting within 16 bits drops the lead's marker bits.
    const auto three = Vec::either(Vec::shiftLeft16(two, 6), bits2);
    auto first = Vec::select(Vec::greater16(b0, Vec::units(0x7F)), two, b0);
    first = Vec::select(Vec::greater16(b0, Vec::units(0xDF)), three, first);
    if constexpr (!anyFour) {
        return {first, b3};
    } else {
        // The high surrogate, 0xD7C0 + (code point >> 10), of which `two << 2` holds the top
        // bits plus 0x1000 from the lead's marker.
        const auto highSurrogate = Vec::add16(
            Vec::add16(Vec::shiftLeft16(two, 2), Vec::shiftRight16(bits2, 4)), Vec::units(0xC7C0));
        const auto lowSurrogate = Vec::either(
            Vec::both(Vec::either(Vec::shiftLeft16(b2, 6), Vec::both(b3, low6)), Vec::units(0x3FF)),
            Vec::units(0xDC00));
        return {Vec::select(Vec::greater16(b0, Vec::units(0xEF)), highSurrogate, first),
                lowSurrogate};
    }
}

// Decodes the characters that start in the `lanes` bytes of well-formed UTF-8 at p, reading
// p[0..lanes + 2], or p[0..lanes + 3] with `anyFour` (16-byte blocks only): each position
// gets the unit that a character starting there begins with, the position after a lead of
// four bytes the pair's low surrogate, and a table's shuffle packs the positions that hold
// units. Writes up to `lanes` units at q; returns the positions after the bytes and the
// units it took. A lead of four bytes at the last position, whose low surrogate has no
// position left, is left to the next block.
template <typename Vec, bool anyFour>
Progress<UtfRules::Byte, char16_t> decodeBlock(const UtfRules::Byte* p, char16_t* q) noexcept {
    static_assert(!anyFour || Vec::lanes == 16);
    const auto lead = Vec::load(p);
    const auto next1 = Vec::load(p + 1);
    const auto next2 = Vec::load(p + 2);
    const auto next3 = anyFour ? Vec::load(p + 3) : Vec::bytes(0);
    auto [unitsLow, lowSurrogates] = unitsAt<Vec, anyFour>(
        Vec::unpackLow(lead), Vec::unpackLow(next1), Vec::unpackLow(next2), Vec::unpackLow(next3));
    auto [unitsHigh, highSurrogates] =
        unitsAt<Vec, anyFour>(Vec::unpackHigh(lead), Vec::unpackHigh(next1), Vec::unpackHigh(next2),
                              Vec::unpackHigh(next3));
    unsigned keep = Vec::highBytes(Vec::greater8(lead, Vec::bytes(0xBF)));
    std::size_t taken = Vec::lanes;
    if constexpr (anyFour) {
        // The position after a lead of four takes the low surrogate from the one before.
        const __m128i four = Sse2Blocks::atLeast(lead, 0xF0);
        const __m128i afterFour = _mm_slli_si128(four, 1);
        unitsLow = Sse2Blocks::select(_mm_unpacklo_epi8(afterFour, afterFour),
                                      _mm_slli_si128(lowSurrogates, 2), unitsLow);
        unitsHigh = Sse2Blocks::select(
            _mm_unpackhi_epi8(afterFour, afterFour),
            _mm_or_si128(_mm_slli_si128(highSurrogates, 2), _mm_srli_si128(lowSurrogates, 14)),
            unitsHigh);
        const auto fours = static_cast<unsigned>(_mm_movemask_epi8(four));
        keep = (keep | fours << 1) & 0xFFFF;
        if ((fours & 0x8000) != 0) {
            keep &= 0x7FFF;
            taken = 15;
        }
    }
    return {p + taken, Vec::pack(unitPackTable, q, unitsLow, unitsHigh, keep)};
}

// Decodes [begin, end), from a character boundary, into [q, qEnd) a block of `lanes` bytes
// at a time while 3 more bytes and room for 2 more units are left, then in narrower blocks.
// With `checking`, the text is checked ahead of the decoding, 64 bytes at a time, so that it
// is read once and every byte that a block reads is checked before: on a fault the decoding
// stops at the end of the character that the last block wrote, after characters that are
// all checked and written, and leaves the rest to the caller.
template <typename Vec, bool checking>
Progress<UtfRules::Byte, char16_t> decodeRun(const UtfRules::Byte* const begin,
                                             const UtfRules::Byte* const end, char16_t* q,
                                             char16_t* qEnd) noexcept {
    using Blocks = Sse2Blocks;
    if constexpr (!std::is_void_v<typename Vec::Narrower>) {
        // Text that holds few of Vec's registers; so that a check may also start a register
        // before the end (see below), where the text is longer than it.
        if (Blocks::distance(begin, end) < 64) {
            return decodeRun<typename Vec::Narrower, checking>(begin, end, q, qEnd);
        }
    }
    const UtfRules::Byte* p = begin;
    const UtfRules::Byte* checked = begin;  // with `checking`, the end of what is checked
    if (checking && Blocks::distance(p, end) >= 19) {
        // The text starts a character, as after ASCII.
        const __m128i block = Blocks::load(p);
        if (Blocks::anySet(utf8Faults<Blocks>(block, _mm_slli_si128(block, 1),
                                              _mm_slli_si128(block, 2),
                                              _mm_slli_si128(block, 3)))) {
            return {p, q};
        }
        checked += 16;
    }
    // A block reads 3 bytes past its end and writes `lanes` units at most.
    constexpr std::size_t lanes = Vec::lanes;
    while (Blocks::distance(p, end) >= lanes + 3 && Blocks::distance(q, qEnd) >= lanes + 2) {
        const auto block = Vec::load(p);
        if (Vec::highBytes(block) != 0) {
            // The next 64 bytes are checked, or those to the end (the last register then,
            // which the bytes checked before overlap).
            if (checking && checked < p + lanes + 3) {
                auto found = Vec::bytes(0);
                for (std::size_t i = 0; i < 64 / lanes && checked < end; ++i, checked += lanes) {
                    found = Vec::either(found, utf8FaultsAt<Vec>(std::min(checked, end - lanes)));
                }
                if (Vec::anySet(found)) {
                    break;  // to the end of a character that the last block wrote
                }
            }
            // Leads of four, which only the 16-byte blocks take.
            const auto progress = Vec::highBytes(Vec::lessSaturated(block, 0xF0 - 0x80)) == 0
                                      ? decodeBlock<Vec, false>(p, q)
                                      : decodeBlock<Sse2Blocks, true>(p, q);
            p = progress.p;
            q = progress.q;
            continue;
        }
        Vec::widen(q, p);
        p += lanes;
        q += lanes;
        // A run of ASCII writes a unit for each byte it looks at.
        const auto* const in = reinterpret_cast<const char*>(p);
        const std::size_t run = widenAscii<Vec, false>(
            in, in + std::min(Blocks::distance(p, end), Blocks::distance(q, qEnd)), q);
        p += run;
        q += run;
        checked = std::max(checked, p);  // ASCII needs no check
    }
    // The last block may have ended inside a character that it wrote (and checked); after
    // ASCII, p starts a character or what the caller is to check.
    while (p != begin && p[-1] >= 0x80 && p != end && UtfRules::isContinuation(*p)) {
        ++p;
    }
    if constexpr (!std::is_void_v<typename Vec::Narrower>) {
        // The last bytes, in narrower blocks, from the start of a character.
        return decodeRun<typename Vec::Narrower, checking>(p, end, q, qEnd);
    }
    return {p, q};
}

// The kernel's decode: text that utf16Length `checked` needs no check while it is decoded;
// other text is checked as it is.
template <typename Vec>
Progress<char, char16_t> decode(const char* in, const char* last, char16_t* q, char16_t* const qEnd,
                                bool checked) noexcept {
    const auto* const p = Sse2Blocks::bytesOf(in);
    const auto* const end = Sse2Blocks::bytesOf(last);
    const auto progress =
        checked ? decodeRun<Vec, false>(p, end, q, qEnd) : decodeRun<Vec, true>(p, end, q, qEnd);
    return {reinterpret_cast<const char*>(progress.p), progress.q};
}

// What the units of `unit` take from 3 UTF-8 bytes each, in each 16-bit lane as a negative
// count: 1 for ASCII and 1 below U+0800, and (given `next`, the unit after each) 2 for a
// pair, counted at its high surrogate. A lone surrogate becomes U+FFFD, 3 bytes.
template <typename Vec>
typename Vec::Reg utf8Savings(typename Vec::Reg unit) noexcept {
    return Vec::add16(Vec::unitsWithin(unit, 0xFF80), Vec::unitsWithin(unit, 0xF800));
}
template <typename Vec>
typename Vec::Reg utf8Savings(typename Vec::Reg unit, typename Vec::Reg next) noexcept {
    const auto pair =
        Vec::both(Vec::equal16(Vec::both(unit, Vec::units(0xFC00)), Vec::units(0xD800)),
                  Vec::equal16(Vec::both(next, Vec::units(0xFC00)), Vec::units(0xDC00)));
    return Vec::add16(utf8Savings<Vec>(unit), Vec::add16(pair, pair));
}

// The UTF-8 bytes of [p, end), a register of units at a time: a block without surrogates
// needs no look at the unit after each. Text shorter than a register goes to the narrower
// kernel.
template <typename Vec>
std::size_t utf8Length(const char16_t* p, const char16_t* const end) noexcept {
    using Narrower = typename Vec::Narrower;
    constexpr std::size_t units = Vec::lanes / 2;
    const std::size_t size = Sse2Blocks::distance(p, end);
    if (size < units + (std::is_void_v<Narrower> ? 0 : 1)) {
        if constexpr (std::is_void_v<Narrower>) {
            return portableKernel.utf8Length(p, end);
        } else {
            return utf8Length<Narrower>(p, end);
        }
    }
    std::size_t bytes = 3 * size;
    // A block reads 1 unit past its end; each lane takes at most 2 from a block.
    while (Sse2Blocks::distance(p, end) > units) {
        auto saved = Vec::bytes(0);
        for (int blocks = 0; blocks < 8192 && Sse2Blocks::distance(p, end) > units;
             ++blocks, p += units) {
            const auto unit = Vec::load(p);
            saved = Vec::add16(saved, Vec::holdsSurrogate(unit)
                                          ? utf8Savings<Vec>(unit, Vec::load(p + 1))
                                          : utf8Savings<Vec>(unit));
        }
        bytes -= Vec::sumOfLanes(saved);
    }
    const std::size_t left = Sse2Blocks::distance(p, end);
    if constexpr (!std::is_void_v<Narrower>) {
        return bytes - 3 * left + utf8Length<Narrower>(p, end);
    } else {
        // The last units, in a block that ends with the text, of whose lanes those that the
        // blocks before took count for nothing; the last unit is followed by none.
        const __m128i unit = Vec::load(end - 8);
        const __m128i newLanes = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                                 Vec::units(static_cast<int>(7 - left)));
        return bytes - Vec::sumOfLanes(_mm_and_si128(
                           newLanes, utf8Savings<Vec>(unit, _mm_srli_si128(unit, 2))));
    }
}

// Encodes a register of units that holds no surrogate, writing up to 3 bytes a unit and 4
// past them at q; returns the position after the characters. The bytes of every form are
// made for all units at once in 16-bit lanes; each 4 units then become 4 lanes of 32 bits,
// a character's bytes in each, which a table's shuffle packs.
template <typename Vec>
UtfRules::Byte* encodeBmpBlock(typename Vec::Reg c, UtfRules::Byte* q) noexcept {
    const auto low6 = Vec::either(Vec::both(c, Vec::units(0x3F)), Vec::units(0x80));
    const auto middle6 =
        Vec::either(Vec::both(Vec::shiftRight16(c, 6), Vec::units(0x3F)), Vec::units(0x80));
    const auto two = Vec::either(Vec::either(Vec::shiftRight16(c, 6), Vec::units(0xC0)),
                                 Vec::shiftLeft16(low6, 8));
    const auto three = Vec::either(Vec::either(Vec::shiftRight16(c, 12), Vec::units(0xE0)),
                                   Vec::shiftLeft16(middle6, 8));
    const auto ascii = Vec::unitsWithin(c, 0xFF80);
    const auto belowU800 = Vec::unitsWithin(c, 0xF800);
    // The first two bytes of each form, then the third, where the form has one.
    const auto first = Vec::select(ascii, c, Vec::select(belowU800, two, three));
    // A byte for each 4 units: the table's index, its bits 0..3 the units of 2 bytes or
    // more, 4..7 those of 3.
    const unsigned indices = ~Vec::highBytes(Vec::packMasks(ascii, belowU800));
    return Vec::pack(utf8PackTable, q, Vec::interleaveLow16(first, low6),
                     Vec::interleaveHigh16(first, low6), indices);
}

// UTF-16 from p (not the low half of a pair whose high half came before) into [out,
// outEnd), a register of units at a time: runs of ASCII, blocks without surrogates, and
// those with them, which only the 16-byte blocks take (a wider kernel passes them, a
// stretch at a time, and its last units to the kernel of its Narrower). Stops at a
// character boundary and leaves the rest to the caller.
template <typename Vec>
Progress<char16_t, char> encode(const char16_t* const begin, const char16_t* const end, char* out,
                                char* const outEnd) noexcept {
    using Blocks = Sse2Blocks;
    using Narrower = typename Vec::Narrower;
    constexpr std::size_t units = Vec::lanes / 2;
    UtfRules::Byte* q = Blocks::bytesOf(out);
    UtfRules::Byte* const qEnd = Blocks::bytesOf(outEnd);
    const char16_t* p = begin;
    __m128i highBefore = _mm_setzero_si128();  // see Sse2Blocks::encodeBlock
    // A block writes up to 3 bytes a unit and 4 past them.
    while (Blocks::distance(p, end) >= units && Blocks::distance(q, qEnd) >= 3 * units + 4) {
        const auto block = Vec::load(p);
        if (!Vec::anyWide(block)) {
            const std::size_t run = narrowAscii<Vec, false>(p, end, reinterpret_cast<char*>(q));
            p += run;
            q += run;
            highBefore = _mm_setzero_si128();
        } else if (!Vec::holdsSurrogate(block)) {
            q = encodeBmpBlock<Vec>(block, q);
            p += units;
            highBefore = _mm_setzero_si128();
        } else if constexpr (!std::is_void_v<Narrower>) {
            // It stops at a character boundary, having converted a block at least.
            const auto progress = Vec::narrowerKernel().encode(
                p, p + std::min<std::size_t>(Blocks::distance(p, end), 256),
                reinterpret_cast<char*>(q), outEnd);
            p = progress.p;
            q = Blocks::bytesOf(progress.q);
        } else {
            if (Blocks::distance(p, end) == units) {
                break;  // a block with surrogates reads a unit past its end
            }
            q = Blocks::encodeBlock(p, q, highBefore);
            p += units;
        }
    }
    if constexpr (!std::is_void_v<Narrower>) {
        return Vec::narrowerKernel().encode(p, end, reinterpret_cast<char*>(q), outEnd);
    } else {
        // The last block may have ended with a pair that it wrote.
        if (p != begin && p != end && UtfRules::isHighSurrogate(p[-1]) &&
            UtfRules::isLowSurrogate(*p)) {
            ++p;
        }
        return {p, reinterpret_cast<char*>(q)};
    }
}

// A vector kernel's table: the runs and searches of runtime/UtfRuns.h and the counts and
// conversions above, over `Vec`.
template <typename Vec>
constexpr UtfKernelTable vectorKernel() noexcept {
    return {.narrowAscii = narrowAscii<Vec, false>,
            .narrowAsciiBeforeNul = narrowAscii<Vec, true>,
            .widenAscii = widenAscii<Vec, false>,
            .widenAsciiBeforeNul = widenAscii<Vec, true>,
            .findNul = findNul<Vec, char16_t>,
            .findNulByte = findNul<Vec, char>,
            .utf16Length = utf16Length,
            .utf8Length = utf8Length<Vec>,
            .decode = decode<Vec>,
            .encode = encode<Vec>};
}
