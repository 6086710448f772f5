// The core engine's configuration reader and checker on any file content, twice: the
// parser alone on the text in memory (its errors name the file and the line; a model it
// accepts is consistent and its rules evaluate under any states), and a whole connector
// started on the same content through an in-memory file (it starts exactly when the parser
// accepts the text, then applies and stops under a few states without fault).

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CConfigurationError.h"
#include "core/engine/CConfigurationParser.h"
#include "core/engine/CEngineLog.h"
#include "core/engine/CRuleParser.h"
#include "core/engine/CSelectionCriterion.h"
#include "core/engine/CSelectionCriterionType.h"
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
            auto type =
                std::make_unique<CoreEngine::CSelectionCriterionType>(wanted.inclusive, mLog);
            for (std::size_t i = 0; i < wanted.literals.size(); ++i) {
                type->registerValue(static_cast<std::int32_t>(i), wanted.literals[i]);
            }
            mCriteria.emplace(wanted.name, std::make_unique<CoreEngine::CSelectionCriterion>(
                                               wanted.name, *type, mLog));
            mTypes.push_back(std::move(type));
        }
    }

    [[nodiscard]] const CoreEngine::CRuleParser::CriterionMap& map() const noexcept {
        return mCriteria;
    }

    void setAll(std::size_t round) {
        std::size_t k = round;
        for (auto& [name, criterion] : mCriteria) {
            criterion->setCurrentState(states[k++ % states.size()]);
        }
    }

private:
    CoreEngine::CEngineLog mLog;
    std::vector<std::unique_ptr<CoreEngine::CSelectionCriterionType>> mTypes;
    CoreEngine::CRuleParser::CriterionMap mCriteria;
};

// Whether the parser accepts `text`; checks what it gives either way.
bool parses(std::string_view text) {
    static ParserCriteria criteria;
    const std::string path = "fuzz.conf";
    try {
        const CoreEngine::CConfigurationModel model =
            CoreEngine::CConfigurationParser(path, criteria.map()).parseText(text);
        for (const auto& domain : model.domains) {
            for (const auto& configuration : domain.configurations) {
                for (const auto& setting : configuration.settings) {
                    require(setting.parameter < model.parameters.size(),
                            "a setting refers to no parameter");
                }
            }
        }
        for (std::size_t round = 0; round < 3; ++round) {
            criteria.setAll(round);
            for (const auto& domain : model.domains) {
                for (const auto& configuration : domain.configurations) {
                    if (configuration.rule) {
                        static_cast<void>(configuration.rule->holds());
                    }
                }
            }
        }
        return true;
    } catch (const CoreEngine::CConfigurationError& error) {
        const std::string_view message = error.what();
        require(message.starts_with(path + ":"), "an error does not name the file");
        require(message.find('\n') == std::string_view::npos, "an error spans lines");
        return false;
    }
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

bool starts(std::string_view text) {
    static MemoryFile file;
    file.write(text);
    CountingLogger logger;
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
        require(error.starts_with(file.path() + ":"), "start's error does not name the file");
        return false;
    }
    for (std::size_t round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < created.size(); ++i) {
            created[i]->setCurrentState(states[(round + i) % states.size()]);
        }
        connector.applyConfigurations();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    require(parses(text) == starts(text), "the connector and the parser disagree on the file");
    return 0;
}
