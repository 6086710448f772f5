/*
 * Pins down what Convert does for a host: the argument's character type picks the direction,
 * absent text throws while empty text converts to empty, a NUL ends the text, and malformed input
 * turns into U+FFFD. The returning forms are checked against literals; the forms that fill a
 * caller's string are compared with them and must keep its buffer.
 */
#include <TamselFacade/Helper.h>

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <TamselFacade/FacadeText.h>
#include <TamselFacade/TamselException.h>

#include "support/ExpectThrowMessage.h"

namespace TamselFacade::Helper {
namespace {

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

// Every form of text a host holds is taken as it is, without building an argument first; a
// null pointer and std::nullopt are absent text.
TEST(HelperConvert, TakesEveryFormOfTextAHostHolds) {
    const std::u16string units = u"Mode";
    const std::string bytes = "Mode";
    EXPECT_EQ(Convert(u"Mode"), "Mode");
    EXPECT_EQ(Convert(units), "Mode");
    EXPECT_EQ(Convert(std::u16string_view{units}), "Mode");
    EXPECT_EQ(Convert(FacadeText{units}), "Mode");
    EXPECT_EQ(Convert("Mode"), u"Mode");
    EXPECT_EQ(Convert(bytes), u"Mode");
    EXPECT_EQ(Convert(std::string_view{bytes}), u"Mode");

    // The variable gives the null pointer a character type, which a bare nullptr would not have.
    const char16_t* const null = nullptr;
    TAMSEL_EXPECT_THROW_MESSAGE(static_cast<void>(Convert(null)), TamselException,
                                u"Supplied string is null");
    TAMSEL_EXPECT_THROW_MESSAGE(static_cast<void>(Convert(std::nullopt)), TamselException,
                                u"Supplied string is null");
}

TEST(HelperConvert, EmptyIsNotAbsent) {
    EXPECT_EQ(Convert(FacadeText{u""}), "");
    EXPECT_EQ(Convert(std::string{}), u"");
}

TEST(HelperConvert, StopsAtTheFirstNul) {
    // The explicit lengths keep the NUL inside each string; without them the constructor would
    // stop there itself and Convert would not see it. A leading NUL leaves an empty result, not an
    // error.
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
    EXPECT_EQ(Convert(FacadeText{u"Lautst\u00E4rke \u20AC \U0001F50A"}),
              "Lautst\xC3\xA4rke \xE2\x82\xAC \xF0\x9F\x94\x8A");
    EXPECT_EQ(Convert(std::string("Lautst\xC3\xA4rke \xE2\x82\xAC \xF0\x9F\x94\x8A")),
              u"Lautst\u00E4rke \u20AC \U0001F50A");
    // What the other side cannot carry becomes U+FFFD; nothing is refused.
    EXPECT_EQ(Convert(FacadeText{std::u16string{u'a', char16_t{0xD800}, u'b'}}),
              "a\xEF\xBF\xBD"
              "b");
    // C0 cannot start a sequence and AF cannot stand alone, so each byte is replaced on its own
    // and two U+FFFD come out. The literal is split because b is a hex digit and would be read as
    // part of the escape before it.
    EXPECT_EQ(Convert(std::string("a\xC0\xAF"
                                  "b")),
              u"a\uFFFD\uFFFDb");
}

// The forms that write into a caller's string: the same text as the forms above, written
// over what the string held, in the storage it already has.
TEST(HelperConvertInto, GivesWhatTheReturningFormsGiveAndKeepsTheStorage) {
    const std::u16string inputs[] = {
        u"",
        u"MasterVolumeLeft",
        std::u16string(u"ab\0cd", 5),
        std::u16string(u"\0ab", 3),
        std::u16string{u'a', char16_t{0xD800}, u'\0', u'b'},  // a lone surrogate, then NUL
        u"Lautst\u00E4rke \u20AC \U0001F50A",
    };
    // 200 characters exceed every result below, so no call needs a larger buffer and the addresses
    // taken here can be compared after the loop.
    std::string bytes(200, '#');
    std::u16string units(200, u'#');
    const char* const bytesStorage = bytes.data();
    const char16_t* const unitsStorage = units.data();
    for (const std::u16string& input : inputs) {
        Convert(FacadeText{input}, bytes);
        EXPECT_EQ(bytes, Convert(FacadeText{input}));
        // The five appended characters, a NUL and "tail", give the way back something to stop at.
        // Its result is compared with Convert(withNul), not with input, since a lone surrogate
        // comes back as U+FFFD.
        const std::string withNul = Convert(FacadeText{input}) + std::string("\0tail", 5);
        Convert(withNul, units);
        EXPECT_EQ(units, Convert(withNul));
    }
    EXPECT_EQ(bytes.data(), bytesStorage);
    EXPECT_EQ(units.data(), unitsStorage);
}

// Absent text has to be refused before the destination is touched; clearing it first would lose
// its content.
TEST(HelperConvertInto, RefusesAbsentTextAndLeavesTheStringAsItWas) {
    std::string bytes = "kept";
    TAMSEL_EXPECT_THROW_MESSAGE(Convert(FacadeText{}, bytes), TamselException,
                                u"Supplied string is null");
    EXPECT_EQ(bytes, "kept");
}

}  // namespace
}  // namespace TamselFacade::Helper
