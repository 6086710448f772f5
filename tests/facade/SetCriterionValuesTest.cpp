// ParameterManager::SetCriterionValues against the scripted core: the states the criteria
// end with, the applications the core makes and the entries the host's logger receives.
#include <TamselFacade/ParameterManager.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include "support/Criteria.h"
#include "support/ExpectThrowMessage.h"
#include "support/ReportCheckedTest.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::describe;
using TamselFacade::Testing::info;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::ReportCheckedTest;
using TamselFacade::Testing::ScriptedCore;
using TamselFacade::Testing::warning;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Assignments = std::vector<std::pair<FacadeText, std::uint32_t>>;

// The criteria's states when the core applied its configurations.
struct Applied {
    // Empty when the core reports no state. Equality keeps that apart from a real number, while
    // the printed form shows it as -99, distinct from the -1 that one test reaches.
    std::optional<std::int32_t> mode;
    std::optional<std::int32_t> power;

    friend bool operator==(const Applied&, const Applied&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Applied& applied) {
        return out << "Mode=" << applied.mode.value_or(-99)
                   << " Power=" << applied.power.value_or(-99);
    }
};

// A manager with Mode {Off, On} starting at 1 and Power starting at 0 on a scripted core that
// notes the states at each application, with a recording logger and a recorder of
// diagnostic reports (none is expected).
class SetCriterionValuesTest : public ReportCheckedTest {
protected:
    SetCriterionValuesTest() {
        // Set up before the manager exists and kept for the whole test: reactions that tests add
        // later for the same operation run as well as this one. It reads the states at the moment
        // of application, so a value set after applying would be missing from the snapshot.
        core.on(CoreOperation::ApplyConfigurations).runs([this](auto* /*logger*/) {
            applied.push_back({core.stateOf("Mode"), core.stateOf("Power")});
        });
        const std::vector<CriterionDescription> criteria{describe(u"Mode", 1, {u"Off", u"On"}),
                                                         describe(u"Power", 0)};
        manager = std::make_unique<ParameterManager>(u"audio.conf", &criteria, logger);
        // Clears the log but not the list of applications, so the exact lists in the tests also
        // rely on construction applying nothing.
        logger->clear();
    }

    // Reads the states as they are now, whereas the recorded list holds them as they were at each
    // application. Refusal tests need both, to show that nothing was set and nothing applied.
    [[nodiscard]] Applied states() const { return {core.stateOf("Mode"), core.stateOf("Power")}; }

    // Member order matters: the manager is declared last and so destroyed first, while the core,
    // the logger and the list that the reaction writes to still exist.
    ScriptedCore core;
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::vector<Applied> applied;
    std::unique_ptr<ParameterManager> manager;
};

TEST_F(SetCriterionValuesTest, SetsEachStateInOrderThenAppliesOnceInOneEvent) {
    core.on(CoreOperation::SetCurrentState).logsInfo("state set");
    // The warning reaches the logger at once as its own record, while info lines are held until
    // the operation ends and joined with newlines. Hence "careful" comes first in the records,
    // although both "state set" lines were logged before it.
    core.on(CoreOperation::ApplyConfigurations).logsWarning("careful").logsInfo("applied");
    manager->SetCriterionValues({{u"Power", 7}, {u"Mode", 0}});
    EXPECT_THAT(applied, ElementsAre(Applied{0, 7}));
    EXPECT_THAT(logger->records(),
                ElementsAre(warning(u"careful"), info(u"state set\nstate set\napplied")));
}

TEST_F(SetCriterionValuesTest, TheLaterValueOfARepeatedNameStands) {
    // 4294967295 is the largest 32-bit unsigned value and becomes -1 as a signed state. Mode goes
    // from 0 to -1 before the single application, so the snapshot is {-1, 3} and 0 is never seen
    // there.
    manager->SetCriterionValues({{u"Mode", 0}, {u"Power", 3}, {u"Mode", 4294967295U}});
    EXPECT_THAT(applied, ElementsAre(Applied{-1, 3}));
}

TEST_F(SetCriterionValuesTest, ALongBatchIsCheckedWholeToo) {
    Assignments values;
    for (std::uint32_t value = 0; value < 40; ++value) {
        // Even values go to Power and odd ones to Mode, so the last to stand are 38 and 39.
        values.emplace_back(value % 2 == 0 ? u"Power" : u"Mode", value);
    }
    manager->SetCriterionValues(values);
    EXPECT_THAT(applied, ElementsAre(Applied{39, 38}));
    // Index 37 is odd, so this replaces a Mode entry, with 37 valid entries ahead of it. Had those
    // been set before the bad name was found, the states would now be Mode 35 and Power 36 instead
    // of 39 and 38.
    values[37].first = u"Speed";
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValues(values), TamselException,
                                u"Unknown criterion : 'Speed'");
    EXPECT_EQ(states(), (Applied{39, 38}));
    EXPECT_THAT(applied, ElementsAre(Applied{39, 38}));
}

TEST_F(SetCriterionValuesTest, AnEmptyListSetsAndAppliesNothing) {
    // Makes a set visible in the log, so the empty record list below rules out both a set and a
    // blank entry for the operation.
    core.on(CoreOperation::SetCurrentState).logsInfo("state set");
    manager->SetCriterionValues({});
    EXPECT_THAT(applied, IsEmpty());
    EXPECT_EQ(states(), (Applied{1, 0}));
    EXPECT_THAT(logger->records(), IsEmpty());
}

// A refused batch: what is in it and the facade's message.
struct Refusal {
    // Becomes the test's name through the generator at the end of the instantiation, so it must be
    // unique and made of letters and digits.
    const char* label;
    Assignments values;
    std::u16string message;

    // GoogleTest finds this by argument-dependent lookup and prints the label in place of the
    // structure's bytes.
    friend void PrintTo(const Refusal& test, std::ostream* out) { *out << test.label; }
};

class SetCriterionValuesRefusal : public SetCriterionValuesTest,
                                  public ::testing::WithParamInterface<Refusal> {};

TEST_P(SetCriterionValuesRefusal, ChecksEveryNameBeforeSettingAnything) {
    // Leaves a trace of the look-ups. Each case must reach at least one before it is refused, even
    // the empty name, or the single record asserted below would be absent.
    core.on(CoreOperation::GetSelectionCriterion).logsInfo("looking");
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValues(GetParam().values), TamselException,
                                GetParam().message);
    EXPECT_EQ(states(), (Applied{1, 0}));  // the initial states
    EXPECT_THAT(applied, IsEmpty());
    // The look-ups made up to the refusal form the operation's one entry.
    const std::vector<LogRecord> records = logger->records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_FALSE(records[0].isWarning);
    // The manager goes on as before.
    manager->SetCriterionValues({{u"Power", 2}});
    // Mode is still 1, so the refused batch left nothing pending that this one would have applied.
    EXPECT_THAT(applied, ElementsAre(Applied{1, 2}));
}

// The empty first argument leaves the suite without a prefix. In FirstFailureWins the lower-case
// name shows that case matters, and the null after it goes unreported. The lengths 7 and 29 in
// EmbeddedNul are needed because a string built from the bare literal would end at the NUL: Speed,
// the NUL and x make 7 units.
INSTANTIATE_TEST_SUITE_P(
    , SetCriterionValuesRefusal,
    ::testing::Values(Refusal{"UnknownLast",
                              {{u"Mode", 0}, {u"Power", 5}, {u"Speed", 1}},
                              u"Unknown criterion : 'Speed'"},
                      Refusal{"AbsentInTheMiddle",
                              {{u"Power", 5}, {std::nullopt, 1}, {u"Mode", 0}},
                              u"Supplied criterion name is null"},
                      Refusal{"FirstFailureWins",
                              {{u"Mode", 0}, {u"mode", 1}, {std::nullopt, 1}},
                              u"Unknown criterion : 'mode'"},
                      Refusal{"EmptyName", {{u"", 0}}, u"Unknown criterion : ''"},
                      // The core sees a name up to its first NUL; the message holds it whole.
                      Refusal{"EmbeddedNul",
                              {{u"Mode", 0}, {std::u16string(u"Speed\0x", 7), 0}},
                              std::u16string(u"Unknown criterion : 'Speed\0x'", 29)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SetCriterionValuesTest, IsRefusedAfterDisposeWithoutTouchingTheCore) {
    manager->Dispose();
    // Dispose itself calls the core, so its calls are cleared to leave just those of the refused
    // batches.
    core.clearCalls();
    // The empty batch is included because it otherwise returns without doing anything; on a
    // disposed manager it must still throw.
    for (const Assignments& values : {Assignments{{u"Mode", 0}}, Assignments{}}) {
        TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValues(values), TamselException,
                                    u"Object is disposed.");
    }
    EXPECT_THAT(core.calls(), IsEmpty());
}

TEST_F(SetCriterionValuesTest, ErrorsOfTheCoreAndTheHostLoggerPassThroughUnchanged) {
    // The number selects which application the reaction belongs to: the first throws, the second
    // logs.
    core.on(CoreOperation::ApplyConfigurations, 1).throws(std::runtime_error("core failed"));
    core.on(CoreOperation::ApplyConfigurations, 2).logsInfo("gathered");
    logger->onLog([](const LogRecord& record) {
        // Info is delivered when the batch ends, so this throws after the states are set and
        // applied.
        if (record.text == u"gathered") {
            throw std::runtime_error("host logger failed");
        }
    });
    const auto errorOf = [&](const Assignments& values) -> std::string {
        try {
            manager->SetCriterionValues(values);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        // Returned when nothing was thrown, so a missing error fails the comparison with a
        // readable text.
        return "nothing";
    };
    EXPECT_EQ(errorOf({{u"Mode", 0}, {u"Power", 1}}), "core failed");
    EXPECT_EQ(errorOf({{u"Power", 2}}), "host logger failed");
    // Neither error undoes the sets: Mode keeps 0 from the first batch, and Power went to 1 and
    // then to 2.
    EXPECT_EQ(states(), (Applied{0, 2}));
    // Removes the throwing callback before the fixture destroys the manager.
    logger->onLog({});
}

TEST_F(SetCriterionValuesTest, ALoggerMayRunANestedBatchFromWithinOne) {
    // After the fixture's reaction has noted the states of the outer batch.
    core.on(CoreOperation::ApplyConfigurations, 1).runs([](auto* coreLogger) {
        coreLogger->log(true, "first");
    });
    logger->onLog([this](const LogRecord& record) {
        if (record == warning(u"first")) {
            manager->SetCriterionValues({{u"Power", 9}});
        }
    });
    manager->SetCriterionValues({{u"Mode", 0}, {u"Power", 4}});
    // The outer batch applied, its logger ran the nested one, which applied in turn.
    EXPECT_THAT(applied, ElementsAre(Applied{0, 4}, Applied{0, 9}));
}

TEST_F(SetCriterionValuesTest, ADisposeFromTheLoggerWaitsForTheBatchToEnd) {
    core.on(CoreOperation::SetCurrentState).logsWarning("state set");
    core.on(CoreOperation::Destroy).logsInfo("closing");
    // The warning comes with the first set, before Power has been handled, and again with the
    // second, so Dispose is called twice during the batch.
    logger->onLog([this](const LogRecord& record) {
        if (record == warning(u"state set")) {
            manager->Dispose();
        }
    });
    manager->SetCriterionValues({{u"Mode", 0}, {u"Power", 4}});
    EXPECT_THAT(applied, ElementsAre(Applied{0, 4}));  // the whole batch, then the release
    // The core logs "closing" when it is destroyed; being the last record, it places the release
    // after the application.
    EXPECT_EQ(logger->records().back(), info(u"closing"));
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValues({{u"Mode", 1}}), TamselException,
                                u"Object is disposed.");
}

TEST_F(SetCriterionValuesTest, WorksWithoutALogger) {
    const std::vector<CriterionDescription> criteria{CriterionDescription(u"Level", 0)};
    // A second manager on the same scripted core, next to the fixture's. The fixture's reaction
    // therefore counts its application too.
    ParameterManager quiet(u"quiet.conf", &criteria, nullptr);
    quiet.SetCriterionValues({{u"Level", 5}, {u"Level", 6}});
    EXPECT_EQ(core.stateOf("Level"), 6);
    ASSERT_EQ(applied.size(), 1U);
    // The fixture's manager has a Mode criterion, but this one was built with Level alone, so
    // names are looked up per manager.
    TAMSEL_EXPECT_THROW_MESSAGE(quiet.SetCriterionValues({{u"Mode", 0}}), TamselException,
                                u"Unknown criterion : 'Mode'");
}

}  // namespace
