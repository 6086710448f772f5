/*
 * Pins down how the tamsel command line is read: an argument list goes in, and either a
 * CommandLine comes out to be compared field by field or an InputError whose text is compared.
 * Accepted spellings come first, then the output format picked out of arguments that may not
 * parse, then the initial values of criteria. Refusals sit in a table of BadCase values that one
 * parameterised test runs through parseCommandLine. The last test looks at the help and version
 * texts. File names such as a.conf are plain text here; the tests create no such files.
 */
#include "tools/tamsel/CommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/InputError.h"

namespace TamselFacade::Tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies the braced list into a vector to give the parser one contiguous sequence. The vector is
// gone on return, but the views in it point at string literals in every caller, so the characters
// outlive the result.
CommandLine parse(std::initializer_list<std::string_view> arguments) {
    const std::vector<std::string_view> list(arguments);
    return parseCommandLine(list);
}

// The long options with their values as separate arguments. Criteria and settings must keep the
// order in which they were given, which is why both are checked by position.
TEST(CommandLineTest, ReadsTheOneGoForm) {
    const CommandLine line =
        parse({"audio.conf", "--criterion", "Mode=Day,Night", "--criterion",
               "Output=Speaker,Headset@1", "--set", "Mode=Night", "--set", "Output=Speaker"});
    EXPECT_EQ(line.action, CommandLine::Action::run);
    EXPECT_EQ(line.configurationFile, "audio.conf");
    ASSERT_EQ(line.criteria.size(), 2u);
    EXPECT_EQ(line.criteria[0].name, "Mode");
    EXPECT_THAT(line.criteria[0].literals, ElementsAre("Day", "Night"));
    // Mode has no '@' part, so it starts at index 0, its first literal.
    EXPECT_EQ(line.criteria[0].initialValue, 0u);
    EXPECT_EQ(line.criteria[1].name, "Output");
    EXPECT_THAT(line.criteria[1].literals, ElementsAre("Speaker", "Headset"));
    // The "@1" is cut off before the literals are split: Headset stays a clean literal and index 1
    // selects it.
    EXPECT_EQ(line.criteria[1].initialValue, 1u);
    EXPECT_THAT(line.settings,
                ElementsAre(Assignment{"Mode", "Night"}, Assignment{"Output", "Speaker"}));
}

// An attached value begins after the first '=', so "--set=Call=Ringing" yields the setting
// "Call=Ringing". Blanks around the name and around each literal are dropped. The first -s names
// Mode before Mode is declared, so settings can be checked against the criteria only once all
// arguments are read. After "--" a leading dash no longer makes an option, which lets "-odd.conf"
// be the file.
TEST(CommandLineTest, AcceptsShortAndAttachedSpellingsInAnyOrder) {
    const CommandLine line = parse({"-s", "Mode=Night", "--criterion= Mode = Day , Night ", "-c",
                                    "Call=Idle,Ringing", "--set=Call=Ringing", "--", "-odd.conf"});
    EXPECT_EQ(line.configurationFile, "-odd.conf");
    ASSERT_EQ(line.criteria.size(), 2u);
    EXPECT_EQ(line.criteria[0].name, "Mode");
    EXPECT_THAT(line.criteria[0].literals, ElementsAre("Day", "Night"));
    EXPECT_THAT(line.settings,
                ElementsAre(Assignment{"Mode", "Night"}, Assignment{"Call", "Ringing"}));
}

// An empty settings list is the sign that no --set was given; parsing must accept it and not
// report an error.
TEST(CommandLineTest, WithoutSetLeavesTheSettingsToStandardInput) {
    const CommandLine line = parse({"a.conf", "-c", "Mode=Day"});
    EXPECT_TRUE(line.settings.empty());
    // Declaring no criterion is no parse error either. Whether the rules need one cannot be told
    // from the arguments alone.
    EXPECT_EQ(parse({"a.conf"}).criteria.size(), 0u);
    // A lone dash counts as the file argument, not as an option with its letter left out.
    EXPECT_EQ(parse({"-"}).configurationFile, "-");
}

// --check and --list are plain flags: the file stays a separate argument and may stand before or
// after them.
TEST(CommandLineTest, CheckListAndFormatKeepTheFileAsTheArgument) {
    const CommandLine check = parse({"--check", "a.conf", "-c", "Mode=Day,Night"});
    EXPECT_EQ(check.action, CommandLine::Action::check);
    EXPECT_EQ(check.configurationFile, "a.conf");
    EXPECT_EQ(check.criteria.size(), 1u);
    EXPECT_EQ(check.format, OutputFormat::human);

    const CommandLine list = parse({"a.conf", "--list", "--format", "json"});
    EXPECT_EQ(list.action, CommandLine::Action::list);
    EXPECT_EQ(list.format, OutputFormat::json);
    // When the format is given twice the last one wins: json is read first, then replaced by
    // human.
    EXPECT_EQ(parse({"--format=json", "a.conf", "--format=human"}).format, OutputFormat::human);
    // Repeating the same action is harmless; the table below shows that mixing --check with --list
    // is refused.
    EXPECT_EQ(parse({"--check", "--check", "a.conf"}).action, CommandLine::Action::check);
}

// An error has to be printed in the format the user asked for even when parsing failed, so
// requestedFormat must look past faults that make parseCommandLine throw.
TEST(CommandLineTest, RequestedFormatIsReadFromArgumentsThatFailToParse) {
    const auto format = [](std::initializer_list<std::string_view> arguments) {
        const std::vector<std::string_view> list(arguments);
        return requestedFormat(list);
    };
    // The unknown option comes first and must not end the search.
    EXPECT_EQ(format({"--frob", "--format=json"}), OutputFormat::json);
    // The second file name is an error to the parser, yet the format before it still counts.
    EXPECT_EQ(format({"--format", "json", "a.conf", "b.conf"}), OutputFormat::json);
    // A value that names no format falls back to human, the same result as for no arguments at
    // all.
    EXPECT_EQ(format({"--format=xml"}), OutputFormat::human);
    EXPECT_EQ(format({"-s", "--format=json"}), OutputFormat::human);  // the value of -s
    EXPECT_EQ(format({"--", "--format=json"}), OutputFormat::human);  // a file name
    EXPECT_EQ(format({}), OutputFormat::human);
}

// Arguments are taken from left to right, and help or version stops the reading. "--frob" after
// "-h" is therefore not looked at, nor is a missing file reported, while "--frob" before "--help"
// is met first and throws.
TEST(CommandLineTest, HelpAndVersionEndParsing) {
    EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::help);
    EXPECT_EQ(parse({"a.conf", "-h", "--frob"}).action, CommandLine::Action::help);
    EXPECT_EQ(parse({"--version", "x", "y"}).action, CommandLine::Action::version);
    EXPECT_THROW(parse({"--frob", "--help"}), InputError);
}

// One criterion declaration and the index of the literal it should start with.
struct InitialCase {
    std::string_view option;
    std::uint32_t initialValue;
};

TEST(CommandLineTest, InitialValueIsALiteralElseAnIndex) {
    // The text after the last '@' is trimmed and compared with the literals first.
    // "Volume=0,5,10@10" finds the literal 10 at index 2, although 10 would be out of range as an
    // index; "@1" matches no literal there and so means index 1, the literal 5.
    const InitialCase cases[] = {
        {"Mode=Day,Night", 0},     {"Mode=Day,Night@Night", 1}, {"Mode=Day,Night@1", 1},
        {"Mode=Day,Night@ 0 ", 0}, {"Volume=0,5,10@10", 2},  // a literal wins over an index
        {"Volume=0,5,10@1", 1},                              // not a literal: the index
        {"Mail=a@b,c@0", 0},                                 // split at the last '@'
    };
    for (const InitialCase& c : cases) {
        // The cases share the same assertion line, so the trace is what tells which option failed.
        SCOPED_TRACE(c.option);
        const CommandLine line = parse({"a.conf", "-c", c.option});
        EXPECT_EQ(line.criteria.at(0).initialValue, c.initialValue);
    }
    // Cutting at the last '@' leaves "a@b,c" as the literals and "0" as the initial value. A cut
    // at the first one would leave "a" and "b,c@0".
    EXPECT_THAT(parse({"a.conf", "-c", "Mail=a@b,c@0"}).criteria.at(0).literals,
                ElementsAre("a@b", "c"));
}

// Arguments that must be refused, with the whole message expected. The views refer to literals, so
// cases can be copied by the test framework without owning text.
struct BadCase {
    std::vector<std::string_view> arguments;
    std::string_view message;

    // Names the case by its command line in test listings and failures.
    friend void PrintTo(const BadCase& c, std::ostream* out) {
        *out << "tamsel";
        // PrintToString adds quotes and escapes, which keeps an empty argument, a blank or an
        // invalid byte visible in the case's name.
        for (const std::string_view argument : c.arguments) {
            *out << ' ' << ::testing::PrintToString(std::string(argument));
        }
    }
};

// Adds nothing to its base; it gives TEST_P and the table below a common suite to attach to.
class BadCommandLineTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLineTest, IsRefusedWithItsMessage) {
    try {
        // Returning normally means the bad arguments were accepted, which the next line turns into
        // a failure. The cast marks the result as deliberately unused.
        static_cast<void>(parseCommandLine(GetParam().arguments));
        FAIL() << "no error; expected: " << GetParam().message;
    } catch (const InputError& error) {
        // The full text is compared, so rewording a message means changing its row in the table.
        EXPECT_EQ(std::string_view(error.what()), GetParam().message);
    }
}

// With two literals the valid indices are 0 and 1: "@2" is just past the end, "@-1" is below it,
// and the long run of nines must not wrap round into the range. Messages have to stay printable,
// valid UTF-8: a bad byte becomes U+FFFD, so the three bytes ED A0 80 give three of them, and an
// escape byte is written as \x1B. Literals are matched by case, so "day" is refused, with "Day"
// offered as a hint.
INSTANTIATE_TEST_SUITE_P(
    Table, BadCommandLineTest,
    ::testing::Values(
        BadCase{{}, "missing the configuration file argument"},
        BadCase{{"-c", "Mode=Day"}, "missing the configuration file argument"},
        BadCase{{"a.conf", "b.conf"},
                "unexpected argument 'b.conf' (only one configuration file is read)"},
        BadCase{{" "}, "the configuration file argument is empty"},
        BadCase{{"\n\u00A0\u3000"}, "the configuration file argument is empty"},
        BadCase{{"a.conf", "--format", "xml"},
                "unknown output format 'xml' (choices: human, json)"},
        BadCase{{"a.conf", "--format"}, "option '--format' needs a value (human or json)"},
        BadCase{{"--check=a.conf"},
                "option '--check' takes no value (the configuration file is an argument of "
                "its own)"},
        BadCase{{"--check", "--list", "a.conf"}, "--check and --list cannot be used together"},
        BadCase{{"--list", "a.conf", "-c", "Mode=Day", "-s", "Mode=Day"},
                "--list applies nothing: it cannot be used with --set"},
        BadCase{{"--check"}, "missing the configuration file argument"},
        BadCase{{""}, "the configuration file argument is empty"},
        BadCase{{"a\xff.conf"},
                "the configuration file name 'a\xef\xbf\xbd.conf' is not valid UTF-8"},
        BadCase{{"a.conf", "--frob"}, "unknown option '--frob'"},
        BadCase{{"a.conf", "-x"}, "unknown option '-x'"},
        BadCase{{"a.conf", "--criterionX=a"}, "unknown option '--criterionX=a'"},
        BadCase{{"a.conf", "--criterion"},
                "option '--criterion' needs a value (Name=L1,L2,...[@initial])"},
        BadCase{{"a.conf", "-s"}, "option '-s' needs a value (Name=Literal)"},
        BadCase{{"a.conf", "-c", "Mode"}, "expected Name=L1,L2,...[@initial], got 'Mode'"},
        BadCase{{"a.conf", "-c", "=Day,Night"}, "empty criterion name in '=Day,Night'"},
        BadCase{{"a.conf", "-c", "Mode="}, "criterion 'Mode' has an empty literal"},
        BadCase{{"a.conf", "-c", "Mode=Day,,Night"}, "criterion 'Mode' has an empty literal"},
        BadCase{{"a.conf", "-c", "Mode=Day, "}, "criterion 'Mode' has an empty literal"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night,Day"},
                "criterion 'Mode' has the literal 'Day' twice"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night@"}, "criterion 'Mode' has an empty initial value"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night@Dusk"},
                "initial value 'Dusk' of criterion 'Mode' is neither a literal nor an index "
                "from 0 to 1 (choices: Day, Night)"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night@2"},
                "initial value '2' of criterion 'Mode' is neither a literal nor an index "
                "from 0 to 1 (choices: Day, Night)"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night@-1"},
                "initial value '-1' of criterion 'Mode' is neither a literal nor an index "
                "from 0 to 1 (choices: Day, Night)"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night@99999999999999999999999"},
                "initial value '99999999999999999999999' of criterion 'Mode' is neither a "
                "literal nor an index from 0 to 1 (choices: Day, Night)"},
        BadCase{{"a.conf", "-c", "M\xc3=Day"}, "criterion name 'M\xef\xbf\xbd' is not valid UTF-8"},
        BadCase{{"a.conf", "-c", "Mode=D\xed\xa0\x80y"},
                "literal 'D\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdy' of criterion 'Mode' is not "
                "valid UTF-8"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night", "-s", "Mode=\x1b[2J"},
                "criterion 'Mode' has no literal '\\x1B[2J' (choices: Day, Night)"},
        BadCase{{"a.conf", "-c", "Mode=Day", "-c", "Mode=Night"},
                "criterion 'Mode' is declared twice"},
        BadCase{{"a.conf", "-s", "Mode"}, "expected Name=Literal, got 'Mode'"},
        BadCase{{"a.conf", "-s", "=Night"}, "empty criterion name in '=Night'"},
        BadCase{{"a.conf", "-c", "Mode=Day", "-s", "Mode= "}, "empty literal in 'Mode= '"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night", "-s", "Mode=Dusk"},
                "criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night", "-s", "Mode=day"},
                "criterion 'Mode' has no literal 'day' (choices: Day, Night); did you mean 'Day'?"},
        BadCase{{"a.conf", "-c", "Mode=Day,Night", "-c", "Output=Speaker", "-s", "Volume=1"},
                "criterion 'Volume' is not declared (declared: Mode, Output)"},
        BadCase{{"a.conf", "--check", "--explain"},
                "--check and --explain cannot be used together"},
        BadCase{{"a.conf", "--explain=yes"}, "option '--explain' takes no value"},
        BadCase{{"a.conf", "-C"},
                "option '-C' needs a value (a file of criteria, one "
                "Name=L1,L2,... a line)"},
        BadCase{{"a.conf", "-s", "Volume=1"},
                "criterion 'Volume' is not declared (no criterion is declared)"}));

// Looks for fragments, not the whole help text, so its wording can change while the options, JSON
// shapes and exit codes stay documented. The version pattern must match the entire text, including
// the final newline.
TEST(CommandLineTest, HelpDocumentsEveryOptionAndExitCode) {
    const std::string help = helpText();
    // The blanks and newlines in the fragments matter. "--  " can match just the bare double dash,
    // as a long option has a letter there, and "\n  0  " asks for a line that begins with the exit
    // code, not a zero somewhere in the text.
    for (const std::string_view text : {"Usage: tamsel",
                                        "--criterion",
                                        "-c,",
                                        "--set",
                                        "-s,",
                                        "--help",
                                        "--version",
                                        "--  ",
                                        "--check",
                                        "--list",
                                        "--format FORMAT",
                                        "Mode=Night Output=Headset",
                                        "A line \"?\"",
                                        R"({"level":"info","lines":)",
                                        R"({"error":"...","line":N})",
                                        R"(\u{202E})",
                                        "[info] ",
                                        "[warning] ",
                                        "Exit status:",
                                        "\n  0  ",
                                        "\n  1  ",
                                        "\n  2  ",
                                        "\n  3  "}) {
        EXPECT_THAT(help, HasSubstr(std::string(text)));
    }
    // A release's version, or a development build's after it (0.1.0+12.gabc1234).
    EXPECT_THAT(
        versionText(),
        ::testing::MatchesRegex("tamsel [0-9]+\\.[0-9]+\\.[0-9]+(\\+([0-9]+\\.)?g[0-9a-f]+)?\n"));
}

}  // namespace
}  // namespace TamselFacade::Tool
