// The core engine's configuration reader and checker on any file content, three ways: the
// parser alone on the text in memory, checking names against registered criteria and
// taking them as they stand (every problem names the file, a line and a column inside the
// line; at most 50 are listed, then the count of the rest; a model it accepts is
// consistent and its rules evaluate under any states), the inspection functions on the
// same content in a file, and a whole connector started on that file (it starts exactly
// when the parser accepts the text, with the parser's text as its error, then applies and
// stops under a few states without fault, a probe copying its state at each step). On a
// file that starts, an engine that evaluates only what changes is compared with one that
// evaluates everything, line for line.

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CConfigurationParser.h"
#include "core/engine/CCriterionRegistry.h"
#include "core/engine/CEngine.h"
#include "core/engine/CEngineLog.h"
#include "core/engine/CInspection.h"
#include "core/engine/CLimits.h"
#include "core/engine/CRule.h"
#include "fuzz/FuzzSupport.h"

namespace {

using TamselFuzz::require;

struct CriterionSpec {
    const char* name;
    std::vector<const char*> literals;
    bool inclusive;
};

// The criteria of examples/audio/audio.conf, and an inclusive one.
const std::vector<CriterionSpec>& criterionSpecs() {
    static const std::vector<CriterionSpec> specs{
        {"Mode", {"Day", "Night"}, false},
        {"Output", {"Speaker", "Headset"}, false},
        {"Call", {"Idle", "Ringing", "Active"}, false},
        {"Sinks", {"Speaker", "Headset", "Hdmi"}, true},
    };
    return specs;
}

// States to try, some of them outside every type (-1, 7, all bits).
constexpr std::array<std::int32_t, 6> states{0, 1, 2, -1, 7, 5};

// The parser's view of the criteria, built once: the engine's own types and criteria
// without a logger.
class ParserCriteria {
public:
    ParserCriteria() {
        for (const CriterionSpec& wanted : criterionSpecs()) {
            CoreEngine::CSelectionCriterionType& type = mRegistry.createType(wanted.inclusive);
            for (std::size_t i = 0; i < wanted.literals.size(); ++i) {
                type.registerValue(static_cast<std::int32_t>(i), wanted.literals[i]);
            }
            mRegistry.createCriterion(wanted.name, type);
        }
    }

    [[nodiscard]] const CoreEngine::CCriterionRegistry* view() const noexcept { return &mRegistry; }

    void setAll(std::size_t round) {
        for (std::size_t i = 0; i < mRegistry.size(); ++i) {
            mRegistry.find(mRegistry[i].name())
                ->setCurrentState(states[(round + i) % states.size()]);
        }
    }

private:
    CoreEngine::CEngineLog mLog;
    CoreEngine::CCriterionRegistry mRegistry{mLog};
};

std::vector<CoreEngine::CCriterionSpec> inspectionSpecs() {
    std::vector<CoreEngine::CCriterionSpec> specs;
    for (const CriterionSpec& wanted : criterionSpecs()) {
        specs.push_back(
            {wanted.name, {wanted.literals.begin(), wanted.literals.end()}, wanted.inclusive});
    }
    return specs;
}

// Each problem is inside the text (a line that exists, a column inside it or just past
// its end), the kept ones are at most 50 and in file order, and the text lists them.
void checkProblems(const CoreEngine::CDiagnostics& errors, std::string_view text,
                   const std::string& path) {
    require(errors.reported().size() <= CoreEngine::CDiagnostics::maxReported,
            "more problems kept than the limit");
    require(errors.total() >= errors.reported().size(), "fewer problems counted than kept");
    require(errors.omitted() == 0 ||
                errors.reported().size() == CoreEngine::CDiagnostics::maxReported,
            "problems dropped before the limit");
    std::size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    std::size_t previous = 0;
    for (const CoreEngine::CDiagnostic& problem : errors.reported()) {
        require(problem.line >= 1 && problem.line <= lines, "a problem outside the file");
        require(problem.line >= previous, "problems out of file order");
        require(problem.column >= 1 && problem.column <= CoreEngine::Limits::maxLineBytes + 1,
                "a problem outside its line");
        require(!problem.message.empty(), "a problem without a message");
        previous = problem.line;
    }
    const std::vector<std::string> shown = errors.lines();
    require(shown.size() == errors.reported().size() + (errors.omitted() != 0 ? 1 : 0),
            "the text does not list the problems");
    for (std::size_t i = 0; i < errors.reported().size(); ++i) {
        require(shown[i].starts_with(path + ":"), "a problem does not name the file");
        require(shown[i].find('\n') == std::string::npos, "a problem spans lines");
    }
}

// Whether the parser accepts `text`; checks what it gives either way.
bool parses(std::string_view text) {
    static ParserCriteria criteria;
    const std::string path = "fuzz.conf";
    const CoreEngine::CConfigurationParser::Result checked =
        CoreEngine::CConfigurationParser(path, criteria.view()).parseText(text);
    const CoreEngine::CConfigurationParser::Result unchecked =
        CoreEngine::CConfigurationParser(path, nullptr).parseText(text);
    checkProblems(checked.errors, text, path);
    checkProblems(unchecked.errors, text, path);
    require(checked.model.has_value() == checked.errors.empty(),
            "a model without problems, or problems and a model");
    require(!unchecked.model.has_value(), "a model built without criteria");
    // Names not checked can only take problems away.
    require(unchecked.errors.total() <= checked.errors.total(),
            "more problems without the criteria than with them");
    if (checked.errors.empty()) {
        require(unchecked.errors.empty(), "names not checked made a problem");
        require(unchecked.summary.criteria.size() == checked.summary.criteria.size() &&
                    unchecked.summary.domains.size() == checked.summary.domains.size(),
                "the summaries disagree");
    }
    if (!checked.model) {
        return false;
    }
    const CoreEngine::CConfigurationModel& model = *checked.model;
    require(model.domains.size() == checked.summary.domains.size(), "the summary misses a domain");
    for (const auto& domain : model.domains) {
        for (const auto& configuration : domain.configurations) {
            for (const auto& setting : configuration.settings) {
                require(setting.parameter < model.parameters.size(),
                        "a setting refers to no parameter");
            }
            require(configuration.ruleFirst <= model.ruleNodes.size() &&
                        configuration.ruleSize <= model.ruleNodes.size() - configuration.ruleFirst,
                    "a rule outside the array of nodes");
            const auto nodes = model.rule(configuration);
            require(nodes.empty() || nodes.front().size == nodes.size(),
                    "a rule's root does not span it");
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                require(nodes[i].size >= 1 && nodes[i].size <= nodes.size() - i,
                        "a node's subtree leaves its rule");
                require(nodes[i].kind != CoreEngine::CRule::Kind::Test ||
                            nodes[i].criterion < criteria.view()->size(),
                        "a test of no criterion");
            }
        }
    }
    for (std::size_t round = 0; round < 3; ++round) {
        criteria.setAll(round);
        for (const auto& domain : model.domains) {
            for (const auto& configuration : domain.configurations) {
                static_cast<void>(
                    CoreEngine::CRule::holds(model.rule(configuration), criteria.view()->states()));
            }
        }
    }
    return true;
}

// A logger that only counts, so that every line is built and handed over.
class CountingLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    void log(bool, const std::string& logEntry) override { mBytes += logEntry.size(); }

private:
    std::size_t mBytes = 0;
};

// An in-memory file that the engine reads like any other, through /proc/self/fd.
class MemoryFile {
public:
    MemoryFile() : mDescriptor(memfd_create("fuzz.conf", 0)) {
        require(mDescriptor >= 0, "memfd_create failed");
        mPath = "/proc/self/fd/" + std::to_string(mDescriptor);
    }
    ~MemoryFile() { close(mDescriptor); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void write(std::string_view content) {
        require(ftruncate(mDescriptor, 0) == 0, "ftruncate failed");
        std::size_t written = 0;
        while (written < content.size()) {
            const ssize_t done = pwrite(mDescriptor, content.data() + written,
                                        content.size() - written, static_cast<off_t>(written));
            require(done > 0, "pwrite failed");
            written += static_cast<std::size_t>(done);
        }
    }

    [[nodiscard]] const std::string& path() const noexcept { return mPath; }

private:
    int mDescriptor;
    std::string mPath;
};

MemoryFile& memoryFile() {
    static MemoryFile file;
    return file;
}

// The connector's start on `text` in a file, with the inspection functions on the same
// file; returns start's error text ("" when it started).
std::string starts(std::string_view text) {
    MemoryFile& file = memoryFile();
    file.write(text);
    const CoreEngine::CConfigurationCheck check =
        CoreEngine::checkConfiguration(file.path(), inspectionSpecs());
    const CoreEngine::CConfigurationCheck read = CoreEngine::readConfiguration(file.path());
    require(read.errors.total() <= check.errors.total(), "reading found more than checking");

    CountingLogger logger;
    const CoreEngine::CEngineProbe probe;
    CParameterMgrPlatformConnector connector(file.path());
    connector.setLogger(&logger);
    std::vector<ISelectionCriterionInterface*> created;
    for (const CriterionSpec& wanted : criterionSpecs()) {
        ISelectionCriterionTypeInterface* type =
            connector.createSelectionCriterionType(wanted.inclusive);
        for (std::size_t i = 0; i < wanted.literals.size(); ++i) {
            type->registerValue(static_cast<std::int32_t>(i), wanted.literals[i]);
        }
        created.push_back(connector.createSelectionCriterion(wanted.name, type));
        require(created.back() != nullptr, "a criterion was not created");
    }
    std::string error;
    if (!connector.start(error)) {
        require(!error.empty(), "start failed without a reason");
        require(error == check.errors.text(), "start and the check disagree");
        return error;
    }
    require(check.valid(), "start accepted what the check refused");
    for (std::size_t round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < created.size(); ++i) {
            created[i]->setCurrentState(states[(round + i) % states.size()]);
        }
        connector.applyConfigurations();
        const std::optional<CoreEngine::CEngineState> state = probe.state();
        require(state.has_value() && state->started, "the probe lost the connector");
        require(state->domains.size() == check.summary.domains.size(), "the state misses a domain");
    }
    return {};
}

// Every line of an engine, warnings marked.
class RecordingLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    void log(bool isWarning, const std::string& logEntry) override {
        lines.push_back((isWarning ? "W " : "I ") + logEntry);
    }

    std::vector<std::string> lines;
};

// What a domain shows of its applied state.
std::string shown(const CoreEngine::CEngineState& state) {
    std::string text;
    for (const auto& domain : state.domains) {
        text.append(domain.name).append(":").append(domain.configuration.value_or("-"));
        text.append(domain.noneApplies ? "!" : "").append("\n");
        for (const auto& parameter : domain.parameters) {
            text.append(parameter.name).append("=").append(parameter.value.value_or("-"));
            text.append("\n");
        }
    }
    return text;
}

// The engine that evaluates only the domains a change reaches, against the one that
// evaluates every domain on every apply, both started on `path`: under the same sets and
// applies (chosen from `seed`: single sets, batches, a value set and set back) they log the
// same lines in the same order and hold the same state.
void compareEvaluations(const std::string& path, std::size_t seed) {
    using CoreEngine::CEngine;
    RecordingLogger indexedLog;
    RecordingLogger fullLog;
    CEngine indexed(path, CEngine::Evaluation::Indexed);
    CEngine full(path, CEngine::Evaluation::Full);
    indexed.setLogger(&indexedLog);
    full.setLogger(&fullLog);
    std::vector<ISelectionCriterionInterface*> indexedCriteria;
    std::vector<ISelectionCriterionInterface*> fullCriteria;
    for (const CriterionSpec& wanted : criterionSpecs()) {
        for (CEngine* engine : {&indexed, &full}) {
            ISelectionCriterionTypeInterface* type =
                engine->createSelectionCriterionType(wanted.inclusive);
            for (std::size_t i = 0; i < wanted.literals.size(); ++i) {
                type->registerValue(static_cast<std::int32_t>(i), wanted.literals[i]);
            }
            (engine == &indexed ? indexedCriteria : fullCriteria)
                .push_back(engine->createSelectionCriterion(wanted.name, type));
        }
    }
    std::string indexedError;
    std::string fullError;
    const bool started = indexed.start(indexedError);
    require(started == full.start(fullError) && indexedError == fullError,
            "the two evaluations disagree on start");
    if (!started) {
        return;
    }
    std::uint64_t random = seed | 1;
    const auto next = [&random](std::size_t bound) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        return static_cast<std::size_t>(random % bound);
    };
    for (std::size_t round = 0; round < 24; ++round) {
        const std::size_t sets = 1 + next(3);
        for (std::size_t k = 0; k < sets; ++k) {
            const std::size_t criterion = next(indexedCriteria.size());
            const std::int32_t state = states[next(states.size())];
            indexedCriteria[criterion]->setCurrentState(state);
            fullCriteria[criterion]->setCurrentState(state);
        }
        if (next(4) != 0) {
            indexed.applyConfigurations();
            full.applyConfigurations();
        }
        require(indexedLog.lines == fullLog.lines, "the two evaluations log differently");
        require(shown(indexed.state()) == shown(full.state()),
                "the two evaluations hold different states");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool started = starts(text).empty();
    require(parses(text) == started, "the connector and the parser disagree on the file");
    if (started) {
        // After the connector and its probe are gone: these engines attach to no probe.
        compareEvaluations(memoryFile().path(), std::hash<std::string_view>{}(text));
    }
    return 0;
}
