// Fault injection at every call: one full life of a manager on the scripted core is
// recorded (every call into the core and every call into the host's logger), then lived
// again once per recorded call with that one call failing: thrown from, start returning
// false, a create operation returning null, or the host's logger refusing the entry. Each
// run checks that the error reaches the host unchanged (from the operation that met it,
// or through Diagnostics when the destructor met it), that the manager stays safe to
// dispose of and destroy, that the connector is destroyed once and touched no more, and
// that every line handed to the bridge reaches the host exactly once unless the host's
// logger refused it. Leaks and use after destruction are for the asan preset to find.

#include <TamselFacade/ParameterManager.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/Helper.h>
#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include "support/AssertionRecorder.h"
#include "support/Criteria.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::AssertionRecorder;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::LogThread;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::RefusedEntry;
using TamselFacade::Testing::ScriptedCore;

/// An error injected into one call of the core: a type of its own, so that the host can
/// tell that it arrived unchanged.
class InjectedFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One call of the host's logger, its text in UTF-8 for comparing with the core's lines.
struct HostCall {
    bool isWarning;
    std::string text;
    bool refused;
};

// --- The life ----------------------------------------------------------------------------

enum class Ending {
    Dispose,     ///< the host disposes of the manager, then destroys it
    Destructor,  ///< the host only destroys it
};

void PrintTo(Ending ending, std::ostream* out) {
    *out << (ending == Ending::Dispose ? "Dispose" : "Destructor");
}

struct Criterion {
    const char16_t* name;
    std::uint32_t initialValue;
    std::vector<const char16_t*> literals;
};

// Several criteria and literals, one without literals.
const std::vector<Criterion>& lifeCriteria() {
    static const std::vector<Criterion> criteria{
        {u"Mode", 1, {u"Off", u"On"}},
        {u"Volume", 2, {u"Low", u"Mid", u"High"}},
        {u"Power", 0, {}},
    };
    return criteria;
}

const std::vector<std::pair<const char16_t*, std::uint32_t>>& lifeSettings() {
    static const std::vector<std::pair<const char16_t*, std::uint32_t>> settings{
        {u"Mode", 0}, {u"Volume", 1}, {u"Mode", 1}, {u"Power", 4294967295U}};
    return settings;
}

std::string utf8(std::u16string_view text) { return TamselFacade::Helper::Convert(text); }

// The lines that each call of an operation logs. Every line's text is unique in a life:
// it names the operation, the call's number and the line's place, kind and thread, so a
// check can tell from the text alone how the bridge must treat it.
struct LinePattern {
    bool isWarning;
    LogThread thread;
};

struct OperationLines {
    CoreOperation operation;
    const char* name;
    std::vector<LinePattern> lines;
};

const std::vector<OperationLines>& scriptedLines() {
    constexpr LogThread calling = LogThread::Calling;
    constexpr LogThread other = LogThread::Other;
    static const std::vector<OperationLines> table{
        {CoreOperation::Construct, "construct", {{false, calling}}},  // no logger yet: dropped
        {CoreOperation::SetLogger, "setLogger", {{true, calling}}},
        {CoreOperation::CreateSelectionCriterionType, "createType", {{false, calling}}},
        {CoreOperation::RegisterValue, "registerValue", {{false, calling}}},
        {CoreOperation::CreateSelectionCriterion,
         "createCriterion",
         {{false, calling}, {false, other}}},
        {CoreOperation::GetSelectionCriterion, "getCriterion", {{false, calling}}},
        {CoreOperation::SetCurrentState, "setState", {{true, calling}}},
        {CoreOperation::Start,
         "start",
         {{false, calling}, {false, calling}, {true, other}, {false, other}}},
        {CoreOperation::ApplyConfigurations,
         "apply",
         {{false, calling}, {true, calling}, {false, other}}},
        {CoreOperation::Destroy, "destroy", {{false, calling}, {false, other}, {true, calling}}},
    };
    return table;
}

// More calls of one operation than a life makes.
constexpr std::size_t maxCallsPerOperation = 16;

void scriptLines(ScriptedCore& core) {
    for (const OperationLines& operation : scriptedLines()) {
        for (std::size_t call = 1; call <= maxCallsPerOperation; ++call) {
            ScriptedCore::Reaction reaction = core.on(operation.operation, call);
            for (std::size_t index = 0; index < operation.lines.size(); ++index) {
                const LinePattern& line = operation.lines[index];
                std::string text = std::string(operation.name) + "#" + std::to_string(call) + "." +
                                   std::to_string(index) + (line.isWarning ? " warning" : " info") +
                                   (line.thread == LogThread::Calling ? " calling" : " other");
                if (line.isWarning) {
                    reaction.logsWarning(std::move(text), line.thread);
                } else {
                    reaction.logsInfo(std::move(text), line.thread);
                }
            }
        }
    }
}

// --- Faults ------------------------------------------------------------------------------

struct Fault {
    enum class Kind {
        None,
        Throws,
        ThrowsAndHostBreaks,  ///< throws, and the host's logger refuses everything from then
        StartFails,
        ReturnsNull,
        HostRefuses,
    };

    Kind kind = Kind::None;
    CoreOperation operation = CoreOperation::Construct;
    std::size_t nthCall = 0;    // of `operation`, counted from 1
    std::size_t callIndex = 0;  // in the record of the life without a fault
    std::string call;           // as recorded
    std::size_t hostCall = 0;   // HostRefuses: the refused call of the host's logger, from 1

    [[nodiscard]] std::string injectedMessage() const {
        return "injected into call " + std::to_string(callIndex) + ": " + call;
    }

    [[nodiscard]] std::string description() const {
        switch (kind) {
            case Kind::None:
                return "no fault";
            case Kind::Throws:
                return "call " + std::to_string(callIndex) + " " + call + " throws";
            case Kind::ThrowsAndHostBreaks:
                return "call " + std::to_string(callIndex) + " " + call +
                       " throws, and the host's logger refuses everything from then on";
            case Kind::StartFails:
                return "call " + std::to_string(callIndex) + " " + call + " returns false";
            case Kind::ReturnsNull:
                return "call " + std::to_string(callIndex) + " " + call + " returns null";
            case Kind::HostRefuses:
                return "the host's logger refuses its call " + std::to_string(hostCall);
        }
        return {};
    }
};

const char* startFailure = "injected start failure";

void inject(ScriptedCore& core, const Fault& fault,
            const std::shared_ptr<RecordingLogger>& logger) {
    switch (fault.kind) {
        case Fault::Kind::Throws:
            core.on(fault.operation, fault.nthCall).throws(InjectedFault(fault.injectedMessage()));
            break;
        case Fault::Kind::ThrowsAndHostBreaks:
            // The logger breaks down just before the error leaves the core, so that every event
            // closing while it propagates fails too.
            core.on(fault.operation, fault.nthCall)
                .runs([logger](CParameterMgrPlatformConnector::ILogger*) {
                    logger->refuseFromNowOn();
                })
                .throws(InjectedFault(fault.injectedMessage()));
            break;
        case Fault::Kind::StartFails:
            core.on(fault.operation, fault.nthCall).fails(startFailure);
            break;
        case Fault::Kind::ReturnsNull:
            core.on(fault.operation, fault.nthCall).returnsNull();
            break;
        case Fault::Kind::None:
        case Fault::Kind::HostRefuses:
            break;
    }
}

// --- One run -----------------------------------------------------------------------------

struct Step {
    std::string name;
    std::exception_ptr error;
    std::size_t callsAfter;      // size of the core's record once the step ended
    std::size_t hostCallsAfter;  // calls of the host's logger once the step ended
};

struct Life {
    std::vector<Step> steps;
    std::vector<ScriptedCore::Call> calls;
    std::vector<std::string> registered;  // the criteria that the core holds at the end
    std::vector<ScriptedCore::LoggedLine> handed;
    std::vector<HostCall> hostCalls;
    std::vector<std::string> reports;

    [[nodiscard]] const Step* step(std::string_view name) const {
        for (const Step& step : steps) {
            if (step.name == name) {
                return &step;
            }
        }
        return nullptr;
    }
};

std::string settingStep(const std::pair<const char16_t*, std::uint32_t>& setting) {
    return "SetCriterionValue(" + utf8(setting.first) + ", " + std::to_string(setting.second) + ")";
}

Life live(const Fault& fault, Ending ending) {
    Life life;
    AssertionRecorder reports;
    ScriptedCore core;
    scriptLines(core);
    const auto logger = std::make_shared<RecordingLogger>();
    logger->refuse(fault.kind == Fault::Kind::HostRefuses ? fault.hostCall : 0);
    inject(core, fault, logger);

    const auto step = [&](std::string name, const auto& action) {
        std::exception_ptr error;
        try {
            action();
        } catch (...) {
            error = std::current_exception();
        }
        life.steps.push_back({std::move(name), error, core.calls().size(), logger->size()});
        return !error;
    };

    std::vector<CriterionDescription> criteria;
    for (const Criterion& criterion : lifeCriteria()) {
        criteria.push_back(TamselFacade::Testing::describe(
            FacadeText{criterion.name}, criterion.initialValue, criterion.literals));
    }

    step("InitForMultiThreading", [] { ParameterManager::InitForMultiThreading(); });
    std::optional<ParameterManager> manager;
    if (step("construction", [&] { manager.emplace(u"  life.conf\t", &criteria, logger); })) {
        for (const auto& setting : lifeSettings()) {
            step(settingStep(setting),
                 [&] { manager->SetCriterionValue(FacadeText{setting.first}, setting.second); });
        }
        if (ending == Ending::Dispose) {
            step("Dispose", [&] { manager->Dispose(); });
            step("Dispose again", [&] { manager->Dispose(); });
            step("SetCriterionValue after Dispose",
                 [&] { manager->SetCriterionValue(FacadeText{u"Mode"}, 0); });
        }
        step("destructor", [&] { manager.reset(); });
    }

    life.calls = core.callRecords();
    for (const ScriptedCore::RegisteredCriterion& criterion : core.criteria()) {
        life.registered.push_back(criterion.name);
    }
    life.handed = core.loggedLines();
    for (const RecordingLogger::Received& call : logger->received()) {
        life.hostCalls.push_back({call.record.isWarning, call.record.utf8(), call.refused});
    }
    life.reports = reports.messages();
    return life;
}

// --- Checks ------------------------------------------------------------------------------

std::string describe(const std::exception_ptr& error) {
    if (!error) {
        return "no error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const InjectedFault& fault) {
        return std::string("InjectedFault: ") + fault.what();
    } catch (const RefusedEntry& refusal) {
        return std::string("RefusedEntry: ") + refusal.what();
    } catch (const TamselException& exception) {
        return "TamselException: " + utf8(exception.Message());
    } catch (const std::exception& other) {
        return std::string("another error: ") + other.what();
    } catch (...) {
        return "something that is not an exception";
    }
}

// The step of `baseline` in which its `count`-th event happened, counting with `after`.
std::string stepOf(const Life& baseline, std::size_t count, std::size_t Step::*after) {
    for (const Step& step : baseline.steps) {
        if (step.*after >= count) {
            return step.name;
        }
    }
    return "after the life";
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

// Every line handed to the bridge reaches the host in exactly one entry that the host's
// logger accepted, or else in one that it refused; nothing else reaches it; warnings and
// lines of other threads arrive alone with their own flag; an entry keeps the lines'
// order.
void checkLines(const Life& life) {
    std::map<std::string, std::size_t, std::less<>> handedAt;
    for (std::size_t i = 0; i < life.handed.size(); ++i) {
        EXPECT_TRUE(handedAt.emplace(life.handed[i].text, i).second)
            << "handed twice: " << life.handed[i].text;
    }
    std::map<std::string_view, std::size_t> accepted;
    std::map<std::string_view, std::size_t> refused;
    for (const HostCall& call : life.hostCalls) {
        const std::vector<std::string_view> lines = splitLines(call.text);
        std::size_t previous = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const std::string_view line = lines[k];
            const auto found = handedAt.find(line);
            if (found == handedAt.end()) {
                ADD_FAILURE() << "the host got a line that was never handed: '" << line << "' in '"
                              << call.text << "'";
                continue;
            }
            EXPECT_TRUE(k == 0 || found->second > previous)
                << "lines out of order in '" << call.text << "'";
            previous = found->second;
            ++(call.refused ? refused : accepted)[line];
            const bool alone = line.ends_with(" other") || line.find(" warning ") != line.npos;
            if (alone) {
                EXPECT_EQ(lines.size(), 1u)
                    << "gathered: '" << line << "' in '" << call.text << "'";
                EXPECT_EQ(call.isWarning, line.find(" warning ") != line.npos) << line;
            } else {
                EXPECT_FALSE(call.isWarning) << "an information line came as a warning: " << line;
            }
        }
    }
    for (const ScriptedCore::LoggedLine& line : life.handed) {
        const std::size_t times = accepted[line.text];
        EXPECT_TRUE(times == 1 || (times == 0 && refused[line.text] > 0))
            << "'" << line.text << "' reached the host " << times << " times";
        // The bridge's log raises only what the host's logger raised for that very line.
        EXPECT_TRUE(line.returned || (times == 0 && refused[line.text] > 0))
            << "log raised for '" << line.text << "', which the host did not refuse";
    }
}

// The connector is destroyed exactly once when it was created, and nothing touches the
// core after that.
void checkCalls(const Life& life, const Fault& fault) {
    std::size_t constructed = 0;
    std::size_t destroyed = 0;
    for (const ScriptedCore::Call& call : life.calls) {
        EXPECT_FALSE(call.text.ends_with(", null)"))
            << "a null type reached the core: " << call.text;
        constructed += call.operation == CoreOperation::Construct ? 1 : 0;
        destroyed += call.operation == CoreOperation::Destroy ? 1 : 0;
    }
    const bool constructionThrew =
        (fault.kind == Fault::Kind::Throws || fault.kind == Fault::Kind::ThrowsAndHostBreaks) &&
        fault.operation == CoreOperation::Construct;
    EXPECT_EQ(constructed, 1u);
    EXPECT_EQ(destroyed, constructionThrew ? 0u : 1u);
    if (destroyed == 1) {
        EXPECT_EQ(life.calls.back().operation, CoreOperation::Destroy)
            << "the core was used after the connector's destruction: " << life.calls.back().text;
    }
}

// The error each step raised against what `fault` makes it raise; the reports sent to
// Diagnostics against what it makes them.
void checkErrors(const Life& life, const Life& baseline, const Fault& fault) {
    std::string faultStep;
    std::string injected;
    switch (fault.kind) {
        case Fault::Kind::Throws:
        case Fault::Kind::ThrowsAndHostBreaks:
            faultStep = stepOf(baseline, fault.callIndex + 1, &Step::callsAfter);
            injected = "InjectedFault: " + fault.injectedMessage();
            break;
        case Fault::Kind::StartFails:
            faultStep = "construction";
            injected = std::string("TamselException: ") + startFailure;
            break;
        case Fault::Kind::HostRefuses:
            faultStep = stepOf(baseline, fault.hostCall, &Step::hostCallsAfter);
            injected =
                "RefusedEntry: the host's logger refused entry " + std::to_string(fault.hostCall);
            break;
        case Fault::Kind::None:
        case Fault::Kind::ReturnsNull:
            break;
    }
    // A null type or criterion leaves its description unregistered (the one criterion of
    // the life without a fault that the core does not hold): setting it fails.
    std::string unregistered;
    if (fault.kind == Fault::Kind::ReturnsNull) {
        for (const std::string& name : baseline.registered) {
            if (std::find(life.registered.begin(), life.registered.end(), name) ==
                life.registered.end()) {
                EXPECT_TRUE(unregistered.empty()) << "unregistered too: " << name;
                unregistered = name;
            }
        }
        EXPECT_FALSE(unregistered.empty());
    }

    // Once the host's logger has broken down, any later step that delivers fails with it.
    const bool hostBroken = fault.kind == Fault::Kind::ThrowsAndHostBreaks;
    bool afterFault = false;
    for (const Step& step : life.steps) {
        SCOPED_TRACE(step.name);
        std::string expected = "no error";
        if (afterFault && hostBroken && describe(step.error).starts_with("RefusedEntry: ")) {
            expected = describe(step.error);
        }
        if (step.name == faultStep) {
            afterFault = true;
        }
        if (step.name == faultStep && step.name != "destructor") {
            expected = injected;
        } else if (step.name == "SetCriterionValue after Dispose") {
            expected = "TamselException: Object is disposed.";
        } else if (!unregistered.empty() &&
                   step.name.starts_with("SetCriterionValue(" + unregistered + ",")) {
            expected = "TamselException: Unknown criterion : '" + unregistered + "'";
        }
        EXPECT_EQ(describe(step.error), expected);
    }
    // A failed construction ends the life there; every other step runs.
    const Step* construction = life.step("construction");
    ASSERT_NE(construction, nullptr);
    EXPECT_EQ(life.steps.size(), construction->error ? 2 : baseline.steps.size());

    using ::testing::HasSubstr;
    if (hostBroken) {
        // The closing errors dropped while the injected one propagated, and the release's
        // errors where nobody could take them; the injected error itself when the
        // destructor met it.
        for (const std::string& report : life.reports) {
            EXPECT_THAT(report, ::testing::AnyOf(HasSubstr("refused entry"),
                                                 HasSubstr("refused a gathered log entry a "
                                                           "second time"),
                                                 HasSubstr(fault.injectedMessage())));
        }
        if (faultStep == "destructor") {
            EXPECT_THAT(life.reports, ::testing::Contains(HasSubstr(fault.injectedMessage())));
        }
    } else if (faultStep == "destructor") {
        const std::string message = injected.substr(injected.find(": ") + 2);
        EXPECT_THAT(life.reports, ::testing::ElementsAre(HasSubstr(message)));
    } else if (fault.kind == Fault::Kind::ReturnsNull) {
        EXPECT_THAT(life.reports, ::testing::ElementsAre(::testing::AllOf(
                                      HasSubstr("returned null"), HasSubstr(unregistered))));
    } else {
        EXPECT_THAT(life.reports, ::testing::IsEmpty());
    }
}

void checkRun(const Life& life, const Life& baseline, const Fault& fault) {
    checkErrors(life, baseline, fault);
    checkCalls(life, fault);
    checkLines(life);
    // Up to the fault, the run is the life without one.
    if (fault.kind != Fault::Kind::None && fault.kind != Fault::Kind::HostRefuses) {
        ASSERT_GT(life.calls.size(), fault.callIndex);
        EXPECT_TRUE(std::equal(life.calls.begin(), life.calls.begin() + fault.callIndex + 1,
                               baseline.calls.begin()));
    }
}

// Every fault of the kinds asked for, one per call of the life without a fault.
std::vector<Fault> faultsOf(const Life& baseline, bool throwing, bool failing,
                            Fault::Kind throwKind = Fault::Kind::Throws) {
    std::vector<Fault> faults;
    std::map<CoreOperation, std::size_t> counts;
    for (std::size_t index = 0; index < baseline.calls.size(); ++index) {
        const CoreOperation operation = baseline.calls[index].operation;
        const std::string& call = baseline.calls[index].text;
        const std::size_t nthCall = ++counts[operation];
        const auto fault = [&](Fault::Kind kind) {
            faults.push_back({kind, operation, nthCall, index, call, 0});
        };
        if (throwing) {
            fault(throwKind);
        }
        if (failing && operation == CoreOperation::Start) {
            fault(Fault::Kind::StartFails);
        }
        if (failing && (operation == CoreOperation::CreateSelectionCriterionType ||
                        operation == CoreOperation::CreateSelectionCriterion)) {
            fault(Fault::Kind::ReturnsNull);
        }
    }
    return faults;
}

class FaultInjection : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override { mBaseline = live(Fault{}, GetParam()); }

    void runEach(const std::vector<Fault>& faults) {
        ASSERT_FALSE(faults.empty());
        for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.description());
            checkRun(live(fault, GetParam()), mBaseline, fault);
            if (HasFailure()) {
                return;  // the first faulty run says enough
            }
        }
    }

    Life mBaseline;
};

TEST_P(FaultInjection, TheLifeWithoutAFaultUsesEveryOperationAndDeliversEveryLineOnce) {
    checkRun(mBaseline, mBaseline, Fault{});
    std::map<CoreOperation, std::size_t> counts;
    for (const ScriptedCore::Call& call : mBaseline.calls) {
        ++counts[call.operation];
    }
    // Every operation of the core interface is called, none more often than scripted for.
    for (auto operation = CoreOperation::Construct; operation <= CoreOperation::Destroy;
         operation = static_cast<CoreOperation>(static_cast<int>(operation) + 1)) {
        EXPECT_GT(counts[operation], 0u) << static_cast<int>(operation);
        EXPECT_LE(counts[operation], maxCallsPerOperation) << static_cast<int>(operation);
    }
    EXPECT_EQ(counts[CoreOperation::ApplyConfigurations], lifeSettings().size());
    // Lines on both threads, at once and gathered; construct's lines never arrive.
    const auto arrived = [&](auto predicate) {
        return std::any_of(mBaseline.hostCalls.begin(), mBaseline.hostCalls.end(), predicate);
    };
    EXPECT_TRUE(arrived([](const HostCall& call) { return call.isWarning; }));
    EXPECT_TRUE(
        arrived([](const HostCall& call) { return call.text.find('\n') != std::string::npos; }));
    EXPECT_TRUE(arrived([](const HostCall& call) {
        return call.text.ends_with(" other") && call.text.find('\n') == std::string::npos;
    }));
    for (const ScriptedCore::LoggedLine& line : mBaseline.handed) {
        EXPECT_FALSE(line.text.starts_with("construct#")) << line.text;
        EXPECT_TRUE(line.returned) << line.text;
    }
}

TEST_P(FaultInjection, EveryCoreCallThrowing) { runEach(faultsOf(mBaseline, true, false)); }

// Two failures at once: the error in flight must win over those of the closing events.
TEST_P(FaultInjection, EveryCoreCallThrowingWhileTheHostLoggerBreaksDown) {
    runEach(faultsOf(mBaseline, true, false, Fault::Kind::ThrowsAndHostBreaks));
}

TEST_P(FaultInjection, StartReturningFalseAndEachCreateReturningNull) {
    runEach(faultsOf(mBaseline, false, true));
}

TEST_P(FaultInjection, EveryHostLoggerCallRefusing) {
    std::vector<Fault> faults;
    for (std::size_t call = 1; call <= mBaseline.hostCalls.size(); ++call) {
        Fault fault;
        fault.kind = Fault::Kind::HostRefuses;
        fault.hostCall = call;
        faults.push_back(fault);
    }
    runEach(faults);
}

INSTANTIATE_TEST_SUITE_P(Endings, FaultInjection,
                         ::testing::Values(Ending::Dispose, Ending::Destructor),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::Dispose ? "Dispose" : "Destructor";
                         });

}  // namespace
