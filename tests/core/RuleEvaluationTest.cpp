/*
 * Checks how rules are evaluated, by starting an engine on a configuration and reading from its
 * log which configuration each domain applied. One table tests single rules against a probe domain
 * with a fallback, and another runs the example audio configuration through combinations of
 * states. In both, the states are set before the start, so the log holds a single round of
 * selection. The last tests cover inclusive criteria, whose state is a set of bits: first how a
 * rule tests one bit, then which values may be registered.
 */
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppliedConfigurations.h"
#include "EngineHarness.h"

namespace CoreEngineTesting {
namespace {

// Mode: Day 0, Night 1; Output: Speaker 0, Headset 1; Call: Idle 0, Ringing 1, Active 2;
// and a criterion named like a combinator, with a literal named like the negation.
std::vector<CriterionSpec> ruleCriteria() {
    auto criteria = audioCriteria();
    // Literals are numbered by position, so "not" is state 0 and "yes" is state 1.
    criteria.push_back({"all", {"not", "yes"}});
    return criteria;
}

// The four numbers are the states set before the start; holds says whether the rule is expected to
// be true for them.
struct RuleCase {
    std::string rule;
    std::int32_t mode;
    std::int32_t output;
    std::int32_t call;
    std::int32_t all;
    bool holds;
};

std::ostream& operator<<(std::ostream& out, const RuleCase& ruleCase) {
    return out << "rule " << ruleCase.rule << " with Mode=" << ruleCase.mode
               << " Output=" << ruleCase.output << " Call=" << ruleCase.call
               << " all=" << ruleCase.all;
}

class RuleEvaluation : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleEvaluation, SelectsTheFirstConfigurationWhoseRuleHolds) {
    const RuleCase& ruleCase = GetParam();
    // The rule is placed on a line of its own in the first configuration. The second has no rule
    // and applies whenever the first does not, so a rule that fails shows up as Otherwise and not
    // as a missing entry.
    EngineHarness engine(
        "domain Probe\n"
        "  configuration Match\n"
        "    rule " +
            ruleCase.rule +
            "\n"
            "    set /probe match\n"
            "  configuration Otherwise\n"
            "    set /probe otherwise\n",
        ruleCriteria());
    // The states are set before the start, so the first selection already sees them and the domain
    // is applied once.
    engine.set("Mode", ruleCase.mode);
    engine.set("Output", ruleCase.output);
    engine.set("Call", ruleCase.call);
    engine.set("all", ruleCase.all);
    // The start returns its error text, and an empty text means success. A rule that does not
    // parse stops the test here and is not mistaken for one that does not hold.
    ASSERT_EQ(engine.start(), "");
    EXPECT_EQ(
        appliedConfigurations(engine.log().lines()),
        (std::map<std::string, std::string>{{"Probe", ruleCase.holds ? "Match" : "Otherwise"}}));
}

// After the rule come the states of Mode, Output, Call and all, then the expected result. For
// all(Call is not Idle, any(Mode is Night, Output is Headset)) the states 0, 1, 1 hold, because
// the call rings and the headset satisfies the inner any. With 0, 0, 2 the inner any fails, and
// with 1, 1, 0 the call is Idle.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleEvaluation,
    ::testing::Values(
        RuleCase{"Mode is Night", 1, 0, 0, 0, true}, RuleCase{"Mode is Night", 0, 0, 0, 0, false},
        RuleCase{"Mode is not Night", 0, 0, 0, 0, true},
        RuleCase{"Mode is not Night", 1, 0, 0, 0, false},
        // A state the type does not know is no literal's state.
        RuleCase{"Mode is Night", 7, 0, 0, 0, false},
        RuleCase{"all(Mode is not Day, Mode is not Night)", 7, 0, 0, 0, true},
        RuleCase{"all(Mode is Night, Output is Headset)", 1, 1, 0, 0, true},
        RuleCase{"all(Mode is Night, Output is Headset)", 1, 0, 0, 0, false},
        RuleCase{"all(Mode is Night, Output is Headset)", 0, 1, 0, 0, false},
        RuleCase{"any(Mode is Night, Call is Active)", 0, 0, 2, 0, true},
        RuleCase{"any(Mode is Night, Call is Active)", 1, 0, 0, 0, true},
        RuleCase{"any(Mode is Night, Call is Active)", 0, 0, 1, 0, false},
        RuleCase{"all(Mode is Night)", 1, 0, 0, 0, true},
        RuleCase{"any(Call is Ringing)", 0, 0, 2, 0, false},
        RuleCase{"all(Call is not Idle, any(Mode is Night, Output is Headset))", 0, 1, 1, 0, true},
        RuleCase{"all(Call is not Idle, any(Mode is Night, Output is Headset))", 0, 0, 2, 0, false},
        RuleCase{"all(Call is not Idle, any(Mode is Night, Output is Headset))", 1, 1, 0, 0, false},
        RuleCase{"any(all(Mode is Day, Output is Speaker), all(Mode is Night, Output is Headset))",
                 1, 1, 0, 0, true},
        RuleCase{"any(all(Mode is Day, Output is Speaker), all(Mode is Night, Output is Headset))",
                 0, 1, 0, 0, false},
        RuleCase{"any(any(any(all(all(Call is Active)))), Mode is Night)", 0, 0, 2, 0, true},
        RuleCase{"all(  Mode is Night ,Output is Headset\t)", 1, 1, 0, 0, true},
        RuleCase{"all(Mode is Night,Output is Headset)", 1, 0, 0, 0, false},
        // "all" without "(" is the criterion of that name; "is not" at the end tests "not".
        RuleCase{"all is yes", 0, 0, 0, 1, true}, RuleCase{"all is not", 0, 0, 0, 0, true},
        RuleCase{"all is not", 0, 0, 0, 1, false}, RuleCase{"all is not not", 0, 0, 0, 1, true},
        RuleCase{"any(all is not, Mode is Night)", 0, 0, 0, 0, true},
        RuleCase{"all(all is not not)", 0, 0, 0, 0, false}));

// Reads the whole example unchanged. If the file cannot be opened the result is an empty text,
// which the caller has to check for.
std::string readExample() {
    std::ifstream in(TAMSEL_EXAMPLES_DIR "/audio/audio.conf", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The three names are the configurations expected of the example's three domains for these states.
struct AudioCase {
    std::int32_t mode;
    std::int32_t output;
    std::int32_t call;
    const char* routing;
    const char* volume;
    const char* effects;
};

std::ostream& operator<<(std::ostream& out, const AudioCase& audioCase) {
    return out << "Mode=" << audioCase.mode << " Output=" << audioCase.output
               << " Call=" << audioCase.call;
}

class AudioExample : public ::testing::TestWithParam<AudioCase> {};

TEST_P(AudioExample, EachDomainSelectsItsConfiguration) {
    const AudioCase& audioCase = GetParam();
    const std::string example = readExample();
    // Without this check an unreadable example would show up later as a puzzling mismatch of
    // configurations.
    ASSERT_FALSE(example.empty());
    // The harness takes the text of the configuration, not its path, so the example is read first.
    EngineHarness engine(example, audioCriteria());
    engine.set("Mode", audioCase.mode);
    engine.set("Output", audioCase.output);
    engine.set("Call", audioCase.call);
    ASSERT_EQ(engine.start(), "");
    EXPECT_EQ(appliedConfigurations(engine.log().lines()),
              (std::map<std::string, std::string>{{"Routing", audioCase.routing},
                                                  {"Volume", audioCase.volume},
                                                  {"Effects", audioCase.effects}}));
}

// The domains choose independently of one another. With Mode=1, Output=0 and Call=1 the ringing
// call moves Volume to QuietRing, while Effects stays at NightSpeaker as it was with Call=0.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioExample,
    ::testing::Values(AudioCase{0, 0, 0, "SpeakerMedia", "Day", "Flat"},
                      AudioCase{1, 0, 0, "SpeakerMedia", "Night", "NightSpeaker"},
                      AudioCase{0, 1, 0, "HeadsetMedia", "Day", "HeadsetMusic"},
                      AudioCase{1, 1, 0, "HeadsetMedia", "Night", "HeadsetMusic"},
                      AudioCase{0, 1, 1, "SpeakerMedia", "QuietRing", "Flat"},
                      AudioCase{0, 0, 1, "SpeakerMedia", "LoudRing", "Flat"},
                      AudioCase{1, 0, 1, "SpeakerMedia", "QuietRing", "NightSpeaker"},
                      AudioCase{1, 1, 2, "HeadsetCall", "InCall", "Flat"},
                      AudioCase{0, 0, 2, "HandsetCall", "InCall", "Flat"}));

TEST(InclusiveCriterion, IsTestsMembershipOfTheLiteralsBit) {
    EngineHarness engine(
        "domain Out\n"
        "  configuration Both\n"
        "    rule all(Sinks is Speaker, Sinks is Headset)\n"
        "  configuration Hdmi\n"
        "    rule Sinks is Hdmi\n"
        "  configuration NoSpeaker\n"
        "    rule Sinks is not Speaker\n",
        {});
    CParameterMgrPlatformConnector& connector = engine.connector();
    // The argument true makes the type inclusive, so the registered numbers are bit positions, not
    // states: Speaker is bit 0 with weight 1, Headset is bit 1 with weight 2, and Hdmi is bit 31,
    // the sign bit of the state.
    ISelectionCriterionTypeInterface* type = connector.createSelectionCriterionType(true);
    EXPECT_TRUE(type->registerValue(0, "Speaker"));
    EXPECT_TRUE(type->registerValue(1, "Headset"));
    EXPECT_TRUE(type->registerValue(31, "Hdmi"));
    ASSERT_NE(connector.createSelectionCriterion("Sinks", type), nullptr);

    // Bits 0 and 1 are both set, so both parts of the first rule hold at the same time, which an
    // exclusive criterion could not do.
    engine.set("Sinks", 0b11);
    ASSERT_EQ(engine.start(), "");
    // Taking the lines also empties the log, so each later comparison sees just the lines of its
    // own step.
    const auto lines = engine.log().take();
    EXPECT_EQ(appliedConfigurations(lines), (std::map<std::string, std::string>{{"Out", "Both"}}));
    EXPECT_EQ(lines.front(), info("Criterion 'Sinks' set to Speaker|Headset"));

    struct Step {
        std::int32_t state;
        std::vector<CoreLine> lines;
    };
    // The first state sets bits 0 and 31; the cast is needed because the number does not fit a
    // signed 32-bit integer. Headset is missing, so Both fails and Hdmi applies. State 0 holds no
    // literal, which leaves "is not Speaker" as the one rule that is true. State 17 is bits 0 and
    // 4: Headset and Hdmi are absent and Speaker is present, so all three rules fail and
    // NoSpeaker's settings are kept.
    const std::vector<Step> steps{
        {static_cast<std::int32_t>(0x80000001u),
         {info("Criterion 'Sinks' set to Speaker|Hdmi"),
          info("Domain 'Out': applied configuration 'Hdmi'")}},
        {0,
         {info("Criterion 'Sinks' set to none"),
          info("Domain 'Out': applied configuration 'NoSpeaker'")}},
        // Bit 4 has no literal: kept, warned about, and it does not count as Speaker.
        {0b10001,
         {warning("Criterion 'Sinks': state 17 is not a value of its type"),
          info("Criterion 'Sinks' set to Speaker|16"),
          info("Domain 'Out': no configuration applies, settings kept")}},
    };
    // The steps share one engine and their order matters: the expected lines describe the change
    // from the state that the step before left behind.
    for (const Step& step : steps) {
        engine.set("Sinks", step.state);
        engine.connector().applyConfigurations();
        EXPECT_EQ(engine.log().take(), step.lines) << "state " << step.state;
    }
}

TEST(InclusiveCriterion, ValuesAreBitPositions) {
    // The configuration is empty and the engine is not started, because registering values on a
    // type does not depend on either.
    EngineHarness engine("", {});
    ISelectionCriterionTypeInterface* type = engine.connector().createSelectionCriterionType(true);
    // 32 is the first position beyond the 32 bits of a state, and -1 is the first below it.
    EXPECT_FALSE(type->registerValue(32, "Beyond"));
    EXPECT_FALSE(type->registerValue(-1, "Negative"));
    EXPECT_TRUE(type->registerValue(3, "Three"));
    // A bit can have one literal. The second name for bit 3 is refused even though the name itself
    // is new.
    EXPECT_FALSE(type->registerValue(3, "AlsoThree"));
    // Four calls give three lines: a refused value returns false and logs a warning, while the
    // accepted one logs nothing.
    EXPECT_EQ(
        engine.log().take(),
        (std::vector<CoreLine>{
            warning("Literal 'Beyond' (32) not registered: an inclusive value must be a bit "
                    "position from 0 to 31"),
            warning("Literal 'Negative' (-1) not registered: an inclusive value must be a "
                    "bit position from 0 to 31"),
            warning("Literal 'AlsoThree' (3) not registered: the value is already registered")}));
}

}  // namespace
}  // namespace CoreEngineTesting
