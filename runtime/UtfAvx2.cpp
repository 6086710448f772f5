#include "runtime/UtfKernel.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

// The AVX2 kernel: the code of runtime/UtfRuns.h (runs of ASCII, NUL searches, the UTF-8
// check and decoding), the count of UTF-8 and the blocks of UTF-16 without surrogates over
// 32-byte registers, where they pay; the rest is the 16-byte kernel's, which alone carries
// a pair of surrogates across the halves of a register. What is defined in the target region below is built for AVX2, and
// nothing else: the headers above, which every kernel shares, are not. The dispatch calls
// this kernel only on processors that have AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace TamselFacade::Runtime::detail {
namespace {

// The register type of runtime/UtfRuns.h. The packs work within each half of a register:
// a permutation puts their halves in order.
struct Avx2 {
    using Reg = __m256i;
    using Narrower = Sse2Blocks;
    static constexpr std::size_t lanes = 32;
    static Reg load(const void* p) noexcept {
        return _mm256_loadu_si256(static_cast<const __m256i*>(p));
    }
    static void store(void* q, Reg v) noexcept { _mm256_storeu_si256(static_cast<__m256i*>(q), v); }
    static Reg bytes(int value) noexcept { return _mm256_set1_epi8(static_cast<char>(value)); }
    static Reg either(Reg a, Reg b) noexcept { return _mm256_or_si256(a, b); }
    static Reg both(Reg a, Reg b) noexcept { return _mm256_and_si256(a, b); }
    static Reg units(int value) noexcept { return _mm256_set1_epi16(static_cast<short>(value)); }
    static Reg add16(Reg a, Reg b) noexcept { return _mm256_add_epi16(a, b); }
    static Reg shiftLeft16(Reg x, int n) noexcept { return _mm256_slli_epi16(x, n); }
    static Reg shiftRight16(Reg x, int n) noexcept { return _mm256_srli_epi16(x, n); }
    static Reg greater8(Reg a, Reg b) noexcept { return _mm256_cmpgt_epi8(a, b); }
    static Reg greater16(Reg a, Reg b) noexcept { return _mm256_cmpgt_epi16(a, b); }
    static Reg select(Reg mask, Reg ifSet, Reg otherwise) noexcept {
        return _mm256_blendv_epi8(otherwise, ifSet, mask);
    }
    // Within each half of a register, as the 16-byte blocks do.
    static Reg unpackLow(Reg x) noexcept { return _mm256_unpacklo_epi8(x, _mm256_setzero_si256()); }
    static Reg unpackHigh(Reg x) noexcept {
        return _mm256_unpackhi_epi8(x, _mm256_setzero_si256());
    }
    static char16_t* packUnits(char16_t* q, Reg low, Reg high, unsigned keep) noexcept {
        q = Sse2Blocks::packUnits(q, _mm256_castsi256_si128(low), _mm256_castsi256_si128(high),
                                  keep & 0xFFFF);
        return Sse2Blocks::packUnits(q, _mm256_extracti128_si256(low, 1),
                                     _mm256_extracti128_si256(high, 1), keep >> 16);
    }
    static Reg differ(Reg a, Reg b) noexcept { return _mm256_xor_si256(a, b); }
    static Reg shiftRight4(Reg x) noexcept { return _mm256_srli_epi16(x, 4); }
    static Reg lessSaturated(Reg x, int value) noexcept {
        return _mm256_subs_epu8(x, bytes(value));
    }
    static Reg lookup(const std::array<char, 16>& table, Reg index) noexcept {
        return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(
                                       reinterpret_cast<const __m128i*>(table.data()))),
                                   index);
    }
    static bool anySet(Reg x) noexcept { return _mm256_testz_si256(x, x) == 0; }
    static Reg lessOne8(Reg x) noexcept { return _mm256_sub_epi8(x, _mm256_set1_epi8(1)); }
    static Reg lessOne16(Reg x) noexcept { return _mm256_sub_epi16(x, _mm256_set1_epi16(1)); }
    static unsigned highBytes(Reg x) noexcept {
        return static_cast<unsigned>(_mm256_movemask_epi8(x));
    }
    static Reg inOrder(Reg x) noexcept { return _mm256_permute4x64_epi64(x, 0xD8); }
    static Reg asciiUnits(Reg x) noexcept {
        return _mm256_cmpeq_epi16(_mm256_and_si256(x, _mm256_set1_epi16(-0x80)),
                                  _mm256_setzero_si256());
    }
    static unsigned wideUnits(Reg a, Reg b) noexcept {
        return ~highBytes(inOrder(_mm256_packs_epi16(asciiUnits(a), asciiUnits(b))));
    }
    static bool anyWide(Reg x) noexcept {
        return _mm256_testz_si256(x, _mm256_set1_epi16(-0x80)) == 0;
    }
    static void widen(char16_t* q, const UtfRules::Byte* p) noexcept {
        store(q, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        store(q + 16,
              _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))));
    }
    static void narrow(UtfRules::Byte* q, Reg a, Reg b) noexcept {
        store(q, inOrder(_mm256_packus_epi16(a, b)));
    }
    static unsigned zeroBytes(Reg x) noexcept {
        return highBytes(_mm256_cmpeq_epi8(x, _mm256_setzero_si256()));
    }
    static unsigned zeroUnits(Reg a, Reg b) noexcept {
        return highBytes(
            inOrder(_mm256_packs_epi16(_mm256_cmpeq_epi16(a, _mm256_setzero_si256()),
                                       _mm256_cmpeq_epi16(b, _mm256_setzero_si256()))));
    }
};

#include "runtime/UtfRuns.h"

using Byte = UtfRules::Byte;

__m256i units(int value) noexcept { return _mm256_set1_epi16(static_cast<short>(value)); }

// The units of x that are 0 after `mask`, as lanes of all ones.
__m256i unitsWithout(__m256i x, int mask) noexcept {
    return _mm256_cmpeq_epi16(_mm256_and_si256(x, units(mask)), _mm256_setzero_si256());
}

bool holdsSurrogate(__m256i x) noexcept {
    return _mm256_movemask_epi8(
               _mm256_cmpeq_epi16(_mm256_and_si256(x, units(0xF800)), units(0xD800))) != 0;
}

// As Sse2Blocks::utf8Length, 16 units at a time.
std::size_t utf8Length(const char16_t* p, const char16_t* const end) noexcept {
    std::size_t bytes = 0;
    // A block reads 1 unit past its end; each lane takes at most 2 from a block.
    while (end - p >= 17) {
        const char16_t* const from = p;
        __m256i saved = _mm256_setzero_si256();
        for (int blocks = 0; blocks < 8192 && end - p >= 17; ++blocks, p += 16) {
            const __m256i unit = Avx2::load(p);
            __m256i less = _mm256_add_epi16(unitsWithout(unit, 0xFF80), unitsWithout(unit, 0xF800));
            if (holdsSurrogate(unit)) {
                // A pair takes 4 bytes, counted as 1 at its high surrogate.
                const __m256i pair = _mm256_and_si256(
                    _mm256_cmpeq_epi16(_mm256_and_si256(unit, units(0xFC00)), units(0xD800)),
                    _mm256_cmpeq_epi16(_mm256_and_si256(Avx2::load(p + 1), units(0xFC00)),
                                       units(0xDC00)));
                less = _mm256_add_epi16(less, _mm256_add_epi16(pair, pair));
            }
            saved = _mm256_add_epi16(saved, less);
        }
        const __m256i sums = _mm256_madd_epi16(saved, units(1));
        __m128i sum =
            _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
        sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
        bytes += 3 * static_cast<std::size_t>(p - from) -
                 static_cast<std::size_t>(-_mm_cvtsi128_si32(sum));
    }
    return bytes + Sse2Blocks::utf8Length(p, end);
}

// The shuffles of utf8PackTable at `low` and `high`, for the halves of a register.
__m256i packShuffles(unsigned low, unsigned high) noexcept {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(Sse2Blocks::load(utf8PackTable.shuffle[low].data())),
        Sse2Blocks::load(utf8PackTable.shuffle[high].data()), 1);
}

// Encodes 16 units that hold no surrogate, as Sse2Blocks::encodeBmpBlock does 8, writing up
// to 48 bytes and 4 past them at q. The 32-bit lanes of each half of a register take 4
// characters; the halves of the first unpacked register hold units 0..3 and 8..11.
Byte* encodeBmpBlock(__m256i c, Byte* q) noexcept {
    const __m256i low6 = _mm256_or_si256(_mm256_and_si256(c, units(0x3F)), units(0x80));
    const __m256i middle6 =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(c, 6), units(0x3F)), units(0x80));
    const __m256i two = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(c, 6), units(0xC0)),
                                        _mm256_slli_epi16(low6, 8));
    const __m256i three = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi16(c, 12), units(0xE0)),
                                          _mm256_slli_epi16(middle6, 8));
    const __m256i ascii = unitsWithout(c, 0xFF80);
    const __m256i belowU800 = unitsWithout(c, 0xF800);
    const __m256i first = _mm256_blendv_epi8(_mm256_blendv_epi8(three, two, belowU800), c, ascii);
    // The table's index of units 0..3, 4..7, 8..11 and 12..15 in bytes 0..3.
    const auto indices = ~static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_shuffle_epi32(_mm256_packs_epi16(ascii, belowU800), 0xD8)));
    const __m256i lower = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(first, low6),
                                              packShuffles(indices & 0xFF, indices >> 16 & 0xFF));
    const __m256i upper = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(first, low6),
                                              packShuffles(indices >> 8 & 0xFF, indices >> 24));
    for (const auto& [bytes, index] :
         {std::pair{_mm256_castsi256_si128(lower), indices & 0xFF},
          std::pair{_mm256_castsi256_si128(upper), indices >> 8 & 0xFF},
          std::pair{_mm256_extracti128_si256(lower, 1), indices >> 16 & 0xFF},
          std::pair{_mm256_extracti128_si256(upper, 1), indices >> 24}}) {
        Sse2Blocks::store(q, bytes);
        q += utf8PackTable.length[index];
    }
    return q;
}

// As Sse2Blocks::encode, 16 units at a time where they hold no surrogate. Text that holds
// them goes to Sse2Blocks::encode a stretch at a time, which picks the cheaper of its blocks
// for each 8 units: its surrogates may be too many for blocks of 16 to pay.
Progress<char16_t, char> encode(const char16_t* p, const char16_t* const end, char* out,
                                char* const outEnd) noexcept {
    Byte* q = Sse2Blocks::bytesOf(out);
    Byte* const qEnd = Sse2Blocks::bytesOf(outEnd);
    constexpr std::ptrdiff_t stretch = 256;
    // A block writes up to 48 bytes and 4 past them.
    while (end - p >= 16 && qEnd - q >= 52) {
        const __m256i block = Avx2::load(p);
        if (!Avx2::anyWide(block)) {
            const std::size_t run = narrowAscii<Avx2, false>(p, end, reinterpret_cast<char*>(q));
            p += run;
            q += run;
        } else if (!holdsSurrogate(block)) {
            q = encodeBmpBlock(block, q);
            p += 16;
        } else {
            // It stops at a character boundary, having converted a block at least.
            const auto progress = Sse2Blocks::encode<narrowAscii<Avx2, false>>(
                p, p + std::min(end - p, stretch), reinterpret_cast<char*>(q), outEnd);
            p = progress.p;
            q = Sse2Blocks::bytesOf(progress.q);
        }
    }
    return Sse2Blocks::encode<narrowAscii<Avx2, false>>(p, end, reinterpret_cast<char*>(q), outEnd);
}

constexpr UtfKernelTable table = [] {
    UtfKernelTable kernel = vectorKernel<Avx2>();
    kernel.utf8Length = utf8Length;
    kernel.encode = encode;
    return kernel;
}();

}  // namespace

const UtfKernelTable* const avx2Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const avx2Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
