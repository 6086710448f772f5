#include "tools/tamsel/ConsoleLogger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

TEST(FormatEntryTest, MarksTheFirstLineAndIndentsTheOthers) {
    EXPECT_EQ(formatEntry(false, u"Loaded"), "[info] Loaded\n");
    EXPECT_EQ(formatEntry(true, u"Odd state"), "[warning] Odd state\n");
    EXPECT_EQ(formatEntry(false, u"a\nb\nc"), "[info] a\n       b\n       c\n");
    EXPECT_EQ(formatEntry(true, u"a\nb"), "[warning] a\n          b\n");
    // Empty lines of a gathered entry stay visible without trailing blanks.
    EXPECT_EQ(formatEntry(false, u"x\n\ny"), "[info] x\n\n       y\n");
    EXPECT_EQ(formatEntry(false, u""), "[info] \n");
}

TEST(FormatEntryTest, KeepsEachLineOnOneTerminalLine) {
    EXPECT_EQ(formatEntry(false, u"volume\r\x1b[2Jcleared\ttab"),
              "[info] volume\\r\\x1B[2Jcleared\ttab\n");
    EXPECT_EQ(formatEntry(false, u"caf\u00e9 \u266b"), "[info] caf\u00e9 \u266b\n");
}

TEST(ConsoleLoggerTest, WritesEachEntryAsItArrives) {
    std::ostringstream out;
    ConsoleLogger logger(out);
    logger.Log(false, u"one\ntwo");
    logger.Log(true, u"three");
    EXPECT_EQ(out.str(), "[info] one\n       two\n[warning] three\n");
}

TEST(DisplayTextTest, EscapesControlsAndReplacesIllFormedUtf8) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text", "plain text"},
        {"a\nb\rc\td", "a\\nb\\rc\td"},
        {std::string_view("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7F"},
        {"next\xc2\x85line", "next\\u0085line"},
        {"bad\xff", "bad\xef\xbf\xbd"},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(displayText(text), shown);
    }
}

TEST(TextTest, TrimsBlanksAndChecksUtf8) {
    EXPECT_EQ(trimBlanks(" \t a b \t"), "a b");
    EXPECT_EQ(trimBlanks("\n a"), "\n a");  // only spaces and tabs are blanks
    EXPECT_TRUE(isValidUtf8("caf\xc3\xa9"));
    EXPECT_FALSE(isValidUtf8("caf\xc3"));
    EXPECT_FALSE(isValidUtf8("\xc0\xaf"));      // overlong
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80"));  // a surrogate
    EXPECT_EQ(joinList({"Day", "Night"}), "Day, Night");
}

}  // namespace
}  // namespace TamselFacade::Tool
