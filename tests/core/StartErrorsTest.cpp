#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace CoreEngineTesting {
namespace {

struct ErrorCase {
    const char* title;
    std::string configuration;
    std::string expected;  // after "<path>:"
};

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

std::string nested(std::size_t depth) {
    return repeated("all(", depth) + "Mode is Day" + std::string(depth, ')');
}

std::string ruleFile(const std::string& expression) {
    return "domain D\n  configuration C\n    rule " + expression + "\n";
}

class StartErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StartErrors, NameTheFileTheLineAndTheProblem) {
    EngineHarness engine(GetParam().configuration, audioCriteria());
    EXPECT_EQ(engine.start(), engine.path() + ":" + GetParam().expected);
    // A failed start applies nothing and logs nothing.
    EXPECT_TRUE(engine.log().lines().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, StartErrors,
    ::testing::Values(
        ErrorCase{"unknown keyword", "domain D\n  frobnicate x\n",
                  "2: unknown keyword 'frobnicate'"},
        ErrorCase{"keywords are case-sensitive", "Domain D\n", "1: unknown keyword 'Domain'"},
        ErrorCase{"domain without name", "domain\n", "1: expected a domain name"},
        ErrorCase{"configuration without name", "domain D\n configuration  \t\n",
                  "2: expected a configuration name"},
        ErrorCase{"text after a domain name", "domain Two words\n",
                  "1: unexpected 'words' after the name"},
        ErrorCase{"text after a configuration name", "domain D\nconfiguration C # note\n",
                  "2: unexpected '# note' after the name"},
        ErrorCase{"configuration outside a domain", "# header\n\nconfiguration C\n",
                  "3: configuration outside a domain"},
        ErrorCase{"rule outside a configuration", "domain D\n  rule Mode is Day\n",
                  "2: rule outside a configuration"},
        ErrorCase{"set outside a configuration", "domain D\n  set /a 1\n",
                  "2: set outside a configuration"},
        ErrorCase{"repeated domain", "domain D\n  configuration C\ndomain E\ndomain D\n",
                  "4: domain 'D' is already defined at line 1"},
        ErrorCase{"repeated configuration",
                  "domain D\n  configuration C\n  configuration X\n  configuration C\n",
                  "4: configuration 'C' is already defined in domain 'D' at line 2"},
        ErrorCase{"second rule", ruleFile("Mode is Day") + "    rule Mode is Night\n",
                  "4: configuration 'C' already has a rule"},
        ErrorCase{"set without parameter", "domain D\n configuration C\n  set   \n",
                  "3: expected a parameter name"},
        ErrorCase{"set without value", "domain D\n configuration C\n  set /a \t \n",
                  "3: expected a value for parameter '/a'"},
        ErrorCase{"parameter set twice", "domain D\n configuration C\n  set /a 1\n  set /a 2\n",
                  "4: parameter '/a' is already set in configuration 'C'"},
        ErrorCase{
            "parameter of another domain",
            "domain D\n configuration C\n  set /a 1\ndomain E\n configuration C\n  set /a 2\n",
            "6: parameter '/a' is already set by domain 'D'"},
        ErrorCase{"CRLF line ends keep the count", "domain D\r\n\r\n# c\r\ndomain D\r\n",
                  "4: domain 'D' is already defined at line 1"},
        ErrorCase{"control character", "domain D\x01\n", "1: the line holds a control character"},
        ErrorCase{"lone CR inside a line", "domain D\rdomain E\n",
                  "1: the line holds a control character"},
        ErrorCase{"NUL byte", std::string("# a\0b\n", 6), "1: the line holds a control character"},
        ErrorCase{"overlong UTF-8, even in a comment", "\n# \xC0\xAF\n",
                  "2: the line is not valid UTF-8"},
        ErrorCase{"UTF-8 surrogate", "domain \xED\xA0\x80\n", "1: the line is not valid UTF-8"},
        ErrorCase{"truncated UTF-8", "domain \xE2\x82\n", "1: the line is not valid UTF-8"},
        ErrorCase{"UTF-8 past U+10FFFF", "domain \xF4\x90\x80\x80\n",
                  "1: the line is not valid UTF-8"},
        ErrorCase{"line too long", "# " + std::string(4095, 'x') + "\n",
                  "1: the line is longer than 4096 bytes"}));

INSTANTIATE_TEST_SUITE_P(
    Rules, StartErrors,
    ::testing::Values(
        ErrorCase{"empty rule", ruleFile(""), "3: expected a criterion name"},
        ErrorCase{"missing is", ruleFile("Mode"), "3: expected 'is' after 'Mode'"},
        ErrorCase{"wrong word for is", ruleFile("Mode equals Day"),
                  "3: expected 'is' after 'Mode'"},
        ErrorCase{"missing literal", ruleFile("Mode is"), "3: expected a literal of 'Mode'"},
        ErrorCase{"unregistered criterion", ruleFile("Volume is Loud"),
                  "3: unknown criterion 'Volume'"},
        ErrorCase{"criterion names are case-sensitive", ruleFile("mode is Day"),
                  "3: unknown criterion 'mode'"},
        ErrorCase{"literal the criterion lacks", ruleFile("any(Mode is Day, Call is Dialing)"),
                  "3: criterion 'Call' has no literal 'Dialing'"},
        ErrorCase{"negated unknown literal", ruleFile("Mode is not Dusk"),
                  "3: criterion 'Mode' has no literal 'Dusk'"},
        ErrorCase{"empty all", ruleFile("all()"), "3: 'all' needs at least one expression"},
        ErrorCase{"empty any", ruleFile("all(Mode is Day, any( ))"),
                  "3: 'any' needs at least one expression"},
        ErrorCase{"operand missing after comma", ruleFile("all(Mode is Day,)"),
                  "3: expected a criterion name"},
        ErrorCase{"group not closed", ruleFile("all(Mode is Day, any(Call is Idle)"),
                  "3: missing ')'"},
        ErrorCase{"comma missing", ruleFile("all(Mode is Day Output is Speaker)"),
                  "3: expected ',' or ')' instead of 'Output'"},
        ErrorCase{"text after the rule", ruleFile("Mode is Day and more"),
                  "3: unexpected 'and more' after the rule"},
        ErrorCase{"close without open", ruleFile("Mode is Day)"),
                  "3: unexpected ')' after the rule"},
        ErrorCase{"open without combinator", ruleFile("(Mode is Day)"),
                  "3: expected a criterion name"},
        ErrorCase{"nested too deep", ruleFile(nested(17)),
                  "3: the rule nests deeper than 16 levels"},
        ErrorCase{"deep nesting stops at the limit, not at the end",
                  ruleFile(repeated("any(", 1000)), "3: the rule nests deeper than 16 levels"}));

INSTANTIATE_TEST_SUITE_P(
    Counts, StartErrors,
    ::testing::Values(ErrorCase{"too many domains",
                                [] {
                                    std::string file;
                                    for (int i = 0; i <= 1024; ++i) {
                                        file += "domain D" + std::to_string(i) + "\n";
                                    }
                                    return file;
                                }(),
                                "1025: more than 1024 domains"},
                      ErrorCase{"too many configurations",
                                [] {
                                    std::string file = "domain D\n";
                                    for (int i = 0; i <= 1024; ++i) {
                                        file += " configuration C" + std::to_string(i) + "\n";
                                    }
                                    return file;
                                }(),
                                "1026: more than 1024 configurations in domain 'D'"},
                      ErrorCase{"too many settings",
                                [] {
                                    std::string file = "domain D\n configuration C\n";
                                    for (int i = 0; i <= 1024; ++i) {
                                        file += "  set /p" + std::to_string(i) + " 1\n";
                                    }
                                    return file;
                                }(),
                                "1027: more than 1024 settings in configuration 'C'"}));

TEST(StartLimits, TheLimitsThemselvesAreAccepted) {
    std::string file = "# " + std::string(4094, 'x') + "\r\n";  // 4096 bytes before CRLF
    file += ruleFile(nested(16)) + "    set /p 1\n";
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

TEST(StartFile, EmptyPath) {
    CParameterMgrPlatformConnector connector("");
    std::string error;
    EXPECT_FALSE(connector.start(error));
    EXPECT_EQ(error, ": cannot open the file: No such file or directory");
}

TEST(StartFile, DirectoryAndDevicesAreNotRead) {
    const TempDirectory directory;
    for (const std::string& path : {directory.path().string(), std::string("/dev/zero")}) {
        CParameterMgrPlatformConnector connector(path);
        std::string error;
        EXPECT_FALSE(connector.start(error));
        EXPECT_EQ(error, path + ": not a regular file");
    }
}

TEST(StartFile, FileTooLarge) {
    // Lines that would all parse: only the size is wrong.
    std::string content;
    while (content.size() <= 1024 * 1024) {
        content += "# " + std::string(1000, 'x') + "\n";
    }
    EngineHarness engine(content, audioCriteria());
    EXPECT_EQ(engine.start(), engine.path() + ": the file is larger than 1048576 bytes");
}

TEST(StartFile, EmptyFileStartsWithNothingToApply) {
    EngineHarness engine("", audioCriteria());
    EXPECT_EQ(engine.start(), "");
    EXPECT_EQ(engine.log().take(),
              std::vector<CoreLine>{info("Loaded configuration file '" + engine.path() +
                                         "' (0 domains, 0 configurations)")});
}

TEST(StartFile, ByteOrderMarkIsSkippedAndLastLineNeedsNoEnd) {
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
    error.clear();
    EXPECT_TRUE(connector.start(error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(connector.start(error));
    EXPECT_EQ(error, directory.path().string() + "/late.conf: the engine has already started");
}

}  // namespace
}  // namespace CoreEngineTesting
