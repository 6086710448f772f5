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
    return UtfRules::finishAsciiRun<beforeNul>(
        p, Blocks::narrowAsciiRun<beforeNul>(p, end, bytesOf(q)), Blocks::distance(p, end), q);
}

template <bool beforeNul>
std::size_t widenAscii(const char* p, const char* end, char16_t* q) noexcept {
    return UtfRules::finishAsciiRun<beforeNul>(
        p, Blocks::widenAsciiRun<beforeNul>(bytesOf(p), bytesOf(end), q), Blocks::distance(p, end),
        q);
}

std::size_t findNul(const char16_t* p, const char16_t* end) noexcept {
    std::size_t n = Blocks::findNulRun(p, end);
    while (p + n != end && p[n] != u'\0') {
        ++n;
    }
    return n;
}

std::size_t utf16Length(const char* p, const char* end) noexcept {
    return Blocks::utf16Length(p, end, portableKernel.utf16Length);
}

std::size_t utf8Length(const char16_t* p, const char16_t* end) noexcept {
    return Blocks::utf8Length(p, end, portableKernel.utf8Length);
}

Progress<char, char16_t> decode(const char* p, const char* end, char16_t* q,
                                char16_t* qEnd) noexcept {
    const auto progress =
        Blocks::decodeStretches(bytesOf(p), bytesOf(end), q, qEnd, Blocks::wellFormed);
    return {reinterpret_cast<const char*>(progress.p), progress.q};
}

Progress<char16_t, char> encode(const char16_t* p, const char16_t* end, char* q,
                                char* qEnd) noexcept {
    const auto progress = Blocks::encodeRun(p, end, bytesOf(q), bytesOf(qEnd));
    return {progress.p, reinterpret_cast<char*>(progress.q)};
}

constexpr UtfKernelTable table{
    .narrowAscii = narrowAscii<false>,
    .narrowAsciiBeforeNul = narrowAscii<true>,
    .widenAscii = widenAscii<false>,
    .widenAsciiBeforeNul = widenAscii<true>,
    .findNul = findNul,
    .findNulByte = Blocks::findNulByte,
    .utf16Length = utf16Length,
    .utf8Length = utf8Length,
    .decode = decode,
    .encode = encode,
};

}  // namespace

const UtfKernelTable* const sse2Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const sse2Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
