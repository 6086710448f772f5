/*
 * Checks a scripted double of the parameter framework's platform connector, which records the
 * calls made on it and reacts as a test has told it to. Constructing a ScriptedCore installs it,
 * and a connector built afterwards reports to it, so the script must exist first. Through on(), a
 * test picks an operation, or one call of it by number, and chains what that call logs, runs,
 * throws or returns. In a scripted call the lines go out first, then the action, then the error,
 * which ends the call. The records belong to the script and can still be read once the connectors
 * are gone.
 */
#include <TamselFacade/ScriptedCore.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/CoreLogRecorder.h"

#include <ParameterMgrPlatformConnector.h>

namespace {

using TamselFacade::Testing::CoreLine;
using TamselFacade::Testing::CoreLogRecorder;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::LogThread;
using TamselFacade::Testing::ScriptedCore;
using ::testing::ElementsAre;

// Walks one connector through its whole life with nothing scripted. The connector lives in an
// inner block so that its destructor has already been recorded when the calls are compared.
TEST(ScriptedCore, RecordsEveryCallAndBehavesLikeACore) {
    ScriptedCore core;
    CoreLogRecorder logger;
    {
        CParameterMgrPlatformConnector connector("audio.conf");
        connector.setLogger(&logger);
        ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(false);
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->registerValue(0, "Off"));
        EXPECT_TRUE(type->registerValue(1, "On"));
        // A type refuses a number it already has, and the next line shows the same for a name.
        // Both refused calls still appear in the record below, because a call is recorded whatever
        // its result.
        EXPECT_FALSE(type->registerValue(1, "Again"));
        EXPECT_FALSE(type->registerValue(2, "On"));
        ISelectionCriterionInterface* mode = connector.createSelectionCriterion("Mode", type);
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(connector.getSelectionCriterion("Mode"), mode);
        EXPECT_EQ(connector.getSelectionCriterion("Speed"), nullptr);
        // A criterion has no state until one is set. That differs from the state -1 set next, so a
        // test can tell "never set" from any number.
        EXPECT_EQ(core.stateOf("Mode"), std::nullopt);
        mode->setCurrentState(-1);
        EXPECT_EQ(core.stateOf("Mode"), -1);
        std::string error;
        EXPECT_TRUE(connector.start(error));
        connector.applyConfigurations();
        CParameterMgrPlatformConnector::initForMultiThreading();
    }
    EXPECT_THAT(core.calls(),
                ElementsAre("CParameterMgrPlatformConnector(audio.conf)", "setLogger(logger)",
                            "createSelectionCriterionType(false)", "registerValue(type1, 0, Off)",
                            "registerValue(type1, 1, On)", "registerValue(type1, 1, Again)",
                            "registerValue(type1, 2, On)", "createSelectionCriterion(Mode, type1)",
                            "getSelectionCriterion(Mode)", "getSelectionCriterion(Speed)",
                            "setCurrentState(Mode, -1)", "start()", "applyConfigurations()",
                            "initForMultiThreading()", "~CParameterMgrPlatformConnector()"));
    EXPECT_TRUE(logger.lines().empty());  // a quiet core unless scripted
    core.clearCalls();
    EXPECT_TRUE(core.calls().empty());
}

// Separates what clearCalls() forgets, the call texts and records, from what stays: the criteria,
// their states and the counts per operation.
TEST(ScriptedCore, AnswersWhatItHoldsAndWhatWasCalled) {
    using Registered = ScriptedCore::RegisteredCriterion;
    ScriptedCore core;
    {
        CParameterMgrPlatformConnector first("a");
        ISelectionCriterionTypeInterface* type = first.createSelectionCriterionType(true);
        // Registered as 1 and then 0, yet criteria() lists 0 before 1: the literals come back in
        // order of number, not of registration.
        type->registerValue(1, "On");
        type->registerValue(0, "Off");
        type->registerValue(2, "On");  // refused: not a literal of the type
        first.createSelectionCriterion("Mode", type)->setCurrentState(3);
        first.createSelectionCriterion("Loose", nullptr);
        core.clearCalls();  // forgets the calls, not what the core holds or the counts
        CParameterMgrPlatformConnector second("b");
        // The second connector has its own criterion named Mode, so the script now holds two of
        // that name, with the states 3 and -1.
        second.createSelectionCriterion("Mode", second.createSelectionCriterionType(false))
            ->setCurrentState(-1);
    }
    // Both connectors are destroyed by now, but their criteria remain, in order of creation across
    // connectors. The refused pair of 2 and "On" is missing from the first Mode.
    EXPECT_THAT(core.criteria(),
                ElementsAre(Registered{"Mode", {{0, "Off"}, {1, "On"}}, 3, true},
                            Registered{"Loose", {}, std::nullopt}, Registered{"Mode", {}, -1}));
    // Of the two criteria named Mode, the one of the second connector answers, not the first with
    // its 3.
    EXPECT_EQ(core.stateOf("Mode"), -1);
    // Two creations before clearCalls() and one after it make 3, so the count does not restart.
    EXPECT_EQ(core.callCount(CoreOperation::CreateSelectionCriterion), 3U);
    EXPECT_EQ(core.callCount(CoreOperation::Start), 0U);
    const std::vector<ScriptedCore::Call> calls = core.callRecords();
    ASSERT_EQ(calls.size(), core.calls().size());
    // The first record after clearing is the construction of "b". Locals die in reverse order, so
    // the last record is the destructor of "a".
    EXPECT_EQ(calls.front(),
              (ScriptedCore::Call{CoreOperation::Construct, "CParameterMgrPlatformConnector(b)"}));
    EXPECT_EQ(calls.back().operation, CoreOperation::Destroy);
    EXPECT_EQ(calls.back().text, core.calls().back());
}

// A failed assertion on criteria() shows each criterion's fields, not its bytes.
TEST(ScriptedCore, PrintsARegisteredCriterionByItsFields) {
    using Registered = ScriptedCore::RegisteredCriterion;
    // The pairs print as number and quoted text. The word "inclusive" appears just for a criterion
    // whose flag is true, as the second case shows, and a missing state prints as "none".
    EXPECT_EQ(::testing::PrintToString(Registered{"Mode", {{0, "Day"}, {1, "Night"}}, 1, false}),
              R"({"Mode", {0: "Day", 1: "Night"}, state 1})");
    EXPECT_EQ(::testing::PrintToString(Registered{"Flags", {}, std::nullopt, true}),
              R"({"Flags", {}, state none, inclusive})");
}

// Type names are numbered across all connectors of a script, not per connector, so the second
// connector's first type is type2. The calls are made in reverse order to show that a name stays
// with its type.
TEST(ScriptedCore, NamesTypesInOrderOfCreation) {
    ScriptedCore core;
    CParameterMgrPlatformConnector first("a");
    CParameterMgrPlatformConnector second("b");
    ISelectionCriterionTypeInterface* firstType = first.createSelectionCriterionType(false);
    ISelectionCriterionTypeInterface* secondType = second.createSelectionCriterionType(true);
    core.clearCalls();
    secondType->registerValue(7, "x");
    firstType->registerValue(7, "x");
    EXPECT_THAT(core.calls(),
                ElementsAre("registerValue(type2, 7, x)", "registerValue(type1, 7, x)"));
}

// A type is recorded by name only when it is passed to the connector that created it. Here type1
// belongs to the second connector, so the first one records the same pointer as "type?", and a
// null pointer reads "null".
TEST(ScriptedCore, RecordsTypesByNameAndForeignOnesAsUnknown) {
    ScriptedCore core;
    CParameterMgrPlatformConnector first("a");
    CParameterMgrPlatformConnector second("b");
    ISelectionCriterionTypeInterface* type = second.createSelectionCriterionType(true);
    core.clearCalls();
    second.createSelectionCriterion("Own", type);
    first.createSelectionCriterion("Foreign", type);
    first.createSelectionCriterion("Missing", nullptr);
    EXPECT_THAT(core.calls(), ElementsAre("createSelectionCriterion(Own, type1)",
                                          "createSelectionCriterion(Foreign, type?)",
                                          "createSelectionCriterion(Missing, null)"));
}

// A repeated name is not refused: each creation gives a separate criterion, and a lookup by name
// keeps finding the earlier one.
TEST(ScriptedCore, FindsTheFirstCriterionOfARepeatedName) {
    ScriptedCore core;
    CParameterMgrPlatformConnector connector("a");
    ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(false);
    ISelectionCriterionInterface* first = connector.createSelectionCriterion("Mode", type);
    ISelectionCriterionInterface* second = connector.createSelectionCriterion("Mode", type);
    EXPECT_NE(first, second);
    EXPECT_EQ(connector.getSelectionCriterion("Mode"), first);
}

TEST(ScriptedCore, LogsScriptedLinesOnTheChosenThreadInOrder) {
    ScriptedCore core;
    core.on(CoreOperation::ApplyConfigurations)
        .logsInfo("a")
        .logsWarning("w", LogThread::Other)
        .logsInfo("b", LogThread::Other);
    // A second on() for the same operation adds to the reaction instead of replacing it, so "c"
    // follows "b".
    core.on(CoreOperation::ApplyConfigurations).logsInfo("c");
    CoreLogRecorder logger;
    CParameterMgrPlatformConnector connector("a");
    connector.setLogger(&logger);
    connector.applyConfigurations();

    EXPECT_THAT(logger.lines(), ElementsAre(CoreLine{false, "a"}, CoreLine{true, "w"},
                                            CoreLine{false, "b"}, CoreLine{false, "c"}));
    const std::vector<std::thread::id> threads = logger.threads();
    // The ids are indexed below, so a wrong count must stop the test here.
    ASSERT_EQ(threads.size(), 4U);
    const auto self = std::this_thread::get_id();
    EXPECT_EQ(threads[0], self);
    // The two lines sent to LogThread::Other are compared with the calling thread but not with
    // each other, so the test does not require them to share a thread. The order checked above
    // also means that the call waits for them before it logs "c".
    EXPECT_NE(threads[1], self);
    EXPECT_NE(threads[2], self);
    EXPECT_EQ(threads[3], self);
}

// A line goes to the logger that is set at that moment. Construction and the first start() have
// none, setLogger(&logger) already logs to the new one, and setLogger(nullptr) and the second
// start() have none again. Five scripted calls thus leave one line.
TEST(ScriptedCore, DropsLinesWithoutALoggerAndSendsSetLoggersToTheNewOne) {
    ScriptedCore core;
    core.on(CoreOperation::Construct).logsInfo("constructing");
    core.on(CoreOperation::Start).logsInfo("starting");
    core.on(CoreOperation::SetLogger).logsWarning("logger set");
    CParameterMgrPlatformConnector connector("a");
    std::string error;
    connector.start(error);
    CoreLogRecorder logger;
    connector.setLogger(&logger);
    connector.setLogger(nullptr);
    connector.start(error);
    const std::vector<CoreLine> lines = logger.lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].text, "logger set");
    // Index 0 is the constructor and 1 the first start(), so the two setLogger() calls are at 2
    // and 3.
    EXPECT_EQ(core.calls().at(2), "setLogger(logger)");
    EXPECT_EQ(core.calls().at(3), "setLogger(null)");
}

// A scripted failure is reported as the connector reports one: start() returns false and puts the
// text into the caller's string, without an exception.
TEST(ScriptedCore, StartFailsWithTheScriptedText) {
    ScriptedCore core;
    core.on(CoreOperation::Start).logsInfo("reading").fails("cannot read 'x'");
    CoreLogRecorder logger;
    CParameterMgrPlatformConnector connector("x");
    connector.setLogger(&logger);
    std::string error;
    EXPECT_FALSE(connector.start(error));
    EXPECT_EQ(error, "cannot read 'x'");
    EXPECT_EQ(logger.lines().size(), 1U);  // the lines come first
}

TEST(ScriptedCore, ThrowsTheScriptedErrorAfterTheLines) {
    ScriptedCore core;
    core.on(CoreOperation::SetCurrentState).logsInfo("setting").throws(std::runtime_error("no"));
    CoreLogRecorder logger;
    CParameterMgrPlatformConnector connector("x");
    connector.setLogger(&logger);
    ISelectionCriterionInterface* criterion =
        connector.createSelectionCriterion("Mode", connector.createSelectionCriterionType(false));
    EXPECT_THROW(criterion->setCurrentState(1), std::runtime_error);
    EXPECT_EQ(logger.lines().size(), 1U);
    // The error comes before the state is stored, so the criterion still counts as never set.
    EXPECT_EQ(core.stateOf("Mode"), std::nullopt);  // the error ends the call
}

TEST(ScriptedCore, ConstructorAndDestructorCanThrow) {
    ScriptedCore core;
    // Limited to the first construction, so that "b" below can be built. The destructor's reaction
    // has no call number.
    core.on(CoreOperation::Construct, 1).throws(std::runtime_error("construct"));
    core.on(CoreOperation::Destroy).throws(std::runtime_error("destroy"));
    // An object whose constructor throws never existed, so no destructor runs for "a", and the
    // record below holds a single destructor call, that of "b".
    EXPECT_THROW(CParameterMgrPlatformConnector("a"), std::runtime_error);
    auto connector = std::make_unique<CParameterMgrPlatformConnector>("b");
    connector->createSelectionCriterionType(false);  // owned things are freed all the same
    // The unique_ptr has to give up the pointer first: its own destructor and reset() are
    // noexcept, so an exception leaving them would end the program. A plain delete lets the error
    // reach the test.
    EXPECT_THROW(delete connector.release(), std::runtime_error);
    EXPECT_THAT(core.calls(), ElementsAre("CParameterMgrPlatformConnector(a)",
                                          "CParameterMgrPlatformConnector(b)",
                                          "createSelectionCriterionType(false)",
                                          "~CParameterMgrPlatformConnector()"));
}

// Calls are numbered from 1, separately for each operation, and a reaction tied to a number leaves
// the calls before and after it alone. The second type, the first criterion and the first lookup
// therefore yield null.
TEST(ScriptedCore, ReturnsNullOnlyForTheChosenCall) {
    ScriptedCore core;
    core.on(CoreOperation::CreateSelectionCriterionType, 2).returnsNull();
    core.on(CoreOperation::CreateSelectionCriterion, 1).returnsNull();
    core.on(CoreOperation::GetSelectionCriterion, 1).returnsNull();
    CParameterMgrPlatformConnector connector("a");
    ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(false);
    EXPECT_NE(type, nullptr);
    EXPECT_EQ(connector.createSelectionCriterionType(false), nullptr);
    EXPECT_NE(connector.createSelectionCriterionType(false), nullptr);
    EXPECT_EQ(connector.createSelectionCriterion("Mode", type), nullptr);
    ISelectionCriterionInterface* power = connector.createSelectionCriterion("Power", type);
    EXPECT_NE(power, nullptr);
    EXPECT_EQ(connector.getSelectionCriterion("Power"), nullptr);
    EXPECT_EQ(connector.getSelectionCriterion("Power"), power);
    // This is the third lookup, which no reaction covers. It finds nothing because the scripted
    // null for "Mode" left no criterion behind.
    EXPECT_EQ(connector.getSelectionCriterion("Mode"), nullptr);  // never created
    core.clearCalls();
    connector.createSelectionCriterionType(false);
    connector.createSelectionCriterion("Speed", type);
    // The null result took no type name.
    EXPECT_THAT(core.calls(), ElementsAre("createSelectionCriterionType(false)",
                                          "createSelectionCriterion(Speed, type1)"));
}

// An exception that leaves a thread's function ends the program, so the error has to be caught on
// the other thread and thrown again on the caller's.
TEST(ScriptedCore, ALoggersErrorOnAnotherThreadReachesTheCaller) {
    ScriptedCore core;
    core.on(CoreOperation::ApplyConfigurations).logsInfo("x", LogThread::Other).logsInfo("y");
    CoreLogRecorder logger;
    logger.refuseFromNowOn();
    CParameterMgrPlatformConnector connector("a");
    connector.setLogger(&logger);
    EXPECT_THROW(connector.applyConfigurations(), std::runtime_error);
    // The recorder keeps the line "x" even though it refuses it, and "y" is never handed over.
    EXPECT_EQ(logger.lines().size(), 1U);  // the error ends the call
}

// A reaction has to fit its operation, and a wrong script is refused while it is being written,
// not when the call comes. applyConfigurations() has no error text to fill, setCurrentState()
// returns no pointer, and call numbers start at 1.
TEST(ScriptedCore, RefusesScriptsThatCannotHappen) {
    ScriptedCore core;
    EXPECT_THROW(core.on(CoreOperation::ApplyConfigurations).fails("x"), std::invalid_argument);
    EXPECT_THROW(core.on(CoreOperation::SetCurrentState).returnsNull(), std::invalid_argument);
    EXPECT_THROW(core.on(CoreOperation::Start, 0), std::invalid_argument);
    EXPECT_THROW(core.on(CoreOperation::Start).throwsException(nullptr), std::invalid_argument);
    // Only one script can be installed at a time, and `core` still is.
    EXPECT_THROW(ScriptedCore{}, std::logic_error);
}

TEST(ScriptedCore, NeedsAnInstalledScript) {
    EXPECT_THROW(CParameterMgrPlatformConnector("a"), std::logic_error);
    EXPECT_THROW(CParameterMgrPlatformConnector::initForMultiThreading(), std::logic_error);
    { const ScriptedCore core; }
    // The script in the block above has been destroyed, which uninstalls it, so the connector is
    // refused as it was at the start.
    EXPECT_THROW(CParameterMgrPlatformConnector("a"), std::logic_error);
}

// A connector is bound to its script at construction. The script's state outlives the ScriptedCore
// object as long as a connector or a Reaction needs it.
TEST(ScriptedCore, AConnectorKeepsTheScriptItWasCreatedUnder) {
    std::unique_ptr<CParameterMgrPlatformConnector> connector;
    auto first = std::make_unique<ScriptedCore>();
    ScriptedCore::Reaction reaction = first->on(CoreOperation::ApplyConfigurations);
    connector = std::make_unique<CParameterMgrPlatformConnector>("a");
    first.reset();
    // This can be installed because the first script was reset just before.
    const ScriptedCore second;
    // Changes the old script after its ScriptedCore is gone, and the connector still obeys.
    reaction.throws(std::runtime_error("old script"));
    EXPECT_THROW(connector->applyConfigurations(), std::runtime_error);
    connector.reset();
    // Neither applyConfigurations() nor the destructor of the old connector was recorded here.
    EXPECT_TRUE(second.calls().empty());
}

// Each thread has its own connector, criterion and logger, so the script is the one object they
// share.
TEST(ScriptedCore, IsSafeToDriveFromSeveralThreads) {
    constexpr int threadCount = 4;
    constexpr int callCount = 200;
    ScriptedCore core;
    core.on(CoreOperation::ApplyConfigurations).logsInfo("applied");
    // Sized once and never grown, because the threads hold references to the elements.
    std::vector<CoreLogRecorder> loggers(threadCount);
    std::vector<std::thread> threads;
    threads.reserve(loggers.size());
    for (CoreLogRecorder& logger : loggers) {
        threads.emplace_back([&logger, &core] {
            CParameterMgrPlatformConnector connector("a");
            connector.setLogger(&logger);
            ISelectionCriterionInterface* criterion = connector.createSelectionCriterion(
                "Mode", connector.createSelectionCriterionType(false));
            for (int call = 0; call < callCount; ++call) {
                criterion->setCurrentState(call);
                connector.applyConfigurations();
                // Reads the record while other threads are adding to it; the size itself does not
                // matter.
                static_cast<void>(core.calls().size());
            }
        });
    }
    // The checks below need all the threads to have finished, destructors included.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const CoreLogRecorder& logger : loggers) {
        EXPECT_EQ(logger.lines().size(), static_cast<std::size_t>(callCount));
    }
    // Per thread: constructor, setLogger, type, criterion, the calls, destructor.
    EXPECT_EQ(core.calls().size(), static_cast<std::size_t>(threadCount * (5 + 2 * callCount)));
    // Four criteria are named Mode, but each ended at 199, so the answer does not depend on which
    // thread came last.
    EXPECT_EQ(core.stateOf("Mode"), callCount - 1);
}

// An action is given the logger of the connector that is being called and may log through it. The
// two lines and the final error show its place in the order.
TEST(ScriptedCore, RunsActionsWithTheLoggerAfterTheLinesAndBeforeTheError) {
    ScriptedCore core;
    CoreLogRecorder logger;
    std::vector<std::string> seen;
    core.on(CoreOperation::ApplyConfigurations)
        .logsInfo("line")
        .runs([&](CParameterMgrPlatformConnector::ILogger* given) {
            seen.emplace_back(given == &logger ? "logger" : "other");
            given->log(false, "from the action");
        })
        .throws(std::runtime_error("after the action"));
    // initForMultiThreading() is static and has no connector, hence no logger to pass.
    core.on(CoreOperation::InitForMultiThreading)
        .runs([&](CParameterMgrPlatformConnector::ILogger* given) {
            seen.emplace_back(given == nullptr ? "null" : "other");
        });
    CParameterMgrPlatformConnector connector("a");
    connector.setLogger(&logger);
    EXPECT_THROW(connector.applyConfigurations(), std::runtime_error);
    CParameterMgrPlatformConnector::initForMultiThreading();
    EXPECT_THAT(seen, ElementsAre("logger", "null"));
    ASSERT_EQ(logger.lines().size(), 2U);
    EXPECT_EQ(logger.lines()[1].text, "from the action");
    // An empty function is refused when the script is written, since calling it later could only
    // fail.
    EXPECT_THROW(core.on(CoreOperation::Start).runs({}), std::invalid_argument);
}

// loggedLines() keeps what was handed to a logger, with a flag that is false when the logger
// threw. "dropped" is missing because no logger was set at construction, and "never" because the
// error on "c" ended the call. clearCalls() leaves this list alone.
TEST(ScriptedCore, NotesEachLineHandedToTheLoggerAndWhetherItReturned) {
    using Logged = ScriptedCore::LoggedLine;
    ScriptedCore core;
    core.on(CoreOperation::Construct).logsInfo("dropped");
    core.on(CoreOperation::Start).logsInfo("a").logsWarning("b", LogThread::Other);
    core.on(CoreOperation::ApplyConfigurations).logsInfo("c").logsInfo("never");
    CoreLogRecorder logger;
    CParameterMgrPlatformConnector connector("a");
    connector.setLogger(&logger);
    std::string error;
    connector.start(error);
    logger.refuseFromNowOn();
    EXPECT_THROW(connector.applyConfigurations(), std::runtime_error);
    core.clearCalls();
    EXPECT_THAT(core.loggedLines(), ElementsAre(Logged{false, "a", true}, Logged{true, "b", true},
                                                Logged{false, "c", false}));
}

}  // namespace
