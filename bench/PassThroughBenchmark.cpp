// Several threads logging warnings at once through one bridge, which passes each straight
// to the host's logger under its lock, against the least such a bridge can do: the same
// threads taking one recursive mutex, converting the line the same way and making one
// virtual call.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ILogger.h>

#include "bench/SizeOnlyLogger.h"
#include "bridge/UnmanagedLogger.h"
#include <TamselFacade/Helper.h>

namespace {

using TamselFacade::UnmanagedLogger;
using TamselFacade::Benchmarks::SizeOnlyLogger;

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

void BM_Bridge(benchmark::State& state) {
    CParameterMgrPlatformConnector::ILogger& core = shared().bridge;
    for (auto _ : state) {
        core.log(true, warning);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Baseline(benchmark::State& state) {
    TamselFacade::ILogger& host = *shared().host;
    std::recursive_mutex& lock = shared().baselineLock;
    for (auto _ : state) {
        const std::lock_guard guard(lock);
        host.Log(true, TamselFacade::Helper::Convert(warning));
    }
    state.SetItemsProcessed(state.iterations());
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
