// One event with K information lines, gathered by the bridge and delivered as one entry
// to a host logger that only looks at it: the cost per line against the floor of any
// gatherer, and the peak heap the bridge takes for an entry of B bytes, against B.
//
// The binary counts the heap (bench/HeapCounter.h): allocations per event beside the time,
// and the bytes alive at the peak of one entry's gathering and delivery.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ILogger.h>

#include "bench/HeapCounter.h"
#include "bench/SizeOnlyLogger.h"
#include "bridge/UnmanagedLogger.h"

namespace {

using TamselFacade::UnmanagedLogger;
using TamselFacade::Benchmarks::SizeOnlyLogger;
namespace HeapCounter = TamselFacade::Benchmarks::HeapCounter;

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
    gatherOneEvent(bridge, lines);  // the steady state: what the bridge keeps is warm
    const double faultsBefore = minorPageFaults();
    const std::size_t allocationsBefore = HeapCounter::threadAllocations();
    for (auto _ : state) {
        gatherOneEvent(bridge, lines);
    }
    const auto totalLines = static_cast<double>(state.iterations() * lines);
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetComplexityN(lines);
    state.counters["faults_per_kline"] = (minorPageFaults() - faultsBefore) * 1000 / totalLines;
    state.counters["allocs_per_event"] =
        static_cast<double>(HeapCounter::threadAllocations() - allocationsBefore) /
        static_cast<double>(state.iterations());
    // Seconds per line, shown with an SI prefix.
    state.counters["per_line"] =
        benchmark::Counter(totalLines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherOneEvent)->RangeMultiplier(10)->Range(10, 1'000'000)->Complexity(benchmark::oN);

// The floor for any gatherer: per line a round trip of a recursive mutex (every line takes
// the bridge's lock) and an append after a line feed to a std::string made fresh for the
// event, which takes its own page faults; then the entry converted once to a fresh UTF-16
// string and one host call. The lines are ASCII, so widening each byte is an exact
// conversion, and as fast as one goes: no code of the library's is in the floor.
void BM_GatherOneEventFloor(benchmark::State& state) {
    SizeOnlyLogger sizeOnly;
    TamselFacade::ILogger& host = sizeOnly;
    std::recursive_mutex lock;
    const std::int64_t lines = state.range(0);
    const auto oneEvent = [&] {
        std::string buffer;
        for (std::int64_t i = 0; i < lines; ++i) {
            const std::lock_guard guard(lock);
            if (!buffer.empty()) {
                buffer.push_back('\n');
            }
            buffer.append(line);
        }
        const std::lock_guard guard(lock);
        const std::u16string entry(buffer.begin(), buffer.end());
        host.Log(false, entry);
    };
    oneEvent();  // as for the bridge
    const double faultsBefore = minorPageFaults();
    const std::size_t allocationsBefore = HeapCounter::threadAllocations();
    for (auto _ : state) {
        oneEvent();
    }
    const auto totalLines = static_cast<double>(state.iterations() * lines);
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetComplexityN(lines);
    state.counters["faults_per_kline"] = (minorPageFaults() - faultsBefore) * 1000 / totalLines;
    state.counters["allocs_per_event"] =
        static_cast<double>(HeapCounter::threadAllocations() - allocationsBefore) /
        static_cast<double>(state.iterations());
    state.counters["per_line"] =
        benchmark::Counter(totalLines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherOneEventFloor)
    ->RangeMultiplier(10)
    ->Range(10, 1'000'000)
    ->Complexity(benchmark::oN);

// The same floor with buffers that keep all their memory between events, so that it takes
// no page faults once warm: what the memory hierarchy alone costs once an entry no longer
// fits in the caches. Shown beside the floor, to tell the price of fresh pages from the
// rest.
void BM_GatherOneEventRetainedFloor(benchmark::State& state) {
    SizeOnlyLogger sizeOnly;
    TamselFacade::ILogger& host = sizeOnly;
    std::recursive_mutex lock;
    std::string buffer;
    std::u16string entry;
    const std::int64_t lines = state.range(0);
    const auto oneEvent = [&] {
        for (std::int64_t i = 0; i < lines; ++i) {
            const std::lock_guard guard(lock);
            if (!buffer.empty()) {
                buffer.push_back('\n');
            }
            buffer.append(line);
        }
        const std::lock_guard guard(lock);
        // Not assign(first, last): from iterators of another type it builds a temporary.
        entry.resize(buffer.size());
        std::copy(buffer.begin(), buffer.end(), entry.begin());
        host.Log(false, entry);
        buffer.clear();
    };
    oneEvent();  // grows the buffers once, outside the timing
    const double faultsBefore = minorPageFaults();
    for (auto _ : state) {
        oneEvent();
    }
    const auto totalLines = static_cast<double>(state.iterations() * lines);
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["faults_per_kline"] = (minorPageFaults() - faultsBefore) * 1000 / totalLines;
    state.counters["per_line"] =
        benchmark::Counter(totalLines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherOneEventRetainedFloor)->RangeMultiplier(10)->Range(10, 1'000'000);

// Peak heap above what was alive before the event, for the bridge's first event (nothing
// retained from earlier ones), divided by the entry's size in bytes.
void BM_PeakMemoryPerEntryByte(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bridge = std::make_unique<UnmanagedLogger>(std::make_shared<SizeOnlyLogger>());
        const std::size_t before = HeapCounter::liveBytes();
        HeapCounter::resetPeak();
        state.ResumeTiming();

        gatherOneEvent(*bridge, lines);

        state.PauseTiming();
        const double ratio = static_cast<double>(HeapCounter::peakBytes() - before) /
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
