#include <TamselFacade/FacadeTextView.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include "support/ExpectThrowMessage.h"

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::FacadeTextView;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::ScriptedCore;
using ::testing::ElementsAre;

// What a host passes as a name converts without building anything: no conversion may
// throw (so none allocates), and the view is two words, copied in registers.
template <typename Text>
constexpr bool convertsQuietly = std::is_nothrow_convertible_v<Text, FacadeTextView>;
static_assert(convertsQuietly<const char16_t (&)[5]>);
static_assert(convertsQuietly<const char16_t*>);
static_assert(convertsQuietly<std::nullptr_t>);
static_assert(convertsQuietly<std::nullopt_t>);
static_assert(convertsQuietly<const std::u16string&>);
static_assert(convertsQuietly<std::u16string&&>);
static_assert(convertsQuietly<std::u16string_view>);
static_assert(convertsQuietly<const FacadeText&>);
static_assert(convertsQuietly<FacadeText&&>);
static_assert(std::is_trivially_copyable_v<FacadeTextView>);
static_assert(sizeof(FacadeTextView) == 2 * sizeof(void*));

// A literal's view is made at compile time.
static_assert(!FacadeTextView{});
static_assert(!FacadeTextView{std::nullopt});
static_assert(!FacadeTextView{static_cast<const char16_t*>(nullptr)});
static_assert(*FacadeTextView{u"Mode"} == u"Mode"sv);
static_assert(*FacadeTextView{u"Mo\0de"} == u"Mo"sv);        // a pointer is read up to its NUL
static_assert(*FacadeTextView{u"Mo\0de"sv} == u"Mo\0de"sv);  // a view is taken whole
static_assert(FacadeTextView{u""} && FacadeTextView{std::u16string_view{}});  // empty, present
// An array is read up to its first NUL, and never beyond its end.
constexpr char16_t kUnterminated[] = {u'M', u'o', u'd', u'e'};
static_assert(*FacadeTextView{kUnterminated} == u"Mode"sv);
static_assert(convertsQuietly<char16_t (&)[5]>);

// One way a host writes the name in a call, and what the call must do with it.
struct CallForm {
    const char* label;
    std::function<void(ParameterManager&)> call;
    // The calls the core sees, and the error that the call raises (none when empty).
    std::vector<std::string> coreCalls;
    std::u16string error;

    friend void PrintTo(const CallForm& form, std::ostream* out) { *out << form.label; }
};

const std::vector<std::string> kSetsMode{"getSelectionCriterion(Mode)", "setCurrentState(Mode, 1)",
                                         "applyConfigurations()"};
const std::u16string kAbsent = u"Supplied criterion name is null";

// Every form compiled before names were taken as a view, and does what it did then; a null
// pointer, which then built a string from null, is absent text now.
const CallForm kCallForms[] = {
    {"Literal", [](ParameterManager& m) { m.SetCriterionValue(u"Mode", 1); }, kSetsMode, {}},
    {"BracedLiteral",
     [](ParameterManager& m) { m.SetCriterionValue({u"Mode"}, 1); },
     kSetsMode,
     {}},
    {"Pointer",
     [](ParameterManager& m) {
         const char16_t* const name = u"Mode";
         m.SetCriterionValue(name, 1);
     },
     kSetsMode,
     {}},
    {"String",
     [](ParameterManager& m) {
         const std::u16string name = u"Mode";
         m.SetCriterionValue(name, 1);
     },
     kSetsMode,
     {}},
    {"TemporaryString",
     [](ParameterManager& m) { m.SetCriterionValue(std::u16string(u"Mode"), 1); },
     kSetsMode,
     {}},
    {"StringView", [](ParameterManager& m) { m.SetCriterionValue(u"Mode"sv, 1); }, kSetsMode, {}},
    {"FacadeText",
     [](ParameterManager& m) {
         const FacadeText name = u"Mode";
         m.SetCriterionValue(name, 1);
     },
     kSetsMode,
     {}},
    {"TemporaryFacadeText",
     [](ParameterManager& m) { m.SetCriterionValue(FacadeText{u"Mode"}, 1); },
     kSetsMode,
     {}},
    {"View",
     [](ParameterManager& m) {
         const FacadeTextView name = u"Mode";
         m.SetCriterionValue(name, 1);
     },
     kSetsMode,
     {}},
    {"Nullopt", [](ParameterManager& m) { m.SetCriterionValue(std::nullopt, 1); }, {}, kAbsent},
    {"EmptyFacadeText",
     [](ParameterManager& m) { m.SetCriterionValue(FacadeText{}, 1); },
     {},
     kAbsent},
    {"EmptyBraces", [](ParameterManager& m) { m.SetCriterionValue({}, 1); }, {}, kAbsent},
    {"NullPointer",
     [](ParameterManager& m) {
         const char16_t* const name = nullptr;
         m.SetCriterionValue(name, 1);
     },
     {},
     kAbsent},
    {"Nullptr", [](ParameterManager& m) { m.SetCriterionValue(nullptr, 1); }, {}, kAbsent},
    {"EmptyLiteral",
     [](ParameterManager& m) { m.SetCriterionValue(u"", 1); },
     {"getSelectionCriterion()"},
     u"Unknown criterion : ''"},
    {"LiteralWithNul",
     [](ParameterManager& m) { m.SetCriterionValue(u"Mode\0d", 1); },
     kSetsMode,
     {}},
    // The core sees the name up to its NUL; the message shows all the host gave.
    {"StringWithNul",
     [](ParameterManager& m) { m.SetCriterionValue(u"Mo\0de"s, 1); },
     {"getSelectionCriterion(Mo)"},
     u"Unknown criterion : 'Mo\0de'"s},
    {"ViewOfPartOfAString",
     [](ParameterManager& m) {
         const std::u16string text = u"ModeSwitch";
         m.SetCriterionValue(std::u16string_view{text}.substr(0, 4), 1);
     },
     kSetsMode,
     {}},
};

class FacadeTextViewCallForm : public ::testing::TestWithParam<CallForm> {
protected:
    ScriptedCore core;
};

TEST_P(FacadeTextViewCallForm, SetsTheCriterionOrRaisesAsBefore) {
    const CallForm& form = GetParam();
    const std::vector<CriterionDescription> criteria{CriterionDescription(u"Mode", 0)};
    ParameterManager manager(u"audio.conf", &criteria, nullptr);
    core.clearCalls();
    if (form.error.empty()) {
        form.call(manager);
    } else {
        TAMSEL_EXPECT_THROW_MESSAGE(form.call(manager), TamselException, form.error);
    }
    EXPECT_EQ(core.calls(), form.coreCalls);
    // A failed call leaves the manager as usable as before.
    core.clearCalls();
    manager.SetCriterionValue(u"Mode", 0);
    EXPECT_THAT(core.calls(), ElementsAre("getSelectionCriterion(Mode)", "setCurrentState(Mode, 0)",
                                          "applyConfigurations()"));
}

INSTANTIATE_TEST_SUITE_P(, FacadeTextViewCallForm, ::testing::ValuesIn(kCallForms),
                         [](const auto& info) { return std::string{info.param.label}; });

}  // namespace
