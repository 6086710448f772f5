// A host's own test on the scripted core: no configuration file and no real core library;
// the script says what the core does, and the core tells what the facade gave it.
// Exits with 0 when everything was as expected.

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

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
using TamselFacade::Testing::info;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::ScriptedCore;
using TamselFacade::Testing::warning;

int failures = 0;

void expect(bool condition, std::string_view what) {
    if (!condition) {
        std::cerr << "scripted_consumer: expected " << what << '\n';
        ++failures;
    }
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
    const auto logger = std::make_shared<RecordingLogger>();

    ParameterManager manager(u"host.conf", &criteria, logger);
    logger->clear();
    manager.SetCriterionValue(u"Mode", 1);

    const std::vector<ScriptedCore::RegisteredCriterion> held = core.criteria();
    expect(held.size() == 1 && held[0].name == "Mode", "Mode registered");
    expect(!held.empty() && held[0].literals.size() == 2 && held[0].literals.at(1) == "Night",
           "Night registered as 1");
    expect(core.stateOf("Mode") == 1, "the criterion in state 1");
    expect(logger->records() == std::vector<LogRecord>{warning(u"w"), info(u"a\nb")},
           "the warning first, then the information lines joined by a line feed");
    manager.Dispose();
    expect(core.callRecords().back().operation == CoreOperation::Destroy,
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
