// A host logger that uses what ILogger.h allows it, as a hostile host would: it releases
// the manager that is delivering to it, sets a criterion while the core waits for its own
// thread, starts a thread of its own that calls the manager, and throws after each of
// these. Every test runs under a watchdog: a deadlock fails with a message instead of
// hanging; use after free and races are for the asan, tsan and valgrind runs to find.

#include <TamselFacade/ParameterManager.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include "StressSupport.h"
#include "support/AssertionRecorder.h"
#include "support/Criteria.h"
#include "support/ExpectThrowMessage.h"
#include "support/ReportCheckedTest.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::AssertionRecorder;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::info;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::LogThread;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::ReportCheckedTest;
using TamselFacade::Testing::ScriptedCore;
using TamselFacade::Testing::stressTimeLimit;
using TamselFacade::Testing::warning;
using TamselFacade::Testing::Watchdog;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kDestroyed = "~CParameterMgrPlatformConnector()";

struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LoggerReentryTest : public ReportCheckedTest {
protected:
    // A manager that holds the only reference to its logger, as in the README's
    // std::make_shared pattern.
    void build() {
        auto host = std::make_shared<RecordingLogger>();
        logger = host.get();
        watch = host;
        static const std::vector<CriterionDescription> criteria{
            TamselFacade::Testing::describe(u"Mode", 0, {u"Day", u"Night"})};
        manager = std::make_unique<ParameterManager>(u"audio.conf", &criteria, std::move(host));
    }

    [[nodiscard]] std::size_t destructions() const {
        return core.callCount(CoreOperation::Destroy);
    }

    const Watchdog watchdog{"LoggerReentryTest", stressTimeLimit()};
    ScriptedCore core;
    RecordingLogger* logger = nullptr;
    std::weak_ptr<RecordingLogger> watch;
    std::unique_ptr<ParameterManager> manager;
};

// --- Releasing the manager from inside Log --------------------------------------------------

struct DisposeCase {
    const char* label;
    std::function<void(ScriptedCore&)> script;
    LogRecord trigger;
    bool viaDispose;  // the operation is Dispose itself, else SetCriterionValue
    bool throwsAfterDispose;

    friend void PrintTo(const DisposeCase& test, std::ostream* out) { *out << test.label; }
};

class DisposeFromLog : public LoggerReentryTest,
                       public ::testing::WithParamInterface<DisposeCase> {};

TEST_P(DisposeFromLog, IsCarriedOutWhenTheOutermostCallReturns) {
    const DisposeCase& test = GetParam();
    test.script(core);
    build();
    bool destroyedInsideLog = true;
    logger->onLog(RecordingLogger::once(test.trigger, [&] {
        manager->Dispose();
        destroyedInsideLog = destructions() != 0;
        if (test.throwsAfterDispose) {
            throw HostFailure("host failed after Dispose");
        }
    }));
    const auto operation = [&] {
        if (test.viaDispose) {
            manager->Dispose();
        } else {
            manager->SetCriterionValue(u"Mode", 1);
        }
    };
    if (test.throwsAfterDispose) {
        EXPECT_THROW(operation(), HostFailure);
    } else {
        EXPECT_NO_THROW(operation());
    }
    if (!test.viaDispose) {
        // The connector was still there while Log ran, and the rest of the operation ran.
        EXPECT_FALSE(destroyedInsideLog);
    }
    // A release interrupted by the host's error is finished by the next call.
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Mode", 0), TamselException,
                                u"Object is disposed.");
    EXPECT_NO_THROW(manager->Dispose());
    EXPECT_EQ(destructions(), 1U);
    EXPECT_EQ(core.calls().back(), kDestroyed);
    EXPECT_TRUE(watch.expired());  // kept alive to the end of its Log, released after
    manager.reset();
}

std::vector<DisposeCase> disposeCases() {
    std::vector<DisposeCase> cases;
    for (const bool throws : {false, true}) {
        cases.push_back({throws ? "GatheredEntryThenThrow" : "GatheredEntry",
                         [](ScriptedCore& core) {
                             core.on(CoreOperation::ApplyConfigurations).logsInfo("applied");
                         },
                         info(u"applied"), false, throws});
        cases.push_back(
            {throws ? "WarningInsideSetCurrentStateThenThrow" : "WarningInsideSetCurrentState",
             [](ScriptedCore& core) {
                 // The first call is the construction's.
                 core.on(CoreOperation::SetCurrentState, 2).logsWarning("setting");
             },
             warning(u"setting"), false, throws});
        cases.push_back(
            {throws ? "EntryOfTheReleaseThenThrow" : "EntryOfTheRelease",
             [](ScriptedCore& core) { core.on(CoreOperation::Destroy).logsInfo("closing"); },
             info(u"closing"), true, throws});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(, DisposeFromLog, ::testing::ValuesIn(disposeCases()),
                         [](const auto& param) { return std::string{param.param.label}; });

// The construction's own entry: the constructor returns a manager that is disposed.
TEST_F(LoggerReentryTest, ADisposeFromTheConstructionsEntryIsCarriedOutBeforeItReturns) {
    core.on(CoreOperation::Start).logsInfo("starting");
    auto host = std::make_shared<RecordingLogger>();
    watch = host;
    ParameterManager* constructing = nullptr;
    host->onLog(RecordingLogger::once(info(u"starting"), [&] {
        constructing->Dispose();
        EXPECT_EQ(destructions(), 0U);
    }));
    const std::vector<CriterionDescription> none;
    // The logger needs the manager before its constructor has returned, as a host that
    // hands `this` to its logger would.
    alignas(ParameterManager) unsigned char storage[sizeof(ParameterManager)];
    constructing = reinterpret_cast<ParameterManager*>(storage);
    auto* const built = new (storage) ParameterManager(u"audio.conf", &none, std::move(host));
    EXPECT_EQ(destructions(), 1U);
    EXPECT_TRUE(watch.expired());
    TAMSEL_EXPECT_THROW_MESSAGE(built->SetCriterionValue(u"Mode", 0), TamselException,
                                u"Object is disposed.");
    built->~ParameterManager();
    EXPECT_EQ(destructions(), 1U);
}

TEST_F(LoggerReentryTest, AfterADisposeFromLogTheOperationAppliesThenReleases) {
    core.on(CoreOperation::SetCurrentState, 2).logsWarning("setting");
    core.on(CoreOperation::ApplyConfigurations).logsInfo("applied");
    build();
    core.clearCalls();
    logger->onLog(RecordingLogger::once(warning(u"setting"), [&] { manager->Dispose(); }));
    manager->SetCriterionValue(u"Mode", 1);
    EXPECT_THAT(core.calls(), ElementsAre("getSelectionCriterion(Mode)", "setCurrentState(Mode, 1)",
                                          "applyConfigurations()", kDestroyed));
    EXPECT_THAT(watch.expired(), true);
}

// A core thread logs while no operation runs, and the host's Log disposes of the manager:
// the core's thread is inside its own call, so the release waits for the manager's next
// call from the host.
TEST_F(LoggerReentryTest, ADisposeFromACoreThreadsLineWaitsForTheNextCall) {
    CParameterMgrPlatformConnector::ILogger* coreLogger = nullptr;
    core.on(CoreOperation::SetLogger).runs([&](auto* given) { coreLogger = given; });
    build();
    ASSERT_NE(coreLogger, nullptr);
    logger->onLog(RecordingLogger::once(warning(u"late"), [&] { manager->Dispose(); }));
    std::thread coreThread([&] { coreLogger->log(true, "late"); });
    coreThread.join();
    EXPECT_EQ(destructions(), 0U);
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Mode", 1), TamselException,
                                u"Object is disposed.");
    EXPECT_EQ(destructions(), 1U);
    EXPECT_TRUE(watch.expired());
}

// --- Re-entry while the core logs from another thread ---------------------------------------

struct WorkerCase {
    const char* label;
    bool reenterFromWarning;  // else from the gathered entry
    std::vector<LogRecord> workerLines;

    friend void PrintTo(const WorkerCase& test, std::ostream* out) { *out << test.label; }
};

class ReentryWhileTheCoreWaitsForItsThread : public LoggerReentryTest,
                                             public ::testing::WithParamInterface<WorkerCase> {};

// The host's Log sets a criterion; that operation's applyConfigurations logs from a worker
// thread and waits for it. The worker must not wait for the Log that waits for it.
TEST_P(ReentryWhileTheCoreWaitsForItsThread, DoesNotDeadlockAndDeliversEveryLineInTime) {
    const WorkerCase& test = GetParam();
    ScriptedCore::Reaction outer = core.on(CoreOperation::ApplyConfigurations, 1);
    outer.logsInfo("outer a");
    if (test.reenterFromWarning) {
        outer.logsWarning("re-enter");
    }
    outer.logsInfo("outer b");
    ScriptedCore::Reaction nested = core.on(CoreOperation::ApplyConfigurations, 2);
    for (const LogRecord& line : test.workerLines) {
        std::string text(line.text.begin(), line.text.end());  // ASCII
        if (line.isWarning) {
            nested.logsWarning(std::move(text), LogThread::Other);
        } else {
            nested.logsInfo(std::move(text), LogThread::Other);
        }
    }
    nested.logsInfo("nested");
    build();

    std::vector<LogRecord> seenWhenNestedReturned;
    logger->onLog(RecordingLogger::once(
        test.reenterFromWarning ? warning(u"re-enter") : info(u"outer a\nouter b"), [&] {
            manager->SetCriterionValue(u"Mode", 0);
            seenWhenNestedReturned = logger->records();
        }));
    manager->SetCriterionValue(u"Mode", 1);

    // The worker's lines reached the host by the end of the operation that logged them,
    // in their order, each once.
    const auto workerPart = [](const std::vector<LogRecord>& records) {
        std::vector<LogRecord> part;
        for (const LogRecord& record : records) {
            if (record.text.starts_with(u"worker")) {
                part.push_back(record);
            }
        }
        return part;
    };
    EXPECT_THAT(workerPart(seenWhenNestedReturned), ElementsAreArray(test.workerLines));
    const std::vector<LogRecord> records = logger->records();
    EXPECT_THAT(workerPart(records), ElementsAreArray(test.workerLines));
    EXPECT_THAT(records, Contains(info(u"nested")));
    EXPECT_EQ(records.size(), test.workerLines.size() + (test.reenterFromWarning ? 3U : 2U));
    if (test.reenterFromWarning) {
        // The outer operation's entry is whole: the nested one gathered its own.
        EXPECT_EQ(records.back(), info(u"outer a\nouter b"));
    }
}

std::vector<WorkerCase> workerCases() {
    std::vector<LogRecord> many;
    for (int line = 0; line < 200; ++line) {
        const std::u16string text = u"worker " + std::u16string(1, char16_t(u'a' + line % 26)) +
                                    u" " + std::u16string(static_cast<std::size_t>(line % 7), u'x');
        many.push_back(line % 3 == 0 ? warning(text) : info(text));
    }
    return {
        {"GatheredEntryWorkerInformation", false, {info(u"worker info")}},
        {"GatheredEntryWorkerWarning", false, {warning(u"worker warning")}},
        {"GatheredEntryWorkerManyLines", false, many},
        {"PassThroughWarningWorkerInformation", true, {info(u"worker info")}},
        {"PassThroughWarningWorkerManyLines", true, many},
    };
}

INSTANTIATE_TEST_SUITE_P(, ReentryWhileTheCoreWaitsForItsThread, ::testing::ValuesIn(workerCases()),
                         [](const auto& param) { return std::string{param.param.label}; });

// A line that another thread queued is delivered by the thread in Log; an error that Log
// raises for it cannot reach the thread that logged it, so it is reported.
TEST_F(LoggerReentryTest, AnErrorForAQueuedLineIsReportedAndTheOthersStillArrive) {
    core.on(CoreOperation::ApplyConfigurations, 1).logsInfo("outer");
    core.on(CoreOperation::ApplyConfigurations, 2)
        .logsInfo("worker refused", LogThread::Other)
        .logsInfo("worker accepted", LogThread::Other);
    build();
    logger->onLog(RecordingLogger::once(info(u"outer"), [&] {
        logger->onLog(RecordingLogger::once(info(u"worker refused"),
                                            [] { throw HostFailure("refused by the host"); }));
        manager->SetCriterionValue(u"Mode", 0);
    }));
    manager->SetCriterionValue(u"Mode", 1);
    EXPECT_THAT(logger->records(),
                ElementsAre(info(u"outer"), info(u"worker refused"), info(u"worker accepted")));
    EXPECT_THAT(reports(), ElementsAre(HasSubstr("refused by the host")));
}

// --- A nested operation on the operation's own thread -----------------------------------------

TEST_F(LoggerReentryTest, AnOperationFromAWarningGathersItsOwnEntryAndReportsNothing) {
    core.on(CoreOperation::ApplyConfigurations, 1).logsInfo("a").logsWarning("w").logsInfo("b");
    core.on(CoreOperation::ApplyConfigurations, 2).logsInfo("n1").logsInfo("n2");
    build();
    logger->onLog(
        RecordingLogger::once(warning(u"w"), [&] { manager->SetCriterionValue(u"Mode", 0); }));
    manager->SetCriterionValue(u"Mode", 1);
    EXPECT_THAT(logger->records(), ElementsAre(warning(u"w"), info(u"n1\nn2"), info(u"a\nb")));
}

// The core may still read the name it was given after its warning has reached the host; a
// nested operation's name must not take its place.
TEST_F(LoggerReentryTest, AnOperationFromALookUpsWarningLeavesTheOuterNameAlone) {
    build();
    // The outer call's look-up is the next.
    core.on(CoreOperation::GetSelectionCriterion,
            core.callCount(CoreOperation::GetSelectionCriterion) + 1)
        .logsWarning("looking up");
    logger->onLog(RecordingLogger::once(warning(u"looking up"), [&] {
        TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"AnUnknownCriterionName", 0),
                                    TamselException,
                                    u"Unknown criterion : 'AnUnknownCriterionName'");
    }));
    core.clearCalls();
    manager->SetCriterionValue(u"Mode", 1);
    EXPECT_THAT(core.calls(), ElementsAre("getSelectionCriterion(Mode)",
                                          "getSelectionCriterion(AnUnknownCriterionName)",
                                          "setCurrentState(Mode, 1)", "applyConfigurations()"));
}

// --- A thread that Log starts and waits for, and that calls the manager -----------------------

struct HelperCase {
    const char* label;
    std::function<void(ScriptedCore&)> script;
    LogRecord trigger;

    friend void PrintTo(const HelperCase& test, std::ostream* out) { *out << test.label; }
};

class HelperThreadFromLog : public LoggerReentryTest,
                            public ::testing::WithParamInterface<HelperCase> {};

// Two operations overlap, which the contract forbids; the second would wait for the first
// one's Log, which waits for it. It is refused instead of hanging.
TEST_P(HelperThreadFromLog, IsRefusedWithAnErrorAndAReport) {
    GetParam().script(core);
    build();
    std::optional<std::u16string> helperError;
    logger->onLog(RecordingLogger::once(GetParam().trigger, [&] {
        std::thread helper([&] {
            try {
                manager->SetCriterionValue(u"Mode", 0);
            } catch (const TamselException& error) {
                helperError = error.Message();
            }
        });
        helper.join();
    }));
    manager->SetCriterionValue(u"Mode", 1);
    EXPECT_EQ(helperError, u"Another operation of this manager is inside the host's logger");
    EXPECT_THAT(reports(), ElementsAre(HasSubstr("it is refused")));
    EXPECT_NO_THROW(manager->SetCriterionValue(u"Mode", 0));  // the manager goes on
}

std::vector<HelperCase> helperCases() {
    return {
        {"FromAWarning",
         [](ScriptedCore& core) {
             core.on(CoreOperation::ApplyConfigurations, 1).logsWarning("w");
         },
         warning(u"w")},
        {"FromAGatheredEntry",
         [](ScriptedCore& core) {
             core.on(CoreOperation::ApplyConfigurations, 1).logsInfo("entry");
         },
         info(u"entry")},
    };
}

INSTANTIATE_TEST_SUITE_P(, HelperThreadFromLog, ::testing::ValuesIn(helperCases()),
                         [](const auto& param) { return std::string{param.param.label}; });

}  // namespace
