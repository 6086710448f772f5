#include "runtime/UtfKernel.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

// The AVX2 kernel: runs of ASCII, the NUL search and the check of UTF-8 32 bytes at a
// time; mixed text goes through the SSE2 blocks, which gain nothing from wider registers
// without a shuffle across them. Only the functions marked with the avx2 target use AVX2,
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

// Text shorter than 32 goes to the SSE2 blocks, which leave text shorter than 8 to one unit
// at a time; longer text ends with a block that overlaps the one before it.
template <bool beforeNul>
[[gnu::target("avx2")]] std::size_t narrowAscii(const char16_t* const start, const char16_t* end,
                                                char* const out) noexcept {
    const auto size = static_cast<std::size_t>(end - start);
    auto* const bytesOut = reinterpret_cast<Byte*>(out);
    if (size < 32) {
        std::size_t n = Blocks::narrowAsciiRun<beforeNul>(start, end, bytesOut);
        for (; n != size; ++n) {
            const char16_t unit = start[n];
            if (unit >= 0x80 || (beforeNul && unit == 0)) {
                break;
            }
            out[n] = static_cast<char>(unit);
        }
        return n;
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
        std::size_t n = Blocks::widenAsciiRun<beforeNul>(start, end, out);
        for (; n != size; ++n) {
            const Byte byte = start[n];
            if (byte >= 0x80 || (beforeNul && byte == 0)) {
                break;
            }
            out[n] = byte;
        }
        return n;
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

[[gnu::target("avx2")]] std::size_t findNul(const char16_t* p, const char16_t* end) noexcept {
    const char16_t* const start = p;
    const __m256i zero = _mm256_setzero_si256();
    while (end - p >= 32) {
        const __m256i nul =
            narrowMask(_mm256_cmpeq_epi16(load(p), zero), _mm256_cmpeq_epi16(load(p + 16), zero));
        if (const auto found = static_cast<unsigned>(_mm256_movemask_epi8(nul)); found != 0) {
            return static_cast<std::size_t>(p - start) + firstSet(found);
        }
        p += 32;
    }
    std::size_t n = static_cast<std::size_t>(p - start) + Blocks::findNulRun(p, end);
    while (start + n != end && start[n] != u'\0') {
        ++n;
    }
    return n;
}

// --- The check of UTF-8, as Sse2Blocks::Utf8Check, 32 bytes at a time ---------------------

// All ones in the bytes of x that are at least `low`, as unsigned bytes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i atLeast(__m256i x, int low) noexcept {
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(bytes(low), x), _mm256_setzero_si256());
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i expectedContinuations(
    __m256i before1, __m256i before2, __m256i before3) noexcept {
    return _mm256_or_si256(_mm256_or_si256(atLeast(before1, 0xC0), atLeast(before2, 0xE0)),
                           atLeast(before3, 0xF0));
}

// The errors of a block whose bytes 1..3 places before are `before1..3`.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i errorsOf(__m256i block, __m256i before1,
                                                                    __m256i before2,
                                                                    __m256i before3) noexcept {
    // 80..BF, as signed bytes below C0.
    const __m256i continuation = _mm256_cmpgt_epi8(bytes(0xC0), block);
    // A byte must be a continuation byte exactly when a lead before it says so.
    __m256i errors =
        _mm256_xor_si256(continuation, expectedContinuations(before1, before2, before3));
    // C0, C1 and F5..FF never occur.
    errors = _mm256_or_si256(errors, atLeast(block, 0xF5));
    errors = _mm256_or_si256(errors,
                             _mm256_cmpeq_epi8(_mm256_and_si256(block, bytes(0xFE)), bytes(0xC0)));
    // The narrower ranges of second bytes, compared as signed.
    errors = _mm256_or_si256(errors, _mm256_and_si256(_mm256_cmpeq_epi8(before1, bytes(0xE0)),
                                                      _mm256_cmpgt_epi8(bytes(0xA0), block)));
    errors = _mm256_or_si256(errors, _mm256_and_si256(_mm256_cmpeq_epi8(before1, bytes(0xED)),
                                                      _mm256_cmpgt_epi8(block, bytes(0x9F))));
    errors = _mm256_or_si256(errors, _mm256_and_si256(_mm256_cmpeq_epi8(before1, bytes(0xF0)),
                                                      _mm256_cmpgt_epi8(bytes(0x90), block)));
    errors = _mm256_or_si256(errors, _mm256_and_si256(_mm256_cmpeq_epi8(before1, bytes(0xF4)),
                                                      _mm256_cmpgt_epi8(block, bytes(0x8F))));
    return errors;
}

// The errors of the block at padded + 32, after the 32 bytes before it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i paddedErrors(
    const Byte* padded) noexcept {
    return errorsOf(load(padded + 32), load(padded + 31), load(padded + 30), load(padded + 29));
}

[[gnu::target("avx2")]] bool wellFormed(const Byte* p, const Byte* const end) noexcept {
    __m256i errors = _mm256_setzero_si256();
    // The first block after zeros (nothing is pending at a character boundary), the last
    // bytes followed by zeros, which show a sequence cut off at the end.
    alignas(32) Byte padded[96] = {};
    if (end - p >= 32) {
        std::memcpy(padded + 32, p, 32);
        errors = paddedErrors(padded);
        p += 32;
        while (end - p >= 32) {
            const __m256i block = load(p);
            const __m256i before1 = load(p - 1);
            const __m256i before2 = load(p - 2);
            const __m256i before3 = load(p - 3);
            p += 32;
            if (_mm256_movemask_epi8(block) != 0) {
                errors = _mm256_or_si256(errors, errorsOf(block, before1, before2, before3));
                continue;
            }
            errors = _mm256_or_si256(errors, expectedContinuations(before1, before2, before3));
            while (end - p >= 128 && _mm256_movemask_epi8(_mm256_or_si256(
                                         _mm256_or_si256(load(p), load(p + 32)),
                                         _mm256_or_si256(load(p + 64), load(p + 96)))) == 0) {
                p += 128;
            }
        }
        std::memcpy(padded, p - 32, 32);
        std::memset(padded + 32, 0, 32);
    }
    std::memcpy(padded + 32, p, static_cast<std::size_t>(end - p));
    errors = _mm256_or_si256(errors, paddedErrors(padded));
    return _mm256_testz_si256(errors, errors) != 0;
}

// The blocks of mixed text are the SSE2 kernel's, built as it builds them: built for AVX2
// within the functions above they ran slower here.
Progress<char, char16_t> decode(const char* p, const char* end, char16_t* q,
                                char16_t* qEnd) noexcept {
    const auto progress = Blocks::decodeStretches(
        reinterpret_cast<const Byte*>(p), reinterpret_cast<const Byte*>(end), q, qEnd, wellFormed);
    return {reinterpret_cast<const char*>(progress.p), progress.q};
}

Progress<char16_t, char> encode(const char16_t* p, const char16_t* end, char* q,
                                char* qEnd) noexcept {
    const auto progress =
        Blocks::encodeRun(p, end, reinterpret_cast<Byte*>(q), reinterpret_cast<Byte*>(qEnd));
    return {progress.p, reinterpret_cast<char*>(progress.q)};
}

constexpr UtfKernelTable table{
    narrowAscii<false>,
    narrowAscii<true>,
    widenAscii<false>,
    widenAscii<true>,
    findNul,
    decode,
    encode,
};

}  // namespace

const UtfKernelTable* const avx2Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const avx2Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
