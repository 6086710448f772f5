/*
 * Pins down how command text becomes update requests, in two stages tested apart. The first cuts a
 * stream into numbered lines of limited length, which readAll collects into records that gtest can
 * compare and print. The second turns the text of one line into a skip, a query or a list of
 * assignments, or throws InputError with the message that the user sees.
 */
#include "tools/tamsel/LineReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/InputError.h"

namespace TamselFacade::Tool {
namespace {

// Holds its own copy of what one next() returned. The stream operator lets a failed comparison
// show the lines in readable form, for example 2 (too long) ''.
struct Read {
    std::string text;
    std::size_t number;
    bool tooLong;

    friend bool operator==(const Read&, const Read&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Read& read) {
        return out << read.number << (read.tooLong ? " (too long) '" : " '") << read.text << "'";
    }
};

// The small default limit of 8 bytes keeps boundary inputs short. The loop stops at the first
// empty optional, so empty input gives an empty vector.
std::vector<Read> readAll(const std::string& input, std::size_t maxLength = 8) {
    std::istringstream stream(input);
    LineReader reader(stream, maxLength);
    std::vector<Read> lines;
    while (const auto line = reader.next()) {
        lines.push_back({line->text, line->number, line->tooLong});
    }
    return lines;
}

TEST(LineReaderTest, SplitsAtLineFeedsAndDropsACarriageReturnBeforeThem) {
    EXPECT_EQ(readAll(""), std::vector<Read>{});
    EXPECT_EQ(readAll("\n"), (std::vector<Read>{{"", 1, false}}));
    // An empty line still takes number 2, and the carriage return inside the third line stays
    // because no line feed follows it directly.
    EXPECT_EQ(readAll("a\r\n\nb\rc\nlast"),
              (std::vector<Read>{
                  {"a", 1, false}, {"", 2, false}, {"b\rc", 3, false}, {"last", 4, false}}));
    // At the end of the input a last carriage return is dropped even without a line feed.
    EXPECT_EQ(readAll("a\r"), (std::vector<Read>{{"a", 1, false}}));
}

TEST(LineReaderTest, KeepsBytesAsTheyAre) {
    // The length is passed because a constructor without it would stop at the NUL byte.
    const std::string binary("M\0de=\xff\xfe", 7);
    EXPECT_EQ(readAll(binary + "\n"), (std::vector<Read>{{binary, 1, false}}));
}

TEST(LineReaderTest, FlagsALineOverTheLimitAndGoesOnWithTheNext) {
    // Eight bytes fit, nine do not. The third line has nine bytes before its line feed, but the
    // carriage return does not count. The long line gives empty text and still uses up number 2.
    EXPECT_EQ(
        readAll("12345678\n123456789\n12345678\r\nok"),
        (std::vector<Read>{
            {"12345678", 1, false}, {"", 2, true}, {"12345678", 3, false}, {"ok", 4, false}}));
    EXPECT_EQ(readAll("123456789\r"), (std::vector<Read>{{"", 1, true}}));
}

TEST(LineReaderTest, ReadsAHugeLineWithoutKeepingIt) {
    const std::string huge(4 * 1024 * 1024, 'x');
    std::istringstream stream(huge + "\nMode=Day\n");
    LineReader reader(stream);
    const auto first = reader.next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->tooLong);
    // An empty text could still hold a large buffer, so the capacity is checked; the factor 2
    // leaves room for a string that grows by doubling.
    EXPECT_LE(first->text.capacity(), 2 * LineReader::defaultMaxLength);
    const auto second = reader.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "Mode=Day");
    EXPECT_EQ(second->number, 2u);
    EXPECT_FALSE(reader.next());
}

struct LineCase {
    std::string_view line;
    InputLine parsed;
};

InputLine assignments(std::vector<Assignment> list) {
    return InputLine{InputLine::Kind::assignments, std::move(list)};
}

TEST(ParseInputLineTest, TellsSkipsQueriesAndAssignmentsApart) {
    // A default InputLine is the skip result that blank lines and comments must equal.
    const InputLine skip{};
    const InputLine query{InputLine::Kind::query, {}};
    // A # opens a comment only as the first character after blanks, so Night#1 stays whole. The
    // first = splits, so Mode=a=b gives the literal a=b.
    const LineCase cases[] = {
        {"", skip},
        {" \t ", skip},
        {"# Mode=Night", skip},
        {"  #", skip},
        {"?", query},
        {" \t? ", query},
        {"Mode=Night", assignments({{"Mode", "Night"}})},
        {"\t Mode = Night \t", assignments({{"Mode", "Night"}})},
        {"Mode=Night#1", assignments({{"Mode", "Night#1"}})},
        {"Mode=a=b", assignments({{"Mode", "a=b"}})},
        // Several words, each Name=Literal: one update.
        {"Mode=Night Output=Headset", assignments({{"Mode", "Night"}, {"Output", "Headset"}})},
        {" Mode=Night \t Output=Headset  Call=a=b ",
         assignments({{"Mode", "Night"}, {"Output", "Headset"}, {"Call", "a=b"}})},
        // A word without '=': the whole line is one assignment, as before.
        {"Equalizer=Night Speech", assignments({{"Equalizer", "Night Speech"}})},
        {"Output = Headset Mode=Night", assignments({{"Output", "Headset Mode=Night"}})},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseInputLine(c.line), c.parsed);
    }
}

TEST(ParseInputLineTest, RefusesWhatIsNotNameEqualsLiteral) {
    // When each word contains =, the message quotes the faulty word, such as =Headset, and not the
    // line. Outer blanks are trimmed before quoting, which turns 'Mode = ' into 'Mode ='.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Mode", "expected Name=Literal, got 'Mode'"},
        {" =Night", "empty criterion name in '=Night'"},
        {"Mode = ", "empty literal in 'Mode ='"},
        {std::string_view("M\0de", 4), "expected Name=Literal, got 'M\\x00de'"},
        {"?!", "expected Name=Literal, got '?!'"},
        {"Mode=Night =Headset", "empty criterion name in '=Headset'"},
        {"Mode=Night Output=", "empty literal in 'Output='"},
        {"Mode=Night Output=Headset Mode=Day", "criterion 'Mode' is set twice on the line"},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        try {
            static_cast<void>(parseInputLine(line));
            // Without this failure, a bad line that is accepted would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const InputError& error) {
            EXPECT_EQ(std::string_view(error.what()), message);
        }
    }
}

}  // namespace
}  // namespace TamselFacade::Tool
