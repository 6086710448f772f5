// The tamsel binary as its users meet it: arguments, standard input, standard output,
// standard error and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ChildProcess.h"
#include "tools/tamsel/ConsoleLogger.h"

namespace TamselFacade::Testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// These three values come from macros that the build has to define; without them the file does not
// compile.
const std::string tamsel = TAMSEL_EXECUTABLE;
const std::string audioConfig = TAMSEL_AUDIO_CONFIG;
const std::string audioCriteria = TAMSEL_AUDIO_CRITERIA;

// The criteria that examples/audio/audio.conf expects.
std::vector<std::string> audioArguments(std::vector<std::string> more = {}) {
    // The order of the literals matters: a criterion without an @INITIAL part starts at its first
    // literal, here Day, Speaker and Idle. The expected entries below depend on that start.
    std::vector<std::string> arguments{audioConfig,
                                       "--criterion",
                                       "Mode=Day,Night",
                                       "--criterion",
                                       "Output=Speaker,Headset",
                                       "--criterion",
                                       "Call=Idle,Ringing,Active"};
    // The extra arguments go last, so a test can also end the command line with an option that
    // lacks its value.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Counts newline characters, so text after the last newline does not count as a line.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Counts matches that do not overlap, since the search goes on behind each match: "aa" is found
// twice in "aaaa". The part must not be empty, because its length is what moves the search
// forward.
std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// What every run of the audio example prints first: the start, gathered into one entry.
std::string startEntry() {
    // Parameters are "set to" a value here, not "changed from" one, because nothing was applied
    // before the start. Following lines are indented by seven spaces, the width of "[info] ".
    return "[info] Loaded configuration file '" + audioConfig +
           "' (3 domains, 12 configurations)\n"
           "       Domain 'Routing': applied configuration 'SpeakerMedia'\n"
           "       Parameter '/audio/route/output' set to 'speaker'\n"
           "       Parameter '/audio/route/input' set to 'off'\n"
           "       Domain 'Volume': applied configuration 'Day'\n"
           "       Parameter '/audio/volume/master' set to '60'\n"
           "       Parameter '/audio/volume/ringer' set to '80'\n"
           "       Domain 'Effects': applied configuration 'Flat'\n"
           "       Parameter '/audio/effects/limiter' set to 'off'\n"
           "       Parameter '/audio/effects/equalizer' set to 'Flat'\n";
}

// The old values are those of startEntry, so this text fits only when Mode=Night is the first
// change after the start.
const std::string nightEntry =
    "[info] Criterion 'Mode' set to Night\n"
    "       Domain 'Volume': applied configuration 'Night'\n"
    "       Parameter '/audio/volume/master' changed from '60' to '25'\n"
    "       Parameter '/audio/volume/ringer' changed from '80' to '10'\n"
    "       Domain 'Effects': applied configuration 'NightSpeaker'\n"
    "       Parameter '/audio/effects/limiter' changed from 'off' to 'on'\n"
    "       Parameter '/audio/effects/equalizer' changed from 'Flat' to 'Night Speech'\n";

// Fits only after nightEntry: the limiter goes back from 'on' and the equalizer from 'Night
// Speech'. Volume is missing because the output does not change its configuration, and the route
// input because it stays 'off'.
const std::string headsetEntry =
    "[info] Criterion 'Output' set to Headset\n"
    "       Domain 'Routing': applied configuration 'HeadsetMedia'\n"
    "       Parameter '/audio/route/output' changed from 'speaker' to 'headset'\n"
    "       Domain 'Effects': applied configuration 'HeadsetMusic'\n"
    "       Parameter '/audio/effects/limiter' changed from 'on' to 'off'\n"
    "       Parameter '/audio/effects/equalizer' changed from 'Night Speech' to 'Bass Boost'\n";

// Expected at the end of the output whenever an engine was started, even when reading standard
// input failed later.
std::string stopEntry() { return "[info] Stopped engine for '" + audioConfig + "'\n"; }

// A folder of its own for configuration files that a test writes.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // The process id keeps test processes that run at the same time apart, and the counter
        // keeps folders within one process apart.
        static std::atomic<int> counter{0};
        mPath = std::filesystem::temp_directory_path() /
                ("tamsel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(mPath);
    }
    ~TemporaryFolder() {
        // With an error_code, remove_all does not throw a filesystem_error, which would end the
        // program if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    // Each object removes its folder when it is destroyed, so a copy would delete the folder while
    // the other object still uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string write(const std::string& name, std::string_view content) const {
        const std::filesystem::path file = mPath / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path reaches a child process. Binary mode keeps the bytes as given.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    [[nodiscard]] std::string path() const { return mPath.string(); }

private:
    std::filesystem::path mPath;
};

TEST(TamselProcessTest, HelpExplainsTheOptionsAndExitCodes) {
    const ProcessResult result = runProcess(tamsel, {"--help"});
    EXPECT_EQ(result.exitCode, 0);
    // Only the beginning and a few fragments of the help are compared, so other options can be
    // added without changing this test.
    EXPECT_THAT(result.out, StartsWith("Usage: tamsel [OPTION]... CONFIGURATION_FILE\n"));
    EXPECT_THAT(result.out, HasSubstr("--criterion Name=L1,L2,...[@INITIAL]"));
    EXPECT_THAT(result.out, HasSubstr("--set Name=Literal"));
    EXPECT_THAT(result.out, HasSubstr("  3  one or more lines of standard input were invalid"));
    EXPECT_EQ(result.err, "");

    const ProcessResult version = runProcess(tamsel, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The whole output must match: three numbers, then optionally a suffix such as "+g3fa2" or
    // "+7.g3fa2", and a newline.
    EXPECT_THAT(version.out, ::testing::MatchesRegex(
                                 "tamsel [0-9]+\\.[0-9]+\\.[0-9]+(\\+([0-9]+\\.)?g[0-9a-f]+)?\n"));
}

TEST(TamselProcessTest, OneGoFormAppliesEachSetInOrderAndIgnoresStandardInput) {
    // The "Call=Active" on standard input is bait. If it were read, the output would hold one more
    // entry and the exact comparison below would fail.
    const ProcessResult result =
        runProcess(tamsel, audioArguments({"--set", "Mode=Night", "--set", "Output=Headset"}),
                   "Call=Active\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, startEntry() + nightEntry + headsetEntry + stopEntry());
    EXPECT_EQ(result.err, "");
}

TEST(TamselProcessTest, InitialValueIsSetBeforeTheStart) {
    // An initial state can be given by name (@Night) or by index from zero (@1 is Headset).
    // Call=...@Idle names the literal that it starts with anyway, so the expected beginning has no
    // line for Call.
    const ProcessResult result = runProcess(
        tamsel, {audioConfig, "-c", "Mode=Day,Night@Night", "-c", "Output=Speaker,Headset@1", "-c",
                 "Call=Idle,Ringing,Active@Idle", "-s", "Mode=Night"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("[info] Criterion 'Mode' set to Night\n"
                                       "       Criterion 'Output' set to Headset\n"
                                       "       Loaded configuration file '"));
    // The start already sees Mode at Night, so the 'Day' configuration of Volume is not the one
    // applied first.
    EXPECT_THAT(result.out, HasSubstr("       Domain 'Volume': applied configuration 'Night'\n"));
    // Setting the state it already has changes nothing.
    EXPECT_EQ(occurrences(result.out, "Criterion 'Mode' set to"), 1u) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST(TamselProcessTest, StandardInputIsAppliedLineByLine) {
    // The input mixes a comment, an empty line, a CRLF ending and blanks around the name and the
    // equals sign. The last line has no newline and repeats a state already set, so it adds no
    // entry.
    const ProcessResult result = runProcess(tamsel, audioArguments(),
                                            "# night falls\n"
                                            "\n"
                                            "Mode=Night\r\n"
                                            "   Output = Headset\n"
                                            "Mode=Night");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, startEntry() + nightEntry + headsetEntry + stopEntry());
    EXPECT_EQ(result.err, "");
}

TEST(TamselProcessTest, InvalidLinesAreReportedAndSkipped) {
    // Four lines fail in four ways: unknown literal, no equals sign, undeclared criterion, empty
    // literal. The fifth is valid and must still be applied, although the exit code becomes 3.
    const ProcessResult result = runProcess(tamsel, audioArguments(),
                                            "Mode=Dusk\n"
                                            "nonsense\n"
                                            "Volume=Loud\n"
                                            "Mode=\n"
                                            "Mode=Night\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, startEntry() + nightEntry + stopEntry());
    EXPECT_EQ(result.err,
              "tamsel: line 1: criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)\n"
              "tamsel: line 2: expected Name=Literal, got 'nonsense'\n"
              "tamsel: line 3: criterion 'Volume' is not declared (declared: Mode, Output, Call)\n"
              "tamsel: line 4: empty literal in 'Mode='\n");
}

TEST(TamselProcessTest, LongAndBinaryLinesAreOneErrorLineEach) {
    // Far over the limit of 4096 bytes. The rest of such a line has to be dropped up to its
    // newline, or the lines after it would get wrong numbers and extra errors.
    std::string input(200000, 'x');
    input += "\n";
    // The length of 13 is needed because of the embedded NUL: without it the string would end
    // after "Mo".
    input += std::string("Mo\0de=\x1b[2J\r\xff\n", 13);
    // A lone 0xFF byte is not valid UTF-8. The error shows it as U+FFFD, whose bytes are EF BF BD.
    input += "Mode\xff=Night\n";
    input += "Mode=Night\n";
    const ProcessResult result = runProcess(tamsel, audioArguments(), input);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err,
              "tamsel: line 1: longer than 4096 bytes\n"
              "tamsel: line 2: criterion 'Mo\\x00de' is not declared (declared: Mode, Output, "
              "Call); did you mean 'Mode'?\n"
              "tamsel: line 3: criterion 'Mode\xef\xbf\xbd' is not declared (declared: Mode, "
              "Output, Call); did you mean 'Mode'?\n");
    EXPECT_THAT(result.out, HasSubstr(nightEntry));
}

// The error is the first line of the expected output; the loop adds the hint about --help that
// follows it.
struct UsageCase {
    std::vector<std::string> arguments;
    std::string error;
};

TEST(TamselProcessTest, UsageErrorsExitWithTwoBeforeAnythingStarts) {
    // The case with /no/such/file.conf shows the order of the checks: the undeclared criterion is
    // reported with exit code 2, so the assignments are checked before the file is opened.
    const UsageCase cases[] = {
        {{}, "tamsel: missing the configuration file argument\n"},
        {{"--bogus", audioConfig}, "tamsel: unknown option '--bogus'\n"},
        {{audioConfig, "other.conf"},
         "tamsel: unexpected argument 'other.conf' (only one configuration file is read)\n"},
        {{audioConfig, "-c", "Mode=Day,Day"},
         "tamsel: criterion 'Mode' has the literal 'Day' twice\n"},
        {{audioConfig, "-c", "Mode=Day,,Night"}, "tamsel: criterion 'Mode' has an empty literal\n"},
        {{audioConfig, "-c", "Mode=Day", "-c", "Mode=Night"},
         "tamsel: criterion 'Mode' is declared twice\n"},
        {audioArguments({"--set", "Mode=Dusk"}),
         "tamsel: criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)\n"},
        {audioArguments({"--set", "Volume=Loud"}),
         "tamsel: criterion 'Volume' is not declared (declared: Mode, Output, Call)\n"},
        {{"/no/such/file.conf", "--set", "Mode=Night"},
         "tamsel: criterion 'Mode' is not declared (no criterion is declared)\n"},
        {audioArguments({"--set"}), "tamsel: option '--set' needs a value (Name=Literal)\n"},
    };
    for (const UsageCase& c : cases) {
        // Adds the expected error to a failure message, which tells which case of the loop went
        // wrong.
        SCOPED_TRACE(c.error);
        // The line on standard input would be valid in the cases that declare Mode, but a usage
        // error ends the run before it can have an effect.
        const ProcessResult result = runProcess(tamsel, c.arguments, "Mode=Night\n");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.error + "Try 'tamsel --help'.\n");
        EXPECT_EQ(result.out, "");  // the manager was never started
    }
}

TEST(TamselProcessTest, AMissingConfigurationFileIsAFailureOfTheCore) {
    const TemporaryFolder folder;
    const std::string missing = folder.path() + "/missing.conf";
    // Here -s comes before the -c that declares its criterion and is still accepted, so
    // assignments are checked after the whole command line is read. The exit code is 1, not the 2
    // of a usage error.
    const ProcessResult result = runProcess(tamsel, {missing, "-s", "Mode=Day", "-c", "Mode=Day"});
    EXPECT_EQ(result.exitCode, 1);
    // The text after the last colon is left open; the line count below makes sure that it stays on
    // one line.
    EXPECT_THAT(result.err, StartsWith("tamsel: " + missing + ": cannot open the file: "));
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;

    // A folder exists and so needs a message other than that for a missing file.
    const ProcessResult directory = runProcess(tamsel, {folder.path()});
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.err, "tamsel: " + folder.path() + ": not a regular file\n");
}

// Every line of `text` starts with `prefix`; there is at least one.
void expectEveryLineStartsWith(const std::string& text, const std::string& prefix) {
    // Empty text would pass the loop without a single check, so it is refused first.
    EXPECT_FALSE(text.empty());
    std::string_view lines = text;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        // A last line without its newline is a failure too. ASSERT leaves only this helper, not
        // the test that called it, and it keeps the code below from working with npos.
        ASSERT_NE(end, std::string_view::npos) << text;
        EXPECT_THAT(std::string(lines.substr(0, end)), StartsWith(prefix));
        // Cuts off the line just checked together with its newline, so the view shrinks on each
        // pass and the loop ends.
        lines.remove_prefix(end + 1);
    }
}

TEST(TamselProcessTest, ABrokenConfigurationFileReportsEveryErrorOfTheCoreOneALine) {
    const TemporaryFolder folder;
    // The unknown literal is on the third line of the file, which gives the ":3:" expected below.
    const std::string broken = folder.write("broken.conf",
                                            "domain Volume\n"
                                            "  configuration Quiet\n"
                                            "    rule Mode is Dusk\n");
    const ProcessResult result = runProcess(tamsel, {broken, "-c", "Mode=Day,Night"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("tamsel: " + broken + ":3:"));
    EXPECT_THAT(result.err, HasSubstr(": criterion 'Mode' has no literal 'Dusk'"));
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_EQ(result.out, "");  // no engine ran: no stop line

    // Criteria that the file needs but the command line did not declare: the core's error
    // text holds one error a line, and each is an error line of its own.
    const ProcessResult undeclared = runProcess(tamsel, {audioConfig, "-c", "Mode=Day,Night"});
    EXPECT_EQ(undeclared.exitCode, 1);
    // Compared with one, not with an exact number, because the number of errors depends on how
    // often the audio example uses the undeclared criteria.
    EXPECT_GT(lineCount(undeclared.err), 1u);
    expectEveryLineStartsWith(undeclared.err, "tamsel: " + audioConfig + ":");
    EXPECT_THAT(undeclared.err, HasSubstr(": unknown criterion 'Call'"));
    EXPECT_EQ(undeclared.out, "");
}

TEST(TamselProcessTest, WarningsAreMarkedAndArriveBeforeTheGatheredEntry) {
    const TemporaryFolder folder;
    const std::string config = folder.write("warn.conf",
                                            "domain Light\n"
                                            "  configuration Dim\n"
                                            "    rule Mode is Night\n"
                                            "    set /light/level 10\n"
                                            "  configuration Bright\n"
                                            "    set /light/level 90\n"
                                            "  configuration Never\n"
                                            "    set /light/level 50\n");
    const ProcessResult result =
        runProcess(tamsel, {config, "-c", "Mode=Day,Night", "-s", "Mode=Night"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Mode starts at Day, so the start applies Bright with 90; then --set moves to Night, and Dim
    // changes the level from 90 to 10. The warning is an entry of its own ahead of the gathered
    // start.
    EXPECT_EQ(result.out,
              "[warning] Domain 'Light': configuration 'Never' at line 7 never applies: "
              "'Bright' before it always applies\n"
              "[info] Loaded configuration file '" +
                  config +
                  "' (1 domain, 3 configurations)\n"
                  "       Domain 'Light': applied configuration 'Bright'\n"
                  "       Parameter '/light/level' set to '90'\n"
                  "[info] Criterion 'Mode' set to Night\n"
                  "       Domain 'Light': applied configuration 'Dim'\n"
                  "       Parameter '/light/level' changed from '90' to '10'\n"
                  "[info] Stopped engine for '" +
                  config + "'\n");
    EXPECT_EQ(result.err, "");
}

// tamsel with `arguments`, its standard input redirected by the shell: "< PATH" or "<&-".
ProcessResult runWithStandardInput(const std::string& redirection,
                                   const std::vector<std::string>& arguments) {
    // With "sh -c", the first argument after the script becomes $0, here the tamsel binary, and
    // the rest become "$@", so the arguments need no quoting. The redirection is pasted into the
    // script, so a caller has to quote its path. Because of exec the process becomes tamsel
    // itself, and its exit status is the one seen.
    std::vector<std::string> shell{"-c", R"(exec "$0" "$@" )" + redirection, tamsel};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return runProcess("/bin/sh", shell);
}

TEST(TamselProcessTest, AStandardInputThatCannotBeReadIsAFailureWithTheSystemsReason) {
    const TemporaryFolder folder;
    // The shell can open a folder for reading; it is the later read that fails.
    const ProcessResult directory =
        runWithStandardInput("< '" + folder.path() + "'", audioArguments());
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.err, "tamsel: standard input: Is a directory\n");
    // The start was applied and is printed, and so is the release.
    EXPECT_EQ(directory.out, startEntry() + stopEntry());

    // "<&-" closes descriptor 0, so the read fails with another reason than for a folder.
    const ProcessResult closed = runWithStandardInput("<&-", audioArguments());
    EXPECT_EQ(closed.exitCode, 1);
    EXPECT_EQ(closed.err, "tamsel: standard input: Bad file descriptor\n");
    EXPECT_EQ(closed.out, startEntry() + stopEntry());

    // With --set, standard input is not read, so its state does not matter.
    const ProcessResult set = runWithStandardInput("<&-", audioArguments({"-s", "Mode=Night"}));
    // The same closed input as above, but exit code 0 instead of 1.
    EXPECT_EQ(set.exitCode, 0) << set.err;
}

TEST(TamselProcessTest, SeveralAssignmentsOnALineAreOneUpdate) {
    const ProcessResult result = runProcess(tamsel, audioArguments(),
                                            "Mode=Night Output=Headset\n"
                                            "Call=Active Mode=Dusk\n"   // one bad: none applied
                                            "Call=Ringing Call=Idle\n"  // ambiguous: refused
                                            "Call=Idle\n");             // no change: no entry
    EXPECT_EQ(result.exitCode, 3);
    // Effects goes straight from 'Flat' to 'HeadsetMusic', without the 'NightSpeaker' that two
    // separate lines would pass through. The limiter therefore stays 'off' and is not listed,
    // unlike in nightEntry and headsetEntry.
    EXPECT_EQ(result.out, startEntry() +
                              "[info] Criterion 'Mode' set to Night\n"
                              "       Criterion 'Output' set to Headset\n"
                              "       Domain 'Routing': applied configuration 'HeadsetMedia'\n"
                              "       Parameter '/audio/route/output' changed from 'speaker' to "
                              "'headset'\n"
                              "       Domain 'Volume': applied configuration 'Night'\n"
                              "       Parameter '/audio/volume/master' changed from '60' to '25'\n"
                              "       Parameter '/audio/volume/ringer' changed from '80' to '10'\n"
                              "       Domain 'Effects': applied configuration 'HeadsetMusic'\n"
                              "       Parameter '/audio/effects/equalizer' changed from 'Flat' to "
                              "'Bass Boost'\n" +
                              stopEntry());
    EXPECT_EQ(result.err,
              "tamsel: line 2: criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)\n"
              "tamsel: line 3: criterion 'Call' is set twice on the line\n");
}

TEST(TamselProcessTest, InvisibleFormatCharactersAreShownAsEscapes) {
    // A right-to-left override would make "'Mode' ... 'txet'" display reversed.
    const TemporaryFolder folder;
    const std::string config = folder.write("format.conf",
                                            "domain D\n"
                                            "  configuration A\n"
                                            "    set /p a\u202Eb\u200Bc\u2066d\uFEFFe\n");
    const ProcessResult result = runProcess(tamsel, {config, "-c", "Mode=Day,Night"},
                                            "Mo\u202Ede=Night\n"
                                            "Mode=\u2067Day\u2069\n");
    // Hidden characters are not stripped before names and literals are compared, so both lines are
    // invalid.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_THAT(result.out, HasSubstr("       Parameter '/p' set to "
                                      "'a\\u{202E}b\\u{200B}c\\u{2066}d\\u{FEFF}e'\n"));
    EXPECT_EQ(result.err,
              "tamsel: line 1: criterion 'Mo\\u{202E}de' is not declared (declared: Mode); did you "
              "mean 'Mode'?\n"
              "tamsel: line 2: criterion 'Mode' has no literal '\\u{2067}Day\\u{2069}' "
              "(choices: Day, Night)\n");
}

TEST(TamselProcessTest, AQuestionMarkLinePrintsTheStateOfTheCore) {
    const ProcessResult result =
        runProcess(tamsel, audioArguments(), "?\nMode=Night Output=Headset\n ? \n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // These values match startEntry, but they are said as "is" and list the criteria too. The
    // indent is eight spaces, the width of "[state] ".
    const std::string initial =
        "[state] Criterion 'Mode' is Day\n"
        "        Criterion 'Output' is Speaker\n"
        "        Criterion 'Call' is Idle\n"
        "        Domain 'Routing': configuration 'SpeakerMedia'\n"
        "        Parameter '/audio/route/output' is 'speaker'\n"
        "        Parameter '/audio/route/input' is 'off'\n"
        "        Domain 'Volume': configuration 'Day'\n"
        "        Parameter '/audio/volume/master' is '60'\n"
        "        Parameter '/audio/volume/ringer' is '80'\n"
        "        Domain 'Effects': configuration 'Flat'\n"
        "        Parameter '/audio/effects/limiter' is 'off'\n"
        "        Parameter '/audio/effects/equalizer' is 'Flat'\n";
    // Call and the route input are listed although the update did not touch them: a state record
    // shows everything, not just changes.
    const std::string later =
        "[state] Criterion 'Mode' is Night\n"
        "        Criterion 'Output' is Headset\n"
        "        Criterion 'Call' is Idle\n"
        "        Domain 'Routing': configuration 'HeadsetMedia'\n"
        "        Parameter '/audio/route/output' is 'headset'\n"
        "        Parameter '/audio/route/input' is 'off'\n"
        "        Domain 'Volume': configuration 'Night'\n"
        "        Parameter '/audio/volume/master' is '25'\n"
        "        Parameter '/audio/volume/ringer' is '10'\n"
        "        Domain 'Effects': configuration 'HeadsetMusic'\n"
        "        Parameter '/audio/effects/limiter' is 'off'\n"
        "        Parameter '/audio/effects/equalizer' is 'Bass Boost'\n";
    // Compares the beginning of the output here and the end below. The update entry between them
    // is left out, since the test for several assignments on a line compares it in full.
    EXPECT_EQ(result.out.substr(0, startEntry().size() + initial.size()), startEntry() + initial);
    EXPECT_THAT(result.out, ::testing::EndsWith(later + stopEntry()));
}

TEST(TamselProcessTest, CheckReportsAValidFileOrEveryErrorAndAppliesNothing) {
    const ProcessResult valid =
        runProcess(tamsel, {"--check", audioConfig, "-c", "Mode=Day,Night", "-c",
                            "Output=Speaker,Headset", "-c", "Call=Idle,Ringing,Active"});
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    // The report is the whole output: no start or stop entry, so no engine was run for the check.
    EXPECT_EQ(valid.out, audioConfig + ": OK (3 domains, 12 configurations)\n");
    EXPECT_EQ(valid.err, "");

    const TemporaryFolder folder;
    const std::string broken = folder.write("broken.conf",
                                            "domain Volume\n"
                                            "  configuration Quiet\n"
                                            "    rule Mode is Dusk\n"
                                            "    set /volume 1\n"
                                            "  configuration Loud\n"
                                            "    rule Mode is Noon\n");
    const ProcessResult invalid = runProcess(tamsel, {"--check", broken, "-c", "Mode=Day,Night"});
    EXPECT_EQ(invalid.exitCode, 1);
    EXPECT_EQ(invalid.out, "");  // no engine ran, so nothing was logged
    EXPECT_THAT(invalid.err, StartsWith("tamsel: " + broken + ":3:"));
    EXPECT_THAT(invalid.err, HasSubstr("'Dusk'"));
    EXPECT_THAT(invalid.err, HasSubstr("'Noon'"));
    EXPECT_EQ(lineCount(invalid.err), 2u) << invalid.err;  // every error at once
    expectEveryLineStartsWith(invalid.err, "tamsel: " + broken + ":");

    // Standard input is not read: a check in a pipeline does not wait for it.
    const ProcessResult noInput = runWithStandardInput("<&-", {"--check", broken});
    // Mode is not declared in this call, so the file's own errors are expected. Only a complaint
    // about standard input would be wrong.
    EXPECT_EQ(noInput.err.find("standard input"), std::string::npos) << noInput.err;
}

TEST(TamselProcessTest, ListShowsWhatTheFileHoldsInFileOrder) {
    // No criterion is declared here; the list is built from the names and literals that the rules
    // use.
    const ProcessResult result = runProcess(tamsel, {"--list", audioConfig});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Active comes before Ringing because a rule uses it first, although audioArguments declares
    // them the other way round. In the same way Mode lists only Night below, as no rule names Day.
    EXPECT_THAT(result.out, StartsWith("Criterion 'Call': 'Active', 'Ringing'"));
    EXPECT_THAT(result.out, HasSubstr("\nCriterion 'Mode': 'Night'\n"
                                      "Domain 'Routing'\n"
                                      "    Configuration 'HeadsetCall'\n"
                                      "    Configuration 'HandsetCall'\n"
                                      "    Configuration 'HeadsetMedia'\n"
                                      "    Configuration 'SpeakerMedia'\n"
                                      "Domain 'Volume'\n"));
    // The same 12 configurations that the start entry counts, so none is missing from the list or
    // printed twice.
    EXPECT_EQ(occurrences(result.out, "    Configuration '"), 12u) << result.out;
}

TEST(TamselProcessTest, CriteriaKeptInAFileAreDeclaredAsOnTheCommandLine) {
    // The file stands in for the three --criterion options. Equal output means that it declares
    // the same first literals, since these decide what the start applies.
    const ProcessResult result =
        runProcess(tamsel, {"--criteria", audioCriteria, audioConfig, "--set", "Mode=Night"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, startEntry() + nightEntry + stopEntry());
    EXPECT_EQ(result.err, "");
}

TEST(TamselProcessTest, ExplainGivesTheRuleThatMatchedAndTheFirstFailedTestOfEachBefore) {
    const ProcessResult result = runProcess(
        tamsel,
        {"-C", audioCriteria, audioConfig, "-s", "Mode=Night", "-s", "Call=Active", "--explain"},
        "Mode=Day\n");  // not read: --explain answers for the values given
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Domains are indented by ten spaces, the width of "[explain] ", and rejected configurations
    // by twelve. Only those before the chosen one are listed: Volume has none because its chosen
    // 'InCall' comes first. Ending the text with stopEntry makes the answer the last entry before
    // the stop.
    EXPECT_THAT(
        result.out,
        HasSubstr("[explain] Domain 'Routing': configuration 'HandsetCall' (line 17) applies, by "
                  "its rule Call is Active\n"
                  "            'HeadsetCall' (line 13) does not: Output is Speaker, not Headset\n"
                  "          Domain 'Volume': configuration 'InCall' (line 31) applies, by its "
                  "rule Call is Active\n"
                  "          Domain 'Effects': configuration 'Flat' (line 61) applies, having no "
                  "rule\n"
                  "            'NightSpeaker' (line 53) does not: Call is Active, which its rule "
                  "excludes\n"
                  "            'HeadsetMusic' (line 57) does not: Output is Speaker, not "
                  "Headset\n" +
                  stopEntry()));
    // The one match is from --set; a second would mean that "Mode=Day" had been read from standard
    // input.
    EXPECT_EQ(occurrences(result.out, "Mode' set to"), 1u);

    // "??" on standard input; a nested any() reports its first test, and a domain where
    // nothing applies says so. Text from the file is escaped as everywhere.
    const TemporaryFolder folder;
    // The domain name carries a hidden U+202E, so the explanation below must show it as an escape.
    const std::string config =
        folder.write("light.conf",
                     "domain Li\u202Eght\n"
                     "  configuration Dim\n"
                     "    rule all(Mode is Night, any(Mode is Day, Mode is Night))\n"
                     "    set /light 1\n");
    const ProcessResult input =
        runProcess(tamsel, {config, "-c", "Mode=Day,Night"}, "Mode=Nigth\n??\n");
    EXPECT_EQ(input.exitCode, 3);
    EXPECT_EQ(input.err,
              "tamsel: line 1: criterion 'Mode' has no literal 'Nigth' (choices: Day, Night); "
              "did you mean 'Night'?\n");
    EXPECT_THAT(input.out,
                HasSubstr("[explain] Domain 'Li\\u{202E}ght': no configuration applies\n"
                          "            'Dim' (line 2) does not: Mode is Day, not Night\n"));
}

// Records with text that JSON must escape, parsed by Python's json module: each must read
// back as the text (a lone surrogate as U+FFFD, which is what tamsel promises for it).
TEST(TamselProcessTest, JsonRecordsOfAnyTextParseBackAsThatText) {
#ifndef TAMSEL_PYTHON3
    // Without Python the test is shown as skipped and not as passed.
    GTEST_SKIP() << "python3 not found";
#else
    const std::u16string texts[] = {
        u"plain",
        u"quote \" backslash \\ slash /",
        std::u16string(u"nul \0 esc \x1b del \x7f c1 \u0085", 20),
        u"tab\tcr\rlf-free\u2028\u2029",
        u"rlo \u202E lri \u2066 pdi \u2069 zw \u200B\u200C\u200D bom \uFEFF tag \U000E0041",
        u"emoji \U0001F600 caf\u00e9",
        std::u16string(u"lone ") + char16_t(0xD800) + u" low " + char16_t(0xDFFF) + u" end " +
            char16_t(0xDBFF),
    };
    std::string records;
    std::string expected;
    for (const std::u16string& text : texts) {
        // The argument false gives the level "info", which the script checks.
        records += Tool::jsonEntry(false, text);
        // What the record must hold: the code points, lone surrogates as U+FFFD.
        for (std::size_t i = 0; i < text.size();) {
            char32_t c = text[i++];
            // Looks for a high surrogate with a low one behind it. This has to come before the
            // test for lone surrogates, which would otherwise take both halves, and the size check
            // guards the last unit.
            if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 &&
                text[i] <= 0xDFFF) {
                // Joins the two halves and steps over the second. For U+1F600, stored as D83D
                // DE00: 0x3D shifted left by 10 is 0xF400, plus 0x200 and 0x10000 gives 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
            // Decimal numbers with a space after each, the same form that the script prints from
            // ord().
            expected += std::to_string(static_cast<unsigned long>(c)) + " ";
        }
        expected += "\n";
    }
    // Strict decoding makes the script fail on output that is not UTF-8. It splits at '\n' and not
    // with splitlines(), which would also break a record at U+2028, and [:-1] drops the empty
    // piece after the last newline.
    const ProcessResult parsed = runProcess(
        TAMSEL_PYTHON3,
        {"-c",
         "import json, sys\n"
         "for line in sys.stdin.buffer.read().decode('utf-8', 'strict').split('\\n')[:-1]:\n"
         "    record = json.loads(line)\n"
         "    assert record['level'] == 'info' and len(record['lines']) == 1, record\n"
         "    print(''.join(str(ord(c)) + ' ' for c in record['lines'][0]))\n"},
        records);
    // A record that does not parse or fails the assertion ends the script with a nonzero code, and
    // its traceback is shown here.
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err;
    // Both sides are digits, spaces and newlines, so the encoding of Python's output plays no part
    // in the comparison.
    EXPECT_EQ(parsed.out, expected);
#endif
}

}  // namespace
}  // namespace TamselFacade::Testing
