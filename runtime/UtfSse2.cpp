#include "runtime/UtfKernel.h"

#if defined(__SSE2__)

#include <cstddef>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

namespace TamselFacade::Runtime::detail {
namespace {

using Blocks = Sse2Blocks;
constexpr auto bytesOf = [](auto* p) noexcept { return Blocks::bytesOf(p); };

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

constexpr UtfKernelTable table = Blocks::tableWith(
    narrowAscii<false>, narrowAscii<true>, widenAscii<false>, widenAscii<true>, Blocks::findNul);

}  // namespace

const UtfKernelTable* const ssse3Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const ssse3Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
