#include "runtime/UtfKernel.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#include <cstddef>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

// The AVX2 kernel: runs of ASCII 32 units at a time; the rest
// goes through the 16-byte blocks, which gain nothing from wider registers without a shuffle
// across them. Only the functions marked with the avx2 target use AVX2,
// and only they, not the inline functions of the headers, which every kernel shares: so
// nothing that the other kernels may run is built for AVX2. The dispatch calls this kernel
// only on processors that have AVX2.
namespace TamselFacade::Runtime::detail {
namespace {

using UtfRules::Byte;
using Blocks = Sse2Blocks;

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i load(const void* p) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
[[gnu::target("avx2"), gnu::always_inline]] inline void store(void* q, __m256i v) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(q), v);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i bytes(int value) noexcept {
    return _mm256_set1_epi8(static_cast<char>(value));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i units(int value) noexcept {
    return _mm256_set1_epi16(static_cast<short>(value));
}
std::size_t firstSet(unsigned mask) noexcept {
    return static_cast<std::size_t>(__builtin_ctz(mask));
}

// 16 bytes widened to 16 units.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i widen(const Byte* p) noexcept {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// See Sse2Blocks::unitFlags and byteFlags.
template <bool beforeNul>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i unitFlags(__m256i x) noexcept {
    if constexpr (beforeNul) {
        return _mm256_or_si256(_mm256_sub_epi16(x, units(1)), x);
    } else {
        return x;
    }
}
template <bool beforeNul>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i byteFlags(__m256i x) noexcept {
    if constexpr (beforeNul) {
        return _mm256_or_si256(_mm256_sub_epi8(x, bytes(1)), x);
    } else {
        return x;
    }
}

// 32 units narrowed to 32 bytes in order (the pack works within each half), exact for
// ASCII units.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i narrow(__m256i a, __m256i b) noexcept {
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// 32 lanes of all ones or zeros, in units, as 32 such bytes in order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i narrowMask(__m256i a,
                                                                      __m256i b) noexcept {
    return _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
}

// The length of the run in the 32 units at p, which go to q narrowed whatever they are:
// 32 when all of them belong to it.
template <bool beforeNul>
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t narrow32(const char16_t* p,
                                                                        Byte* q) noexcept {
    const __m256i high = units(0xFF80);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = load(p);
    const __m256i b = load(p + 16);
    store(q, narrow(a, b));
    const __m256i ascii =
        narrowMask(_mm256_cmpeq_epi16(_mm256_and_si256(unitFlags<beforeNul>(a), high), zero),
                   _mm256_cmpeq_epi16(_mm256_and_si256(unitFlags<beforeNul>(b), high), zero));
    const unsigned stops = ~static_cast<unsigned>(_mm256_movemask_epi8(ascii));
    return stops == 0 ? 32 : firstSet(stops);
}

// As narrow32, bytes to units.
template <bool beforeNul>
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t widen32(const Byte* p,
                                                                       char16_t* q) noexcept {
    store(q, widen(p));
    store(q + 16, widen(p + 16));
    const auto stops = static_cast<unsigned>(_mm256_movemask_epi8(byteFlags<beforeNul>(load(p))));
    return stops == 0 ? 32 : firstSet(stops);
}

// Text shorter than 32 goes to the 16-byte blocks, which leave text shorter than 8 to one unit
// at a time; longer text ends with a block that overlaps the one before it.
template <bool beforeNul>
[[gnu::target("avx2")]] std::size_t narrowAscii(const char16_t* const start, const char16_t* end,
                                                char* const out) noexcept {
    const auto size = static_cast<std::size_t>(end - start);
    auto* const bytesOut = reinterpret_cast<Byte*>(out);
    if (size < 32) {
        return UtfRules::finishAsciiRun<beforeNul>(
            start, Blocks::narrowAsciiRun<beforeNul>(start, end, bytesOut), size, out);
    }
    const char16_t* p = start;
    Byte* q = bytesOut;
    const __m256i high = units(0xFF80);
    while (end - p >= 64) {
        const __m256i a = load(p);
        const __m256i b = load(p + 16);
        const __m256i c = load(p + 32);
        const __m256i d = load(p + 48);
        const __m256i flags =
            _mm256_or_si256(_mm256_or_si256(unitFlags<beforeNul>(a), unitFlags<beforeNul>(b)),
                            _mm256_or_si256(unitFlags<beforeNul>(c), unitFlags<beforeNul>(d)));
        if (_mm256_testz_si256(flags, high) == 0) {
            break;
        }
        store(q, narrow(a, b));
        store(q + 32, narrow(c, d));
        p += 64;
        q += 64;
    }
    while (end - p >= 32) {
        if (const std::size_t run = narrow32<beforeNul>(p, q); run != 32) {
            return static_cast<std::size_t>(p - start) + run;
        }
        p += 32;
        q += 32;
    }
    // What the last block shares with the ones before belongs to the run.
    return p == end ? size : size - 32 + narrow32<beforeNul>(end - 32, bytesOut + (size - 32));
}

template <bool beforeNul>
[[gnu::target("avx2")]] std::size_t widenAscii(const char* in, const char* last,
                                               char16_t* const out) noexcept {
    const auto* const start = reinterpret_cast<const Byte*>(in);
    const auto* const end = reinterpret_cast<const Byte*>(last);
    const auto size = static_cast<std::size_t>(end - start);
    if (size < 32) {
        return UtfRules::finishAsciiRun<beforeNul>(
            start, Blocks::widenAsciiRun<beforeNul>(start, end, out), size, out);
    }
    const Byte* p = start;
    char16_t* q = out;
    while (end - p >= 64) {
        const __m256i flags =
            _mm256_or_si256(byteFlags<beforeNul>(load(p)), byteFlags<beforeNul>(load(p + 32)));
        if (_mm256_movemask_epi8(flags) != 0) {
            break;
        }
        store(q, widen(p));
        store(q + 16, widen(p + 16));
        store(q + 32, widen(p + 32));
        store(q + 48, widen(p + 48));
        p += 64;
        q += 64;
    }
    while (end - p >= 32) {
        if (const std::size_t run = widen32<beforeNul>(p, q); run != 32) {
            return static_cast<std::size_t>(p - start) + run;
        }
        p += 32;
        q += 32;
    }
    return p == end ? size : size - 32 + widen32<beforeNul>(end - 32, out + (size - 32));
}

// The sizes of results, the check of UTF-8 and the blocks of mixed text are the 16-byte
// kernel's, built as it builds them: built for AVX2 within the functions above they ran
// slower here, and wider registers pay on runs of ASCII alone.
constexpr UtfKernelTable table = Blocks::tableWith(
    narrowAscii<false>, narrowAscii<true>, widenAscii<false>, widenAscii<true>, Blocks::findNul);

}  // namespace

const UtfKernelTable* const avx2Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const avx2Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
