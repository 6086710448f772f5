/*
 * Compares isWhiteSpace with a fixed table over all 65,536 UTF-16 code units, then spot-checks
 * look-alikes that must be refused. A separate table of strings drives trimWhiteSpace, checking
 * both the text left and where the view points. The tests share only constant data, so their order
 * is free.
 */
#include "runtime/WhiteSpace.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace TamselFacade::Runtime {
namespace {

// The size must match the number of values: a missing one would be filled with 0, making U+0000
// expected white space.
constexpr std::array<char16_t, 25> whiteSpace{
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(WhiteSpace, IsExactlyTheWhiteSpaceSet) {
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const auto unit = static_cast<char16_t>(c);
        const bool expected =
            std::find(whiteSpace.begin(), whiteSpace.end(), unit) != whiteSpace.end();
        ASSERT_EQ(isWhiteSpace(unit), expected) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, NearMissesAreNotWhiteSpace) {
    // Often taken for white space, but not in the set: zero width space, the Mongolian
    // vowel separator (no longer white space), the byte order mark, information separators.
    for (const char16_t c :
         {u'\u200B', u'\u180E', u'\uFEFF', u'\u001C', u'\u001F', u'\u0008', u'\u200C', u'\u2060'}) {
        EXPECT_FALSE(isWhiteSpace(c)) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(WhiteSpace, TrimsBothEnds) {
    struct Case {
        std::u16string_view text;
        std::u16string_view trimmed;
    };
    const std::array<Case, 8> cases{{
        {u"", u""},
        {u"name", u"name"},
        {u"  name", u"name"},
        {u"name\t\r\n", u"name"},
        {u"\u3000\u00A0a b\u2028\u205F", u"a b"},
        {u" \t\n\v\f\r\u0085\u1680\u2000\u200A\u2029\u202F", u""},
        {u"\u200Bname\uFEFF", u"\u200Bname\uFEFF"},
        {u" /etc/config file.xml ", u"/etc/config file.xml"},
    }};
    for (const Case& c : cases) {
        const std::u16string_view trimmed = trimWhiteSpace(c.text);
        EXPECT_EQ(trimmed, c.trimmed) << ::testing::PrintToString(std::u16string(c.text));
        if (!trimmed.empty()) {  // a view into the text, not a copy
            // For "  name" the view starts 2 units in and ends at 2 + 4 = 6, the text's own end.
            EXPECT_GE(trimmed.data(), c.text.data());
            EXPECT_LE(trimmed.data() + trimmed.size(), c.text.data() + c.text.size());
        }
    }
}

}  // namespace
}  // namespace TamselFacade::Runtime
