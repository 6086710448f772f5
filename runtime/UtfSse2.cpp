#include "runtime/UtfKernel.h"

#if defined(__SSE2__)

#include <bit>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "runtime/UtfRules.h"
#include "runtime/UtfSse2Blocks.h"

namespace TamselFacade::Runtime::detail {
namespace {

#include "runtime/UtfRuns.h"

constexpr UtfKernelTable table = vectorKernel<Sse2Blocks, Sse2Blocks>();

}  // namespace

const UtfKernelTable* const ssse3Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const ssse3Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
