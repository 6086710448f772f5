/*
 * Checks how the engine reports and summarises configuration files. Most tests write a file to a
 * temporary directory and compare the error text or summary from a start, a check against given
 * criteria or a plain read, so wording, line and column are fixed here. The others exercise name
 * suggestions and the diagnostics list directly, without a file.
 */
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "core/engine/CInspection.h"
#include "core/engine/CNameChoices.h"

namespace CoreEngineTesting {
namespace {

using CoreEngine::CConfigurationCheck;
using CoreEngine::CConfigurationSummary;
using CoreEngine::CCriterionSpec;
using CoreEngine::CNameChoices;

// Keeps empty lines: text that ends in a newline yields a final empty string, and empty text
// yields one empty string rather than none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Copies the harness's criteria into the engine's own type, so that a check and a start judge a
// file by the same criteria.
std::vector<CCriterionSpec> audioSpecs() {
    std::vector<CCriterionSpec> specs;
    for (const CriterionSpec& criterion : audioCriteria()) {
        specs.push_back({criterion.name, criterion.literals, criterion.inclusive});
    }
    return specs;
}

// Problems of every kind, each followed by lines that are right: each is reported once,
// where it is, and nothing after it fails because of it.
constexpr std::string_view manyProblems =
    "domain Volume extra\n"                       // 1: text after the name; Volume still opens
    "  configuration Quiet\n"                     //
    "    rule Mode is Nigth\n"                    // 3: near literal
    "    set /volume 10\n"                        //
    "  configuration\n"                           // 5: no name; its lines are still checked
    "    rule all(Mdoe is Day, Output is Hdmi\n"  // 6: two names, then a missing ')'
    "    set /volume\n"                           // 7: no value
    "domain Volume\n"                             // 8: repeated; its configurations go on
    "  configuration Quiet\n"                     //
    "    set /volume 20\n"                        // 10: another domain's parameter
    "domian Routing\n"                            // 11: unknown keyword
    "domain Effects\xC0\n"                        // 12: bad bytes; Effects opens unnamed
    "  configuration Night\n"                     //
    "    rule Call is Active\n"                   //
    "    rule Call is Idle\n";                    // 15: a second rule

TEST(AllProblems, EachIsReportedOnceWithItsLineAndColumn) {
    EngineHarness engine(manyProblems, audioCriteria());
    const std::string path = engine.path();
    EXPECT_EQ(splitLines(engine.start()),
              (std::vector<std::string>{
                  path + ":1:15: unexpected 'extra' after the name",
                  path + ":3:18: criterion 'Mode' has no literal 'Nigth' (its literals are "
                         "'Day' and 'Night'); did you mean 'Night'?",
                  path + ":5:16: expected a configuration name",
                  path + ":6:14: unknown criterion 'Mdoe' (the criteria are 'Mode', 'Output' "
                         "and 'Call'); did you mean 'Mode'?",
                  path + ":6:37: criterion 'Output' has no literal 'Hdmi' (its literals are "
                         "'Speaker' and 'Headset')",
                  path + ":6:41: missing ')'",
                  path + ":7:16: expected a value for parameter '/volume'",
                  path + ":8:8: domain 'Volume' is already defined at line 1",
                  path + ":10:9: parameter '/volume' is already set by domain 'Volume'",
                  path + ":11:1: unknown keyword 'domian'",
                  path + ":12:15: the line is not valid UTF-8",
                  path + ":15:5: configuration 'Night' already has a rule",
              }));
    // A failed start gives its problems only through the error text and logs nothing.
    EXPECT_TRUE(engine.log().lines().empty());
}

// The 57 bad lines give 50 listed problems and a closing count of 57 - 50 = 7, hence 51 lines. The
// closing line carries no path.
TEST(AllProblems, FiftyAreListedAndTheRestCounted) {
    std::string file;
    for (int line = 1; line <= 57; ++line) {
        file += "bogus\n";
    }
    EngineHarness engine(file, audioCriteria());
    const std::vector<std::string> lines = splitLines(engine.start());
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[49], engine.path() + ":50:1: unknown keyword 'bogus'");
    EXPECT_EQ(lines[50], "and 7 more");
}

TEST(AllProblems, ACountLimitEndsTheParse) {
    std::string file = "bogus\n";
    for (int i = 0; i <= 1024; ++i) {
        file += "domain D" + std::to_string(i) + "\n";
    }
    file += "bogus\n";
    EngineHarness engine(file, audioCriteria());
    EXPECT_EQ(splitLines(engine.start()),
              (std::vector<std::string>{engine.path() + ":1:1: unknown keyword 'bogus'",
                                        engine.path() + ":1026:1: more than 1024 domains"}));
}

// closest is an index into names, or empty when no name is near enough to suggest.
struct NearCase {
    std::string word;
    std::vector<std::string_view> names;
    std::optional<std::size_t> closest;
};

// Hedst needs both an a and an e to become Headset, which is too far for a suggestion. In UTF-8
// the ä of Nächt takes two bytes, so only a count by characters puts it one edit from Nacht.
TEST(NameChoices, SuggestsOnlyANearName) {
    const std::vector<NearCase> cases{
        {"Nigth", {"Day", "Night"}, 1},  // neighbours swapped: one edit
        {"night", {"Day", "Night"}, 1},  // case
        {"Dy", {"Day", "Night"}, 0},     // one letter missing
        {"Dusk", {"Day", "Night"}, std::nullopt},
        {"Headst", {"Speaker", "Headset"}, 1},
        {"Hedst", {"Speaker", "Headset"}, std::nullopt},  // two edits in five letters
        {"Spaeker", {"Speaker", "Speakers"}, 0},          // equally near: the first
        {"Nacht", {"Nächt", "Night"}, 0},                 // characters, not bytes
        {"x", {}, std::nullopt},
    };
    for (const NearCase& near : cases) {
        const CNameChoices choices{near.names, "one", "many", "none"};
        EXPECT_EQ(choices.closest(near.word), near.closest) << near.word;
    }
}

// The wording follows the number of names: none, one or several. C99 is one edit from both C9
// (drop a digit) and C19 (change one), and the earlier name wins.
TEST(NameChoices, ListsAtMostTwentyNames) {
    std::vector<std::string> owned;
    owned.reserve(23);
    for (int i = 0; i < 23; ++i) {
        owned.push_back("C" + std::to_string(i));
    }
    CNameChoices choices{{}, "the criterion is", "the criteria are", "no criterion"};
    EXPECT_EQ(choices.describe("x"), " (no criterion)");
    choices.names.push_back(owned[0]);
    EXPECT_EQ(choices.describe("x"), " (the criterion is 'C0')");
    // The names are views into owned, so owned must stay alive and unmodified while choices is
    // used.
    choices.names.assign(owned.begin(), owned.end());
    EXPECT_EQ(choices.describe("C99"),
              " (the criteria are 'C0', 'C1', 'C2', 'C3', 'C4', 'C5', 'C6', 'C7', 'C8', 'C9', "
              "'C10', 'C11', 'C12', 'C13', 'C14', 'C15', 'C16', 'C17', 'C18', 'C19' and 3 "
              "more); did you mean 'C9'?");
}

// Quotes make a blank path visible. An empty path is quoted in front of a position, but a problem
// with the file as a whole then stands without any prefix.
TEST(Diagnostics, ABlankOrEmptyPathIsNeverABareColon) {
    CoreEngine::CDiagnostics blank(" ");
    blank.add(2, 3, "x");
    blank.addFileProblem("y");
    EXPECT_EQ(blank.lines(), (std::vector<std::string>{"' ':2:3: x", "' ': y"}));
    CoreEngine::CDiagnostics empty("");
    empty.add(2, 3, "x");
    empty.addFileProblem("the configuration path is empty");
    EXPECT_EQ(empty.lines(),
              (std::vector<std::string>{"'':2:3: x", "the configuration path is empty"}));
}

TEST(ConfigurationCheck, AValidFileIsSummedUpAndNothingIsApplied) {
    const TempDirectory directory;
    const std::string path =
        directory.write("engine.conf",
                        "domain Volume\n"
                        "  configuration Quiet\n"
                        "    rule any(Mode is Night, Call is Ringing)\n"
                        "  configuration Normal\n"
                        "domain Routing\n"
                        "  configuration Headset\n"
                        "    rule all(Output is Headset, Mode is not Night)\n");
    const CConfigurationCheck check = CoreEngine::checkConfiguration(path, audioSpecs());
    EXPECT_TRUE(check.valid()) << check.errors.text();
    ASSERT_EQ(check.summary.domains.size(), 2u);
    EXPECT_EQ(check.summary.configurationCount(), 3u);
    EXPECT_EQ(check.summary.domains[0].name, "Volume");
    EXPECT_EQ(check.summary.domains[0].line, 1u);
    EXPECT_EQ(check.summary.domains[0].configurations,
              (std::vector<std::string>{"Quiet", "Normal"}));
    EXPECT_EQ(check.summary.domains[1].configurations, (std::vector<std::string>{"Headset"}));
    ASSERT_EQ(check.summary.criteria.size(), 3u);
    // Criteria come in the order in which rules first use them, so Call precedes Output although
    // it is registered after it. Both conditions on Mode name Night, which is listed once, and Day
    // is left out because no rule names it.
    EXPECT_EQ(check.summary.criteria[0].name, "Mode");
    EXPECT_EQ(check.summary.criteria[0].literals, (std::vector<std::string>{"Night"}));
    EXPECT_EQ(check.summary.criteria[1].name, "Call");
    EXPECT_EQ(check.summary.criteria[2].name, "Output");
}

// Both routes read the same file and must agree to the letter. reported() gives each problem with
// its position but without the path, which text() adds.
TEST(ConfigurationCheck, FindsWhatStartFindsWithTheSameText) {
    EngineHarness engine(manyProblems, audioCriteria());
    const CConfigurationCheck check = CoreEngine::checkConfiguration(engine.path(), audioSpecs());
    EXPECT_FALSE(check.valid());
    EXPECT_EQ(check.errors.total(), 12u);
    EXPECT_EQ(check.errors.reported()[0],
              (CoreEngine::CDiagnostic{1, 15, "unexpected 'extra' after the name"}));
    EXPECT_EQ(check.errors.text(), engine.start());

    const CConfigurationCheck missing =
        CoreEngine::checkConfiguration(engine.path() + ".missing", {});
    EXPECT_EQ(missing.errors.reported(),
              (std::vector<CoreEngine::CDiagnostic>{
                  {0, 0, "cannot open the file: No such file or directory"}}));
}

// The first entry for a name wins: the second Mode, which alone has On, is ignored, so On is
// unknown and the message offers only Off and Auto. The repeated Off is listed once.
TEST(ConfigurationCheck, ARepeatedCriterionOrLiteralCountsOnce) {
    const TempDirectory directory;
    const std::string path =
        directory.write("engine.conf", "domain D\n configuration C\n  rule Mode is On\n");
    const CConfigurationCheck check = CoreEngine::checkConfiguration(
        path, {{"Mode", {"Off", "Off", "Auto"}}, {"Mode", {"On"}}, {"Flags", {"On"}, true}});
    EXPECT_EQ(check.errors.text(),
              path +
                  ":3:16: criterion 'Mode' has no literal 'On' (its literals are 'Off' and "
                  "'Auto')");
}

// With no criteria to compare against, the names in rules are just collected, including those in
// nested groups. Literals follow first use, so Night precedes Day. The bad last line is reported
// while the summary still holds what came before it.
TEST(ConfigurationRead, ListsTheNamesTheRulesUseWithoutKnowingTheCriteria) {
    const TempDirectory directory;
    const std::string path = directory.write(
        "engine.conf",
        "domain Volume\n"
        "  configuration Quiet\n"
        "    rule all(Mode is Night, any(Call is Ringing, Call is Active), Mode is not Day)\n"
        "  configuration Normal\n"
        "    rule Mode is Night\n"
        "domain Routing\n"
        "  configuration Headset\n"
        "    rule Output is Headset\n"
        "bogus\n");
    const CConfigurationCheck read = CoreEngine::readConfiguration(path);
    EXPECT_EQ(read.errors.text(), path + ":9:1: unknown keyword 'bogus'");
    const std::vector<CConfigurationSummary::Criterion>& criteria = read.summary.criteria;
    ASSERT_EQ(criteria.size(), 3u);
    EXPECT_EQ(criteria[0].name, "Mode");
    EXPECT_EQ(criteria[0].literals, (std::vector<std::string>{"Night", "Day"}));
    EXPECT_EQ(criteria[1].name, "Call");
    EXPECT_EQ(criteria[1].literals, (std::vector<std::string>{"Ringing", "Active"}));
    EXPECT_EQ(criteria[2].name, "Output");
    ASSERT_EQ(read.summary.domains.size(), 2u);
    EXPECT_EQ(read.summary.domains[1].name, "Routing");
    EXPECT_EQ(read.summary.domains[1].line, 6u);
    EXPECT_EQ(read.summary.domains[0].configurations,
              (std::vector<std::string>{"Quiet", "Normal"}));
}

}  // namespace
}  // namespace CoreEngineTesting
