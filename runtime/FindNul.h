#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TamselFacade::Runtime {

/// The position of the first NUL byte of `text`, or its size when it holds none.
///
/// Every criterion name and every gathered log line is cut at its first NUL, and these are
/// short: memchr's set-up costs about as much again as the search. With SSE2, text of 16
/// bytes or more is searched 16 bytes at a time, the last block overlapping the one before
/// it, so that nothing is read outside `text`; shorter text goes to memchr.
/// Thread-safety: a pure function.
[[nodiscard]] inline std::size_t findNul(std::string_view text) noexcept {
#if defined(__SSE2__)
    constexpr std::size_t block = 16;
    if (text.size() >= block) {
        const __m128i zero = _mm_setzero_si128();
        const auto nulIn = [&](std::size_t at) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        };
        std::size_t at = 0;
        for (; text.size() - at > block; at += block) {
            if (const unsigned nul = nulIn(at); nul != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(nul));
            }
        }
        // The last block ends with the text; what it shares with the one before holds no NUL.
        at = text.size() - block;
        const unsigned nul = nulIn(at);
        return nul != 0 ? at + static_cast<std::size_t>(std::countr_zero(nul)) : text.size();
    }
#endif
    const std::size_t nul = text.find('\0');
    return nul != std::string_view::npos ? nul : text.size();
}

}  // namespace TamselFacade::Runtime
