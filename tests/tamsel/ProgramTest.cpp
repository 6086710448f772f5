/*
 * Runs the whole program inside the test process: runProgram gets arguments, an input stream and
 * two output streams, and the tests compare its exit code and what it printed. Streams that fail
 * on purpose stand in for a broken output or device, and TypedLines stands in for a terminal.
 * runIn wraps the common case and returns the texts as strings. FileDescriptorBuffer, the stream
 * buffer over a descriptor, is tested directly on a pipe and a directory.
 */
#include "tools/tamsel/Program.h"

#include "tools/tamsel/FileDescriptorBuffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace TamselFacade::Tool {
namespace {

// The build passes both paths in as macros. The argument lists hold views into these strings, so
// they have to outlive the runs; at namespace scope they do.
const std::string audioConfig = TAMSEL_AUDIO_CONFIG;
const std::string audioCriteria = TAMSEL_AUDIO_CRITERIA;

// The command line of a run on the audio example with its three criteria, then `more`.
std::vector<std::string_view> audioRun(std::initializer_list<std::string_view> more = {}) {
    // The order of declaration shows up in messages: a test below expects "declared: Mode, Output,
    // Call".
    std::vector<std::string_view> run{audioConfig,
                                      "-c",
                                      "Mode=Day,Night",
                                      "-c",
                                      "Output=Speaker,Headset",
                                      "-c",
                                      "Call=Idle,Ringing,Active"};
    // The extra arguments go last, after the file and the criteria.
    run.insert(run.end(), more);
    return run;
}

// The process tests cover the program as users meet it; these cover what a process test
// cannot provoke easily: an output stream that fails.
TEST(ProgramTest, AFailedWriteToStandardOutputIsAFailure) {
    std::istringstream input;
    std::ostream broken(nullptr);  // badbit set: every write fails
    std::ostringstream errors;
    // Help needs no configuration, so the failed write is the one thing that can go wrong here.
    const std::vector<std::string_view> help{"--help"};
    EXPECT_EQ(runProgram(help, input, broken, errors), ExitCode::failure);
    EXPECT_EQ(errors.str(), "tamsel: cannot write to standard output\n");

    // Empties the collected text; otherwise the second comparison would see the message twice.
    errors.str("");
    const std::vector<std::string_view> run = audioRun({"-s", "Mode=Night"});
    EXPECT_EQ(runProgram(run, input, broken, errors), ExitCode::failure);
    // The message is expected once for the whole run, however many lines could not be written.
    EXPECT_EQ(errors.str(), "tamsel: cannot write to standard output\n");
}

// Hands over `text`, then fails as a read of a broken device does.
class FailingBuffer final : public std::streambuf {
public:
    // The get area must point into the member, not the parameter, whose text has been moved away
    // and which ends with the constructor.
    explicit FailingBuffer(std::string text) : mText(std::move(text)) {
        setg(mText.data(), mText.data(), mText.data() + mText.size());
    }

protected:
    // Called when the text is used up. An istream reading through the buffer normally catches such
    // an exception and merely sets badbit, so the program has to take care that the reason still
    // reaches the user.
    int_type underflow() override { throw std::system_error(EIO, std::generic_category()); }

private:
    std::string mText;
};

TEST(ProgramTest, AReadErrorAfterSomeLinesKeepsWhatWasAppliedAndIsAFailure) {
    // The second line has no newline: the error strikes in the middle of "Output=Head".
    FailingBuffer buffer("Mode=Night\nOutput=Head");
    std::istream input(&buffer);
    std::ostringstream output;
    std::ostringstream errors;
    const std::vector<std::string_view> run = audioRun();
    EXPECT_EQ(runProgram(run, input, output, errors), ExitCode::failure);
    EXPECT_EQ(errors.str(), "tamsel: standard input: Input/output error\n");
    // The line read whole was applied; the one cut short by the error was not.
    EXPECT_NE(output.str().find("[info] Criterion 'Mode' set to Night\n"), std::string::npos);
    EXPECT_EQ(output.str().find("Criterion 'Output'"), std::string::npos);
    // The engine must still be stopped in order after the read error.
    EXPECT_NE(output.str().find("[info] Stopped engine for '"), std::string::npos);
}

TEST(FileDescriptorBufferTest, ReadsWhatTheDescriptorHoldsAndThrowsTheReasonOfAFailedRead) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The write end is closed right after these three bytes. Were it left open, the read behind
    // the last line would wait for more instead of finding the end.
    ASSERT_EQ(::write(fds[1], "ab\n", 3), 3);
    ::close(fds[1]);
    {
        // The inner block ends the buffer's life before its descriptor is closed.
        FileDescriptorBuffer buffer(fds[0]);
        std::istream input(&buffer);
        std::string line;
        EXPECT_TRUE(std::getline(input, line));
        EXPECT_EQ(line, "ab");
        EXPECT_EQ(buffer.sgetc(), std::streambuf::traits_type::eof());
    }
    ::close(fds[0]);

    // A directory can be opened for reading, but read then fails with EISDIR, which gives a real
    // failing descriptor without special hardware.
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(directory, -1);
    FileDescriptorBuffer fromDirectory(directory);
    try {
        // Reads from the buffer itself, because an istream in between would swallow the exception.
        fromDirectory.sbumpc();
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
    ::close(directory);

    // With no descriptor but an error number, the first read must throw and not look like empty
    // input.
    FileDescriptorBuffer closed(-1, EBADF);
    EXPECT_THROW(closed.sbumpc(), std::system_error);
}

// Lines are applied as they come: the good first line takes effect although the second is refused,
// and the exit code tells bad input apart from a failure.
TEST(ProgramTest, AppliesStandardInputInProcess) {
    std::istringstream input("Mode=Night\nMode=Dusk\n");
    std::ostringstream output;
    std::ostringstream errors;
    const std::vector<std::string_view> run = audioRun();
    EXPECT_EQ(runProgram(run, input, output, errors), ExitCode::invalidInput);
    EXPECT_NE(output.str().find("[info] Criterion 'Mode' set to Night\n"), std::string::npos)
        << output.str();
    EXPECT_EQ(errors.str(),
              "tamsel: line 2: criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)\n");
}

// What one in-process run printed, and how it ended.
struct Ran {
    ExitCode status;
    std::string out;
    std::string err;
};

Ran runIn(const std::vector<std::string_view>& arguments, std::string_view input = {}) {
    // The braces matter: with parentheses this line would declare a function.
    std::istringstream in{std::string(input)};
    std::ostringstream output;
    std::ostringstream errors;
    const ExitCode status = runProgram(arguments, in, output, errors);
    return {status, output.str(), errors.str()};
}

// A file of its own in the temporary folder, removed with the object.
class TemporaryFile {
public:
    // The process id keeps test processes that run side by side off each other's files; `name`
    // separates files within one process.
    TemporaryFile(const std::string& name, std::string_view content)
        : mPath(std::filesystem::temp_directory_path() /
                ("tamsel-program-test-" + std::to_string(::getpid()) + "-" + name)) {
        // The stream is a temporary, closed at the end of this statement, so the content is
        // written out before path() is used. Binary mode keeps the newlines as given.
        std::ofstream(mPath, std::ios::binary) << content;
    }
    ~TemporaryFile() {
        // The overload with an error code reports failure without throwing, as a destructor must
        // not let an exception out.
        std::error_code ignored;
        std::filesystem::remove(mPath, ignored);
    }
    // A copy would delete the file while the other object still names it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    [[nodiscard]] std::string path() const { return mPath.string(); }

private:
    std::filesystem::path mPath;
};

TEST(ProgramTest, ACriteriaFileWithAFaultIsAUsageErrorAndStartsNothing) {
    const TemporaryFile broken("broken.criteria", "Mode=Day,Night\nCall=Idle,\n");
    // path() returns a temporary string and the list holds a view of it. That works because the
    // temporary lives until the call has returned, and Ran owns its texts.
    const Ran bad = runIn({"-C", broken.path(), audioConfig});
    EXPECT_EQ(bad.status, ExitCode::usage);
    // Empty output shows that not even a start message was logged.
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "tamsel: " + broken.path() +
                           ":2: criterion 'Call' has an empty literal\n"
                           "Try 'tamsel --help'.\n");

    // Declared twice, once in the file and once with -c.
    const Ran twice = runIn({"-C", audioCriteria, "-c", "Mode=A", audioConfig});
    EXPECT_EQ(twice.status, ExitCode::usage);
    // Compares the first line alone, leaving out the usage hint after it.
    EXPECT_EQ(twice.err.substr(0, twice.err.find('\n')),
              "tamsel: criterion 'Mode' is declared twice");
}

TEST(ProgramTest, WithoutCriteriaTheErrorSaysOnceHowToDeclareThem) {
    // The input line is valid in form but must not be reached: the run fails on the configuration
    // first.
    const Ran result = runIn({audioConfig}, "Mode=Night\n");
    EXPECT_EQ(result.status, ExitCode::failure);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "tamsel: no criterion is declared, but the rules test Call, Output, Mode: declare "
              "them with -c Name=L1,L2,... or --criteria FILE (tamsel --list shows what the "
              "rules test)\n");

    // The file's other errors are still every one reported, before the hint.
    const TemporaryFile config("two.conf",
                               "domain D\n"
                               "  configuration A\n"
                               "    rule Mode is Day\n"
                               "    frob\n");
    const Ran both = runIn({config.path()});
    EXPECT_EQ(both.status, ExitCode::failure);
    EXPECT_EQ(both.err.rfind("tamsel: " + config.path() + ":4:", 0), 0u) << both.err;
    EXPECT_NE(both.err.find("\ntamsel: no criterion is declared, but the rules test Mode:"),
              std::string::npos)
        << both.err;
    // Two newlines mean two lines, the error and the hint, so the undeclared criterion is not
    // reported a second time for its rule.
    EXPECT_EQ(std::count(both.err.begin(), both.err.end(), '\n'), 2);

    // A file whose rules test nothing starts without criteria, as before.
    const TemporaryFile plain("plain.conf", "domain D\n  configuration A\n");
    // Empty standard input is fine too: the run ends at once with success.
    EXPECT_EQ(runIn({plain.path()}).status, ExitCode::success);
}

TEST(ProgramTest, ListWithDeclaredCriteriaGivesTheirNumberingAndMarksWhatDisagrees) {
    // Sets up each kind of mismatch: Held and Day are declared but no rule tests them, Night is
    // tested but not declared, Volume is wholly untested and Output wholly undeclared.
    const Ran result = runIn({"--list", audioConfig, "-c", "Call=Idle,Ringing,Active,Held", "-c",
                              "Mode=Day", "-c", "Volume=Low,High"});
    EXPECT_EQ(result.status, ExitCode::success) << result.err;
    // Declared criteria come first in command-line order with their indices; the undeclared one
    // follows without numbers, as it has none. The comparison stops where the domains begin.
    EXPECT_EQ(result.out.substr(0, result.out.find("Domain 'Routing'\n")),
              "Criterion 'Call': 0 'Idle', 1 'Ringing', 2 'Active', 3 'Held' (untested)\n"
              "Criterion 'Mode': 0 'Day' (untested), 'Night' (undeclared)\n"
              "Criterion 'Volume' (untested): 0 'Low', 1 'High'\n"
              "Criterion 'Output' (undeclared): 'Headset', 'Speaker'\n");
    EXPECT_EQ(result.out.find("order of first use"), std::string::npos);

    // Without declarations the listing says that its order is the rules'.
    const Ran unnumbered = runIn({"--list", audioConfig});
    const std::string note =
        "(literals in order of first use by a rule, not numbered: declare the criteria with -c "
        "or --criteria to list them with their indices)\n";
    EXPECT_EQ(unnumbered.out.substr(unnumbered.out.size() - note.size()), note);
}

// Lines typed at a terminal, as TerminalInput hands them over.
class TypedLines final : public LineSource {
public:
    explicit TypedLines(std::vector<std::string> lines) : mLines(std::move(lines)) {}
    std::optional<InputText> next() override {
        if (mNext == mLines.size()) {
            return std::nullopt;
        }
        ++mNext;
        return InputText{mLines[mNext - 1], mNext, false};
    }
    // Lets a test tell whether the program read from this source at all.
    [[nodiscard]] std::size_t taken() const noexcept { return mNext; }

private:
    std::vector<std::string> mLines;
    std::size_t mNext = 0;
};

TEST(ProgramTest, AtATerminalTheHumanFormReadsTypedLinesAndJsonNeverPrompts) {
    // Differs from the typed lines on purpose: "set to Night" in the output can only have come
    // from the terminal source.
    std::istringstream piped("Mode=Day\n");
    std::ostringstream output;
    std::ostringstream errors;
    TypedLines typed({"Mode=Night", "Volume=1"});
    const std::vector<std::string_view> run = audioRun();
    EXPECT_EQ(runProgram(run, piped, output, errors, &typed), ExitCode::invalidInput);
    EXPECT_EQ(typed.taken(), 2u);
    EXPECT_NE(output.str().find("[info] Criterion 'Mode' set to Night\n"), std::string::npos);
    EXPECT_EQ(errors.str(),
              "tamsel: line 2: criterion 'Volume' is not declared (declared: Mode, Output, "
              "Call)\n");

    // A program that reads JSON reads what it piped in, with no prompt in the way.
    TypedLines unused({"Mode=Night"});
    std::istringstream pipedJson("Mode=Night\n");
    std::ostringstream json;
    const std::vector<std::string_view> jsonRun = audioRun({"--format=json"});
    // The line source is passed here as well, but with JSON the program must ignore it and read
    // the piped stream.
    EXPECT_EQ(runProgram(jsonRun, pipedJson, json, errors, &unused), ExitCode::success);
    EXPECT_EQ(unused.taken(), 0u);
}

}  // namespace
}  // namespace TamselFacade::Tool
