#include "tools/tamsel/Program.h"

#include "tools/tamsel/FileDescriptorBuffer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

constexpr std::string_view audioConfig = TAMSEL_AUDIO_CONFIG;

// The command line of a run on the audio example with its three criteria, then `more`.
std::vector<std::string_view> audioRun(std::initializer_list<std::string_view> more = {}) {
    std::vector<std::string_view> run{audioConfig,
                                      "-c",
                                      "Mode=Day,Night",
                                      "-c",
                                      "Output=Speaker,Headset",
                                      "-c",
                                      "Call=Idle,Ringing,Active"};
    run.insert(run.end(), more);
    return run;
}

// The process tests cover the program as users meet it; these cover what a process test
// cannot provoke easily: an output stream that fails.
TEST(ProgramTest, AFailedWriteToStandardOutputIsAFailure) {
    std::istringstream input;
    std::ostream broken(nullptr);  // badbit set: every write fails
    std::ostringstream errors;
    const std::vector<std::string_view> help{"--help"};
    EXPECT_EQ(runProgram(help, input, broken, errors), ExitCode::failure);
    EXPECT_EQ(errors.str(), "tamsel: cannot write to standard output\n");

    errors.str("");
    const std::vector<std::string_view> run = audioRun({"-s", "Mode=Night"});
    EXPECT_EQ(runProgram(run, input, broken, errors), ExitCode::failure);
    EXPECT_EQ(errors.str(), "tamsel: cannot write to standard output\n");
}

// Hands over `text`, then fails as a read of a broken device does.
class FailingBuffer final : public std::streambuf {
public:
    explicit FailingBuffer(std::string text) : mText(std::move(text)) {
        setg(mText.data(), mText.data(), mText.data() + mText.size());
    }

protected:
    int_type underflow() override { throw std::system_error(EIO, std::generic_category()); }

private:
    std::string mText;
};

TEST(ProgramTest, AReadErrorAfterSomeLinesKeepsWhatWasAppliedAndIsAFailure) {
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
    EXPECT_NE(output.str().find("[info] Stopped engine for '"), std::string::npos);
}

TEST(FileDescriptorBufferTest, ReadsWhatTheDescriptorHoldsAndThrowsTheReasonOfAFailedRead) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "ab\n", 3), 3);
    ::close(fds[1]);
    {
        FileDescriptorBuffer buffer(fds[0]);
        std::istream input(&buffer);
        std::string line;
        EXPECT_TRUE(std::getline(input, line));
        EXPECT_EQ(line, "ab");
        EXPECT_EQ(buffer.sgetc(), std::streambuf::traits_type::eof());
    }
    ::close(fds[0]);

    const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_NE(directory, -1);
    FileDescriptorBuffer fromDirectory(directory);
    try {
        fromDirectory.sbumpc();
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
    }
    ::close(directory);

    FileDescriptorBuffer closed(-1, EBADF);
    EXPECT_THROW(closed.sbumpc(), std::system_error);
}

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
    [[nodiscard]] std::size_t taken() const noexcept { return mNext; }

private:
    std::vector<std::string> mLines;
    std::size_t mNext = 0;
};

TEST(ProgramTest, AtATerminalTheHumanFormReadsTypedLinesAndJsonNeverPrompts) {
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
    EXPECT_EQ(runProgram(jsonRun, pipedJson, json, errors, &unused), ExitCode::success);
    EXPECT_EQ(unused.taken(), 0u);
}

}  // namespace
}  // namespace TamselFacade::Tool
