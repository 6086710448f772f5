// The engine evaluates, on each apply, only the rules that name a criterion that changed
// and only their domains. These tests hold it to what evaluating everything gives: the
// same choices, lines and order of lines; and they reach what the index adds (domains of
// more than 64 configurations, types of many literals, criteria registered after start).

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "core/engine/CEngine.h"

namespace CoreEngineTesting {
namespace {

using CoreEngine::CEngine;
using CoreEngine::CEngineState;

constexpr int bigDomainSize = 70;  // two words of the index's bits

std::vector<CriterionSpec> mixedCriteria() {
    std::vector<CriterionSpec> criteria = audioCriteria();
    criteria.push_back({"Sinks", {"Speaker", "Headset", "Hdmi"}, true});
    CriterionSpec level{"Level", {}, false};
    for (int i = 0; i < bigDomainSize; ++i) {
        level.literals.push_back("L" + std::to_string(i));
    }
    criteria.push_back(level);
    return criteria;
}

// Groups, negation, an inclusive criterion, criteria shared by domains, a domain without
// rules and one of 70 configurations.
std::string mixedFile() {
    std::string text =
        "domain Mode\n"
        "  configuration Night\n"
        "    rule all(Mode is Night, any(Call is Idle, Call is not Active))\n"
        "    set /mode night\n"
        "  configuration Day\n"
        "    set /mode day\n"
        "domain Out\n"
        "  configuration Head\n"
        "    rule any(Output is Headset, Sinks is Hdmi)\n"
        "    set /out head\n"
        "    set /volume 1\n"
        "  configuration Speaker\n"
        "    rule Output is Speaker\n"
        "    set /out speaker\n"
        "    set /volume 1\n"
        "domain Static\n"
        "  configuration Always\n"
        "    set /static 1\n"
        "domain Sinks\n"
        "  configuration Both\n"
        "    rule all(Sinks is Speaker, Sinks is Headset)\n"
        "    set /sinks both\n"
        "  configuration NoSpeaker\n"
        "    rule Sinks is not Speaker\n"
        "    set /sinks none\n"
        "domain Big\n";
    for (int i = 0; i < bigDomainSize; ++i) {
        text += "  configuration B" + std::to_string(i) + "\n    rule Level is L" +
                std::to_string(i) + "\n    set /level " + std::to_string(i % 3) + "\n";
    }
    text +=
        "domain Ring\n"
        "  configuration Ringing\n"
        "    rule Call is Ringing\n"
        "    set /ring 1\n"
        "  configuration Quiet\n"
        "    rule all(Mode is Day, Call is Idle)\n"
        "    set /ring 0\n";
    return text;
}

// An engine of one evaluation on `path`, with `criteria` registered and a recorder.
class Engine {
public:
    Engine(const std::string& path, const std::vector<CriterionSpec>& criteria,
           CEngine::Evaluation evaluation)
        : mEngine(path, evaluation) {
        mEngine.setLogger(&mLog);
        for (const CriterionSpec& wanted : criteria) {
            add(wanted);
        }
    }

    ISelectionCriterionInterface* add(const CriterionSpec& wanted) {
        ISelectionCriterionTypeInterface* type =
            mEngine.createSelectionCriterionType(wanted.inclusive);
        for (std::size_t index = 0; index < wanted.literals.size(); ++index) {
            type->registerValue(static_cast<std::int32_t>(index), wanted.literals[index]);
        }
        ISelectionCriterionInterface* created = mEngine.createSelectionCriterion(wanted.name, type);
        mCriteria.push_back(created);
        return created;
    }

    CEngine& engine() { return mEngine; }
    ISelectionCriterionInterface& criterion(std::size_t index) { return *mCriteria.at(index); }
    std::vector<CoreLine> take() { return mLog.take(); }

    // What the engine applied, as text that two engines can be compared by.
    std::string applied() const {
        const CEngineState state = mEngine.state();
        std::string text;
        for (const CEngineState::Domain& domain : state.domains) {
            text += domain.name + ":" + domain.configuration.value_or("-") +
                    (domain.noneApplies ? " (none applies)" : "") + "\n";
            for (const CEngineState::Parameter& parameter : domain.parameters) {
                text += "  " + parameter.name + "=" + parameter.value.value_or("-") + "\n";
            }
        }
        return text;
    }

private:
    CoreLogRecorder mLog;
    CEngine mEngine;
    std::vector<ISelectionCriterionInterface*> mCriteria;
};

// The two evaluations side by side on the mixed file and criteria.
class TwoEvaluations : public ::testing::Test {
protected:
    void startBoth() {
        std::string error;
        ASSERT_TRUE(indexed.engine().start(error)) << error;
        ASSERT_TRUE(full.engine().start(error)) << error;
    }

    const TempDirectory directory;
    const std::string path = directory.write("mixed.conf", mixedFile());
    const std::vector<CriterionSpec> criteria = mixedCriteria();
    Engine indexed{path, criteria, CEngine::Evaluation::Indexed};
    Engine full{path, criteria, CEngine::Evaluation::Full};
};

TEST_F(TwoEvaluations, AgreeLineForLine) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    ASSERT_EQ(indexed.take(), full.take());

    // A criterion that no rule can name, registered after start.
    const CriterionSpec late{"Late", {"A", "B"}, false};
    indexed.add(late);
    full.add(late);
    const std::size_t count = criteria.size() + 1;

    std::mt19937 random(2027);
    for (int step = 0; step < 400; ++step) {
        // One set, or a batch of several, some of them setting a state back or beyond the
        // type's literals.
        const int sets = std::uniform_int_distribution(1, 4)(random);
        for (int k = 0; k < sets; ++k) {
            const std::size_t which =
                std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
            const std::int32_t state = std::uniform_int_distribution(-1, bigDomainSize + 1)(random);
            indexed.criterion(which).setCurrentState(state);
            full.criterion(which).setCurrentState(state);
        }
        if (std::uniform_int_distribution(0, 3)(random) != 0) {
            indexed.engine().applyConfigurations();
            full.engine().applyConfigurations();
        }
        ASSERT_EQ(indexed.take(), full.take()) << "step " << step;
        ASSERT_EQ(indexed.applied(), full.applied()) << "step " << step;
    }
}

// Records every line; on the line `trigger`, sets a criterion and applies from within the
// call, as a host's logger may.
class ReenteringLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    ReenteringLogger(CEngine& engine, ISelectionCriterionInterface& criterion, std::string trigger)
        : mEngine(engine), mCriterion(criterion), mTrigger(std::move(trigger)) {}

    void log(bool isWarning, const std::string& logEntry) override {
        lines.push_back((isWarning ? "warning: " : "") + logEntry);
        if (logEntry == mTrigger) {
            mCriterion.setCurrentState(++mState);
            mEngine.applyConfigurations();
        }
    }

    std::vector<std::string> lines;

private:
    CEngine& mEngine;
    ISelectionCriterionInterface& mCriterion;
    std::string mTrigger;
    std::int32_t mState = 0;
};

TEST_F(TwoEvaluations, AgreeWhenTheLoggerSetsAndAppliesFromWithin) {
    // Whenever the Out domain applies, the logger moves Level on and applies, nested.
    constexpr std::size_t level = 4;
    const std::string trigger = "Domain 'Out': applied configuration 'Head'";
    ReenteringLogger indexedLog(indexed.engine(), indexed.criterion(level), trigger);
    ReenteringLogger fullLog(full.engine(), full.criterion(level), trigger);
    indexed.engine().setLogger(&indexedLog);
    full.engine().setLogger(&fullLog);
    ASSERT_NO_FATAL_FAILURE(startBoth());
    for (const std::int32_t output : {1, 0, 1, 0, 1}) {
        indexed.criterion(1).setCurrentState(output);
        full.criterion(1).setCurrentState(output);
        indexed.engine().applyConfigurations();
        full.engine().applyConfigurations();
    }
    EXPECT_EQ(indexedLog.lines, fullLog.lines);
    EXPECT_EQ(indexed.applied(), full.applied());
    // The nested applies happened: Big followed Level.
    EXPECT_NE(std::find(indexedLog.lines.begin(), indexedLog.lines.end(),
                        "Domain 'Big': applied configuration 'B3'"),
              indexedLog.lines.end());
}

TEST(IndexedEvaluation, ABatchAppliesItsDomainsInFileOrder) {
    // The criteria are set in the reverse order of the domains whose rules name them.
    EngineHarness engine(
        "domain First\n"
        "  configuration Night\n"
        "    rule Mode is Night\n"
        "    set /first night\n"
        "domain Second\n"
        "  configuration Headset\n"
        "    rule Output is Headset\n"
        "    set /second headset\n"
        "domain Third\n"
        "  configuration Active\n"
        "    rule Call is Active\n"
        "    set /third active\n",
        audioCriteria());
    ASSERT_EQ(engine.start(), "");
    engine.log().take();
    engine.set("Call", 2);
    engine.set("Output", 1);
    engine.set("Mode", 1);
    engine.connector().applyConfigurations();
    EXPECT_EQ(engine.log().take(),
              (std::vector<CoreLine>{info("Criterion 'Call' set to Active"),
                                     info("Criterion 'Output' set to Headset"),
                                     info("Criterion 'Mode' set to Night"),
                                     info("Domain 'First': applied configuration 'Night'"),
                                     info("Parameter '/first' set to 'night'"),
                                     info("Domain 'Second': applied configuration 'Headset'"),
                                     info("Parameter '/second' set to 'headset'"),
                                     info("Domain 'Third': applied configuration 'Active'"),
                                     info("Parameter '/third' set to 'active'")}));
}

TEST(IndexedEvaluation, ACriterionRegisteredAfterStartChangesNoDomain) {
    EngineHarness engine(
        "domain Mode\n"
        "  configuration Night\n"
        "    rule Mode is Night\n"
        "  configuration Day\n",
        audioCriteria());
    ASSERT_EQ(engine.start(), "");
    engine.log().take();
    CParameterMgrPlatformConnector& connector = engine.connector();
    ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(false);
    type->registerValue(0, "Off");
    type->registerValue(1, "On");
    ISelectionCriterionInterface* late = connector.createSelectionCriterion("Late", type);
    ASSERT_NE(late, nullptr);
    late->setCurrentState(1);
    engine.set("Mode", 1);
    connector.applyConfigurations();
    EXPECT_EQ(engine.log().take(),
              (std::vector<CoreLine>{info("Criterion 'Late' set to On"),
                                     info("Criterion 'Mode' set to Night"),
                                     info("Domain 'Mode': applied configuration 'Night'")}));
}

TEST(CriterionType, ManyLiteralsAreFoundByTextAndByValue) {
    // Past a few literals a type finds them through hash tables: values far apart and out
    // of order, a repeated literal or value refused as with few.
    constexpr int literals = 40;
    std::string file = "domain D\n";
    for (int i = 0; i < literals; i += 7) {
        file += "  configuration C" + std::to_string(i) + "\n    rule Many is L" +
                std::to_string(i) + "\n";
    }
    EngineHarness engine(file, {});
    CParameterMgrPlatformConnector& connector = engine.connector();
    ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(false);
    const auto valueOf = [](int i) { return 1000 - 37 * i; };
    for (int i = 0; i < literals; ++i) {
        ASSERT_TRUE(type->registerValue(valueOf(i), "L" + std::to_string(i)));
    }
    EXPECT_FALSE(type->registerValue(5, "L33"));
    EXPECT_FALSE(type->registerValue(valueOf(21), "Other"));
    EXPECT_EQ(
        engine.log().take(),
        (std::vector<CoreLine>{
            warning("Literal 'L33' (5) not registered: the literal is already registered"),
            warning("Literal 'Other' (223) not registered: the value is already registered")}));
    ASSERT_NE(connector.createSelectionCriterion("Many", type), nullptr);
    ASSERT_EQ(engine.start(), "");
    engine.log().take();

    for (const int i : {35, 14, 0}) {
        engine.set("Many", valueOf(i));
        connector.applyConfigurations();
        EXPECT_EQ(engine.log().take(),
                  (std::vector<CoreLine>{
                      info("Criterion 'Many' set to L" + std::to_string(i)),
                      info("Domain 'D': applied configuration 'C" + std::to_string(i) + "'")}));
    }
}

}  // namespace
}  // namespace CoreEngineTesting
