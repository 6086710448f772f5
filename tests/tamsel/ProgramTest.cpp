#include "tools/tamsel/Program.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace TamselFacade::Tool {
namespace {

constexpr std::string_view audioConfig = TAMSEL_AUDIO_CONFIG;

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
    const std::vector<std::string_view> run{audioConfig,
                                            "-c",
                                            "Mode=Day,Night",
                                            "-c",
                                            "Output=Speaker,Headset",
                                            "-c",
                                            "Call=Idle,Ringing,Active",
                                            "-s",
                                            "Mode=Night"};
    EXPECT_EQ(runProgram(run, input, broken, errors), ExitCode::failure);
    EXPECT_EQ(errors.str(), "tamsel: cannot write to standard output\n");
}

TEST(ProgramTest, AppliesStandardInputInProcess) {
    std::istringstream input("Mode=Night\nMode=Dusk\n");
    std::ostringstream output;
    std::ostringstream errors;
    const std::vector<std::string_view> run{audioConfig,
                                            "-c",
                                            "Mode=Day,Night",
                                            "-c",
                                            "Output=Speaker,Headset",
                                            "-c",
                                            "Call=Idle,Ringing,Active"};
    EXPECT_EQ(runProgram(run, input, output, errors), ExitCode::invalidInput);
    EXPECT_NE(output.str().find("[info] Criterion 'Mode' set to Night\n"), std::string::npos)
        << output.str();
    EXPECT_EQ(errors.str(),
              "tamsel: line 2: criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)\n");
}

}  // namespace
}  // namespace TamselFacade::Tool
