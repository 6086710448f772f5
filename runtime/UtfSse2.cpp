/*
 * Gives the SSE2 blocks the char-based signatures of a kernel table and finishes by hand what the
 * ASCII and NUL scans leave. Callers reach the functions only through the table that sse2Kernel
 * points to. They share no state, and without SSE2 the pointer is null.
 */
#include "runtime/UtfKernel.h"

#if defined(__SSE2__)

#include <cstddef>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

namespace TamselFacade::Runtime::detail {
namespace {

using Blocks = Sse2Blocks;
using Byte = UtfRules::Byte;

const Byte* bytesOf(const char* p) noexcept { return reinterpret_cast<const Byte*>(p); }
Byte* bytesOf(char* p) noexcept { return reinterpret_cast<Byte*>(p); }

// Each function leaves the last units that its blocks do not cover to one at a time.
template <bool beforeNul>
std::size_t narrowAscii(const char16_t* p, const char16_t* end, char* q) noexcept {
    // Fewer than 8 units give n = 0, so the loop does them all; after a block stops early, it
    // breaks at once.
    std::size_t n = Blocks::narrowAsciiRun<beforeNul>(p, end, bytesOf(q));
    for (; p + n != end; ++n) {
        const char16_t unit = p[n];
        if (unit >= 0x80 || (beforeNul && unit == 0)) {
            break;
        }
        q[n] = static_cast<char>(unit);
    }
    return n;
}

template <bool beforeNul>
std::size_t widenAscii(const char* p, const char* end, char16_t* q) noexcept {
    std::size_t n = Blocks::widenAsciiRun<beforeNul>(bytesOf(p), bytesOf(end), q);
    for (; p + n != end; ++n) {
        // Where char is signed, 0x80 and above would be negative and pass the range check without
        // this cast.
        const auto byte = static_cast<Byte>(p[n]);
        if (byte >= 0x80 || (beforeNul && byte == 0)) {
            break;
        }
        q[n] = byte;
    }
    return n;
}

std::size_t findNul(const char16_t* p, const char16_t* end) noexcept {
    // With the NUL at 18 of 20 units, the blocks return 16 and the loop steps to 18.
    std::size_t n = Blocks::findNulRun(p, end);
    while (p + n != end && p[n] != u'\0') {
        ++n;
    }
    return n;
}

Progress<char, char16_t> decode(const char* p, const char* end, char16_t* q,
                                char16_t* qEnd) noexcept {
    // Consumes all input, replacing ill-formed bytes. qEnd limits only the mixed-text blocks, so q
    // needs one unit per input byte.
    const auto progress =
        Blocks::decodeStretches(bytesOf(p), bytesOf(end), q, qEnd, Blocks::wellFormed);
    return {reinterpret_cast<const char*>(progress.p), progress.q};
}

Progress<char16_t, char> encode(const char16_t* p, const char16_t* end, char* q,
                                char* qEnd) noexcept {
    // May stop before end; progress.p then tells where to resume, never inside a surrogate pair.
    const auto progress = Blocks::encodeRun(p, end, bytesOf(q), bytesOf(qEnd));
    return {progress.p, reinterpret_cast<char*>(progress.q)};
}

// Entries go by position, and swapping a false and true pair would still compile.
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

const UtfKernelTable* const sse2Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const sse2Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
