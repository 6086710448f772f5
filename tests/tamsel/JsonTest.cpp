/*
 * Checks the JSON output down to the byte: how strings are escaped, how an object grows member by
 * member into one line, and how a log entry becomes such an object. The later tests rely on the
 * string rules of the first one.
 */
#include "tools/tamsel/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "tools/tamsel/ConsoleLogger.h"

namespace TamselFacade::Tool {
namespace {

// Characters a terminal could act on are escaped even where JSON would allow them. Beyond U+FFFF
// the escape is a surrogate pair: U+E0041 less 0x10000 is 0xD0041, whose upper bits give db40 and
// lower ten dc41. A visible character such as U+1F600 stays as UTF-8. The length 9 counts the NUL
// and what follows it.
TEST(JsonStringTest, EscapesWhatJsonNeedsAndWhatATerminalWouldActOn) {
    const std::pair<std::u16string, std::string_view> cases[] = {
        {u"plain caf\u00e9 \u266b", R"("plain caf)"
                                    "\xc3\xa9 \xe2\x99\xab"
                                    R"(")"},
        {u"q\"b\\s/", R"("q\"b\\s/")"},
        {u"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::u16string(u"nul\0\x1b[2J\x7f", 9), R"("nul\u0000\u001b[2J\u007f")"},
        {u"c1\u0085 ls\u2028 ps\u2029", R"("c1\u0085 ls\u2028 ps\u2029")"},
        {u"rlo\u202E lri\u2067 zw\u200B bom\uFEFF", R"("rlo\u202e lri\u2067 zw\u200b bom\ufeff")"},
        {u"tag\U000E0041 pair\U0001F600", R"("tag\udb40\udc41 pair)"
                                          "\xf0\x9f\x98\x80"
                                          R"(")"},
        // Lone surrogates are not text: they become U+FFFD, so the record stays UTF-8.
        {std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00), R"("a)"
                                                                            "\xef\xbf\xbd"
                                                                            "b"
                                                                            "\xef\xbf\xbd"
                                                                            R"(")"},
        {std::u16string(1, char16_t(0xDBFF)), "\"\xef\xbf\xbd\""},
        {u"", R"("")"},
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(jsonString(text), json);
    }
    // UTF-8 that is not well-formed becomes U+FFFD too.
    EXPECT_EQ(jsonString(std::string_view("a\xff\xed\xa0\x80z")),
              "\"a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\"");
}

// Members appear in the order of the calls. raw inserts its value unquoted, so it has to be JSON
// already, as do the elements given to jsonArray.
TEST(JsonObjectTest, BuildsOneLineInMemberOrder) {
    EXPECT_EQ(JsonObject().line(), "{}\n");
    EXPECT_EQ(JsonObject()
                  .text("error", std::string_view("bad 'x'"))
                  .number("line", 12)
                  .boolean("usage", true)
                  .raw("list", jsonArray({"1", "\"a\""}))
                  .line(),
              R"({"error":"bad 'x'","line":12,"usage":true,"list":[1,"a"]})"
              "\n");
    EXPECT_EQ(jsonArray({}), "[]");
}

// Only "\n" separates lines: "a\r\n\n" gives "a\r" and two empty lines, one of them after the last
// break. An empty entry still has one line, so the array is not empty.
TEST(JsonEntryTest, SplitsTheEntryIntoItsLines) {
    EXPECT_EQ(jsonEntry(false, u"one\ntwo"), R"({"level":"info","lines":["one","two"]})"
                                             "\n");
    EXPECT_EQ(jsonEntry(true, u"a\r\n\n"), R"({"level":"warning","lines":["a\r","",""]})"
                                           "\n");
    EXPECT_EQ(jsonEntry(false, u""), R"({"level":"info","lines":[""]})"
                                     "\n");
}

}  // namespace
}  // namespace TamselFacade::Tool
