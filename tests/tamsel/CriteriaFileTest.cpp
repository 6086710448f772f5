/*
 * Checks how criteria are read from a file, mostly through parseCriteriaText, which takes the text
 * and the name to show in errors and so needs no file on disk. Faults arrive as InputError, with
 * that name and the line number in front of the message. readCriteriaFile is called just with
 * paths that cannot be read, to see the system's reason passed on.
 */
#include "tools/tamsel/CriteriaFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tools/tamsel/InputError.h"

namespace TamselFacade::Tool {
namespace {

using ::testing::ElementsAre;

// Also covers mixed line endings: a carriage return before the newline must not end up in a
// literal, and the last line counts without a newline.
TEST(CriteriaFileTest, ReadsOneDeclarationALineAroundCommentsAndBlankLines) {
    const auto criteria = parseCriteriaText(
        "# the host's criteria\r\n"
        "\n"
        "Mode = Day, Night   # numbered 0, 1\r\n"
        "\t# an indented comment\n"
        "Ch#annel=A#1,B@B\n"
        "Volume=0,5,10@10",
        "a.criteria");
    ASSERT_EQ(criteria.size(), 3u);
    EXPECT_EQ(criteria[0].name, "Mode");
    EXPECT_THAT(criteria[0].literals, ElementsAre("Day", "Night"));
    // A '#' inside a word is part of it; only one after a blank starts a comment.
    EXPECT_EQ(criteria[1].name, "Ch#annel");
    EXPECT_THAT(criteria[1].literals, ElementsAre("A#1", "B"));
    EXPECT_EQ(criteria[1].initialValue, 1u);
    EXPECT_EQ(criteria[2].initialValue, 2u);
    // Empty text is valid and declares nothing.
    EXPECT_TRUE(parseCriteriaText("", "empty").empty());
}

TEST(CriteriaFileTest, AnErrorNamesTheFileAndTheLine) {
    const struct {
        std::string_view text;
        std::string_view message;
    } cases[] = {
        {"Mode=Day\nOutput\n", "a.criteria:2: expected Name=L1,L2,...[@initial], got 'Output'"},
        {"# ok\n\nMode=Day,,Night", "a.criteria:3: criterion 'Mode' has an empty literal"},
    };
    for (const auto& bad : cases) {
        try {
            static_cast<void>(parseCriteriaText(bad.text, "a.criteria"));
            ADD_FAILURE() << bad.text;
        } catch (const InputError& error) {
            EXPECT_EQ(error.what(), bad.message);
        }
    }
    // Lines are bounded, as on standard input; the path is shown printable.
    EXPECT_THROW(static_cast<void>(parseCriteriaText(std::string(5000, 'x'), "a")), InputError);
    try {
        static_cast<void>(parseCriteriaText("x", "a\x1b.criteria"));
        ADD_FAILURE();
    } catch (const InputError& error) {
        // The escape byte is shown as the four characters \x1B, so the name takes 14 characters
        // and ":1" brings the prefix to 16.
        EXPECT_EQ(std::string_view(error.what()).substr(0, 16), "a\\x1B.criteria:1");
    }
}

TEST(CriteriaFileTest, AFileThatCannotBeReadGivesTheSystemsReason) {
    try {
        static_cast<void>(readCriteriaFile("/no/such/file.criteria"));
        ADD_FAILURE();
    } catch (const InputError& error) {
        EXPECT_STREQ(error.what(),
                     "cannot read the criteria file '/no/such/file.criteria': No such file or "
                     "directory");
    }
    // A directory exists, unlike the path above, so the error must carry a different reason.
    const std::string folder = std::filesystem::temp_directory_path().string();
    try {
        static_cast<void>(readCriteriaFile(folder));
        ADD_FAILURE();
    } catch (const InputError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot read the criteria file '" + folder + "': Is a directory");
    }
}

}  // namespace
}  // namespace TamselFacade::Tool
