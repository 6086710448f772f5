/*
 * Checks how the engine's start ends for faulty, extreme and unusual configuration files, down to
 * the exact error text. Content cases are tables of ErrorCase values run through one parameterized
 * test; EngineHarness takes the content, and its start() gives the error text, or an empty string
 * on success. Path cases drive a CParameterMgrPlatformConnector directly, because there the path
 * itself is under test, mostly inside a TempDirectory. Lines and columns count from 1, and where a
 * line ends too early the column is the one just past its last non-blank character, so a change to
 * a case's wording or indentation moves its expected position.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace CoreEngineTesting {
namespace {

// One faulty configuration and the error it has to give; the Syntax, Rules and Counts tables are
// made of these.
struct ErrorCase {
    const char* title;
    // A std::string rather than a C string, so that a case can hold a NUL byte in the middle of
    // its content.
    std::string configuration;
    std::string expected;  // after "<path>:"
};

// GoogleTest uses this operator to print the parameter of a failed case; without it the struct
// would appear as raw bytes. It has to stay in the namespace of ErrorCase to be found by
// argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const ErrorCase& errorCase) {
    return out << errorCase.title;
}

std::string repeated(const std::string& text, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// Wraps one valid condition in groups: nested(2) gives "all(all(Mode is Day))". Everything but the
// depth is correct, so only the nesting limit can refuse it.
std::string nested(std::size_t depth) {
    return repeated("all(", depth) + "Mode is Day" + std::string(depth, ')');
}

std::string ruleFile(const std::string& expression) {
    return "domain D\n  configuration C\n    rule " + expression + "\n";
}

class StartErrors : public ::testing::TestWithParam<ErrorCase> {};

// The harness decides where the file lies, so the prefix is taken from engine.path() and a case
// holds only what follows it. The whole text is compared, so a second message or a changed
// position fails too.
TEST_P(StartErrors, NameTheFileTheLineAndTheProblem) {
    EngineHarness engine(GetParam().configuration, audioCriteria());
    EXPECT_EQ(engine.start(), engine.path() + ":" + GetParam().expected);
    // A failed start applies nothing and logs nothing.
    EXPECT_TRUE(engine.log().lines().empty());
}

// Trailing blanks do not move a column: " configuration  \t" has one blank and 13 letters, so the
// missing name is reported at column 15. After a name, '#' is unexpected text and not a comment. A
// CR belongs to the line end only directly before LF; anywhere else it is a control character. The
// NUL case passes its length, 6, because a string built from the bare literal would stop at the
// NUL. The overlong line has 2 + 4095 = 4097 bytes, one more than allowed.
INSTANTIATE_TEST_SUITE_P(
    Syntax, StartErrors,
    ::testing::Values(
        ErrorCase{"unknown keyword", "domain D\n  frobnicate x\n",
                  "2:3: unknown keyword 'frobnicate'"},
        ErrorCase{"keywords are case-sensitive", "Domain D\n", "1:1: unknown keyword 'Domain'"},
        ErrorCase{"domain without name", "domain\n", "1:7: expected a domain name"},
        ErrorCase{"configuration without name", "domain D\n configuration  \t\n",
                  "2:15: expected a configuration name"},
        ErrorCase{"text after a domain name", "domain Two words\n",
                  "1:12: unexpected 'words' after the name"},
        ErrorCase{"text after a configuration name", "domain D\nconfiguration C # note\n",
                  "2:17: unexpected '# note' after the name"},
        ErrorCase{"configuration outside a domain", "# header\n\nconfiguration C\n",
                  "3:1: configuration outside a domain"},
        ErrorCase{"rule outside a configuration", "domain D\n  rule Mode is Day\n",
                  "2:3: rule outside a configuration"},
        ErrorCase{"set outside a configuration", "domain D\n  set /a 1\n",
                  "2:3: set outside a configuration"},
        ErrorCase{"repeated domain", "domain D\n  configuration C\ndomain E\ndomain D\n",
                  "4:8: domain 'D' is already defined at line 1"},
        ErrorCase{"repeated configuration",
                  "domain D\n  configuration C\n  configuration X\n  configuration C\n",
                  "4:17: configuration 'C' is already defined in domain 'D' at line 2"},
        ErrorCase{"second rule", ruleFile("Mode is Day") + "    rule Mode is Night\n",
                  "4:5: configuration 'C' already has a rule"},
        ErrorCase{"set without parameter", "domain D\n configuration C\n  set   \n",
                  "3:6: expected a parameter name"},
        ErrorCase{"set without value", "domain D\n configuration C\n  set /a \t \n",
                  "3:9: expected a value for parameter '/a'"},
        ErrorCase{"parameter set twice", "domain D\n configuration C\n  set /a 1\n  set /a 2\n",
                  "4:7: parameter '/a' is already set in configuration 'C'"},
        ErrorCase{
            "parameter of another domain",
            "domain D\n configuration C\n  set /a 1\ndomain E\n configuration C\n  set /a 2\n",
            "6:7: parameter '/a' is already set by domain 'D'"},
        ErrorCase{"CRLF line ends keep the count", "domain D\r\n\r\n# c\r\ndomain D\r\n",
                  "4:8: domain 'D' is already defined at line 1"},
        ErrorCase{"control character", "domain D\x01\n", "1:9: the line holds a control character"},
        ErrorCase{"lone CR inside a line", "domain D\rdomain E\n",
                  "1:9: the line holds a control character"},
        ErrorCase{"lone CR at the very end of the file", "domain D\r",
                  "1:9: the line holds a control character"},
        ErrorCase{"lone CR as the last line", "domain D\n\r",
                  "2:1: the line holds a control character"},
        ErrorCase{"NUL byte", std::string("# a\0b\n", 6),
                  "1:4: the line holds a control character"},
        ErrorCase{"overlong UTF-8, even in a comment", "\n# \xC0\xAF\n",
                  "2:3: the line is not valid UTF-8"},
        ErrorCase{"UTF-8 surrogate", "domain \xED\xA0\x80\n", "1:8: the line is not valid UTF-8"},
        ErrorCase{"truncated UTF-8", "domain \xE2\x82\n", "1:8: the line is not valid UTF-8"},
        ErrorCase{"UTF-8 past U+10FFFF", "domain \xF4\x90\x80\x80\n",
                  "1:8: the line is not valid UTF-8"},
        ErrorCase{"line too long", "# " + std::string(4095, 'x') + "\n",
                  "1:1: the line is longer than 4096 bytes"}));

// The messages quote the criteria and literals that audioCriteria() provides, so a change there
// changes these texts. Each nested group opens 4 columns after the one around it, which puts the
// 17th at 10 + 16 * 4 = 74. A thousand groups make a line of 9 + 4000 = 4009 bytes, under the 4096
// allowed, so the nesting limit answers and not the line length.
INSTANTIATE_TEST_SUITE_P(
    Rules, StartErrors,
    ::testing::Values(
        ErrorCase{"empty rule", ruleFile(""), "3:9: expected a criterion name"},
        ErrorCase{"missing is", ruleFile("Mode"), "3:14: expected 'is' after 'Mode'"},
        ErrorCase{"wrong word for is", ruleFile("Mode equals Day"),
                  "3:15: expected 'is' after 'Mode'"},
        ErrorCase{"missing literal", ruleFile("Mode is"), "3:17: expected a literal of 'Mode'"},
        ErrorCase{
            "unregistered criterion", ruleFile("Volume is Loud"),
            "3:10: unknown criterion 'Volume' (the criteria are 'Mode', 'Output' and 'Call')"},
        ErrorCase{"criterion names are case-sensitive", ruleFile("mode is Day"),
                  "3:10: unknown criterion 'mode' (the criteria are 'Mode', 'Output' and "
                  "'Call'); did you mean 'Mode'?"},
        ErrorCase{"literal the criterion lacks", ruleFile("any(Mode is Day, Call is Dialing)"),
                  "3:35: criterion 'Call' has no literal 'Dialing' (its literals are 'Idle', "
                  "'Ringing' and 'Active')"},
        ErrorCase{"negated unknown literal", ruleFile("Mode is not Dusk"),
                  "3:22: criterion 'Mode' has no literal 'Dusk' (its literals are 'Day' and "
                  "'Night')"},
        ErrorCase{"empty all", ruleFile("all()"), "3:14: 'all' needs at least one expression"},
        ErrorCase{"empty any", ruleFile("all(Mode is Day, any( ))"),
                  "3:32: 'any' needs at least one expression"},
        ErrorCase{"operand missing after comma", ruleFile("all(Mode is Day,)"),
                  "3:26: expected a criterion name"},
        ErrorCase{"group not closed", ruleFile("all(Mode is Day, any(Call is Idle)"),
                  "3:44: missing ')'"},
        ErrorCase{"comma missing", ruleFile("all(Mode is Day Output is Speaker)"),
                  "3:26: expected ',' or ')' instead of 'Output'"},
        ErrorCase{"text after the rule", ruleFile("Mode is Day and more"),
                  "3:22: unexpected 'and more' after the rule"},
        ErrorCase{"close without open", ruleFile("Mode is Day)"),
                  "3:21: unexpected ')' after the rule"},
        ErrorCase{"open without combinator", ruleFile("(Mode is Day)"),
                  "3:10: expected a criterion name"},
        ErrorCase{"nested too deep", ruleFile(nested(17)),
                  "3:74: the rule nests deeper than 16 levels"},
        ErrorCase{"deep nesting stops at the limit, not at the end",
                  ruleFile(repeated("any(", 1000)), "3:74: the rule nests deeper than 16 levels"}));

// Each file comes from a lambda called on the spot, since a table entry needs the finished string.
// The loops run from 0 to 1024 inclusive, which gives 1025 entries, and the error points at the
// last one.
INSTANTIATE_TEST_SUITE_P(
    Counts, StartErrors,
    ::testing::Values(ErrorCase{"too many domains",
                                [] {
                                    std::string file;
                                    // The names carry the index because a repeated name would be
                                    // refused as already defined long before the limit.
                                    for (int i = 0; i <= 1024; ++i) {
                                        file += "domain D" + std::to_string(i) + "\n";
                                    }
                                    return file;
                                }(),
                                "1025:1: more than 1024 domains"},
                      ErrorCase{"too many configurations",
                                [] {
                                    std::string file = "domain D\n";
                                    for (int i = 0; i <= 1024; ++i) {
                                        file += " configuration C" + std::to_string(i) + "\n";
                                    }
                                    return file;
                                }(),
                                "1026:2: more than 1024 configurations in domain 'D'"},
                      ErrorCase{"too many settings",
                                [] {
                                    std::string file = "domain D\n configuration C\n";
                                    for (int i = 0; i <= 1024; ++i) {
                                        file += "  set /p" + std::to_string(i) + " 1\n";
                                    }
                                    return file;
                                }(),
                                "1027:3: more than 1024 settings in configuration 'C'"}));

// Counterpart of the limit errors: longest line, deepest nesting and largest number of domains
// have to pass together in one file. The first line also ends in CR LF, which shows that the CR
// does not count towards its length.
TEST(StartLimits, TheLimitsThemselvesAreAccepted) {
    std::string file = "# " + std::string(4094, 'x') + "\r\n";  // 4096 bytes before CRLF
    file += ruleFile(nested(16)) + "    set /p 1\n";
    // Starts at 1 because ruleFile has already defined domain D: with D1 to D1023 that makes 1024.
    for (int i = 1; i < 1024; ++i) {
        file += "domain D" + std::to_string(i) + "\n";
    }
    EngineHarness engine(file, audioCriteria());
    EXPECT_EQ(engine.start(), "");
}

TEST(StartFile, MissingFile) {
    CParameterMgrPlatformConnector connector("/nonexistent/tamsel/engine.conf");
    std::string error;
    EXPECT_FALSE(connector.start(error));
    EXPECT_EQ(error,
              "/nonexistent/tamsel/engine.conf: cannot open the file: No such file or directory");
}

// An empty path gets a message of its own, as there is no name to put before the colon. A path of
// blanks is set in quotes so that it can be seen in the message.
TEST(StartFile, AnEmptyOrBlankPathIsNamed) {
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{
             {"", "the configuration path is empty"},
             {" \t", "' \t': cannot open the file: No such file or directory"}}) {
        CParameterMgrPlatformConnector connector(path);
        std::string error;
        EXPECT_FALSE(connector.start(error));
        EXPECT_EQ(error, expected);
    }
}

TEST(StartFile, TheSystemsOwnReasonForAPathThatCannotBeOpened) {
    const TempDirectory directory;
    const std::string file = directory.write("engine.conf", "domain D\n");
    // A regular file followed by a slash or a further name is used as a directory, hence "Not a
    // directory". The last path is built with its length, 3, to keep the NUL; cut off there, it
    // would name a file "a" and give a different reason.
    for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
             {file + "/", "Not a directory"},
             {file + "/engine.conf", "Not a directory"},
             {directory.path().string() + "/missing.conf", "No such file or directory"},
             {std::string("a\0b", 3), "Invalid argument"}}) {
        CParameterMgrPlatformConnector connector(path);
        std::string error;
        EXPECT_FALSE(connector.start(error));
        EXPECT_EQ(error, std::string(path).append(": cannot open the file: ").append(reason));
    }
}

// Each call uses a fresh connector, so an earlier success cannot turn the answer into "already
// started". The text "(started)" keeps success apart from every error the tests expect.
std::string startError(const std::string& path) {
    CParameterMgrPlatformConnector connector(path);
    std::string error;
    return connector.start(error) ? std::string("(started)") : error;
}

// start's error for `path` as seen by a user without privileges: root reads a file whatever
// its mode, so when the test runs as root it asks a child process that became nobody.
std::string startErrorUnprivileged(const std::string& path) {
    if (::geteuid() != 0) {
        return startError(path);
    }
    int channel[2];
    if (::pipe(channel) != 0) {
        return "(no pipe)";
    }
    // Privileges are dropped in a child because setuid called by root changes all of the process's
    // user ids for good, and the test process has to keep its own.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        constexpr uid_t nobody = 65534;
        // The group goes first: once the user id is dropped, the process may no longer change its
        // group. The && keeps that order and skips start when either step fails.
        const std::string text = ::setgid(nobody) == 0 && ::setuid(nobody) == 0
                                     ? startError(path)
                                     : std::string("(cannot become nobody)");
        // The child leaves by _exit, which skips the exit handlers and stream buffers it
        // inherited; a normal exit could print the test's pending output a second time.
        const ssize_t written = ::write(channel[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    // read reports the end only when no write end is open, so the parent must have closed its own
    // by now. Reading comes before waitpid because a child blocked on a full pipe would never
    // exit.
    std::string text;
    char buffer[256];
    for (ssize_t got = 0; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// Two permissions, two messages: without read permission on the file the path is still found and
// reading fails, while without search permission on the directory the file cannot even be reached.
TEST(StartFile, AFileWithoutReadPermissionCannotBeReadAndADirectoryWithoutSearchCannotOpen) {
    const TempDirectory directory;
    const std::string locked = directory.write("locked.conf", "domain D\n");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const std::string hidden = directory.path().string() + "/hidden";
    ASSERT_EQ(::mkdir(hidden.c_str(), 0700), 0);
    const std::string inside = hidden + "/engine.conf";
    // One check covers both calls: a failed open gives -1, and closing -1 fails as well.
    ASSERT_EQ(::close(::open(inside.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    // Only now, because without root the file could not be created in a directory that denies
    // search.
    ASSERT_EQ(::chmod(hidden.c_str(), 0), 0);

    EXPECT_EQ(startErrorUnprivileged(locked), locked + ": cannot read the file: Permission denied");
    EXPECT_EQ(startErrorUnprivileged(inside), inside + ": cannot open the file: Permission denied");
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);  // so that the directory can be removed
}

// The path is checked and opened in one step: a path that turns into a pipe at any moment
// gives "not a regular file" at once and never blocks start.
TEST(StartFile, APathSwappedForAPipeNeverBlocks) {
    using namespace std::chrono_literals;
    const TempDirectory directory;
    const std::string folder = directory.path().string();
    const std::string regular = directory.write("regular", "domain D\n");
    const std::string pipe = folder + "/pipe";
    const std::string staging = folder + "/staging";
    const std::string path = folder + "/engine.conf";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The path starts as a second name of the regular file, so it exists before the first swap and
    // before the first start.
    ASSERT_EQ(::link(regular.c_str(), path.c_str()), 0);

    // Shared by three threads: the test thread sets stop and counts finished starts, the watchdog
    // counts blocked ones, and both helpers poll stop.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> finished{0};
    std::atomic<unsigned> blocked{0};
    // Replaces the path by the pipe and by the file in turn, each time in one rename.
    std::thread swapper([&] {
        // The pipe has to come first. rename does nothing when both names already belong to the
        // same file, so beginning with the regular file would leave the staging name behind, and
        // each later link would fail because that name exists.
        for (bool toPipe = true; !stop; toPipe = !toPipe) {
            if (::link((toPipe ? pipe : regular).c_str(), staging.c_str()) == 0) {
                ::rename(staging.c_str(), path.c_str());
            }
        }
    });
    // A start stuck in the pipe is freed by opening its writing end, so that a failure ends.
    std::thread watchdog([&] {
        unsigned seen = 0;
        auto progress = std::chrono::steady_clock::now();
        while (!stop) {
            std::this_thread::sleep_for(10ms);
            const auto now = std::chrono::steady_clock::now();
            // Any change in the count is progress and restarts the one-second clock; only a full
            // second without a finished start counts as blocked.
            if (finished != seen) {
                seen = finished;
                progress = now;
            } else if (now - progress > 1s) {
                ++blocked;
                // With O_NONBLOCK this open fails at once when nobody has the pipe open for
                // reading, so the watchdog cannot get stuck itself.
                const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0) {
                    ::close(writer);
                }
                progress = now;
            }
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline && blocked == 0) {
        // Both outcomes are right, depending on what the path names at that moment. Anything else,
        // such as a missing file, is a failure, because rename never leaves the path without a
        // file.
        const std::string error = startError(path);
        if (error != "(started)") {
            // EXPECT and not ASSERT: returning from here would destroy two running threads, which
            // ends the whole program.
            EXPECT_EQ(error, path + ": not a regular file");
        }
        ++finished;
    }
    // Has to come before the joins, since both helper loops end only on this flag.
    stop = true;
    swapper.join();
    watchdog.join();
    EXPECT_EQ(blocked, 0u) << "start blocked on a pipe";
    // Guards against a pass that proves nothing because hardly any start ran during the swapping.
    EXPECT_GT(finished, 100u);
}

TEST(StartFile, DirectoryAndDevicesAreNotRead) {
    const TempDirectory directory;
    const std::string pipe = directory.path().string() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening the pipe for reading would wait for a writer, /dev/zero never ends, and /dev/tty
    // cannot be opened without a controlling terminal. The same message for all of them means that
    // the kind of file decides before any reading.
    for (const std::string& path :
         {directory.path().string(), std::string("/dev/zero"), pipe, std::string("/dev/tty")}) {
        CParameterMgrPlatformConnector connector(path);
        std::string error;
        EXPECT_FALSE(connector.start(error));
        EXPECT_EQ(error, path + ": not a regular file");
    }
}

TEST(StartFile, FileTooLarge) {
    // Lines that would all parse: only the size is wrong.
    std::string content;
    // Each line adds 2 + 1000 + 1 = 1003 bytes, so the loop stops after 1046 lines at 1049138
    // bytes, just over the limit of 1048576.
    while (content.size() <= 1024 * 1024) {
        content += "# " + std::string(1000, 'x') + "\n";
    }
    EngineHarness engine(content, audioCriteria());
    EXPECT_EQ(engine.start(), engine.path() + ": the file is larger than 1048576 bytes");
}

// An empty file is valid. Comparing the whole log shows that the summary line is the only one
// written.
TEST(StartFile, EmptyFileStartsWithNothingToApply) {
    EngineHarness engine("", audioCriteria());
    EXPECT_EQ(engine.start(), "");
    EXPECT_EQ(engine.log().take(),
              std::vector<CoreLine>{info("Loaded configuration file '" + engine.path() +
                                         "' (0 domains, 0 configurations)")});
}

TEST(StartFile, ByteOrderMarkIsSkippedAndLastLineNeedsNoEnd) {
    // The byte order mark is a literal of its own because a hexadecimal escape takes in all hex
    // digits that follow: joined to "domain", the last escape would swallow the 'd'.
    EngineHarness engine(
        "\xEF\xBB\xBF"
        "domain D\n configuration C\n  set /a 1",
        audioCriteria());
    EXPECT_EQ(engine.start(), "");
    EXPECT_EQ(engine.log().take().back(), info("Parameter '/a' set to '1'"));
}

TEST(StartFile, AFailedStartCanBeRetriedAndASuccessfulOneCannot) {
    const TempDirectory directory;
    // The file appears between the calls: the engine reads it at each start.
    std::string error;
    CParameterMgrPlatformConnector connector(directory.path().string() + "/late.conf");
    EXPECT_FALSE(connector.start(error));
    directory.write("late.conf", "domain D\n");
    // Cleared so that the check for an empty text below cannot trip over the message of the first
    // attempt.
    error.clear();
    EXPECT_TRUE(connector.start(error));
    EXPECT_EQ(error, "");
    // The file is still valid here; the refusal comes from the connector having started once.
    EXPECT_FALSE(connector.start(error));
    EXPECT_EQ(error, directory.path().string() + "/late.conf: the engine has already started");
}

}  // namespace
}  // namespace CoreEngineTesting
