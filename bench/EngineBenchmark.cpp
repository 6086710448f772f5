// The bundled core engine behind the facade, at a real product's scale: what a set and a
// start cost as the number of criteria grows.
//
//   Set/FILE/LOGGER/N  SetCriterionValue among N criteria (four literals each: Off, On, Low,
//                      High), one criterion set alternately On and Off, so that every call
//                      changes what a domain applies. FILE is
//                        small: a fixed file of two domains, whose rules name the first two
//                               criteria; the first is set;
//                        onePerCriterion: one configuration per criterion, holding when it is
//                               On, in domains of 100 (the file limit of 1 MiB stops it before
//                               10^5 criteria); the criterion in the middle is set;
//                        audio: examples/audio/audio.conf with its three criteria, Mode set.
//                      LOGGER is quiet (no logger) or logger (one that reads each entry).
//   Start/FILE/N       constructing a ParameterManager with N such criteria on the file, with
//                      a logger: registration, reading and checking the file, the first
//                      apply. Only the construction is timed. Reports the heap that the
//                      manager retains per criterion (bytes alive once it is constructed,
//                      less those before) and its allocations per criterion.
//
// Every run reports its heap allocations per call (allocs_per_call). The configuration
// files are generated in a temporary directory, removed at exit.
//
// `EngineBenchmark --calls FILE N CALLS` makes CALLS quiet sets of the run Set/FILE/quiet/N,
// untimed, for callgrind (bench/report.py --callgrind counts instructions per set with it).

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>

#include "bench/HeapCounter.h"
#include "bench/SizeOnlyLogger.h"
#include "bench/UntimedCalls.h"
#include "examples/audio/AudioCriteria.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::Benchmarks::SizeOnlyLogger;
namespace HeapCounter = TamselFacade::Benchmarks::HeapCounter;

// A fresh directory for the generated files, removed with them when the object goes.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tamsel-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        mPath = pattern;
    }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // Writes `content` to the file `name` in the directory, once; returns its path.
    const std::string& file(const std::string& name, const std::string& content) {
        auto [entry, added] = mFiles.try_emplace(name);
        if (added) {
            entry->second = (mPath / name).string();
            std::ofstream out(entry->second, std::ios::binary | std::ios::trunc);
            out << content;
            if (!out) {
                throw std::runtime_error("cannot write " + entry->second);
            }
        }
        return entry->second;
    }

private:
    std::filesystem::path mPath;
    std::map<std::string, std::string> mFiles;
};

TempDirectory& files() {
    static TempDirectory directory;
    return directory;
}

// Names of 16 characters, as in the facade's overhead benchmark.
std::string criterionName(std::size_t index) {
    const std::string digits = std::to_string(index);
    std::string name = "Criterion";
    name.append(7 - digits.size(), '0').append(digits);
    return name;
}

std::u16string facadeText(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// N criteria of four short literals; Off is 0 and On is 1.
std::vector<CriterionDescription> fourLiteralCriteria(std::size_t count) {
    std::vector<CriterionDescription> criteria;
    criteria.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        CriterionDescription& description =
            criteria.emplace_back(facadeText(criterionName(index)), 0);
        for (const char16_t* literal : {u"Off", u"On", u"Low", u"High"}) {
            description.AddValue(literal);
        }
    }
    return criteria;
}

// One configuration per criterion, holding when it is On; domains of at most 100.
std::string onePerCriterion(std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        if (index % 100 == 0) {
            text.append("domain d").append(std::to_string(index / 100)).append("\n");
        }
        const std::string number = std::to_string(index);
        text.append("  configuration c").append(number);
        text.append("\n    rule ").append(criterionName(index)).append(" is On");
        text.append("\n    set /p").append(number).append(" on\n");
    }
    return text;
}

std::string smallFile() {
    return "domain d0\n"
           "  configuration on\n"
           "    rule " +
           criterionName(0) +
           " is On\n"
           "    set /p0 on\n"
           "  configuration off\n"
           "    set /p0 off\n"
           "domain d1\n"
           "  configuration on\n"
           "    rule any(" +
           criterionName(1) + " is On, " + criterionName(1) +
           " is High)\n"
           "    set /p1 on\n";
}

enum class File { Small, OnePerCriterion, Audio };

const char* fileName(File file) {
    switch (file) {
        case File::Small:
            return "small";
        case File::OnePerCriterion:
            return "onePerCriterion";
        case File::Audio:
            return "audio";
    }
    return "";
}

// What a run measures: the file, its criteria and the criterion it sets.
struct Setup {
    FacadeText path;
    std::vector<CriterionDescription> criteria;
    FacadeText setName;
};

Setup setup(File file, std::size_t count) {
    if (file == File::Audio) {
        return {FacadeText{facadeText(TAMSEL_EXAMPLES_DIR "/audio/audio.conf")},
                AudioExample::audioCriteria(), FacadeText{u"Mode"}};
    }
    const bool small = file == File::Small;
    const std::string name =
        std::string(fileName(file)).append("-").append(std::to_string(small ? 0 : count));
    return {FacadeText{facadeText(
                files().file(name + ".conf", small ? smallFile() : onePerCriterion(count)))},
            fourLiteralCriteria(count),
            FacadeText{facadeText(criterionName(small ? 0 : count / 2))}};
}

// A run's setup, made once: Google Benchmark calls a run's function several times.
const Setup& setupOf(File file, std::size_t count) {
    static std::map<std::pair<File, std::size_t>, Setup> made;
    auto found = made.find({file, count});
    if (found == made.end()) {
        found = made.emplace(std::pair{file, count}, setup(file, count)).first;
    }
    return found->second;
}

// The manager of a set run, constructed once for the same reason.
ParameterManager& managerOf(File file, std::size_t count, bool withLogger) {
    static std::map<std::tuple<File, std::size_t, bool>, std::unique_ptr<ParameterManager>> made;
    std::unique_ptr<ParameterManager>& manager = made[{file, count, withLogger}];
    if (!manager) {
        const Setup& run = setupOf(file, count);
        manager = std::make_unique<ParameterManager>(
            run.path, &run.criteria, withLogger ? std::make_shared<SizeOnlyLogger>() : nullptr);
    }
    return *manager;
}

void BM_Set(benchmark::State& state, File file, bool withLogger) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const FacadeText& name = setupOf(file, count).setName;
    ParameterManager& manager = managerOf(file, count, withLogger);
    std::uint32_t value = 0;
    const std::size_t allocationsBefore = HeapCounter::threadAllocations();
    for (auto _ : state) {
        value ^= 1;
        manager.SetCriterionValue(name, value);
    }
    state.counters["allocs_per_call"] = benchmark::Counter(
        static_cast<double>(HeapCounter::threadAllocations() - allocationsBefore),
        benchmark::Counter::kAvgIterations);
}

void BM_Start(benchmark::State& state, File file) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Setup& run = setupOf(file, count);
    const auto host = std::make_shared<SizeOnlyLogger>();
    double retained = 0;
    double allocations = 0;
    for (auto _ : state) {
        const std::size_t bytesBefore = HeapCounter::liveBytes();
        const std::size_t allocationsBefore = HeapCounter::threadAllocations();
        // Only the construction is timed, not the release that follows.
        const auto begin = std::chrono::steady_clock::now();
        ParameterManager manager(run.path, &run.criteria, host);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        retained = static_cast<double>(HeapCounter::liveBytes() - bytesBefore);
        allocations = static_cast<double>(HeapCounter::threadAllocations() - allocationsBefore);
    }
    const auto perCriterion = static_cast<double>(count);
    state.counters["retained_bytes_per_criterion"] = retained / perCriterion;
    state.counters["allocs_per_criterion"] = allocations / perCriterion;
    state.counters["time_per_criterion"] = benchmark::Counter(
        perCriterion, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerAll() {
    for (const bool withLogger : {false, true}) {
        const char* logger = withLogger ? "logger" : "quiet";
        const auto add = [&](File file, std::int64_t largest) {
            benchmark::RegisterBenchmark(
                (std::string("Set/") + fileName(file) + "/" + logger).c_str(),
                [file, withLogger](benchmark::State& state) { BM_Set(state, file, withLogger); })
                ->RangeMultiplier(10)
                ->Range(file == File::Audio ? 3 : 10, largest);
        };
        add(File::Small, 100'000);
        add(File::OnePerCriterion, 10'000);
        add(File::Audio, 3);
    }
    const auto addStart = [](File file, std::int64_t largest) {
        benchmark::RegisterBenchmark((std::string("Start/") + fileName(file)).c_str(),
                                     [file](benchmark::State& state) { BM_Start(state, file); })
            ->RangeMultiplier(10)
            ->Range(10, largest)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    };
    addStart(File::Small, 100'000);
    addStart(File::OnePerCriterion, 10'000);
}

// The untimed mode for callgrind: `--calls FILE N CALLS`.
int callsMode(std::string_view file, const char* count, const char* calls) {
    for (const File candidate : {File::Small, File::OnePerCriterion, File::Audio}) {
        if (file == fileName(candidate)) {
            const Setup run = setup(candidate, std::stoul(count));
            ParameterManager manager(run.path, &run.criteria, nullptr);
            std::uint32_t value = 0;
            for (unsigned long i = 0, n = std::stoul(calls); i < n; ++i) {
                value ^= 1;
                manager.SetCriterionValue(run.setName, value);
            }
            return 0;
        }
    }
    std::cerr << "unknown file " << file << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--calls") {
        return callsMode(argv[2], argv[3], argv[4]);
    }
    registerAll();
    return TamselFacade::Benchmarks::runBenchmarks(argc, argv);
}
