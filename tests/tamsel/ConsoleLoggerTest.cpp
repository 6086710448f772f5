/*
 * Checks how log entries and other text are made fit for a terminal. formatEntry is tested
 * directly for prefix, indent and escapes, then ConsoleLogger through a string stream that
 * receives the same layout. The helpers displayText, trimBlanks, isValidUtf8 and joinList are
 * tested on their own.
 */
#include "tools/tamsel/ConsoleLogger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// The indent is as wide as the prefix: 7 blanks under "[info] " and 10 under "[warning] ". An
// empty entry still gives a line, with its prefix.
TEST(FormatEntryTest, MarksTheFirstLineAndIndentsTheOthers) {
    EXPECT_EQ(formatEntry(false, u"Loaded"), "[info] Loaded\n");
    EXPECT_EQ(formatEntry(true, u"Odd state"), "[warning] Odd state\n");
    EXPECT_EQ(formatEntry(false, u"a\nb\nc"), "[info] a\n       b\n       c\n");
    EXPECT_EQ(formatEntry(true, u"a\nb"), "[warning] a\n          b\n");
    // Empty lines of a gathered entry stay visible without trailing blanks.
    EXPECT_EQ(formatEntry(false, u"x\n\ny"), "[info] x\n\n       y\n");
    EXPECT_EQ(formatEntry(false, u""), "[info] \n");
}

// A raw carriage return or escape sequence could overwrite the prefix or clear the screen, so both
// are spelled out. Tabs and printable non-ASCII text pass unchanged.
TEST(FormatEntryTest, KeepsEachLineOnOneTerminalLine) {
    EXPECT_EQ(formatEntry(false, u"volume\r\x1b[2Jcleared\ttab"),
              "[info] volume\\r\\x1B[2Jcleared\ttab\n");
    EXPECT_EQ(formatEntry(false, u"caf\u00e9 \u266b"), "[info] caf\u00e9 \u266b\n");
}

TEST(FormatEntryTest, EscapesFormatCharactersAndLoneSurrogatesOfTheCore) {
    const std::u16string text = std::u16string(u"x\u202Ey") + char16_t(0xD800) + u"z";
    EXPECT_EQ(formatEntry(false, text), "[info] x\\u{202E}y\xef\xbf\xbdz\n");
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
        // Invisible format characters, which reorder or hide what a line shows.
        {"a\u202Eb\u202Ac", R"(a\u{202E}b\u{202A}c)"},
        {"\u2066\u2067\u2068\u2069", R"(\u{2066}\u{2067}\u{2068}\u{2069})"},
        {"zw\u200Bsp\u200Cnj\u200Dj\u2060wj", R"(zw\u{200B}sp\u{200C}nj\u{200D}j\u{2060}wj)"},
        {"\u200E\u200F\u061C", R"(\u{200E}\u{200F}\u{061C})"},
        {"\uFEFFbom", R"(\u{FEFF}bom)"},
        {"tag\U000E0041", R"(tag\u{E0041})"},
        // Visible neighbours stay as they are.
        {"\u2010\u2030\u2070\uFEFE", "\u2010\u2030\u2070\uFEFE"},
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
