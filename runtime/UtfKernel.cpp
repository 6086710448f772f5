/*
 * Maps each kernel to its table of conversion functions and keeps the table in use in one atomic
 * pointer. A kernel's table is null when the processor lacks its instructions or the target does
 * not build it, and support checks, forced choices and the automatic choice all rely on that null.
 * The pointer is filled by the first conversion, by a forced choice or by asking which kernel is
 * active, whichever comes first.
 */
#include "runtime/UtfKernel.h"

#include <atomic>
#include <optional>
#include <string_view>

namespace TamselFacade::Runtime {
namespace {

// Both flags stay false on targets other than x86-64, which leaves the portable kernel.
struct ProcessorFeatures {
    bool ssse3 = false;
    bool avx2 = false;
};

const ProcessorFeatures& processor() noexcept {
    // Asked once; it may be asked before the run-time library's own constructors ran.
    static const ProcessorFeatures features = [] {
        ProcessorFeatures found;
#if defined(__x86_64__)
        __builtin_cpu_init();
        found.ssse3 = __builtin_cpu_supports("ssse3") != 0;
        found.avx2 = __builtin_cpu_supports("avx2") != 0;
#endif
        return found;
    }();
    return features;
}

const detail::UtfKernelTable* tableOf(UtfKernel kernel) noexcept {
    switch (kernel) {
        case UtfKernel::avx2:
            return processor().avx2 ? detail::avx2Kernel : nullptr;
        case UtfKernel::ssse3:
            return processor().ssse3 ? detail::ssse3Kernel : nullptr;
        case UtfKernel::portable:
            break;
    }
    return &detail::portableKernel;
}

const detail::UtfKernelTable* bestTable() noexcept {
    // Widest first: the first table that is not null wins.
    for (const UtfKernel kernel : {UtfKernel::avx2, UtfKernel::ssse3}) {
        if (const auto* const table = tableOf(kernel); table != nullptr) {
            return table;
        }
    }
    return &detail::portableKernel;
}

}  // namespace

// Chosen at the first conversion, not by a static initialiser, so that a conversion in
// another translation unit's static initialiser finds it.
std::atomic<const detail::UtfKernelTable*> detail::activeTable{nullptr};

std::string_view nameOf(UtfKernel kernel) noexcept {
    switch (kernel) {
        case UtfKernel::avx2:
            return "avx2";
        case UtfKernel::ssse3:
            return "ssse3";
        case UtfKernel::portable:
            break;
    }
    return "portable";
}

bool isSupported(UtfKernel kernel) noexcept { return tableOf(kernel) != nullptr; }

UtfKernel activeUtfKernel() noexcept {
    const detail::UtfKernelTable* const table = &detail::activeKernelTable();
    for (const UtfKernel kernel : {UtfKernel::avx2, UtfKernel::ssse3}) {
        // An unsupported kernel gives null here, which never matches, since `table` is the address
        // of a real table.
        if (table == tableOf(kernel)) {
            return kernel;
        }
    }
    return UtfKernel::portable;
}

bool forceUtfKernel(std::optional<UtfKernel> kernel) noexcept {
    // bestTable never returns null, so only a named kernel can be refused.
    const detail::UtfKernelTable* const table = kernel ? tableOf(*kernel) : bestTable();
    if (table == nullptr) {
        return false;
    }
    detail::activeTable.store(table, std::memory_order_relaxed);
    return true;
}

const detail::UtfKernelTable& detail::chooseKernel() noexcept {
    const UtfKernelTable* table = nullptr;
    const UtfKernelTable* const best = bestTable();
    // When another thread or forceUtfKernel stored a table first, the exchange fails and loads
    // that pointer into `table`, so the caller gets the stored choice, not `best`.
    return activeTable.compare_exchange_strong(table, best, std::memory_order_relaxed) ? *best
                                                                                       : *table;
}

const detail::UtfKernelTable& detail::kernelTable(UtfKernel kernel) noexcept {
    const UtfKernelTable* const table = tableOf(kernel);
    return table != nullptr ? *table : portableKernel;
}

}  // namespace TamselFacade::Runtime
