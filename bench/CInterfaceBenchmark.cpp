// What a host pays for the C interface (<TamselFacade/tamsel.h>) over the C++ API, on the
// quiet core (bench/QuietCore.h), with no logger and with a logger and three information
// lines per apply. Each call is written as a host writes it, with a literal name:
//   direct          the baseline: the core driven directly, the name already in 8-bit form
//   cpp             manager.SetCriterionValue(u"SixteenCharName_", 1)
//   c               tamsel_manager_set(manager, literal, 16, 1)
//   c_utf8          tamsel_manager_set_utf8(manager, "SixteenCharName_", 1)
// and, for an update of two criteria:
//   cpp_twice       two SetCriterionValue calls
//   cpp_batch       one SetCriterionValues with both
//   c_batch         one tamsel_manager_set_many with both
// Every way reports its heap allocations per call in the steady state (allocs_per_call).
// `CInterfaceBenchmark --calls WAY N` (WAY one of direct/0, direct/1, cpp/0, cpp/1, c/0,
// c/1) makes N untimed calls of the way, for callgrind: run it for two values of N, and the
// difference of the instructions over the difference of N is the way's cost per call.
// And the cost of a criterion's literals, each added once, against their count (each add
// checks the literal against all before it):
//   literals_baseline   the literals pushed into a std::vector<std::string>, unchecked
//   c_literals          tamsel_criteria_add_value_utf8 for each, into a new criteria list

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/tamsel.h>

#include "bench/HeapCounter.h"
#include "bench/QuietCore.h"
#include "bench/SizeOnlyLogger.h"
#include "bench/UntimedCalls.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::ParameterManager;
namespace HeapCounter = TamselFacade::Benchmarks::HeapCounter;

const std::vector<std::string> allNames{"ScreenBrightness", "OutputDeviceType", "MicrophoneMuting",
                                        "HeadsetConnected", "SixteenCharName_", "SpeakerProtected",
                                        "AmbientLightMode", "BluetoothProfile"};

// A literal as a C host passes UTF-16 (u"..." in C11, or a uint16_t array).
const std::uint16_t* units(const char16_t* literal) {
    return reinterpret_cast<const std::uint16_t*>(literal);
}

template <typename Call>
void measure(benchmark::State& state, const Call& call) {
    call();
    const std::size_t before = HeapCounter::threadAllocations();
    for (auto _ : state) {
        call();
    }
    state.counters["allocs_per_call"] =
        static_cast<double>(HeapCounter::threadAllocations() - before) /
        static_cast<double>(state.iterations());
}

bool withLines(const benchmark::State& state) { return state.range(0) != 0; }

// The core, set up as the direct way drives it.
struct DirectCore {
    explicit DirectCore(bool lines) {
        QuietCore::setLinesPerApply(lines ? 3 : 0);
        for (const std::string& name : allNames) {
            ISelectionCriterionTypeInterface* const type = core.createSelectionCriterionType(false);
            static_cast<void>(type->registerValue(0, "Off"));
            static_cast<void>(type->registerValue(1, "On"));
            core.createSelectionCriterion(name, type);
        }
        std::string error;
        if (!core.start(error)) {
            std::abort();
        }
    }
    void call() {
        core.getSelectionCriterion(name)->setCurrentState(1);
        core.applyConfigurations();
    }

    CParameterMgrPlatformConnector core{"quiet"};
    const std::string name = "SixteenCharName_";
};

std::vector<CriterionDescription> criteria() {
    std::vector<CriterionDescription> all;
    for (const std::string& name : allNames) {
        CriterionDescription& description =
            all.emplace_back(std::u16string(name.begin(), name.end()), 0);
        description.AddValue(u"Off");
        description.AddValue(u"On");
    }
    return all;
}

std::unique_ptr<ParameterManager> cppManager(bool lines) {
    QuietCore::setLinesPerApply(lines ? 3 : 0);
    const std::vector<CriterionDescription> all = criteria();
    std::shared_ptr<TamselFacade::ILogger> host;
    if (lines) {
        host = std::make_shared<TamselFacade::Benchmarks::SizeOnlyLogger>();
    }
    return std::make_unique<ParameterManager>(u"quiet", &all, host);
}

// The C host's logger: what SizeOnlyLogger does.
int countUnits(void* context, int /*isWarning*/, const std::uint16_t* /*text*/,
               std::size_t length) {
    benchmark::DoNotOptimize(*static_cast<std::size_t*>(context) += length);
    return 0;
}

// A C manager that lives as long as the benchmark's loop.
struct CManager {
    explicit CManager(bool lines) {
        QuietCore::setLinesPerApply(lines ? 3 : 0);
        tamsel_criteria* list = nullptr;
        bool built = tamsel_criteria_create(&list) == TAMSEL_OK;
        for (const std::string& name : allNames) {
            std::size_t index = 0;
            built = built && tamsel_criteria_add_utf8(list, name.c_str(), 0, &index) == TAMSEL_OK &&
                    tamsel_criteria_add_value_utf8(list, index, "Off") == TAMSEL_OK &&
                    tamsel_criteria_add_value_utf8(list, index, "On") == TAMSEL_OK;
        }
        built = built && tamsel_manager_create_utf8("quiet", list, lines ? countUnits : nullptr,
                                                    &logged, &handle) == TAMSEL_OK;
        tamsel_criteria_destroy(list);
        if (!built) {
            std::abort();
        }
    }
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;
    ~CManager() { tamsel_manager_destroy(handle); }

    tamsel_manager* handle = nullptr;
    std::size_t logged = 0;
};

void check(tamsel_status status) {
    if (status != TAMSEL_OK) {
        std::abort();
    }
}

void direct(benchmark::State& state) {
    DirectCore core(withLines(state));
    measure(state, [&] { core.call(); });
}

void cpp(benchmark::State& state) {
    const auto manager = cppManager(withLines(state));
    measure(state, [&] { manager->SetCriterionValue(u"SixteenCharName_", 1); });
}

void c(benchmark::State& state) {
    const CManager manager(withLines(state));
    measure(state,
            [&] { check(tamsel_manager_set(manager.handle, units(u"SixteenCharName_"), 16, 1)); });
}

void cUtf8(benchmark::State& state) {
    const CManager manager(withLines(state));
    measure(state, [&] { check(tamsel_manager_set_utf8(manager.handle, "SixteenCharName_", 1)); });
}

void cppTwice(benchmark::State& state) {
    const auto manager = cppManager(withLines(state));
    measure(state, [&] {
        manager->SetCriterionValue(u"SixteenCharName_", 1);
        manager->SetCriterionValue(u"ScreenBrightness", 0);
    });
}

void cppBatch(benchmark::State& state) {
    const auto manager = cppManager(withLines(state));
    measure(state, [&] {
        manager->SetCriterionValues({{u"SixteenCharName_", 1}, {u"ScreenBrightness", 0}});
    });
}

void cBatch(benchmark::State& state) {
    const CManager manager(withLines(state));
    measure(state, [&] {
        const tamsel_assignment update[] = {{units(u"SixteenCharName_"), 16, 1},
                                            {units(u"ScreenBrightness"), 16, 0}};
        check(tamsel_manager_set_many(manager.handle, update, 2));
    });
}

}  // namespace

// Argument 0: no logger; 1: a logger and three lines per apply.
// The literals "v0", "v1", ...: as a host has them, built before the timing.
std::vector<std::string> literals(std::size_t count) {
    std::vector<std::string> made;
    made.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        made.push_back(std::string("v").append(std::to_string(index)));
    }
    return made;
}

void literalsBaseline(benchmark::State& state) {
    const std::vector<std::string> values = literals(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> kept;
        kept.reserve(values.size());
        for (const std::string& value : values) {
            kept.push_back(value);
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetComplexityN(state.range(0));
}

void cLiterals(benchmark::State& state) {
    const std::vector<std::string> values = literals(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        tamsel_criteria* list = nullptr;
        std::size_t index = 0;
        if (tamsel_criteria_create(&list) != TAMSEL_OK ||
            tamsel_criteria_add_utf8(list, "Many", 0, &index) != TAMSEL_OK) {
            state.SkipWithError("cannot make the criteria list");
            break;
        }
        for (const std::string& value : values) {
            if (tamsel_criteria_add_value_utf8(list, index, value.c_str()) != TAMSEL_OK) {
                state.SkipWithError("a literal was refused");
                break;
            }
        }
        tamsel_criteria_destroy(list);
    }
    state.SetComplexityN(state.range(0));
}

BENCHMARK(direct)->Arg(0)->Arg(1);
BENCHMARK(cpp)->Arg(0)->Arg(1);
BENCHMARK(c)->Arg(0)->Arg(1);
BENCHMARK(cUtf8)->Arg(0)->Arg(1);
BENCHMARK(cppTwice)->Arg(0)->Arg(1);
BENCHMARK(cppBatch)->Arg(0)->Arg(1);
BENCHMARK(cBatch)->Arg(0)->Arg(1);
BENCHMARK(literalsBaseline)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Complexity();
BENCHMARK(cLiterals)->RangeMultiplier(8)->Range(1 << 10, 1 << 16)->Complexity();

namespace {

// The untimed mode: `--calls WAY N`.
int makeCalls(std::string_view way, unsigned long calls) {
    using TamselFacade::Benchmarks::repeatCalls;
    const bool lines = way.ends_with("/1");
    if (!lines && !way.ends_with("/0")) {
        return EXIT_FAILURE;
    }
    const std::string_view name = way.substr(0, way.size() - 2);
    if (name == "direct") {
        DirectCore core(lines);
        repeatCalls(calls, [&] { core.call(); });
    } else if (name == "cpp") {
        const auto manager = cppManager(lines);
        repeatCalls(calls, [&] { manager->SetCriterionValue(u"SixteenCharName_", 1); });
    } else if (name == "c") {
        const CManager manager(lines);
        repeatCalls(calls, [&] {
            check(tamsel_manager_set(manager.handle, units(u"SixteenCharName_"), 16, 1));
        });
    } else {
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--calls") {
        const std::optional<unsigned long> calls = TamselFacade::Benchmarks::parseCount(argv[3]);
        const int result = calls ? makeCalls(argv[2], *calls) : EXIT_FAILURE;
        if (result != EXIT_SUCCESS) {
            std::fprintf(stderr, "usage: %s --calls WAY N (no way %s, or N not a count)\n", argv[0],
                         argv[2]);
        }
        return result;
    }
    return TamselFacade::Benchmarks::runBenchmarks(argc, argv);
}
