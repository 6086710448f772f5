#include "runtime/UtfKernel.h"

#if defined(__x86_64__) && defined(__SSE2__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

// The AVX2 kernel: the code of runtime/UtfRuns.h and runtime/UtfVector.h over 32-byte
// registers, where it pays: runs of ASCII, NUL searches, the UTF-8 check, the decoding of
// UTF-8 and the count and encoding of UTF-16; the 16-byte blocks take what only they do (a
// pair of surrogates across the halves of a register) and the last bytes. What is defined in
// the target region below is built for AVX2, and nothing else: the headers above, which
// every kernel shares, are not. The dispatch calls this kernel only on processors that have
// AVX2.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace TamselFacade::Runtime::detail {
namespace {

// The register type of runtime/UtfRuns.h and runtime/UtfVector.h. The packs work within each half
// of a register: a permutation puts their halves in order.
struct Avx2 {
    using Reg = __m256i;
    using Narrower = Sse2Blocks;
    // The kernel of Narrower, which encodes what holds surrogates: its block built for
    // SSSE3, which is faster than the same built for AVX2.
    static const UtfKernelTable& narrowerKernel() noexcept { return *ssse3Kernel; }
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
    static Reg interleaveLow16(Reg a, Reg b) noexcept { return _mm256_unpacklo_epi16(a, b); }
    static Reg interleaveHigh16(Reg a, Reg b) noexcept { return _mm256_unpackhi_epi16(a, b); }
    static Reg equal16(Reg a, Reg b) noexcept { return _mm256_cmpeq_epi16(a, b); }
    static Reg unitsWithin(Reg x, int mask) noexcept {
        return _mm256_cmpeq_epi16(_mm256_and_si256(x, units(mask)), _mm256_setzero_si256());
    }
    static bool holdsSurrogate(Reg x) noexcept {
        return highBytes(_mm256_cmpeq_epi16(_mm256_and_si256(x, units(0xF800)), units(0xD800))) !=
               0;
    }
    static Reg packMasks(Reg a, Reg b) noexcept {
        return _mm256_shuffle_epi32(_mm256_packs_epi16(a, b), 0xD8);
    }
    static std::size_t sumOfLanes(Reg negative) noexcept {
        alignas(32) std::int32_t lanes[8];
        store(lanes, _mm256_madd_epi16(negative, units(1)));
        std::int32_t sum = 0;
        for (const std::int32_t lane : lanes) {
            sum += lane;
        }
        return static_cast<std::size_t>(-sum);
    }
    template <typename Table, typename Out>
    static Out* pack(const Table& table, Out* q, Reg low, Reg high, unsigned index) noexcept {
        q = Sse2Blocks::pack(table, q, _mm256_castsi256_si128(low), _mm256_castsi256_si128(high),
                             index & 0xFFFF);
        return Sse2Blocks::pack(table, q, _mm256_extracti128_si256(low, 1),
                                _mm256_extracti128_si256(high, 1), index >> 16);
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
    static std::size_t firstMarked(unsigned mask) noexcept {
        return static_cast<std::size_t>(std::countr_zero(mask));
    }
    static Reg inOrder(Reg x) noexcept { return _mm256_permute4x64_epi64(x, 0xD8); }
    static unsigned wideUnits(Reg a, Reg b) noexcept {
        return ~highBytes(
            inOrder(_mm256_packs_epi16(unitsWithin(a, 0xFF80), unitsWithin(b, 0xFF80))));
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
#include "runtime/UtfVector.h"

constexpr UtfKernelTable table = vectorKernel<Avx2>();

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
