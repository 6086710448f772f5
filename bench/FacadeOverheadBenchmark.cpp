// What a host pays for SetCriterionValue, called as a host writes it (a literal name at the
// call site), on the quiet core (bench/QuietCore.h), in three cases: no host logger; a host
// logger and a core that logs nothing; a host logger and a core that logs three information
// lines per apply.
//
// Each case runs these ways, side by side:
//   facade   manager.SetCriterionValue(u"SixteenCharName_", 1);
//   direct   the baseline: the same core driven directly, the name already in 8-bit form
//            (getSelectionCriterion, setCurrentState, applyConfigurations); with lines, the
//            core logs them into a logger that drops them;
// and, to split the facade's cost into its parts, direct plus, written inline as tightly
// as it goes, a growing share of the work that the facade cannot avoid:
//   convert  the name converted into a reused buffer;
//   event    with a logger, also one round trip of a recursive mutex to open the event and
//            one to close it;
//   limit    with lines, also a round trip per line that appends it to a reused buffer
//            after a line feed, and at the close the entry converted into a reused buffer
//            and handed to the host's logger in one virtual call.
// Every way reports the heap allocations it makes per call in the steady state
// (allocs_per_call), counted by bench/HeapCounter.
//
// `FacadeOverheadBenchmark --calls NAME N` makes N calls of the way NAME (a benchmark's
// name, as listed by --benchmark_list_tests) after one to warm up, untimed: run under
// callgrind with two values of N, the difference of the instruction counts gives the
// instructions per call, which the machine's load does not change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>

#include "bench/HeapCounter.h"
#include "bench/QuietCore.h"
#include "bench/SizeOnlyLogger.h"
#include "bench/UntimedCalls.h"
#include "runtime/Utf.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::ParameterManager;
using TamselFacade::Benchmarks::SizeOnlyLogger;
namespace HeapCounter = TamselFacade::Benchmarks::HeapCounter;

// The criterion that every call sets, among a few others so that the core's map is not
// trivially small. Its name is one character longer than std::string keeps in place.
constexpr std::u16string_view name16 = u"SixteenCharName_";
const std::string name8 = "SixteenCharName_";
const std::vector<std::string> allNames{"ScreenBrightness", "OutputDeviceType", "MicrophoneMuting",
                                        "HeadsetConnected", "SixteenCharName_", "SpeakerProtected",
                                        "AmbientLightMode", "BluetoothProfile"};

enum class Case { noLogger, logger, threeLines };

bool hasLogger(Case c) { return c != Case::noLogger; }

std::size_t linesPerApply(Case c) { return c == Case::threeLines ? 3 : 0; }

// How much of the facade's unavoidable work an inline way adds to direct.
enum class Share { none, convert, event, limit };

// A core logger that drops every line: what the core's own logging costs, for direct.
class DroppingCoreLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    void log(bool /*isWarning*/, const std::string& logEntry) override {
        benchmark::DoNotOptimize(logEntry.data());
    }
};

// The least a bridge can do: gathers under a recursive mutex, delivers from reused buffers.
class LimitCoreLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    explicit LimitCoreLogger(TamselFacade::ILogger& host) : mHost(host) {}

    void open() { const std::lock_guard guard(mLock); }

    void log(bool /*isWarning*/, const std::string& logEntry) override {
        const std::lock_guard guard(mLock);
        if (!mBuffer.empty()) {
            mBuffer.push_back('\n');
        }
        mBuffer.append(logEntry);
    }

    void close() {
        const std::lock_guard guard(mLock);
        if (!mBuffer.empty()) {
            TamselFacade::Runtime::utf8ToUtf16(mBuffer, mEntry);
            mHost.Log(false, mEntry);
            mBuffer.clear();
        }
    }

private:
    TamselFacade::ILogger& mHost;
    std::recursive_mutex mLock;
    std::string mBuffer;
    std::u16string mEntry;
};

std::unique_ptr<CParameterMgrPlatformConnector> startedCore(Case c) {
    QuietCore::setLinesPerApply(linesPerApply(c));
    auto core = std::make_unique<CParameterMgrPlatformConnector>("quiet");
    for (const std::string& name : allNames) {
        ISelectionCriterionTypeInterface* const type = core->createSelectionCriterionType(false);
        static_cast<void>(type->registerValue(0, "Off"));
        static_cast<void>(type->registerValue(1, "On"));
        core->createSelectionCriterion(name, type);
    }
    std::string error;
    if (!core->start(error)) {
        std::abort();
    }
    return core;
}

// Runs `call` in the timed loop, once before it so that what is counted is the steady
// state, and reports the calling thread's allocations per call.
template <typename Call>
void measure(benchmark::State& state, Call&& call) {
    call();
    const std::size_t before = HeapCounter::threadAllocations();
    for (auto _ : state) {
        call();
    }
    const std::size_t allocations = HeapCounter::threadAllocations() - before;
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

// Each way sets up its manager or core, then hands `run` the call to repeat.
template <typename Run>
void withFacade(Case c, Run&& run) {
    std::vector<CriterionDescription> criteria;
    for (const std::string& name : allNames) {
        CriterionDescription& description =
            criteria.emplace_back(std::u16string(name.begin(), name.end()), 0);
        description.AddValue(u"Off");
        description.AddValue(u"On");
    }
    QuietCore::setLinesPerApply(linesPerApply(c));
    std::shared_ptr<TamselFacade::ILogger> host;
    if (hasLogger(c)) {
        host = std::make_shared<SizeOnlyLogger>();
    }
    ParameterManager manager(u"quiet", &criteria, host);
    // As a host writes it: the literal at the call site.
    run([&manager] { manager.SetCriterionValue(u"SixteenCharName_", 1); });
}

template <typename Run>
void withInline(Case c, Share share, Run&& run) {
    const auto core = startedCore(c);
    SizeOnlyLogger host;
    DroppingCoreLogger dropping;
    LimitCoreLogger limit(host);
    if (share == Share::limit) {
        core->setLogger(&limit);
    } else if (linesPerApply(c) != 0) {
        core->setLogger(&dropping);
    }
    const bool events = share == Share::event || share == Share::limit;
    std::string converted;
    run([&] {
        if (events) {
            limit.open();
        }
        const std::string* name = &name8;
        if (share != Share::none) {
            TamselFacade::Runtime::utf16ToUtf8(name16, converted);
            name = &converted;
        }
        ISelectionCriterionInterface* const criterion = core->getSelectionCriterion(*name);
        criterion->setCurrentState(1);
        core->applyConfigurations();
        if (events) {
            limit.close();
        }
    });
}

// A way of a case: the facade (share absent) or an inline way.
struct Way {
    std::string name;
    Case value;
    std::optional<Share> share;

    template <typename Run>
    void with(Run&& run) const {
        if (share) {
            withInline(value, *share, std::forward<Run>(run));
        } else {
            withFacade(value, std::forward<Run>(run));
        }
    }
};

std::vector<Way> allWays() {
    struct Named {
        const char* name;
        Case value;
    };
    std::vector<Way> ways;
    for (const Named c : {Named{"no_logger", Case::noLogger}, Named{"logger", Case::logger},
                          Named{"three_lines", Case::threeLines}}) {
        const std::string prefix = std::string("SetCriterionValue/") + c.name + "/";
        ways.push_back({prefix + "facade", c.value, std::nullopt});
        ways.push_back({prefix + "direct", c.value, Share::none});
        ways.push_back({prefix + "convert", c.value, Share::convert});
        if (hasLogger(c.value)) {
            ways.push_back({prefix + "event", c.value, Share::event});
        }
        if (linesPerApply(c.value) != 0) {
            ways.push_back({prefix + "limit", c.value, Share::limit});
        }
    }
    return ways;
}

// The untimed mode for callgrind: `--calls NAME N`.
int makeCalls(const std::string& name, const std::string& count) {
    const std::vector<Way> ways = allWays();
    const auto way = std::find_if(ways.begin(), ways.end(),
                                  [&name](const Way& candidate) { return candidate.name == name; });
    if (way == ways.end()) {
        std::fprintf(stderr, "no way named %s\n", name.c_str());
        return EXIT_FAILURE;
    }
    const std::optional<unsigned long> calls = TamselFacade::Benchmarks::parseCount(count);
    if (!calls) {
        std::fprintf(stderr, "not a count: %s\n", count.c_str());
        return EXIT_FAILURE;
    }
    way->with([calls](auto&& call) { TamselFacade::Benchmarks::repeatCalls(*calls, call); });
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--calls") {
        return makeCalls(argv[2], argv[3]);
    }
    for (const Way& way : allWays()) {
        benchmark::RegisterBenchmark(way.name.c_str(), [way](benchmark::State& state) {
            way.with([&state](auto&& call) { measure(state, call); });
        });
    }
    return TamselFacade::Benchmarks::runBenchmarks(argc, argv);
}
