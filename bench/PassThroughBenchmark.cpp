// Several threads logging warnings at once through one bridge, which passes each straight
// to the host's logger under its lock, against the least such a bridge can do: the same
// threads taking one recursive mutex, converting the line to a new UTF-16 string and making
// one virtual call. The warning is ASCII, so the baseline converts it exactly by widening
// each byte, with no code of the library's. Each reports its heap allocations per line
// (bench/HeapCounter.h).

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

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

// A typical engine warning: 56 bytes.
const std::string warning = "Criterion 'Mode' has no configuration for state 'Ringing'";

// Shared by the benchmark's threads; built before any of them starts.
struct Shared {
    std::shared_ptr<TamselFacade::ILogger> host = std::make_shared<SizeOnlyLogger>();
    UnmanagedLogger bridge{host};
    std::recursive_mutex baselineLock;
};

Shared& shared() {
    static Shared instance;
    return instance;
}

// Runs `logOne` in the timed loop and reports the thread's allocations per line, averaged
// over the threads.
template <typename LogOne>
void measure(benchmark::State& state, LogOne logOne) {
    const std::size_t before = HeapCounter::threadAllocations();
    for (auto _ : state) {
        logOne();
    }
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(HeapCounter::threadAllocations() - before) /
                               static_cast<double>(state.iterations()),
                           benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed(state.iterations());
}

void BM_Bridge(benchmark::State& state) {
    CParameterMgrPlatformConnector::ILogger& core = shared().bridge;
    measure(state, [&core] { core.log(true, warning); });
}

void BM_Baseline(benchmark::State& state) {
    TamselFacade::ILogger& host = *shared().host;
    std::recursive_mutex& lock = shared().baselineLock;
    measure(state, [&host, &lock] {
        const std::lock_guard guard(lock);
        host.Log(true, std::u16string(warning.begin(), warning.end()));
    });
}

// Side by side at each thread count, so that each pair is measured close together.
BENCHMARK(BM_Bridge)->Threads(1)->UseRealTime();
BENCHMARK(BM_Baseline)->Threads(1)->UseRealTime();
BENCHMARK(BM_Bridge)->Threads(2)->UseRealTime();
BENCHMARK(BM_Baseline)->Threads(2)->UseRealTime();
BENCHMARK(BM_Bridge)->Threads(4)->UseRealTime();
BENCHMARK(BM_Baseline)->Threads(4)->UseRealTime();
BENCHMARK(BM_Bridge)->Threads(8)->UseRealTime();
BENCHMARK(BM_Baseline)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
