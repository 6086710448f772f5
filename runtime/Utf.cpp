#include "runtime/Utf.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/UtfPaths.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each conversion makes two passes over its input. The first measures the result exactly,
// so that the result is allocated once and holds no slack; the second writes it.
//
// In mixed text the length of the next character is unpredictable, and a loop whose next
// position depends on the character just read waits on that chain. So the second pass
// converts well-formed text in blocks that it advances by a fixed amount (SSE2), or one
// character at a time without branching on its length (portable), and copies runs of
// ASCII a block at a time. Only well-formed UTF-8 goes that way; the first pass says
// whether the input is well formed, and ill-formed input goes through decodeSequence,
// which checks every byte and alone decides what the maximal ill-formed subsequences are.
// Every loop checks its own bounds, so that no input can make a pass read or write outside
// its buffers.
namespace TamselFacade::Runtime {
namespace {

using Byte = unsigned char;

constexpr char32_t replacementCharacter = 0xFFFD;

constexpr bool isContinuation(Byte b) noexcept { return (b & 0xC0) == 0x80; }
constexpr bool isHighSurrogate(char32_t c) noexcept { return (c & 0xFC00) == 0xD800; }
constexpr bool isLowSurrogate(char32_t c) noexcept { return (c & 0xFC00) == 0xDC00; }

template <typename Count>
std::size_t distance(const Count* from, const Count* to) noexcept {
    return static_cast<std::size_t>(to - from);
}

// --- One character at a time ------------------------------------------------------------

struct Decoded {
    std::size_t length;  // bytes consumed
    char32_t codePoint;  // U+FFFD for an ill-formed subsequence
    bool wellFormed;
};

// Decodes the sequence that starts at p (p < end, *p >= 0x80): one well-formed character,
// or one maximal ill-formed subsequence (the longest prefix of some well-formed sequence,
// at least one byte) as U+FFFD.
Decoded decodeSequence(const Byte* p, const Byte* end) noexcept {
    const Byte lead = p[0];
    const std::size_t available = distance(p, end);
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available >= 2 && isContinuation(p[1])) {
            return {2, (char32_t{lead} & 0x1F) << 6 | (char32_t{p[1]} & 0x3F), true};
        }
        return {1, replacementCharacter, false};
    }
    if ((lead & 0xF0) == 0xE0) {
        // E0 would start an overlong form below A0, ED a surrogate above 9F.
        const Byte low = lead == 0xE0 ? 0xA0 : 0x80;
        const Byte high = lead == 0xED ? 0x9F : 0xBF;
        if (available < 2 || p[1] < low || p[1] > high) {
            return {1, replacementCharacter, false};
        }
        if (available < 3 || !isContinuation(p[2])) {
            return {2, replacementCharacter, false};
        }
        return {3,
                (char32_t{lead} & 0x0F) << 12 | (char32_t{p[1]} & 0x3F) << 6 |
                    (char32_t{p[2]} & 0x3F),
                true};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // F0 would start an overlong form below 90, F4 one above U+10FFFF above 8F.
        const Byte low = lead == 0xF0 ? 0x90 : 0x80;
        const Byte high = lead == 0xF4 ? 0x8F : 0xBF;
        if (available < 2 || p[1] < low || p[1] > high) {
            return {1, replacementCharacter, false};
        }
        if (available < 3 || !isContinuation(p[2])) {
            return {2, replacementCharacter, false};
        }
        if (available < 4 || !isContinuation(p[3])) {
            return {3, replacementCharacter, false};
        }
        return {4,
                (char32_t{lead} & 0x07) << 18 | (char32_t{p[1]} & 0x3F) << 12 |
                    (char32_t{p[2]} & 0x3F) << 6 | (char32_t{p[3]} & 0x3F),
                true};
    }
    // A stray continuation byte, C0 and C1 (only ever overlong) or F5..FF.
    return {1, replacementCharacter, false};
}

// Decodes the well-formed multi-byte character at p into one or two units at q, without
// branches. Reads 4 bytes and writes 2 units whatever the character's length; the caller
// makes sure that they are there. Returns the position after the character.
[[gnu::always_inline]] inline const Byte* decodeWellFormed(const Byte* p, char16_t*& q) noexcept {
    const std::uint32_t lead = p[0];
    const std::uint32_t length = 2 + (lead >= 0xE0) + (lead >= 0xF0);
    // The bits of a 4-byte form, shifted down to the length of this one.
    const std::uint32_t bits =
        lead << 18 | (p[1] & 0x3FU) << 12 | (p[2] & 0x3FU) << 6 | (p[3] & 0x3FU);
    const std::uint32_t c = (bits >> (6 * (4 - length))) & ((1U << (5 * length + 1)) - 1);
    const std::uint32_t supplementary = c >= 0x10000;
    const std::uint32_t offset = c - 0x10000;
    q[0] = static_cast<char16_t>(supplementary != 0 ? 0xD800 | (offset >> 10) : c);
    q[1] = static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
    q += 1 + supplementary;
    return p + length;
}

void storeBytes(Byte* q, std::uint32_t littleEndianWord) noexcept {
    if constexpr (std::endian::native == std::endian::big) {
        littleEndianWord = (littleEndianWord >> 24) | ((littleEndianWord >> 8) & 0xFF00) |
                           ((littleEndianWord << 8) & 0xFF0000) | (littleEndianWord << 24);
    }
    std::memcpy(q, &littleEndianWord, sizeof littleEndianWord);
}

// Encodes the character at p (a pair of surrogates, or one unit, U+FFFD for a lone
// surrogate) into 1..4 bytes at q, without branches. Reads 2 units and writes 4 bytes
// whatever the character; the caller makes sure that they are there. Returns the position
// after the character.
[[gnu::always_inline]] inline const char16_t* encodeCharacter(const char16_t* p,
                                                              Byte*& q) noexcept {
    const std::uint32_t unit = p[0];
    const std::uint32_t next = p[1];
    const std::uint32_t pair = static_cast<std::uint32_t>(isHighSurrogate(unit)) &
                               static_cast<std::uint32_t>(isLowSurrogate(next));
    std::uint32_t c = (unit & 0xF800) == 0xD800 ? std::uint32_t{replacementCharacter} : unit;
    c = pair != 0 ? 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00) : c;
    const std::uint32_t length = 1 + (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
    const std::uint32_t lead =
        ((0xF0E0C000U >> (8 * (length - 1))) & 0xFF) | (c >> (6 * (length - 1)));
    // The continuation bytes of a 4-byte form, in memory order; the shorter forms use
    // their last length - 1.
    const std::uint32_t continuations =
        (0x80 | ((c >> 12) & 0x3F)) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
    storeBytes(q, lead | (continuations >> (8 * (4 - length))) << 8);
    q += length;
    return p + 1 + pair;
}

// --- Blocks ---------------------------------------------------------------------------------
//
// A block policy measures whole inputs, converts long stretches of well-formed text
// (decodeRun, encodeRun) and copies runs of ASCII. Its widenAscii and narrowAscii scan one
// block for a leading run of ASCII and copy the whole block, converted, to the output; the
// caller advances past the run only, so that what follows the run is written again. The
// caller makes sure that a whole block can be read and written.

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
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::size_t asciiBytesInWord(const Byte* p) noexcept {
    return lanesBeforeFlag<8>(loadWord(p) & 0x8080808080808080U);
}

std::size_t asciiUnitsInWord(const char16_t* p) noexcept {
    return lanesBeforeFlag<16>(loadWord(p) & 0xFF80FF80FF80FF80U);
}

struct Utf8Measure {
    std::size_t units;  // of the UTF-16 result
    bool wellFormed;
};

// Exact for any input: decodes every sequence.
Utf8Measure measureUtf8OneByOne(const Byte* p, const Byte* const end) noexcept {
    Utf8Measure measure{0, true};
    while (p != end) {
        if (distance(p, end) >= 8) {
            const std::size_t ascii = asciiBytesInWord(p);
            p += ascii;
            measure.units += ascii;
            if (ascii == 8) {
                continue;
            }
        } else if (*p < 0x80) {
            ++p;
            ++measure.units;
            continue;
        }
        const Decoded decoded = decodeSequence(p, end);
        p += decoded.length;
        measure.units += decoded.codePoint < 0x10000 ? 1 : 2;
        measure.wellFormed = measure.wellFormed && decoded.wellFormed;
    }
    return measure;
}

// The UTF-8 length of the unit at p, counting a low surrogate that ends a pair as 1 and
// its high surrogate as 3, which makes the pair's 4.
std::size_t utf8LengthOfUnit(const char16_t* begin, const char16_t* p) noexcept {
    const std::uint32_t unit = *p;
    const std::size_t endsPair = isLowSurrogate(unit) && p != begin && isHighSurrogate(p[-1]);
    return 1 + (unit >= 0x80) + (unit >= 0x800) - 2 * endsPair;
}

template <typename Input, typename Output>
struct Progress {
    const Input* p;
    Output* q;
};

struct PortableBlocks {
    static constexpr std::size_t bytesPerBlock = 8;
    static constexpr std::size_t unitsPerBlock = 4;

    static std::size_t widenAscii(const Byte* p, char16_t* q) noexcept {
        for (std::size_t i = 0; i < bytesPerBlock; ++i) {
            q[i] = p[i];
        }
        return asciiBytesInWord(p);
    }
    static std::size_t narrowAscii(const char16_t* p, Byte* q) noexcept {
        for (std::size_t i = 0; i < unitsPerBlock; ++i) {
            q[i] = static_cast<Byte>(p[i]);
        }
        return asciiUnitsInWord(p);
    }

    static Utf8Measure measureUtf8(const Byte* p, const Byte* end) noexcept {
        return measureUtf8OneByOne(p, end);
    }
    static std::size_t measureUtf16(const char16_t* p, const char16_t* const end) noexcept {
        const char16_t* const begin = p;
        std::size_t bytes = 0;
        while (p != end) {
            if (distance(p, end) >= unitsPerBlock) {
                const std::size_t ascii = asciiUnitsInWord(p);
                p += ascii;
                bytes += ascii;
                if (ascii == unitsPerBlock) {
                    continue;
                }
            }
            bytes += utf8LengthOfUnit(begin, p);
            ++p;
        }
        return bytes;
    }

    // Converts well-formed UTF-8 from p, stopping at a character boundary near the end.
    static Progress<Byte, char16_t> decodeRun(const Byte* p, const Byte* end, char16_t* q,
                                              char16_t* qEnd) noexcept {
        while (distance(p, end) >= bytesPerBlock && distance(q, qEnd) >= bytesPerBlock) {
            const std::size_t ascii = widenAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == bytesPerBlock) {
                continue;
            }
            if (distance(p, end) < 4 || distance(q, qEnd) < 2) {
                break;
            }
            p = decodeWellFormed(p, q);
        }
        return {p, q};
    }

    // Converts UTF-16 from p, stopping at a character boundary near the end.
    static Progress<char16_t, Byte> encodeRun(const char16_t* p, const char16_t* end, Byte* q,
                                              Byte* qEnd) noexcept {
        while (distance(p, end) >= unitsPerBlock && distance(q, qEnd) >= unitsPerBlock) {
            const std::size_t ascii = narrowAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == unitsPerBlock) {
                continue;
            }
            if (distance(p, end) < 2 || distance(q, qEnd) < 4) {
                break;
            }
            p = encodeCharacter(p, q);
        }
        return {p, q};
    }
};

#if defined(__SSE2__)
struct Sse2Blocks {
    static constexpr std::size_t bytesPerBlock = 16;
    static constexpr std::size_t unitsPerBlock = 16;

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
    // `nonAscii` has bit i set when lane i is not ASCII.
    static std::size_t lanesBefore(int nonAscii) noexcept {
        return nonAscii == 0
                   ? 16
                   : static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(nonAscii)));
    }
    static bool allAscii(__m128i a, __m128i b, __m128i c, __m128i d) noexcept {
        const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        return _mm_movemask_epi8(asciiUnits(any)) == 0xFFFF;
    }

    static std::size_t widenAscii(const Byte* p, char16_t* q) noexcept {
        const __m128i block = load(p);
        const __m128i zero = _mm_setzero_si128();
        store(q, _mm_unpacklo_epi8(block, zero));
        store(q + 8, _mm_unpackhi_epi8(block, zero));
        return lanesBefore(_mm_movemask_epi8(block));
    }
    static std::size_t narrowAscii(const char16_t* p, Byte* q) noexcept {
        const __m128i a = load(p);
        const __m128i b = load(p + 8);
        // Exact for ASCII units; whatever it makes of the others is written over.
        store(q, _mm_packus_epi16(a, b));
        return lanesBefore(~_mm_movemask_epi8(_mm_packs_epi16(asciiUnits(a), asciiUnits(b))) &
                           0xFFFF);
    }

    // Copies 64 bytes at a time while they are ASCII; returns how many it copied.
    static std::size_t widenAsciiRun(const Byte* p, const Byte* end, char16_t* q,
                                     char16_t* qEnd) noexcept {
        const Byte* const start = p;
        const __m128i zero = _mm_setzero_si128();
        while (distance(p, end) >= 64 && distance(q, qEnd) >= 64) {
            const __m128i a = load(p);
            const __m128i b = load(p + 16);
            const __m128i c = load(p + 32);
            const __m128i d = load(p + 48);
            if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) {
                break;
            }
            store(q, _mm_unpacklo_epi8(a, zero));
            store(q + 8, _mm_unpackhi_epi8(a, zero));
            store(q + 16, _mm_unpacklo_epi8(b, zero));
            store(q + 24, _mm_unpackhi_epi8(b, zero));
            store(q + 32, _mm_unpacklo_epi8(c, zero));
            store(q + 40, _mm_unpackhi_epi8(c, zero));
            store(q + 48, _mm_unpacklo_epi8(d, zero));
            store(q + 56, _mm_unpackhi_epi8(d, zero));
            p += 64;
            q += 64;
        }
        return distance(start, p);
    }

    // Copies 64 units at a time, then 32, then 16, while they are ASCII; returns how many it
    // copied.
    static std::size_t narrowAsciiRun(const char16_t* p, const char16_t* end, Byte* q,
                                      Byte* qEnd) noexcept {
        const char16_t* const start = p;
        while (distance(p, end) >= 64 && distance(q, qEnd) >= 64) {
            const __m128i a = load(p);
            const __m128i b = load(p + 8);
            const __m128i c = load(p + 16);
            const __m128i d = load(p + 24);
            const __m128i e = load(p + 32);
            const __m128i f = load(p + 40);
            const __m128i g = load(p + 48);
            const __m128i h = load(p + 56);
            if (!allAscii(_mm_or_si128(a, e), _mm_or_si128(b, f), _mm_or_si128(c, g),
                          _mm_or_si128(d, h))) {
                break;
            }
            store(q, _mm_packus_epi16(a, b));
            store(q + 16, _mm_packus_epi16(c, d));
            store(q + 32, _mm_packus_epi16(e, f));
            store(q + 48, _mm_packus_epi16(g, h));
            p += 64;
            q += 64;
        }
        while (distance(p, end) >= 32 && distance(q, qEnd) >= 32) {
            const __m128i a = load(p);
            const __m128i b = load(p + 8);
            const __m128i c = load(p + 16);
            const __m128i d = load(p + 24);
            if (!allAscii(a, b, c, d)) {
                break;
            }
            store(q, _mm_packus_epi16(a, b));
            store(q + 16, _mm_packus_epi16(c, d));
            p += 32;
            q += 32;
        }
        while (distance(p, end) >= 16 && distance(q, qEnd) >= 16) {
            const __m128i a = load(p);
            const __m128i b = load(p + 8);
            if (_mm_movemask_epi8(asciiUnits(_mm_or_si128(a, b))) != 0xFFFF) {
                break;
            }
            store(q, _mm_packus_epi16(a, b));
            p += 16;
            q += 16;
        }
        return distance(start, p);
    }

    // Checks UTF-8 a block at a time against the table of well-formed byte sequences and
    // counts the UTF-16 units of well-formed text: one for each byte that is not a
    // continuation byte, and one more for each lead of a 4-byte form.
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

            const __m128i one = bytes(1);
            const __m128i units = _mm_add_epi8(_mm_andnot_si128(continuation, one),
                                               _mm_and_si128(atLeast(block, 0xF0), one));
            mUnits = _mm_add_epi64(mUnits, _mm_sad_epu8(units, _mm_setzero_si128()));
        }
        // What checking a block of ASCII would find, with the same `before1..3`: a lead
        // that the block cuts short. (Within the block they hold ASCII, which leads nothing.)
        void checkAscii(__m128i before1, __m128i before2, __m128i before3) noexcept {
            mErrors = _mm_or_si128(mErrors, expectedContinuations(before1, before2, before3));
        }
        [[nodiscard]] bool wellFormed() const noexcept {
            return _mm_movemask_epi8(_mm_cmpeq_epi8(mErrors, _mm_setzero_si128())) == 0xFFFF;
        }
        [[nodiscard]] std::size_t units() const noexcept {
            return static_cast<std::size_t>(_mm_cvtsi128_si64(mUnits)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(mUnits, mUnits)));
        }

    private:
        static __m128i expectedContinuations(__m128i before1, __m128i before2,
                                             __m128i before3) noexcept {
            return _mm_or_si128(_mm_or_si128(atLeast(before1, 0xC0), atLeast(before2, 0xE0)),
                                atLeast(before3, 0xF0));
        }

        __m128i mErrors = _mm_setzero_si128();
        __m128i mUnits = _mm_setzero_si128();  // two 64-bit sums
    };

    static Utf8Measure measureUtf8(const Byte* const begin, const Byte* const end) noexcept {
        Utf8Check check;
        std::size_t asciiBytes = 0;
        std::size_t padding = 0;
        const Byte* p = begin;
        if (distance(p, end) >= 16) {
            // Nothing comes before the first block.
            const __m128i block = load(p);
            if (_mm_movemask_epi8(block) == 0) {
                asciiBytes += 16;
            } else {
                check.check(block, _mm_slli_si128(block, 1), _mm_slli_si128(block, 2),
                            _mm_slli_si128(block, 3));
            }
            p += 16;
        }
        while (distance(p, end) >= 16) {
            const __m128i block = load(p);
            if (_mm_movemask_epi8(block) != 0) {
                check.check(block, load(p - 1), load(p - 2), load(p - 3));
                p += 16;
                continue;
            }
            check.checkAscii(load(p - 1), load(p - 2), load(p - 3));
            asciiBytes += 16;
            p += 16;
            while (distance(p, end) >= 64 &&
                   _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(load(p), load(p + 16)),
                                                  _mm_or_si128(load(p + 32), load(p + 48)))) == 0) {
                asciiBytes += 64;
                p += 64;
            }
        }
        // The last bytes, after the 16 before them and padded with zeros, which also show
        // a sequence cut off at the end.
        const std::size_t rest = distance(p, end);
        if (rest == 0) {
            if (p != begin) {
                const __m128i lastBlock = load(p - 16);
                check.checkAscii(_mm_srli_si128(lastBlock, 15), _mm_srli_si128(lastBlock, 14),
                                 _mm_srli_si128(lastBlock, 13));
            }
        } else {
            alignas(16) Byte last[32] = {};
            if (p != begin) {
                std::memcpy(last, p - 16, 16);
            }
            std::memcpy(last + 16, p, rest);
            const __m128i block = load(last + 16);
            if (_mm_movemask_epi8(block) == 0) {
                check.checkAscii(load(last + 15), load(last + 14), load(last + 13));
                asciiBytes += rest;
            } else {
                check.check(block, load(last + 15), load(last + 14), load(last + 13));
                padding = 16 - rest;  // counted as ASCII
            }
        }
        if (!check.wellFormed()) {
            return measureUtf8OneByOne(begin, end);
        }
        return {asciiBytes + check.units() - padding, true};
    }

    static std::size_t measureUtf16(const char16_t* const begin,
                                    const char16_t* const end) noexcept {
        const char16_t* p = begin;
        std::size_t asciiUnitCount = 0;
        std::size_t checkedUnits = 0;
        std::int64_t shortfall = 0;  // how many bytes fewer than 3 per unit the checked take
        // Per lane, minus: 1 for ASCII, 1 below U+0800, 2 for a low surrogate after a high
        // one; flushed before a lane can overflow.
        __m128i shorter = _mm_setzero_si128();
        __m128i highBefore = _mm_setzero_si128();
        int sinceFlush = 0;
        const auto flush = [&] {
            alignas(16) std::int32_t sums[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(shorter, units(1)));
            shortfall -= std::int64_t{sums[0]} + sums[1] + sums[2] + sums[3];
            shorter = _mm_setzero_si128();
            sinceFlush = 0;
        };
        const __m128i zero = _mm_setzero_si128();
        while (distance(p, end) >= 8) {
            const __m128i block = load(p);
            const __m128i ascii = asciiUnits(block);
            if (_mm_movemask_epi8(ascii) == 0xFFFF) {
                highBefore = zero;
                asciiUnitCount += 8;
                p += 8;
                while (distance(p, end) >= 64 &&
                       allAscii(_mm_or_si128(load(p), load(p + 32)),
                                _mm_or_si128(load(p + 8), load(p + 40)),
                                _mm_or_si128(load(p + 16), load(p + 48)),
                                _mm_or_si128(load(p + 24), load(p + 56)))) {
                    asciiUnitCount += 64;
                    p += 64;
                }
                while (distance(p, end) >= 32 &&
                       allAscii(load(p), load(p + 8), load(p + 16), load(p + 24))) {
                    asciiUnitCount += 32;
                    p += 32;
                }
                continue;
            }
            const __m128i belowU800 = _mm_cmpeq_epi16(_mm_and_si128(block, units(0xF800)), zero);
            const __m128i surrogateBits = _mm_and_si128(block, units(0xFC00));
            const __m128i high = _mm_cmpeq_epi16(surrogateBits, units(0xD800));
            const __m128i low = _mm_cmpeq_epi16(surrogateBits, units(0xDC00));
            const __m128i endsPair = _mm_and_si128(
                low, _mm_or_si128(_mm_slli_si128(high, 2), _mm_srli_si128(highBefore, 14)));
            shorter = _mm_add_epi16(shorter, _mm_add_epi16(ascii, belowU800));
            shorter = _mm_add_epi16(shorter, _mm_add_epi16(endsPair, endsPair));
            highBefore = high;
            checkedUnits += 8;
            p += 8;
            if (++sinceFlush == 4096) {
                flush();
            }
        }
        flush();
        std::size_t bytes = asciiUnitCount + 3 * checkedUnits - static_cast<std::size_t>(shortfall);
        for (; p != end; ++p) {
            bytes += utf8LengthOfUnit(begin, p);
        }
        return bytes;
    }

    // Decodes the 16 byte positions of well-formed UTF-8 at p, reading p[0..18]. Each
    // position that starts a character writes 4 bytes at q (its one or two units and
    // whatever follows) and advances q past its units; a continuation byte writes the
    // same and advances nothing. Returns the new q.
    static char16_t* decodeBlock(const Byte* p, char16_t* q) noexcept {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lead = load(p);
        const __m128i next1 = load(p + 1);
        const __m128i next2 = load(p + 2);
        const __m128i next3 = load(p + 3);
        const __m128i one = bytes(1);
        const __m128i counts =
            _mm_add_epi8(_mm_andnot_si128(_mm_cmplt_epi8(lead, bytes(0xC0)), one),
                         _mm_and_si128(atLeast(lead, 0xF0), one));
        alignas(16) std::uint32_t words[16];
        // Half the positions, a byte to each 16-bit lane.
        const auto decodeHalf = [](__m128i b0, __m128i b1, __m128i b2, __m128i b3,
                                   std::uint32_t* out) {
            const __m128i low6 = units(0x3F);
            const __m128i bits1 = _mm_and_si128(b1, low6);
            const __m128i bits2 = _mm_and_si128(b2, low6);
            const __m128i two =
                _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b0, units(0x1F)), 6), bits1);
            // Shifting within 16 bits drops the lead's marker bits.
            const __m128i three = _mm_or_si128(_mm_slli_epi16(two, 6), bits2);
            // The high surrogate, 0xD7C0 + (code point >> 10), of which `two << 2` holds
            // the top bits plus 0x1000 from the lead's marker.
            const __m128i highSurrogate = _mm_add_epi16(
                _mm_add_epi16(_mm_slli_epi16(two, 2), _mm_srli_epi16(bits2, 4)), units(0xC7C0));
            const __m128i lowSurrogate = _mm_or_si128(
                _mm_and_si128(_mm_or_si128(_mm_slli_epi16(b2, 6), _mm_and_si128(b3, low6)),
                              units(0x3FF)),
                units(0xDC00));
            __m128i first = select(_mm_cmpgt_epi16(b0, units(0x7F)), two, b0);
            first = select(_mm_cmpgt_epi16(b0, units(0xDF)), three, first);
            first = select(_mm_cmpgt_epi16(b0, units(0xEF)), highSurrogate, first);
            _mm_store_si128(reinterpret_cast<__m128i*>(out),
                            _mm_unpacklo_epi16(first, lowSurrogate));
            _mm_store_si128(reinterpret_cast<__m128i*>(out + 4),
                            _mm_unpackhi_epi16(first, lowSurrogate));
        };
        decodeHalf(_mm_unpacklo_epi8(lead, zero), _mm_unpacklo_epi8(next1, zero),
                   _mm_unpacklo_epi8(next2, zero), _mm_unpacklo_epi8(next3, zero), words);
        decodeHalf(_mm_unpackhi_epi8(lead, zero), _mm_unpackhi_epi8(next1, zero),
                   _mm_unpackhi_epi8(next2, zero), _mm_unpackhi_epi8(next3, zero), words + 8);
        // The advances a byte each, taken from general registers: reading them back from
        // memory one byte at a time costs more.
        auto advance = static_cast<std::uint64_t>(_mm_cvtsi128_si64(counts));
        for (std::size_t i = 0; i < 16; ++i) {
            if (i == 8) {
                advance = static_cast<std::uint64_t>(
                    _mm_cvtsi128_si64(_mm_unpackhi_epi64(counts, counts)));
            }
            std::memcpy(q, &words[i], sizeof words[i]);
            q += advance & 0xFF;
            advance >>= 8;
        }
        return q;
    }

    static Progress<Byte, char16_t> decodeRun(const Byte* p, const Byte* end, char16_t* q,
                                              char16_t* qEnd) noexcept {
        const __m128i zero = _mm_setzero_si128();
        // A block reads 3 bytes past its end and writes up to 17 units and 1 past them.
        while (distance(p, end) >= 19 && distance(q, qEnd) >= 18) {
            const __m128i block = load(p);
            if (_mm_movemask_epi8(block) != 0) {
                q = decodeBlock(p, q);
                p += 16;
                continue;
            }
            store(q, _mm_unpacklo_epi8(block, zero));
            store(q + 8, _mm_unpackhi_epi8(block, zero));
            p += 16;
            q += 16;
            const std::size_t run = widenAsciiRun(p, end, q, qEnd);
            p += run;
            q += run;
        }
        // The last block may have ended inside a character that it wrote.
        while (p != end && isContinuation(*p)) {
            ++p;
        }
        return {p, q};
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

    static Progress<char16_t, Byte> encodeRun(const char16_t* const begin, const char16_t* end,
                                              Byte* q, Byte* qEnd) noexcept {
        // Short text such as a name is often ASCII throughout.
        const std::size_t leadingAscii = narrowAsciiRun(begin, end, q, qEnd);
        const char16_t* p = begin + leadingAscii;
        q += leadingAscii;
        __m128i highBefore = _mm_setzero_si128();
        // A block reads 1 unit past its end and writes up to 24 bytes and 4 past them.
        while (distance(p, end) >= 8 && distance(q, qEnd) >= 28) {
            const __m128i block = load(p);
            if (_mm_movemask_epi8(asciiUnits(block)) != 0xFFFF) {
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
            const std::size_t run = narrowAsciiRun(p, end, q, qEnd);
            p += run;
            q += run;
        }
        // The last block may have ended with a pair that it wrote.
        if (p != begin && p != end && isHighSurrogate(p[-1]) && isLowSurrogate(*p)) {
            ++p;
        }
        return {p, q};
    }
};
#endif

// --- UTF-8 to UTF-16 ----------------------------------------------------------------------

// Writes the conversion of [p, end) into [q, qEnd), which holds at least the measured
// size, and returns the end of what it wrote. `wellFormed` may be true only when the input
// is well formed.
template <typename Blocks>
char16_t* writeUtf16(const Byte* p, const Byte* const end, char16_t* q, char16_t* const qEnd,
                     bool wellFormed) noexcept {
    constexpr std::size_t block = Blocks::bytesPerBlock;
    if (wellFormed) {
        const auto progress = Blocks::decodeRun(p, end, q, qEnd);
        p = progress.p;
        q = progress.q;
    }
    // The rest, or all of ill-formed input: one sequence at a time, with every check.
    while (p != end) {
        if (distance(p, end) >= block && distance(q, qEnd) >= block) {
            const std::size_t ascii = Blocks::widenAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == block) {
                continue;
            }
        } else if (distance(p, end) >= 8 && distance(q, qEnd) >= 8) {
            const std::size_t ascii = PortableBlocks::widenAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == 8) {
                continue;
            }
        } else if (*p < 0x80) {
            if (q == qEnd) {
                break;
            }
            *q++ = *p++;
            continue;
        }
        const Decoded decoded = decodeSequence(p, end);
        p += decoded.length;
        if (decoded.codePoint < 0x10000) {
            if (q == qEnd) {
                break;
            }
            *q++ = static_cast<char16_t>(decoded.codePoint);
        } else {
            if (distance(q, qEnd) < 2) {
                break;
            }
            const char32_t offset = decoded.codePoint - 0x10000;
            *q++ = static_cast<char16_t>(0xD800 | (offset >> 10));
            *q++ = static_cast<char16_t>(0xDC00 | (offset & 0x3FF));
        }
    }
    return q;
}

// --- UTF-16 to UTF-8 ----------------------------------------------------------------------

// Writes the conversion of [p, end) into [q, qEnd), which holds at least the measured
// size, and returns the end of what it wrote.
template <typename Blocks>
Byte* writeUtf8(const char16_t* p, const char16_t* const end, Byte* q, Byte* const qEnd) noexcept {
    constexpr std::size_t block = Blocks::unitsPerBlock;
    const auto progress = Blocks::encodeRun(p, end, q, qEnd);
    p = progress.p;
    q = progress.q;
    // The rest, one character at a time.
    while (p != end) {
        if (distance(p, end) >= block && distance(q, qEnd) >= block) {
            const std::size_t ascii = Blocks::narrowAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == block) {
                continue;
            }
        } else if (distance(p, end) >= 4 && distance(q, qEnd) >= 4) {
            const std::size_t ascii = PortableBlocks::narrowAscii(p, q);
            p += ascii;
            q += ascii;
            if (ascii == 4) {
                continue;
            }
        }
        std::uint32_t c = *p++;
        if (isHighSurrogate(c) && p != end && isLowSurrogate(*p)) {
            c = 0x10000 + ((c - 0xD800) << 10) + (std::uint32_t{*p++} - 0xDC00);
        } else if ((c & 0xF800) == 0xD800) {
            c = replacementCharacter;  // a lone surrogate
        }
        const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (distance(q, qEnd) < length) {
            break;
        }
        switch (length) {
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
    }
    return q;
}

// --- Whole conversions --------------------------------------------------------------------
//
// Short text, such as names, is converted in one pass into a buffer on the stack that holds
// the longest possible result, and copied from there: that costs less than measuring it
// first and filling the result with zeros before it is written.

constexpr std::size_t shortText = 128;  // bytes or units of input

// Copies the leading whole blocks of ASCII of a short text to the buffer, ahead of the
// general loops, which cost more to enter. Returns how many it copied.
template <typename Blocks>
std::size_t copyLeadingAscii(const Byte* p, const Byte* end, char16_t* q) noexcept {
    std::size_t copied = 0;
    while (distance(p + copied, end) >= Blocks::bytesPerBlock) {
        const std::size_t ascii = Blocks::widenAscii(p + copied, q + copied);
        copied += ascii;
        if (ascii != Blocks::bytesPerBlock) {
            break;
        }
    }
    return copied;
}

template <typename Blocks>
std::size_t copyLeadingAscii(const char16_t* p, const char16_t* end, Byte* q) noexcept {
    std::size_t copied = 0;
    while (distance(p + copied, end) >= Blocks::unitsPerBlock) {
        const std::size_t ascii = Blocks::narrowAscii(p + copied, q + copied);
        copied += ascii;
        if (ascii != Blocks::unitsPerBlock) {
            break;
        }
    }
    return copied;
}

// Converts short text into `buffer`, which holds the longest possible result; returns the
// end of the result.
template <typename Blocks>
const char16_t* convertShort(const Byte* p, const Byte* end,
                             char16_t (&buffer)[shortText]) noexcept {
    const std::size_t ascii = copyLeadingAscii<Blocks>(p, end, buffer);
    if (ascii == distance(p, end)) {
        return buffer + ascii;
    }
    return writeUtf16<Blocks>(p + ascii, end, buffer + ascii, buffer + shortText, false);
}

template <typename Blocks>
const Byte* convertShort(const char16_t* p, const char16_t* end,
                         Byte (&buffer)[3 * shortText]) noexcept {
    const std::size_t ascii = copyLeadingAscii<Blocks>(p, end, buffer);
    if (ascii == distance(p, end)) {
        return buffer + ascii;
    }
    return writeUtf8<Blocks>(p + ascii, end, buffer + ascii, buffer + sizeof buffer);
}

template <typename Blocks>
std::u16string toUtf16(std::string_view text) {
    const auto* const p = reinterpret_cast<const Byte*>(text.data());
    const auto* const end = p + text.size();
    if (text.size() <= shortText) {
        char16_t buffer[shortText];  // one unit at most for each byte
        const char16_t* const written = convertShort<Blocks>(p, end, buffer);
        return {buffer, distance(&buffer[0], written)};
    }
    const Utf8Measure measure = Blocks::measureUtf8(p, end);
    // Constructed at its final size, so that it is allocated exactly once.
    std::u16string out(measure.units, u'\0');
    writeUtf16<Blocks>(p, end, out.data(), out.data() + out.size(), measure.wellFormed);
    return out;
}

template <typename Blocks>
void toUtf16(std::string_view text, std::u16string& out) {
    const auto* const p = reinterpret_cast<const Byte*>(text.data());
    const auto* const end = p + text.size();
    if (text.size() <= shortText) {
        char16_t buffer[shortText];
        const char16_t* const written = convertShort<Blocks>(p, end, buffer);
        out.assign(buffer, distance(&buffer[0], written));
        return;
    }
    const Utf8Measure measure = Blocks::measureUtf8(p, end);
    out.clear();  // so that growing copies nothing
    out.resize(measure.units);
    writeUtf16<Blocks>(p, end, out.data(), out.data() + out.size(), measure.wellFormed);
}

template <typename Blocks>
std::string toUtf8(std::u16string_view text) {
    const char16_t* const p = text.data();
    const char16_t* const end = p + text.size();
    if (text.size() <= shortText) {
        Byte buffer[3 * shortText];  // three bytes at most for each unit
        const Byte* const written = convertShort<Blocks>(p, end, buffer);
        return {reinterpret_cast<const char*>(buffer), distance(&buffer[0], written)};
    }
    std::string out(Blocks::measureUtf16(p, end), '\0');
    auto* const q = reinterpret_cast<Byte*>(out.data());
    writeUtf8<Blocks>(p, end, q, q + out.size());
    return out;
}

template <typename Blocks>
void toUtf8(std::u16string_view text, std::string& out) {
    const char16_t* const p = text.data();
    const char16_t* const end = p + text.size();
    if (text.size() <= shortText) {
        Byte buffer[3 * shortText];
        const Byte* const written = convertShort<Blocks>(p, end, buffer);
        out.assign(reinterpret_cast<const char*>(buffer), distance(&buffer[0], written));
        return;
    }
    const std::size_t size = Blocks::measureUtf16(p, end);
    out.clear();
    out.resize(size);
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

void utf16ToUtf8(std::u16string_view text, std::string& out) { toUtf8<DefaultBlocks>(text, out); }

void utf8ToUtf16(std::string_view text, std::u16string& out) { toUtf16<DefaultBlocks>(text, out); }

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
