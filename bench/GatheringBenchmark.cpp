// One event with K information lines, gathered by the bridge and delivered as one entry
// to a host logger that only looks at it: the cost per line, which must not grow with K,
// and the peak heap the bridge takes for an entry of B bytes, against B.
//
// The binary replaces the global operator new and delete to count the bytes alive on the
// heap, so the peak of one entry's gathering and delivery can be read off directly.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ILogger.h>

#include "bench/SizeOnlyLogger.h"
#include "bridge/UnmanagedLogger.h"
#include "runtime/Utf.h"

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Room in front of each block for its size, kept at the alignment new must honour.
constexpr std::size_t headerSize = alignof(std::max_align_t);

void* countedAllocate(std::size_t size) {
    // The replaced operator new cannot use itself: it takes its memory from malloc.
    void* block = std::malloc(size + headerSize);  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    const std::size_t live = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + headerSize;
}

void countedFree(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    void* block = static_cast<char*>(pointer) - headerSize;
    liveBytes.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc): pairs with countedAllocate
}

}  // namespace

void* operator new(std::size_t size) { return countedAllocate(size); }
void* operator new[](std::size_t size) { return countedAllocate(size); }
void operator delete(void* pointer) noexcept { countedFree(pointer); }
void operator delete[](void* pointer) noexcept { countedFree(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { countedFree(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { countedFree(pointer); }

namespace {

using TamselFacade::UnmanagedLogger;
using TamselFacade::Benchmarks::SizeOnlyLogger;

// A typical engine line: 47 bytes.
const std::string line = "Applying configuration 'Speaker' of domain 'Aud";

std::size_t entryBytes(std::size_t lines) { return lines * (line.size() + 1) - 1; }

void gatherOneEvent(UnmanagedLogger& bridge, std::int64_t lines) {
    CParameterMgrPlatformConnector::ILogger& core = bridge;
    const UnmanagedLogger::EventScope event(&bridge);
    for (std::int64_t i = 0; i < lines; ++i) {
        core.log(false, line);
    }
}

// Pages the kernel handed this process so far: fresh heap memory is paid for here, in
// system time, which instruction counts do not show.
double minorPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

void BM_GatherOneEvent(benchmark::State& state) {
    UnmanagedLogger bridge(std::make_shared<SizeOnlyLogger>());
    const std::int64_t lines = state.range(0);
    const double faultsBefore = minorPageFaults();
    for (auto _ : state) {
        gatherOneEvent(bridge, lines);
    }
    const auto totalLines = static_cast<double>(state.iterations() * lines);
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetComplexityN(lines);
    state.counters["faults_per_kline"] = (minorPageFaults() - faultsBefore) * 1000 / totalLines;
    // Seconds per line, shown with an SI prefix.
    state.counters["per_line"] =
        benchmark::Counter(totalLines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherOneEvent)->RangeMultiplier(10)->Range(10, 1'000'000)->Complexity(benchmark::oN);

// The floor for any gatherer: per line a round trip of a recursive mutex and an append
// after a line feed, then one conversion and one host call, into buffers that keep all
// their memory between events (the bridge gives back what grew beyond 1 MiB). It shows
// what the memory hierarchy alone costs once an entry no longer fits in the caches.
void BM_GatherOneEventFloor(benchmark::State& state) {
    SizeOnlyLogger sizeOnly;
    TamselFacade::ILogger& host = sizeOnly;
    std::recursive_mutex lock;
    std::string buffer;
    std::u16string entry;
    const std::int64_t lines = state.range(0);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < lines; ++i) {
            const std::lock_guard guard(lock);
            if (!buffer.empty()) {
                buffer.push_back('\n');
            }
            buffer.append(line);
        }
        const std::lock_guard guard(lock);
        TamselFacade::Runtime::utf8ToUtf16(buffer, entry);
        host.Log(false, entry);
        buffer.clear();
    }
    const auto totalLines = static_cast<double>(state.iterations() * lines);
    state.SetComplexityN(lines);
    state.counters["per_line"] =
        benchmark::Counter(totalLines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherOneEventFloor)
    ->RangeMultiplier(10)
    ->Range(10, 1'000'000)
    ->Complexity(benchmark::oN);

// Peak heap above what was alive before the event, for the bridge's first event (nothing
// retained from earlier ones), divided by the entry's size in bytes.
void BM_PeakMemoryPerEntryByte(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bridge = std::make_unique<UnmanagedLogger>(std::make_shared<SizeOnlyLogger>());
        const std::size_t before = liveBytes.load(std::memory_order_relaxed);
        peakBytes.store(before, std::memory_order_relaxed);
        state.ResumeTiming();

        gatherOneEvent(*bridge, lines);

        state.PauseTiming();
        const double ratio =
            static_cast<double>(peakBytes.load(std::memory_order_relaxed) - before) /
            static_cast<double>(entryBytes(static_cast<std::size_t>(lines)));
        worst = std::max(worst, ratio);
        bridge.reset();
        state.ResumeTiming();
    }
    state.counters["entry_bytes"] =
        static_cast<double>(entryBytes(static_cast<std::size_t>(lines)));
    state.counters["peak_per_entry_byte"] = worst;
}
BENCHMARK(BM_PeakMemoryPerEntryByte)->RangeMultiplier(10)->Range(10, 1'000'000);

}  // namespace

BENCHMARK_MAIN();
