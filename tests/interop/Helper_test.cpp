/*
 * Checks the Convert forms that return a new string, in both directions: absent text throws
 * TamselException, empty text stays empty, a NUL cuts the text short, and characters beyond ASCII
 * are carried as UTF-8. The cases share no state and can run in any order.
 */
#include "interop/Helper.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <TamselFacade/FacadeText.h>
#include <TamselFacade/TamselException.h>

#include "support/ExpectThrowMessage.h"

namespace TamselFacade::Helper {
namespace {

// Gives the 95 characters from space (0x20) to tilde (0x7E). The loop can end even where char is
// signed, because 0x7F, one past tilde, still fits.
std::string printableAscii() {
    std::string text;
    for (char c = ' '; c <= '~'; ++c) {
        text.push_back(c);
    }
    return text;
}

TEST(HelperConvert, RefusesAbsentText) {
    TAMSEL_EXPECT_THROW_MESSAGE(static_cast<void>(Convert(FacadeText{})), TamselException,
                                u"Supplied string is null");
}

TEST(HelperConvert, EmptyIsNotAbsent) {
    EXPECT_EQ(Convert(FacadeText{u""}), "");
    EXPECT_EQ(Convert(std::string{}), u"");
}

TEST(HelperConvert, StopsAtTheFirstNul) {
    EXPECT_EQ(Convert(FacadeText{std::u16string(u"ab\0cd", 5)}), "ab");
    EXPECT_EQ(Convert(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(Convert(FacadeText{std::u16string(u"\0ab", 3)}), "");
    EXPECT_EQ(Convert(std::string("\0ab", 3)), u"");
}

TEST(HelperConvert, PrintableAsciiIsUnchangedBothWays) {
    const std::string ascii = printableAscii();
    const std::u16string facade(ascii.begin(), ascii.end());
    EXPECT_EQ(Convert(FacadeText{facade}), ascii);
    EXPECT_EQ(Convert(ascii), facade);
}

TEST(HelperConvert, CarriesOtherCharactersAsUtf8) {
    // U+1F50A is a surrogate pair in UTF-16 but one four-byte sequence in UTF-8; encoding each
    // half separately would give six bytes.
    EXPECT_EQ(Convert(FacadeText{u"Lautst\u00E4rke \u20AC \U0001F50A"}),
              "Lautst\xC3\xA4rke \xE2\x82\xAC \xF0\x9F\x94\x8A");
    EXPECT_EQ(Convert(std::string("Lautst\xC3\xA4rke \xE2\x82\xAC \xF0\x9F\x94\x8A")),
              u"Lautst\u00E4rke \u20AC \U0001F50A");
    // What the other side cannot carry becomes U+FFFD; nothing is refused.
    EXPECT_EQ(Convert(FacadeText{std::u16string{u'a', char16_t{0xD800}, u'b'}}),
              "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Convert(std::string("a\xC0\xAF" "b")), u"a\uFFFD\uFFFDb");
}

}  // namespace
}  // namespace TamselFacade::Helper
