/*
 * Checks CriterionDescription, a value type that holds a criterion's name, its initial value and
 * an ordered list of literals. AddValue() appends a literal or, when an equal one is already
 * there, throws a TamselException and leaves the list as it was. The name and the literals are
 * optional texts, and an absent text is not equal to an empty one, although both look the same in
 * a message. Copies carry on with lists of their own.
 */
#include <TamselFacade/CriterionDescription.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/TamselException.h>

#include "reliability/StressSupport.h"
#include "support/ExpectThrowMessage.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using ::testing::ElementsAre;

TEST(CriterionDescription, StoresWhatItIsGivenAndChecksNothingElse) {
    const CriterionDescription mode(u"Mode", 7);  // 7 fits no literal: not checked here
    EXPECT_EQ(mode.GetName(), FacadeText{u"Mode"});
    EXPECT_EQ(mode.GetInitialValue(), 7U);
    EXPECT_TRUE(mode.GetValues().empty());

    // An absent name is kept as absent, and the largest 32-bit unsigned number comes back
    // unchanged.
    const CriterionDescription unnamed(std::nullopt, 4294967295U);
    EXPECT_EQ(unnamed.GetName(), std::nullopt);
    EXPECT_EQ(unnamed.GetInitialValue(), 4294967295U);
}

TEST(CriterionDescription, KeepsLiteralsThatDifferInAnyCodeUnit) {
    CriterionDescription mode(u"Mode", 0);
    // Case, absence against emptiness, and composed against decomposed forms all differ.
    const std::vector<FacadeText> literals{u"On",     u"on",      u"",   std::nullopt,
                                           u"\u00E9", u"e\u0301", u"On "};
    for (const FacadeText& literal : literals) {
        mode.AddValue(literal);
    }
    // Equality with the input shows that no literal was refused, merged or moved.
    EXPECT_EQ(mode.GetValues(), literals);
}

// One refused literal: the criterion's name, the literal that is added twice, and the whole
// message expected. The label only tells the cases apart in a failure.
struct DuplicateCase {
    const char* label;
    FacadeText name;
    FacadeText literal;
    std::u16string message;
};

TEST(CriterionDescription, RefusesAnEqualLiteralAndKeepsTheList) {
    const DuplicateCase cases[] = {
        {"text", u"Mode", u"On", u"The value 'On' of criterion 'Mode' has alread been added"},
        {"empty", u"Mode", u"", u"The value '' of criterion 'Mode' has alread been added"},
        {"absent literal", u"Mode", std::nullopt,
         u"The value '' of criterion 'Mode' has alread been added"},
        {"absent name", std::nullopt, u"On",
         u"The value 'On' of criterion '' has alread been added"},
        {"non-ASCII", u"R\u00E9gime", u"\u65E5",
         u"The value '\u65E5' of criterion 'R\u00E9gime' has alread been added"},
    };
    for (const DuplicateCase& test : cases) {
        SCOPED_TRACE(test.label);
        CriterionDescription description(test.name, 0);
        // Another literal goes in first, so the duplicate is found behind a different entry and
        // the list to be preserved has two.
        description.AddValue(u"First");
        description.AddValue(test.literal);
        // This must be a copy. GetValues() returns a reference to the live list, and a reference
        // would be compared with itself below.
        const std::vector<FacadeText> before = description.GetValues();
        TAMSEL_EXPECT_THROW_MESSAGE(description.AddValue(test.literal),
                                    TamselFacade::TamselException, test.message);
        EXPECT_EQ(description.GetValues(), before);
    }
}

// The reference is taken while the list is empty and then shows both later additions, so a caller
// may keep it as long as the description lives.
TEST(CriterionDescription, GetValuesIsAViewOfTheDescriptionsOwnList) {
    CriterionDescription mode(u"Mode", 0);
    const std::vector<FacadeText>& values = mode.GetValues();
    mode.AddValue(u"Off");
    mode.AddValue(u"On");
    EXPECT_EQ(&values, &mode.GetValues());
    EXPECT_THAT(values, ElementsAre(FacadeText{u"Off"}, FacadeText{u"On"}));
}

// Covers copy construction and assignment. After either, adding to one object must change neither
// the list nor the duplicate check of the other.
TEST(CriterionDescription, CopiesAreIndependentValues) {
    CriterionDescription original(u"Mode", 1);
    original.AddValue(u"Off");

    CriterionDescription copy = original;
    copy.AddValue(u"On");
    EXPECT_THAT(original.GetValues(), ElementsAre(FacadeText{u"Off"}));
    EXPECT_THAT(copy.GetValues(), ElementsAre(FacadeText{u"Off"}, FacadeText{u"On"}));

    CriterionDescription assigned(u"Other", 9);
    // Assignment replaces everything: the name "Other" and the initial value 9 give way to "Mode"
    // and 1.
    assigned = copy;
    original.AddValue(u"Standby");
    EXPECT_EQ(assigned.GetName(), FacadeText{u"Mode"});
    EXPECT_EQ(assigned.GetInitialValue(), 1U);
    EXPECT_THAT(assigned.GetValues(), ElementsAre(FacadeText{u"Off"}, FacadeText{u"On"}));
    // The copy refuses what it holds, not what the original holds.
    EXPECT_NO_THROW(assigned.AddValue(u"Standby"));
}

// A criterion with very many literals: each add is checked against all before it without
// walking them, in insertion order, and a copy goes on checking its own list.
TEST(CriterionDescription, ManyLiteralsKeepTheirOrderAndTheDuplicateCheck) {
    const std::size_t count = TamselFacade::Testing::stressCount(std::size_t{1} << 16, 64);
    CriterionDescription mode(u"Mode", 0);
    std::vector<FacadeText> literals;
    literals.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string ascii = "v" + std::to_string(index);
        // Widens each char to one UTF-16 unit, which is correct because the text is plain ASCII:
        // "v" and decimal digits.
        literals.emplace_back(std::u16string(ascii.begin(), ascii.end()));
        mode.AddValue(literals.back());
    }
    // Stops the test on a mismatch, since the checks below take their duplicates from `literals`.
    ASSERT_EQ(mode.GetValues(), literals);

    CriterionDescription copy = mode;
    // Tries the first, the middle and the last literal; for a count of 64 these are v0, v32 and
    // v63. The count must be at least 1 for count - 1 to be a valid index.
    for (const std::size_t index : {std::size_t{0}, count / 2, count - 1}) {
        SCOPED_TRACE(index);
        const std::u16string& literal = *literals[index];
        TAMSEL_EXPECT_THROW_MESSAGE(copy.AddValue(literal), TamselFacade::TamselException,
                                    u"The value '" + literal +
                                        u"' of criterion 'Mode' has alread been added");
    }
    // An absent literal is new to the list and is accepted once. The second is a duplicate like
    // any other, so the copy grows by exactly one.
    copy.AddValue(std::nullopt);
    EXPECT_THROW(copy.AddValue(std::nullopt), TamselFacade::TamselException);
    EXPECT_EQ(copy.GetValues().size(), count + 1);
    EXPECT_EQ(mode.GetValues().size(), count);  // the original is not the copy
}

}  // namespace
