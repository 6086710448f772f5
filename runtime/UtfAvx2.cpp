#include "runtime/UtfKernel.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

// The AVX2 kernel: the runs of ASCII and the NUL searches of runtime/UtfRuns.h over 32-byte
// registers, where they pay; the counts and the blocks of other text are the 16-byte
// kernel's, which gain nothing from wider registers without a shuffle across them. What is
// defined in the target region below is built for AVX2, and nothing else: the headers above,
// which every kernel shares, are not. The dispatch calls this kernel only on processors that
// have AVX2.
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
    static Reg either(Reg a, Reg b) noexcept { return _mm256_or_si256(a, b); }
    static Reg lessOne8(Reg x) noexcept { return _mm256_sub_epi8(x, _mm256_set1_epi8(1)); }
    static Reg lessOne16(Reg x) noexcept { return _mm256_sub_epi16(x, _mm256_set1_epi16(1)); }
    static unsigned highBytes(Reg x) noexcept {
        return static_cast<unsigned>(_mm256_movemask_epi8(x));
    }
    static std::size_t firstMarked(unsigned mask) noexcept {
        return static_cast<std::size_t>(std::countr_zero(mask));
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

constexpr UtfKernelTable table = vectorKernel<Avx2, Sse2Blocks>();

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
