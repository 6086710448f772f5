#include "runtime/Utf.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/StressSupport.h"
#include "runtime/UtfKernel.h"
#include "support/ReferenceEncoding.h"

namespace TamselFacade::Runtime {

// Stays outside the unnamed namespace: gtest finds PrintTo through argument-dependent lookup,
// which does not look into an unnamed namespace nested in the type's own.
void PrintTo(UtfKernel kernel, std::ostream* out) { *out << nameOf(kernel); }

namespace {

constexpr UtfKernel allKernels[] = {UtfKernel::portable, UtfKernel::ssse3, UtfKernel::avx2};

// --- Independent reference forms, written from the tables of well-formed sequences -----

struct ByteRange {
    // Both bounds are inclusive. They are unsigned, as is the byte compared with them, so values
    // from 0x80 up do not turn negative.
    unsigned char low;
    unsigned char high;
};

// The well-formed UTF-8 byte sequences, one row per form.
const std::vector<std::vector<ByteRange>> wellFormedUtf8 = {
    {{0x00, 0x7F}},
    {{0xC2, 0xDF}, {0x80, 0xBF}},
    {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
    {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
    {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
    {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}},
};

using TamselFacade::Testing::appendUtf16;
using TamselFacade::Testing::appendUtf8;

// At each position: the longest prefix that some well-formed form matches is either a
// whole character or, when shorter, the maximal ill-formed subpart.
std::u16string referenceDecode(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead ranges of the forms do not overlap, so at most one form matches anything here
        // and no tie can arise. For E2 82 followed by 'x', the E1..EC form matches two of its
        // three bytes: `longest` is 2 and `complete` stays false, which gives one U+FFFD, and 'x'
        // is then decoded by itself.
        std::size_t longest = 0;
        bool complete = false;
        for (const auto& form : wellFormedUtf8) {
            std::size_t matched = 0;
            // The second condition lets a form cut off by the end of the text stop just as it
            // would at a wrong byte.
            while (matched < form.size() && i + matched < text.size()) {
                const auto byte = static_cast<unsigned char>(text[i + matched]);
                if (byte < form[matched].low || byte > form[matched].high) {
                    break;
                }
                ++matched;
            }
            if (matched > longest) {
                longest = matched;
                complete = matched == form.size();
            }
        }
        if (!complete) {
            out.push_back(u'\uFFFD');
            // A byte that starts no form matches nothing, yet the loop has to move on by one. C0
            // AF therefore gives two replacements, and E0 80 AF three: 80 is below the A0 that E0
            // demands, so E0 stands alone and two stray bytes follow.
            i += longest == 0 ? 1 : longest;
            continue;
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        // The shifted mask keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. A single byte is taken whole, since 0x7F >> 1 would drop its bit 6. E2 82
        // AC: E2 & 0x0F is 2, then 2 << 6 | 0x02 is 0x82, then 0x82 << 6 | 0x2C is 0x20AC.
        char32_t c = longest == 1 ? lead : lead & (0x7F >> longest);
        for (std::size_t k = 1; k < longest; ++k) {
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        appendUtf16(out, c);
        i += longest;
    }
    return out;
}

std::string referenceEncode(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // The length is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // D83D DE00: 0x3D << 10 is 0xF400 and DE00 - DC00 is 0x200, so 0x10000 + 0xF400 +
            // 0x200 gives U+1F600. The low half is consumed here as well.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // A lone surrogate takes just itself, not its neighbour: in D83D D83D DE00 the first
            // unit is replaced and the other two still form a pair.
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// A rule check that needs no expected text: a high surrogate must be followed by a low one, and a
// low one may not appear without a high one before it. Empty text passes.
bool isWellFormedUtf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF) {
            if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            // Steps over the low half, which the next round would otherwise take for a lone one.
            ++i;
        } else if (text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

// --- Tables ------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // A std::string rather than a pointer, so that a row can hold a NUL; such rows are built with
    // an explicit length, since a conversion from a literal would stop there.
    std::string utf8;
    std::u16string utf16;
};

// A table of its own, because the two directions are not inverses for broken text: a lone D800
// encodes to EF BF BD, and that decodes to U+FFFD, not back to D800.
struct EncodeCase {
    const char* name;
    std::u16string utf16;
    std::string utf8;
};

std::u16string units(std::initializer_list<char16_t> list) { return list; }

std::u16string replacements(std::size_t count) {
    std::u16string text(count, u'\uFFFD');  // not braces, which would make two units
    return text;
}

// The replacement counts follow one rule: a started but unfinished sequence counts once, a byte
// that cannot continue or start anything counts by itself. F0 9F 98 is a valid beginning and gives
// 1; F0 8F BF BF gives 4, since 8F may not follow F0 and the three bytes after the lead are then
// strays.
const std::vector<DecodeCase>& decodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"empty", "", u""},
        {"NUL", std::string(1, '\0'), std::u16string(1, u'\0')},
        {"ASCII", "Abc~\x7F", u"Abc~\u007F"},
        {"U+0080", "\xC2\x80", u"\u0080"},
        {"U+07FF", "\xDF\xBF", u"\u07FF"},
        {"U+0800", "\xE0\xA0\x80", u"\u0800"},
        {"U+D7FF", "\xED\x9F\xBF", u"\uD7FF"},
        {"U+E000", "\xEE\x80\x80", u"\uE000"},
        {"U+FFFD", "\xEF\xBF\xBD", u"\uFFFD"},
        {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF"},
        {"U+10000", "\xF0\x90\x80\x80", units({0xD800, 0xDC00})},
        {"U+1F600", "\xF0\x9F\x98\x80", units({0xD83D, 0xDE00})},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF})},
        {"truncated two-byte form", "\xC3", replacements(1)},
        {"truncated three-byte form", "\xE2\x82", replacements(1)},
        {"three-byte lead alone", "\xE2", replacements(1)},
        {"four-byte lead alone", "\xF0", replacements(1)},
        {"truncated four-byte form", "\xF0\x9F\x98", replacements(1)},
        {"four-byte form cut after two", "\xF0\x9F", replacements(1)},
        {"truncated form before ASCII", "\xE2\x82x", u"\uFFFDx"},
        {"truncated form before a character", "\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20AC"},
        {"bad second byte", "\xE1\x41", u"\uFFFDA"},
        {"bad third byte", "\xF1\x80\x41", u"\uFFFDA"},
        {"bad fourth byte", "\xF1\x80\x80\x41", u"\uFFFDA"},
        {"overlong C0 AF", "\xC0\xAF", replacements(2)},
        {"overlong C1 BF", "\xC1\xBF", replacements(2)},
        {"overlong NUL", "\xC0\x80", replacements(2)},
        {"overlong E0 80 AF", "\xE0\x80\xAF", replacements(3)},
        {"overlong E0 9F BF", "\xE0\x9F\xBF", replacements(3)},
        {"overlong F0 8F BF BF", "\xF0\x8F\xBF\xBF", replacements(4)},
        {"surrogate ED A0 80", "\xED\xA0\x80", replacements(3)},
        {"surrogate ED BF BF", "\xED\xBF\xBF", replacements(3)},
        {"surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB8\x80", replacements(6)},
        {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", replacements(4)},
        {"F5 80 80 80", "\xF5\x80\x80\x80", replacements(4)},
        {"five-byte form", "\xF8\x88\x80\x80\x80", replacements(5)},
        {"six-byte form", "\xFC\x84\x80\x80\x80\x80", replacements(6)},
        {"bytes F5..FF", "\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", replacements(11)},
        {"stray continuation 80", "\x80", replacements(1)},
        {"stray continuation BF", "\xBF", replacements(1)},
        {"stray continuations", "\x80\x80\x80", replacements(3)},
        {"stray continuation between ASCII", "a\x80z", u"a\uFFFDz"},
        {"continuation after a character", "\xC3\xA9\xA9", u"\u00E9\uFFFD"},
        {"Unicode table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"mixed", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!", u"caf\u00E9 \u20AC \U0001F600!"},
    };
    return cases;
}

// The rows beside the surrogate range test both of its ends. In "high before U+FFFF" the second
// unit is above DC00 but also above DFFF, so a kernel that compared with the lower bound alone
// would take it for the low half of a pair.
const std::vector<EncodeCase>& encodeCases() {
    static const std::vector<EncodeCase> cases = {
        {"empty", u"", ""},
        {"NUL", std::u16string(1, u'\0'), std::string(1, '\0')},
        {"ASCII", u"Abc~\u007F", "Abc~\x7F"},
        {"U+0080", u"\u0080", "\xC2\x80"},
        {"U+00FF", u"\u00FF", "\xC3\xBF"},
        {"U+0100", u"\u0100", "\xC4\x80"},
        {"U+07FF", u"\u07FF", "\xDF\xBF"},
        {"U+0800", u"\u0800", "\xE0\xA0\x80"},
        {"U+D7FF", u"\uD7FF", "\xED\x9F\xBF"},
        {"U+E000", u"\uE000", "\xEE\x80\x80"},
        {"U+FFFF", u"\uFFFF", "\xEF\xBF\xBF"},
        {"U+10000", units({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},
        {"U+1F600", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
        {"U+10FFFF", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},
        {"lone high surrogate", units({0xD800}), "\xEF\xBF\xBD"},
        {"lone low surrogate", units({0xDC00}), "\xEF\xBF\xBD"},
        {"high surrogate at the end", units({u'a', 0xDBFF}), "a\xEF\xBF\xBD"},
        {"reversed pair", units({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs, then a low", units({0xD83D, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"two lows", units({0xDC00, 0xDFFF}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high before ASCII", units({0xD83D, u'x'}), "\xEF\xBF\xBDx"},
        {"high before a BMP character", units({0xD83D, 0x00E9}), "\xEF\xBF\xBD\xC3\xA9"},
        {"high before U+FFFF", units({0xDBFF, 0xFFFF}), "\xEF\xBF\xBD\xEF\xBF\xBF"},
        {"mixed", u"caf\u00E9 \u20AC \U0001F600!", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!"},
    };
    return cases;
}

// ASCII filler, with the bytes at both edges of the ASCII range.
template <typename Text>
Text asciiRun(std::size_t length, std::size_t seed) {
    // The length is given because the filler contains a NUL at index 4, where a plain literal
    // would end. Nine shares no factor with a block size that is a power of two, so consecutive
    // blocks do not see the filler at the same offset.
    static constexpr std::string_view filler{"a\x7F Z\0~0\x01q", 9};
    Text run;
    for (std::size_t i = 0; i < length; ++i) {
        // The characters are all ASCII, so the 8-bit and 16-bit runs made with the same length and
        // seed are conversions of each other. The tests build their expected text from this.
        run.push_back(static_cast<typename Text::value_type>(filler[(seed + i) % filler.size()]));
    }
    return run;
}

// --- Tests -------------------------------------------------------------------------------

TEST(Utf, DecodesTheTable) {
    for (const DecodeCase& c : decodeCases()) {
        // Checking the reference against the same row tells a wrong table entry, where both fail,
        // from a fault in one of the two decoders.
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16) << c.name;
        EXPECT_EQ(referenceDecode(c.utf8), c.utf16) << c.name << " (reference)";
    }
}

TEST(Utf, EncodesTheTable) {
    for (const EncodeCase& c : encodeCases()) {
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8) << c.name;
        EXPECT_EQ(referenceEncode(c.utf16), c.utf8) << c.name << " (reference)";
    }
}

// Every kernel, on every machine: those that this one cannot run are skipped, and say so.
class UtfKernels : public ::testing::TestWithParam<UtfKernel> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test asks for instructions that
        // the processor may lack.
        if (!isSupported(GetParam())) {
            GTEST_SKIP() << "the " << nameOf(GetParam())
                         << " kernel is not built for this target or this processor lacks it";
        }
    }

    // Into `out`, as a reusing caller does; the returning form must give the same, in a
    // string allocated at its exact size.
    void decode(std::string_view text, std::u16string& out, UpTo upTo = UpTo::end) const {
        detail::utf8ToUtf16(text, out, upTo, GetParam());
        expectSameAndExact(detail::utf8ToUtf16(text, upTo, GetParam()), out);
    }
    void encode(std::u16string_view text, std::string& out, UpTo upTo = UpTo::end) const {
        detail::utf16ToUtf8(text, out, upTo, GetParam());
        expectSameAndExact(detail::utf16ToUtf8(text, upTo, GetParam()), out);
    }

private:
    template <typename String>
    static void expectSameAndExact(const String& returned, const String& into) {
        if (returned != into) {
            ADD_FAILURE() << "the returning form gives " << ::testing::PrintToString(returned)
                          << ", the reusing one " << ::testing::PrintToString(into);
        } else if (returned.size() > String().capacity() &&
                   returned.capacity() != returned.size()) {
            ADD_FAILURE() << "a result of " << returned.size() << " has room for "
                          << returned.capacity();
        }
    }
};

// gtest accepts letters, digits and underscores in these suffixes, so the names that nameOf
// returns have to keep to them.
INSTANTIATE_TEST_SUITE_P(Each, UtfKernels, ::testing::ValuesIn(allKernels),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// Every case inside ASCII runs of every length up to two blocks and more, followed by
// runs that end it at each distance from a block's end, starting at several addresses.
// Each runs once as short text and behind long runs of ASCII, which put it at every
// position of the widest (64-unit) blocks, since short and long text take different ways.
// The terminator is checked too: writing one unit too many lands on it.
//
// Under memcheck (TAMSEL_STRESS_SCALE below 1), which runs them some fifty times slower,
// the prefixes are those around the edges of a block, at fewer addresses and lead-ins.
struct Positions {
    std::vector<std::size_t> prefixes;
    std::vector<std::size_t> suffixes;
    std::vector<std::size_t> shifts;
    std::vector<std::size_t> leadIns;
};

const Positions& positions() {
    static const Positions all = [] {
        if (TamselFacade::Testing::stressCount(100) < 100) {
            return Positions{{0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40},
                             {0, 1, 7, 8, 16, 17, 40},
                             {0, 3},
                             {0, 280}};
        }
        Positions full{{}, {0, 1, 3, 7, 8, 15, 16, 17, 40}, {0, 1, 3}, {0, 256, 280}};
        for (std::size_t prefix = 0; prefix <= 40; ++prefix) {
            full.prefixes.push_back(prefix);
        }
        return full;
    }();
    return all;
}
constexpr std::array<std::size_t, 3> leadIns{0, 256, 280};

TEST_P(UtfKernels, DecodesTheTableAtEveryPositionInABlock) {
    std::u16string out;  // reused, as a caller of the "into" form would
    for (const DecodeCase& c : decodeCases()) {
        for (const std::size_t prefix : positions().prefixes) {
            for (const std::size_t leadIn : positions().leadIns) {
                for (const std::size_t suffix : positions().suffixes) {
                    for (const std::size_t shift : positions().shifts) {
                        const std::string buffer = asciiRun<std::string>(shift, 0) +
                                                   asciiRun<std::string>(leadIn + prefix, 1) +
                                                   c.utf8 + asciiRun<std::string>(suffix, 2);
                        const std::u16string expected =
                            asciiRun<std::u16string>(leadIn + prefix, 1) + c.utf16 +
                            asciiRun<std::u16string>(suffix, 2);
                        decode(std::string_view(buffer).substr(shift), out);
                        if (out != expected || out.c_str()[out.size()] != u'\0') {
                            ADD_FAILURE()
                                << c.name << " after " << leadIn + prefix << " ASCII bytes, before "
                                << suffix << ", at address shift " << shift << ": got "
                                << ::testing::PrintToString(out);
                            return;
                        }
                    }
                }
            }
        }
    }
}

TEST_P(UtfKernels, EncodesTheTableAtEveryPositionInABlock) {
    std::string out;
    for (const EncodeCase& c : encodeCases()) {
        for (const std::size_t prefix : positions().prefixes) {
            for (const std::size_t leadIn : positions().leadIns) {
                for (const std::size_t suffix : positions().suffixes) {
                    for (const std::size_t shift : positions().shifts) {
                        const std::u16string buffer = asciiRun<std::u16string>(shift, 0) +
                                                      asciiRun<std::u16string>(leadIn + prefix, 1) +
                                                      c.utf16 + asciiRun<std::u16string>(suffix, 2);
                        const std::string expected = asciiRun<std::string>(leadIn + prefix, 1) +
                                                     c.utf8 + asciiRun<std::string>(suffix, 2);
                        encode(std::u16string_view(buffer).substr(shift), out);
                        if (out != expected || out.c_str()[out.size()] != '\0') {
                            ADD_FAILURE()
                                << c.name << " after " << leadIn + prefix << " ASCII units, before "
                                << suffix << ", at address shift " << shift << ": got "
                                << ::testing::PrintToString(out);
                            return;
                        }
                    }
                }
            }
        }
    }
}

// Two non-ASCII characters at every pair of positions in a block and the next: the
// vector path must stop at the first and start again after it.
TEST_P(UtfKernels, FindsEveryNonAsciiCharacterInABlock) {
    // 40 positions give 780 pairs for one lead-in, beginning at the first unit after it.
    constexpr std::size_t length = 40;
    std::u16string decoded;
    std::string encoded;
    for (const std::size_t leadIn : leadIns) {
        for (std::size_t first = leadIn; first < leadIn + length; ++first) {
            for (std::size_t second = first + 1; second < leadIn + length; ++second) {
                auto utf16 = asciiRun<std::u16string>(leadIn + length, 0);
                utf16[first] = u'\u00E9';
                // The unit before it is ASCII or U+00E9, so it cannot complete a pair and has to
                // become U+FFFD.
                utf16[second] = 0xDC00;  // a lone surrogate
                auto utf8 = asciiRun<std::string>(leadIn + length, 0);
                // Must be written before the replacement below, which makes the text one byte
                // longer and moves this byte to second + 1. In the other order, `second` would
                // name a different place, and for neighbours it would overwrite the A9 of the
                // two-byte character.
                utf8[second] = '\xFF';
                utf8.replace(first, 1, "\xC3\xA9");

                encode(utf16, encoded);
                ASSERT_EQ(encoded, referenceEncode(utf16)) << first << ", " << second;
                decode(utf8, decoded);
                ASSERT_EQ(decoded, referenceDecode(utf8)) << first << ", " << second;
            }
        }
    }
}

// The rounds of a random test: a tenth under memcheck (see positions()).
std::size_t rounds(std::size_t full) {
    return TamselFacade::Testing::stressCount(100) < 100 ? full / 10 : full;
}

char32_t randomCodePoint(std::mt19937& random) {
    // Mostly ASCII, then the two-byte, three-byte and four-byte ranges.
    const auto between = [&](char32_t low, char32_t high) {
        return std::uniform_int_distribution<char32_t>(low, high)(random);
    };
    // Of ten equally likely draws, four give ASCII, two the two-byte range, two the three-byte
    // range and two the four-byte range.
    switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return between(0x00, 0x7F);
        case 4:
        case 5:
            return between(0x80, 0x7FF);
        // The three-byte range is split in two to leave out D800 to DFFF. A surrogate here would
        // make the text ill-formed, and the round trip would return U+FFFD in its place.
        case 6:
            return between(0x800, 0xD7FF);
        case 7:
            return between(0xE000, 0xFFFF);
        default:
            return between(0x10000, 0x10FFFF);
    }
}

TEST_P(UtfKernels, RoundTripsRandomValidText) {
    std::mt19937 random(20240517);
    std::u16string decoded;
    std::string encoded;
    for (std::size_t round = 0; round < rounds(2000); ++round) {
        std::u16string utf16;
        std::string utf8;
        const auto length = std::uniform_int_distribution<int>(0, 120)(random);
        for (int i = 0; i < length; ++i) {
            // Runs of ASCII as well, so that both the block and the scalar code are used.
            const char32_t c = randomCodePoint(random);
            const int repeat = c < 0x80 ? std::uniform_int_distribution<int>(1, 24)(random) : 1;
            for (int k = 0; k < repeat; ++k) {
                appendUtf16(utf16, c);
                appendUtf8(utf8, c);
            }
        }
        encode(utf16, encoded);
        ASSERT_EQ(encoded, utf8) << "round " << round;
        decode(encoded, decoded);
        ASSERT_EQ(decoded, utf16) << "round " << round;
    }
}

// Random bytes, weighted towards the bytes where the rules change.
std::string randomBytes(std::mt19937& random) {
    static constexpr std::array<unsigned char, 24> edges{
        0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
        0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFE, 0xFF};
    std::string bytes;
    const auto pieces = std::uniform_int_distribution<int>(0, 40)(random);
    // Zero pieces are possible, so empty input is drawn now and then.
    for (int i = 0; i < pieces; ++i) {
        switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0:
                // Runs of up to 35 bytes are longer than a 32-byte vector, so whole blocks of
                // ASCII can lie between the damaged places.
                bytes += asciiRun<std::string>(
                    std::uniform_int_distribution<std::size_t>(1, 35)(random), random());
                break;
            case 1:
                // The distribution includes its upper bound, hence size() - 1.
                bytes.push_back(static_cast<char>(edges[std::uniform_int_distribution<std::size_t>(
                    0, edges.size() - 1)(random)]));
                break;
            case 2:
                bytes.push_back(
                    static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
                break;
            default:
                // A whole character can land behind an unfinished sequence from an earlier piece;
                // the decoder must then replace the fragment and still keep this character.
                appendUtf8(bytes, randomCodePoint(random));
                break;
        }
    }
    return bytes;
}

TEST_P(UtfKernels, DecodesRandomBytesToWellFormedText) {
    std::mt19937 random(7321);
    std::u16string decoded;
    std::u16string decodedAgain;
    std::string encoded;
    for (std::size_t round = 0; round < rounds(5000); ++round) {
        const std::string bytes = randomBytes(random);
        decode(bytes, decoded);
        ASSERT_EQ(decoded, referenceDecode(bytes)) << "round " << round;
        ASSERT_TRUE(isWellFormedUtf16(decoded)) << "round " << round;
        encode(decoded, encoded);
        ASSERT_EQ(referenceDecode(encoded), decoded) << "round " << round;  // valid UTF-8
    }
}

TEST_P(UtfKernels, EncodesRandomUnitsWithLoneSurrogates) {
    std::mt19937 random(9157);
    std::string encoded;
    for (std::size_t round = 0; round < rounds(5000); ++round) {
        std::u16string utf16;
        const auto length = std::uniform_int_distribution<int>(0, 80)(random);
        for (int i = 0; i < length; ++i) {
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
                case 0:
                    utf16 += asciiRun<std::u16string>(
                        std::uniform_int_distribution<std::size_t>(1, 35)(random), random());
                    break;
                case 1:
                    utf16.push_back(static_cast<char16_t>(
                        std::uniform_int_distribution<int>(0xD800, 0xDFFF)(random)));
                    break;
                default:
                    utf16.push_back(static_cast<char16_t>(
                        std::uniform_int_distribution<int>(0, 0xFFFF)(random)));
                    break;
            }
        }
        encode(utf16, encoded);
        ASSERT_EQ(encoded, referenceEncode(utf16)) << "round " << round;
    }
}

// Long text that is mostly neither ASCII nor pairs, as East Asian text is, with pairs and
// lone surrogates here and there: the widest blocks take its stretches without surrogates,
// and what holds them is handed on and back at any position, also inside a pair. Counted
// for the returning form, and into a reused string.
TEST_P(UtfKernels, EncodesLongTextWithSurrogatesHereAndThere) {
    std::mt19937 random(6060);
    std::string encoded;
    for (std::size_t round = 0; round < rounds(300); ++round) {
        std::u16string utf16;
        const auto length = std::uniform_int_distribution<int>(300, 3000)(random);
        const auto oneIn = std::uniform_int_distribution<int>(8, 80)(random);
        while (utf16.size() < static_cast<std::size_t>(length)) {
            const int pick = std::uniform_int_distribution<int>(0, oneIn)(random);
            if (pick == 0) {
                appendUtf16(utf16,
                            std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(random));
            } else if (pick == 1) {
                utf16.push_back(static_cast<char16_t>(
                    std::uniform_int_distribution<int>(0xD800, 0xDFFF)(random)));
            } else if (pick == 2) {
                utf16.push_back(
                    static_cast<char16_t>(std::uniform_int_distribution<int>(0x20, 0x7FF)(random)));
            } else {
                utf16.push_back(static_cast<char16_t>(
                    std::uniform_int_distribution<int>(0x3000, 0x9FFF)(random)));
            }
        }
        encode(utf16, encoded);
        ASSERT_EQ(encoded, referenceEncode(utf16)) << "round " << round;
    }
}

// Each kernel against the portable one, which converts one character at a time.
TEST_P(UtfKernels, AgreesWithThePortableKernelOnRandomInput) {
    std::mt19937 random(4242);
    for (std::size_t round = 0; round < rounds(3000); ++round) {
        const std::string bytes = randomBytes(random);
        std::u16string portable;
        std::u16string decoded;
        detail::utf8ToUtf16(bytes, portable, UpTo::end, UtfKernel::portable);
        decode(bytes, decoded);
        ASSERT_EQ(decoded, portable) << "round " << round;

        std::u16string broken = portable;
        for (char16_t& unit : broken) {
            if (std::uniform_int_distribution<int>(0, 15)(random) == 0) {
                unit = static_cast<char16_t>(0xD800 + random() % 0x800);  // break some pairs
            }
        }
        std::string portable8;
        std::string encoded;
        detail::utf16ToUtf8(broken, portable8, UpTo::end, UtfKernel::portable);
        encode(broken, encoded);
        ASSERT_EQ(encoded, portable8) << "round " << round;
    }
}

// Long UTF-8, counted, checked and decoded in blocks: a character, or an ill-formed
// sequence, at every offset around 4 and 8 KiB decodes as it would anywhere else, and the
// text after it too.
TEST_P(UtfKernels, DecodesAnySequenceAtAnyOffsetOfLongText) {
    const std::string pieces[] = {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xE2\x82",
                                  "\x80\x80\x80\x80", "\xFF", "\xF0\x9F\x98",
                                  // a character, then more continuation bytes than the end of
                                  // a character has
                                  "\xF0\x9F\x98\x80\x80\x80\x80"};
    std::u16string decoded;
    for (const std::size_t boundary : {std::size_t{4096}, std::size_t{8192}}) {
        for (const std::string& piece : pieces) {
            for (std::size_t at = boundary - 5; at <= boundary + 1; ++at) {
                // Non-ASCII first, so that the blocks start where the text does.
                std::string utf8 = "\xC3\xA9";
                while (utf8.size() < at) {
                    utf8 += utf8.size() % 97 == 0 ? "\xE2\x82\xAC" : "x";
                }
                utf8.resize(at);
                if (const auto back = utf8.find_last_not_of('x');
                    back != std::string::npos && back + 3 > at) {
                    utf8.replace(back - 2, 3, "xxx");  // no character cut short by resize
                }
                utf8 += piece;
                for (std::size_t i = 0; i < 200; ++i) {
                    utf8 += i % 13 == 0 ? "\xD0\x96" : "y";
                }
                utf8 += std::string(5000, 'z');
                decode(utf8, decoded);
                ASSERT_EQ(decoded, referenceDecode(utf8))
                    << ::testing::PrintToString(piece) << " at " << at;
            }
        }
    }
}

// A fault that the check ahead of the decoding meets where a block has stopped inside a
// character that it wrote: what follows that character decodes as it would alone, for every
// place of a block's end in the characters and of the fault after them.
TEST_P(UtfKernels, DecodesUpToAFaultMetWhereABlockEndedInsideACharacter) {
    std::u16string decoded;
    for (std::size_t characters = 1; characters <= 40; ++characters) {
        for (std::size_t gap = 0; gap <= 100; ++gap) {
            std::string utf8;
            for (std::size_t i = 0; i < characters; ++i) {
                utf8 += i % 2 == 0 ? "\xE2\x82\xAC" : "\xC3\xA9";
            }
            utf8 += std::string(gap, 'x') + "\xFF" + std::string(100, 'y');
            decode(utf8, decoded);
            ASSERT_EQ(decoded, referenceDecode(utf8)) << characters << " characters, " << gap;
        }
    }
}

// Long UTF-8: a run of ASCII that ends (at other text, at a NUL or at the text's end) at
// any offset around 2 and 4 KiB converts as it would anywhere else, and what follows it too.
TEST_P(UtfKernels, DecodesALongAsciiRunThatEndsAroundABlock) {
    const std::string tails[] = {"", "\xC3\xA9 after", std::string(1, '\0') + "after\xC3\xA9"};
    std::u16string decoded;
    for (const std::size_t boundary : {std::size_t{2048}, std::size_t{4096}}) {
        for (std::size_t at = boundary - 2; at <= boundary + 2; ++at) {
            for (const std::string& tail : tails) {
                // The run begins at the start of the text, so `at` is both its length and the
                // offset where the tail begins.
                const std::string utf8 = std::string(at, 'a') + tail;
                decode(utf8, decoded);
                ASSERT_EQ(decoded, referenceDecode(utf8)) << at;
                decode(utf8, decoded, UpTo::firstNul);
                // For the two tails without a NUL, find returns npos and substr keeps the whole
                // text, so stopping at a NUL must change nothing there. The plain decode above has
                // to carry on past a NUL as past any other character.
                ASSERT_EQ(decoded, referenceDecode(utf8.substr(0, utf8.find('\0')))) << at;
            }
        }
    }
}

// With UpTo::firstNul the text ends at its first NUL, wherever that falls: within a run of
// ASCII that a kernel copies a block at a time, or after other text; what comes before
// converts as it would alone, a sequence cut short by the NUL included.
TEST_P(UtfKernels, StopsAtTheFirstNulAtEveryPosition) {
    const std::string tails[] = {"", "x", "\xC3\xA9", "\xE2\x82", "\xF0\x9F\x98\x80", "\xFF"};
    std::u16string decoded;
    std::string encoded;
    for (const std::size_t leadIn : {std::size_t{0}, std::size_t{70}, std::size_t{300}}) {
        for (const std::string& tail : tails) {
            for (std::size_t nulAt = 0; nulAt < 80; ++nulAt) {
                auto utf8 = asciiRun<std::string>(leadIn, 3);
                for (char& c : utf8) {
                    c = c == '\0' ? '.' : c;  // no NUL before the one placed below
                }
                utf8 += tail;
                // `nulAt` counts from the end of the tail, not from the start of the text. At 0
                // the NUL directly follows the tail, so an unfinished E2 82 is cut by it and must
                // give a single U+FFFD. The text behind the NUL shows up in the result if a kernel
                // reads on.
                utf8 += std::string(nulAt, 'n') + '\0' + "after\xC3\xA9" + std::string(40, 'a');
                const std::string before = utf8.substr(0, utf8.find('\0'));
                decode(utf8, decoded, UpTo::firstNul);
                ASSERT_EQ(decoded, referenceDecode(before)) << leadIn << ", " << nulAt;

                // Taken from the reference and not from `decoded`, so the encoder's input does not
                // depend on the decoder.
                std::u16string utf16 = referenceDecode(before);
                utf16.push_back(char16_t{0xD83D});  // a lone surrogate just before the NUL
                // Copied before the NUL and the rest are added: this is what the encoder may see
                // of the text.
                const std::u16string prefix = utf16;
                utf16 += std::u16string(1, u'\0') + u"after \u00E9" + std::u16string(40, u'a');
                encode(utf16, encoded, UpTo::firstNul);
                ASSERT_EQ(encoded, referenceEncode(prefix)) << leadIn << ", " << nulAt;
                // The same text without the stop: the NUL is converted like other characters, and
                // what follows it has to appear.
                encode(utf16, encoded);
                ASSERT_EQ(encoded, referenceEncode(utf16)) << leadIn << ", " << nulAt;
            }
        }
    }
}

TEST(UtfKernel, OnlySupportedKernelsCanBeForced) {
    EXPECT_TRUE(isSupported(UtfKernel::portable));
    for (const UtfKernel kernel : allKernels) {
        EXPECT_EQ(forceUtfKernel(kernel), isSupported(kernel)) << nameOf(kernel);
        if (isSupported(kernel)) {
            EXPECT_EQ(activeUtfKernel(), kernel);
            EXPECT_EQ(utf8ToUtf16("caf\xC3\xA9"), u"caf\u00E9") << nameOf(kernel);
        }
    }
    ASSERT_TRUE(forceUtfKernel(std::nullopt));
    // The best one again: the widest that this processor runs.
    const UtfKernel best = isSupported(UtfKernel::avx2)    ? UtfKernel::avx2
                           : isSupported(UtfKernel::ssse3) ? UtfKernel::ssse3
                                                           : UtfKernel::portable;
    EXPECT_EQ(activeUtfKernel(), best);
}

TEST(Utf, ResultsAreAllocatedAtTheirSize) {
    // Neither keeps a buffer sized for the worst case (one unit per byte, three bytes
    // per unit); a few units of rounding are all the slack allowed.
    std::string utf8;
    for (int i = 0; i < 100; ++i) {
        // Two literals, because a hex escape takes as many hex digits as follow: joined, \xAC
        // would swallow the "ab".
        utf8 +=
            "\xE2\x82\xAC"
            "ab";
    }
    const std::u16string utf16 = utf8ToUtf16(utf8);
    // Each round adds 5 bytes that decode to 3 units, so 500 bytes become 300 units. A buffer kept
    // at one unit per byte would have a capacity of 500 and fail the next check.
    EXPECT_EQ(utf16.size(), 300U);
    EXPECT_LE(utf16.capacity(), utf16.size() + 8);
    const std::string back = utf16ToUtf8(utf16);
    EXPECT_EQ(back, utf8);
    // The worst case for 300 units would be 900 bytes, while the result needs 500.
    EXPECT_LE(back.capacity(), back.size() + 16);
}

TEST(Utf, IntoFormsReplaceTheContentAndKeepTheBuffer) {
    std::u16string utf16(u"a longer text that was there before and must go entirely");
    utf16.reserve(200);
    // The address is taken after reserve, which may itself move the buffer. An equal address later
    // shows that the conversion wrote into the caller's storage.
    const char16_t* const buffer16 = utf16.data();
    utf8ToUtf16("caf\xC3\xA9", utf16);
    EXPECT_EQ(utf16, u"caf\u00E9");
    EXPECT_EQ(utf16.data(), buffer16);

    std::string utf8("previous content");
    utf8.reserve(200);
    const char* const buffer8 = utf8.data();
    // The surrogate pair becomes four bytes and " ok" three, far below the reserved 200, so there
    // is no need to reallocate.
    utf16ToUtf8(u"\U0001F600 ok", utf8);
    EXPECT_EQ(utf8, "\xF0\x9F\x98\x80 ok");
    EXPECT_EQ(utf8.data(), buffer8);

    // 500 units of three bytes each need 1500 bytes, more than was reserved. The buffer may move
    // here, so its address is no longer compared.
    utf16ToUtf8(std::u16string(500, u'\u20AC'), utf8);  // grows when it must
    EXPECT_EQ(utf8.size(), 1500U);
    // Empty input must still clear the 1500 bytes from before; returning early would leave them in
    // place.
    utf16ToUtf8(u"", utf8);
    EXPECT_TRUE(utf8.empty());
}

}  // namespace
}  // namespace TamselFacade::Runtime
