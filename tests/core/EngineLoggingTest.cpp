/*
 * Pins down what the engine logs, line by line and in order, from registration through start,
 * state changes and applies to its end. Most tests act on an engine and then take the recorder's
 * lines, so each comparison covers what happened since the last take. Setting a state logs only
 * the criterion; domains and parameters follow when the configurations are applied. A throwing
 * logger shows what is left after an error.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace CoreEngineTesting {
namespace {

// Normal has no rule and so applies whenever Quiet doesn't, while Routing has no such fallback and
// may have nothing to apply. The label is the same in both Volume configurations, to show that a
// switch logs only parameters whose value differs.
constexpr const char* volumeAndRouting =
    "domain Volume\n"
    "  configuration Quiet\n"
    "    rule Mode is Night\n"
    "    set /audio/volume 10\n"
    "    set /audio/label same for both\n"
    "  configuration Normal\n"
    "    set /audio/volume 60\n"
    "    set /audio/label same for both\n"
    "domain Routing\n"
    "  configuration Headset\n"
    "    rule Output is Headset\n"
    "    set /audio/route headset\n";

using Lines = std::vector<CoreLine>;

TEST(EngineLogging, ApplyLogsTheConfigurationAndOnlyTheParametersThatChange) {
    EngineHarness engine(volumeAndRouting, audioCriteria());
    ASSERT_EQ(engine.start(), "");
    // Before any state is set, neither the Night rule nor the Headset rule holds, so Volume falls
    // back to Normal and Routing has nothing to apply. A parameter's first value is logged as set,
    // later ones as changed.
    EXPECT_EQ(engine.log().take(),
              (Lines{info("Loaded configuration file '" + engine.path() +
                          "' (2 domains, 3 configurations)"),
                     info("Domain 'Volume': applied configuration 'Normal'"),
                     info("Parameter '/audio/volume' set to '60'"),
                     info("Parameter '/audio/label' set to 'same for both'"),
                     info("Domain 'Routing': no configuration applies, settings kept")}));

    struct Step {
        const char* criterion;
        std::int32_t state;
        Lines lines;
    };
    // The steps build on each other, so their order matters: the change from '10' in the last one
    // holds only because the first step chose Quiet.
    const std::vector<Step> steps{
        {"Mode",
         1,
         {info("Criterion 'Mode' set to Night"),
          info("Domain 'Volume': applied configuration 'Quiet'"),
          info("Parameter '/audio/volume' changed from '60' to '10'")}},
        // The same state again: the applicable configurations did not change.
        {"Mode", 1, {}},
        {"Output",
         1,
         {info("Criterion 'Output' set to Headset"),
          info("Domain 'Routing': applied configuration 'Headset'"),
          info("Parameter '/audio/route' set to 'headset'")}},
        {"Output",
         0,
         {info("Criterion 'Output' set to Speaker"),
          info("Domain 'Routing': no configuration applies, settings kept")}},
        // Back to the configuration applied last: its settings are still in place.
        {"Output", 1, {info("Criterion 'Output' set to Headset")}},
        {"Mode",
         0,
         {info("Criterion 'Mode' set to Day"),
          info("Domain 'Volume': applied configuration 'Normal'"),
          info("Parameter '/audio/volume' changed from '10' to '60'")}},
    };
    for (const Step& step : steps) {
        engine.set(step.criterion, step.state);
        engine.connector().applyConfigurations();
        EXPECT_EQ(engine.log().take(), step.lines) << step.criterion << " = " << step.state;
    }

    engine.stop();
    EXPECT_EQ(engine.log().take(), (Lines{info("Stopped engine for '" + engine.path() + "'")}));
}

// A state that no literal has is stored all the same: the second -1 logs nothing because it equals
// the current state. The log shows the number in place of a literal. State 2 is Active, the third
// literal of Call.
TEST(EngineLogging, UnknownStateIsKeptWithAWarning) {
    EngineHarness engine(volumeAndRouting, audioCriteria());
    ASSERT_EQ(engine.start(), "");
    engine.log().take();

    engine.set("Call", -1);
    EXPECT_EQ(engine.log().take(),
              (Lines{warning("Criterion 'Call': state -1 is not a value of its type"),
                     info("Criterion 'Call' set to -1")}));
    engine.set("Call", -1);
    EXPECT_EQ(engine.log().take(), Lines{});
    engine.set("Call", 2);
    EXPECT_EQ(engine.log().take(), (Lines{info("Criterion 'Call' set to Active")}));
}

// A connector works without a logger. Here one is set around a single state change, so
// registration, start, apply and destruction go unrecorded and exactly one line is expected.
TEST(EngineLogging, NothingIsLoggedWithoutALogger) {
    const TempDirectory directory;
    const std::string path = directory.write("engine.conf", volumeAndRouting);
    CoreLogRecorder log;
    auto connector = std::make_unique<CParameterMgrPlatformConnector>(path);
    ISelectionCriterionTypeInterface* type = connector->createSelectionCriterionType(false);
    type->registerValue(0, "Day");
    type->registerValue(0, "Twice");  // refused: would warn
    type->registerValue(1, "Night");
    connector->createSelectionCriterion("Mode", type)->setCurrentState(1);
    // The file's Routing rule names Output; without this criterion the start would fail on an
    // unknown one.
    ISelectionCriterionTypeInterface* outputs = connector->createSelectionCriterionType(false);
    outputs->registerValue(0, "Speaker");
    outputs->registerValue(1, "Headset");
    connector->createSelectionCriterion("Output", outputs);
    std::string error;
    ASSERT_TRUE(connector->start(error)) << error;

    connector->setLogger(&log);
    // Mode was put at 1 before the start, so 0 is a real change and gets logged.
    connector->getSelectionCriterion("Mode")->setCurrentState(0);
    connector->setLogger(nullptr);
    connector->applyConfigurations();
    connector.reset();
    EXPECT_EQ(log.lines(), (Lines{info("Criterion 'Mode' set to Day")}));
}

// The first applicable configuration in a domain wins. Fallback has no rule, so Late and Later
// can't be reached, even when Mode is Day and Late's rule matches. Such doubts give warnings and
// do not stop the start.
TEST(EngineLogging, DoubtfulConfigurationsAreWarnedAboutAtStart) {
    EngineHarness engine(
        "domain Empty\n"
        "domain Volume\n"
        "  configuration First\n"
        "    rule Mode is Night\n"
        "  configuration Fallback\n"
        "  configuration Late\n"
        "    rule Mode is Day\n"
        "  configuration Later\n",
        audioCriteria());
    ASSERT_EQ(engine.start(), "");
    EXPECT_EQ(engine.log().take(),
              (Lines{info("Loaded configuration file '" + engine.path() +
                          "' (2 domains, 4 configurations)"),
                     warning("Domain 'Empty' has no configurations"),
                     warning("Domain 'Volume': configuration 'Late' at line 6 never applies: "
                             "'Fallback' before it always applies"),
                     warning("Domain 'Volume': configuration 'Later' at line 8 never applies: "
                             "'Fallback' before it always applies"),
                     info("Domain 'Empty': no configuration applies, settings kept"),
                     info("Domain 'Volume': applied configuration 'Fallback'")}));
}

// Applying too early gives only a warning, and the engine can still be started afterwards. Counts
// of one use the singular.
TEST(EngineLogging, SingularCountsAndApplyBeforeStart) {
    EngineHarness engine("domain D\n  configuration C\n", audioCriteria());
    engine.connector().applyConfigurations();
    EXPECT_EQ(engine.log().take(),
              (Lines{warning("Configurations not applied: the engine has not started")}));
    ASSERT_EQ(engine.start(), "");
    EXPECT_EQ(engine.log().take(), (Lines{info("Loaded configuration file '" + engine.path() +
                                               "' (1 domain, 1 configuration)"),
                                          info("Domain 'D': applied configuration 'C'")}));
}

// Values and literals must each be unique within a type, and a refused pair registers neither
// half: after 3 is refused with Low it is still free for High. Criterion names are case-sensitive,
// and a refused creation returns null instead of the existing criterion.
TEST(EngineRegistration, RefusedLiteralsAndCriteria) {
    EngineHarness engine("", {});
    CParameterMgrPlatformConnector& connector = engine.connector();
    ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(false);
    EXPECT_TRUE(type->registerValue(-5, "Low"));
    EXPECT_FALSE(type->registerValue(-5, "Other"));
    EXPECT_FALSE(type->registerValue(3, "Low"));
    EXPECT_TRUE(type->registerValue(3, "High"));

    ISelectionCriterionInterface* level = connector.createSelectionCriterion("Level", type);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(connector.getSelectionCriterion("Level"), level);
    EXPECT_EQ(connector.getSelectionCriterion("level"), nullptr);
    EXPECT_EQ(connector.createSelectionCriterion("Level", type), nullptr);
    EXPECT_EQ(connector.createSelectionCriterion("Orphan", nullptr), nullptr);
    EXPECT_EQ(connector.getSelectionCriterion("Orphan"), nullptr);

    // A type from another connector is not this connector's to use.
    CParameterMgrPlatformConnector other(engine.path());
    EXPECT_EQ(
        connector.createSelectionCriterion("Foreign", other.createSelectionCriterionType(false)),
        nullptr);

    // Negative values are valid once registered, so -5 is logged as Low without a warning.
    level->setCurrentState(-5);
    EXPECT_EQ(
        engine.log().take(),
        (Lines{warning("Literal 'Other' (-5) not registered: the value is already registered"),
               warning("Literal 'Low' (3) not registered: the literal is already registered"),
               warning("Criterion 'Level' not created: the name is already registered"),
               warning("Criterion 'Orphan' not created: its type does not belong to this "
                       "connector"),
               warning("Criterion 'Foreign' not created: its type does not belong to this "
                       "connector"),
               info("Criterion 'Level' set to Low")}));
}

// A logger that throws on one chosen line, to show that the engine's state stays whole.
class ThrowingLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    explicit ThrowingLogger(std::string trigger) : mTrigger(std::move(trigger)) {}

    // Throws before storing, so the trigger line never appears in mLines.
    void log(bool /*isWarning*/, const std::string& logEntry) override {
        if (logEntry == mTrigger) {
            throw std::runtime_error("logger failed");
        }
        mLines.push_back(logEntry);
    }

    std::vector<std::string> mLines;

private:
    std::string mTrigger;
};

// Volume's line throws, yet Routing, which comes after it, is applied too before the error reaches
// the caller. Both criteria are changed before the apply so that both domains have something to
// do.
TEST(EngineLogging, ALoggerErrorPropagatesAfterEveryDomainIsApplied) {
    EngineHarness engine(volumeAndRouting, audioCriteria());
    ASSERT_EQ(engine.start(), "");
    ThrowingLogger logger("Domain 'Volume': applied configuration 'Quiet'");
    engine.connector().setLogger(&logger);
    engine.set("Mode", 1);
    engine.set("Output", 1);
    EXPECT_THROW(engine.connector().applyConfigurations(), std::runtime_error);

    // Both domains were applied: nothing is left to apply or to log for them.
    logger.mLines.clear();
    engine.connector().applyConfigurations();
    EXPECT_TRUE(logger.mLines.empty());
    // The logger is declared after the engine and so is destroyed first; the recorder must be put
    // back, or the stop line would go to a dead object.
    engine.connector().setLogger(&engine.log());
}

// The error comes when connector leaves the inner block and logs its stop line, which is the
// trigger. The logger is declared outside that block because it must outlive the connector.
TEST(EngineLogging, ALoggerErrorInTheDestructorPropagatesAndNothingLeaks) {
    const TempDirectory directory;
    const std::string path = directory.write("engine.conf", "domain D\n");
    ThrowingLogger logger("Stopped engine for '" + path + "'");
    // The connector's destructor may throw, so it ends as a local, not through a deleter.
    EXPECT_THROW(
        {
            CParameterMgrPlatformConnector connector(path);
            connector.setLogger(&logger);
            connector.createSelectionCriterion("Mode",
                                               connector.createSelectionCriterionType(false));
            std::string error;
            ASSERT_TRUE(connector.start(error)) << error;
        },
        std::runtime_error);
}

// Neither a refused file nor a connector left idle counts as started, and the failed start leaves
// no log line either.
TEST(EngineLogging, AConnectorThatNeverStartedLogsNoStopLine) {
    EngineHarness failed("bogus\n", audioCriteria());
    ASSERT_NE(failed.start(), "");
    failed.stop();
    EngineHarness idle("domain D\n", audioCriteria());
    idle.stop();
    EXPECT_EQ(failed.log().take(), Lines{});
    EXPECT_EQ(idle.log().take(), Lines{});
}

}  // namespace
}  // namespace CoreEngineTesting
