// A host's own test on the scripted core: no configuration file and no real core library;
// the script says what the core does, and the record shows what the facade asked of it.
// Exits with 0 when everything was as expected.

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::ScriptedCore;

struct Entry {
    bool isWarning;
    std::u16string text;
};

class EntryLogger final : public TamselFacade::ILogger {
public:
    void Log(bool bIsWarning, const std::u16string& strLog) override {
        entries.push_back({bIsWarning, strLog});
    }

    std::vector<Entry> entries;
};

int failures = 0;

void expect(bool condition, std::string_view what) {
    if (!condition) {
        std::cerr << "scripted_consumer: expected " << what << '\n';
        ++failures;
    }
}

bool recorded(const ScriptedCore& core, const std::string& call) {
    const std::vector<std::string> calls = core.calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::vector<CriterionDescription> modeCriterion() {
    CriterionDescription mode(u"Mode", 0);
    mode.AddValue(u"Day");
    mode.AddValue(u"Night");
    return {mode};
}

// A value set through the facade reaches the core, and the information lines that the core
// logs meanwhile arrive as one entry; a warning arrives at once.
void setValueGathersTheCoresLines() {
    ScriptedCore core;
    core.on(CoreOperation::ApplyConfigurations).logsInfo("a").logsWarning("w").logsInfo("b");
    const auto criteria = modeCriterion();
    const auto logger = std::make_shared<EntryLogger>();

    ParameterManager manager(u"host.conf", &criteria, logger);
    logger->entries.clear();
    manager.SetCriterionValue(u"Mode", 1);

    expect(recorded(core, "registerValue(type1, 1, Night)"), "Night registered as 1");
    expect(recorded(core, "setCurrentState(Mode, 1)"), "the state set to 1");
    expect(core.stateOf("Mode") == 1, "the criterion in state 1");
    expect(logger->entries.size() == 2, "two entries: the warning, then the gathered lines");
    if (logger->entries.size() == 2) {
        expect(logger->entries[0].isWarning && logger->entries[0].text == u"w",
               "the warning first");
        expect(!logger->entries[1].isWarning && logger->entries[1].text == u"a\nb",
               "the information lines joined by a line feed");
    }
    manager.Dispose();
    expect(core.calls().back() == "~CParameterMgrPlatformConnector()",
           "Dispose to destroy the connector");
}

// A failed start reaches the host as a TamselException with the core's error text.
void aFailedStartIsTheCoresError() {
    ScriptedCore core;
    core.on(CoreOperation::Start).fails("no such file");
    const auto criteria = modeCriterion();
    try {
        ParameterManager manager(u"missing.conf", &criteria, nullptr);
        expect(false, "the failed start to raise");
    } catch (const TamselException& error) {
        expect(error.Message() == u"no such file", "the core's error text as the message");
    }
}

// An error that the core raises passes through the facade unchanged.
void theCoresErrorsPassThrough() {
    ScriptedCore core;
    core.on(CoreOperation::ApplyConfigurations).throws(std::runtime_error("core failure"));
    const auto criteria = modeCriterion();
    ParameterManager manager(u"host.conf", &criteria, nullptr);
    try {
        manager.SetCriterionValue(u"Mode", 0);
        expect(false, "the core's error to propagate");
    } catch (const std::runtime_error& error) {
        expect(std::string_view(error.what()) == "core failure", "the core's own error");
    }
}

}  // namespace

int main() {
    try {
        setValueGathersTheCoresLines();
        aFailedStartIsTheCoresError();
        theCoresErrorsPassThrough();
    } catch (const std::exception& error) {
        std::cerr << "scripted_consumer: " << error.what() << '\n';
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
