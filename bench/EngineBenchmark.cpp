// The bundled core engine behind the facade: how its costs grow.
//
//   Construct/N        a ParameterManager with N criteria (each with two literals) on a file
//                      with one configuration per criterion, in domains of 100: registering,
//                      reading, checking and the first apply. Linear in N.
//   ApplyDomains/D     SetCriterionValue on a file of D domains of 16 configurations, and
//   ApplyConfigurations/C   of 16 domains of C configurations, where no rule holds, so that
//                      each apply evaluates every rule (D * 16 or 16 * C tests) and changes
//                      nothing. Linear in the tests evaluated.
//   LookUp/N           SetCriterionValue with N criteria registered, on a file of one domain
//                      whose one configuration always applies: the look-up by name. The
//                      same for every N.
//
// The configuration files are generated in a temporary directory, removed at exit.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>

#include "bench/SizeOnlyLogger.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::Benchmarks::SizeOnlyLogger;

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

std::vector<CriterionDescription> onOffCriteria(std::size_t count) {
    std::vector<CriterionDescription> criteria;
    criteria.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        CriterionDescription& description =
            criteria.emplace_back(facadeText(criterionName(index)), 0);
        description.AddValue(u"Off");
        description.AddValue(u"On");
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

// `domains` domains of `configurations` configurations, configuration j holding when the
// criterion Selector is Lj.
std::string selectorFile(std::size_t domains, std::size_t configurations) {
    std::string text;
    for (std::size_t domain = 0; domain < domains; ++domain) {
        text.append("domain d").append(std::to_string(domain)).append("\n");
        for (std::size_t j = 0; j < configurations; ++j) {
            const std::string number = std::to_string(j);
            text.append("  configuration c").append(number);
            text.append("\n    rule Selector is L").append(number).append("\n");
        }
    }
    return text;
}

void BM_Construct(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CriterionDescription> criteria = onOffCriteria(count);
    const FacadeText path{facadeText(
        files().file(std::string("construct-").append(std::to_string(count)).append(".conf"),
                     onePerCriterion(count)))};
    const auto host = std::make_shared<SizeOnlyLogger>();
    for (auto _ : state) {
        // Only the construction is timed, not the release that follows.
        const auto begin = std::chrono::steady_clock::now();
        ParameterManager manager(path, &criteria, host);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Construct)
    ->Name("Construct")
    ->RangeMultiplier(10)
    ->Range(10, 10'000)
    ->UseManualTime()
    ->Complexity(benchmark::oN);

// SetCriterionValue with Selector in a state of none of the rules' literals.
void applyWhereNothingHolds(benchmark::State& state, std::size_t domains,
                            std::size_t configurations) {
    CriterionDescription selector(u"Selector", 0);
    for (std::size_t j = 0; j < configurations; ++j) {
        selector.AddValue(facadeText(std::string(1, 'L').append(std::to_string(j))));
    }
    selector.AddValue(u"None");
    const std::vector<CriterionDescription> criteria{selector};
    const FacadeText path{facadeText(files().file(std::string("apply-")
                                                      .append(std::to_string(domains))
                                                      .append("x")
                                                      .append(std::to_string(configurations))
                                                      .append(".conf"),
                                                  selectorFile(domains, configurations)))};
    ParameterManager manager(path, &criteria, std::make_shared<SizeOnlyLogger>());
    const FacadeText name{u"Selector"};
    const auto none = static_cast<std::uint32_t>(configurations);
    for (auto _ : state) {
        manager.SetCriterionValue(name, none);
    }
    const auto tests = static_cast<std::int64_t>(domains * configurations);
    state.SetComplexityN(tests);
    state.SetItemsProcessed(state.iterations() * tests);
}

void BM_ApplyDomains(benchmark::State& state) {
    applyWhereNothingHolds(state, static_cast<std::size_t>(state.range(0)), 16);
}
BENCHMARK(BM_ApplyDomains)
    ->Name("ApplyDomains")
    ->RangeMultiplier(4)
    ->Range(1, 1024)
    ->Complexity(benchmark::oN);

void BM_ApplyConfigurations(benchmark::State& state) {
    applyWhereNothingHolds(state, 16, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_ApplyConfigurations)
    ->Name("ApplyConfigurations")
    ->RangeMultiplier(4)
    ->Range(1, 1024)
    ->Complexity(benchmark::oN);

void BM_LookUp(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<CriterionDescription> criteria = onOffCriteria(count);
    const FacadeText path{
        facadeText(files().file("lookup.conf", "domain d\n  configuration always\n"))};
    ParameterManager manager(path, &criteria, std::make_shared<SizeOnlyLogger>());
    // A name from the middle of the registration order.
    const FacadeText name{facadeText(criterionName(count / 2))};
    for (auto _ : state) {
        manager.SetCriterionValue(name, 0);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LookUp)
    ->Name("LookUp")
    ->RangeMultiplier(10)
    ->Range(10, 10'000)
    ->Complexity(benchmark::o1);

}  // namespace

BENCHMARK_MAIN();
