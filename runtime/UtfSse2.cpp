#include "runtime/UtfKernel.h"

#if defined(__SSE2__)

#include <emmintrin.h>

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

// The shared code is built for SSSE3, whose byte shuffles the UTF-8 check uses; the
// dispatch calls this kernel only on processors that have it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

namespace TamselFacade::Runtime::detail {
namespace {

#include "runtime/UtfRuns.h"
#include "runtime/UtfVector.h"

constexpr UtfKernelTable table = vectorKernel<Sse2Blocks>();

}  // namespace

const UtfKernelTable* const ssse3Kernel = &table;

}  // namespace TamselFacade::Runtime::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

namespace TamselFacade::Runtime::detail {
const UtfKernelTable* const ssse3Kernel = nullptr;
}  // namespace TamselFacade::Runtime::detail

#endif
