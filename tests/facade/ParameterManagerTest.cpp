/*
 * Runs ParameterManager against a scripted core and a recording host logger, and pins what reaches
 * each of them, in which order, and which error the caller gets. A test scripts how core
 * operations log, fail or return null, lets a manager live through construction, SetCriterionValue
 * and release, then compares the recorded calls, the criteria held by the core, the delivered
 * records and the diagnostic reports. The fixture shares one core and one logger among the
 * managers of a test, so a test clears what construction left behind before it looks at a later
 * step. Scripts must be in place before the operation they concern. Two tables of failing cases
 * feed the parameterized tests for construction and for setting a value.
 */
#include <TamselFacade/ParameterManager.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include "support/AssertionRecorder.h"
#include "support/Criteria.h"
#include "support/ExpectThrowMessage.h"
#include "support/ReportCheckedTest.h"

namespace {

using namespace std::string_literals;
using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::AssertionRecorder;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::describe;
using TamselFacade::Testing::info;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::LogThread;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::ReportCheckedTest;
using TamselFacade::Testing::ScriptedCore;
using Registered = TamselFacade::Testing::ScriptedCore::RegisteredCriterion;
using TamselFacade::Testing::warning;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The text the core records when a connector is destroyed. Tests compare it with the last recorded
// call to show that nothing reached the core after the release.
constexpr const char* kDestroyed = "~CParameterMgrPlatformConnector()";

// what() of the std::runtime_error that `action` throws (a core's or a host logger's).
template <typename Action>
std::string thrownRuntimeError(Action&& action) {
    // The action runs once. When it does not throw the expected type, the helper adds a failure
    // and still returns an empty text, so the caller's own comparison is evaluated as well.
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    } catch (...) {
        // ADD_FAILURE is used since the fatal FAIL() contains a plain return, which a function
        // returning a string cannot hold.
        ADD_FAILURE() << "threw something other than a std::runtime_error";
        return {};
    }
    ADD_FAILURE() << "threw nothing";
    return {};
}

// Mode {Off, On} starting at On, and Power without literals starting at 0.
std::vector<CriterionDescription> modeAndPower() {
    // A literal's position in the list is the value it is registered with: Off is 0 and On is 1,
    // so the initial value 1 means On.
    return {describe(u"Mode", 1, {u"Off", u"On"}), describe(u"Power", 0)};
}

// A scripted core, a recording host logger and a recorder of diagnostic reports. A test that
// expects reports says so; any other report fails the test.
class ParameterManagerTest : public ReportCheckedTest {
protected:
    // The default list is a temporary that lives until the end of the full expression calling
    // build(), so the returned manager outlives the descriptions it was built from. The logger is
    // passed as an lvalue: the fixture keeps its own share, which the use_count() checks rely on.
    std::unique_ptr<ParameterManager> build(
        const std::vector<CriterionDescription>& criteria = modeAndPower()) {
        return std::make_unique<ParameterManager>(u"audio.conf", &criteria, logger);
    }

    // The calls the core has seen since the last one.
    std::vector<std::string> newCalls() {
        // Copies before clearing, since clearing first would lose the calls. Only the recorded
        // calls are dropped: callCount() and the numbering of scripted occurrences go on over the
        // whole test.
        std::vector<std::string> calls = core.calls();
        core.clearCalls();
        return calls;
    }

    // Managers get no reference to it through their constructor. As a fixture member it is created
    // before the test body and destroyed after the body's locals, so it outlives the managers
    // built there.
    ScriptedCore core;
    // Tests that check who still owns the logger reset or move this pointer first and watch the
    // object through a weak_ptr; while the fixture holds its share, the watch cannot expire.
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
};

// The story of one manager's life as the core sees it: the order of the calls into the core
// is part of the facade's contract, pinned here once; the other tests ask the scripted core
// what it holds.
TEST_F(ParameterManagerTest, TheCoreSeesALifeInTheOrderOfTheContract) {
    const std::vector<CriterionDescription> criteria = modeAndPower();
    // The blank and the tab around the path are there to be trimmed: the first recorded call shows
    // plain audio.conf.
    ParameterManager manager(u" audio.conf\t", &criteria, logger);
    EXPECT_THAT(newCalls(),
                ElementsAre("CParameterMgrPlatformConnector(audio.conf)", "setLogger(logger)",
                            "getSelectionCriterion(Mode)", "createSelectionCriterionType(false)",
                            "registerValue(type1, 0, Off)", "registerValue(type1, 1, On)",
                            "createSelectionCriterion(Mode, type1)", "setCurrentState(Mode, 1)",
                            "getSelectionCriterion(Power)", "createSelectionCriterionType(false)",
                            "createSelectionCriterion(Power, type2)", "setCurrentState(Power, 0)",
                            "start()"));
    // The first newCalls() has emptied the record, so the second list starts with this look-up.
    // Setting a value is three steps in the core: find the criterion, set its state, apply the
    // configurations.
    manager.SetCriterionValue(u"Mode", 0);
    manager.Dispose();
    EXPECT_THAT(newCalls(), ElementsAre("getSelectionCriterion(Mode)", "setCurrentState(Mode, 0)",
                                        "applyConfigurations()", kDestroyed));
    EXPECT_THAT(logger->records(), IsEmpty());  // the core logged nothing
}

TEST_F(ParameterManagerTest, WithoutALoggerNoBridgeIsSetAndTheLinesGoNowhere) {
    // Lines are scripted for start, apply and destruction, one of them from another thread, so
    // that the check on loggedLines() covers the manager's whole life and not just a core with
    // nothing to say.
    core.on(CoreOperation::Start).logsInfo("starting").logsWarning("odd");
    core.on(CoreOperation::ApplyConfigurations).logsInfo("applied", LogThread::Other);
    core.on(CoreOperation::Destroy).logsInfo("closing");
    const std::vector<CriterionDescription> criteria{describe(u"Mode", 0)};
    ParameterManager manager(u"audio.conf", &criteria, nullptr);
    EXPECT_EQ(core.callCount(CoreOperation::SetLogger), 0U);
    EXPECT_EQ(core.callCount(CoreOperation::Start), 1U);
    manager.SetCriterionValue(u"Mode", 1);
    manager.Dispose();
    // The missing logger changes nothing else: the value 1 set above is the state the core holds,
    // and the configurations were applied once.
    EXPECT_THAT(core.criteria(), ElementsAre(Registered{"Mode", {}, 1}));
    EXPECT_EQ(core.callCount(CoreOperation::ApplyConfigurations), 1U);
    EXPECT_EQ(core.callRecords().back().operation, CoreOperation::Destroy);
    EXPECT_THAT(core.loggedLines(), IsEmpty());
}

TEST_F(ParameterManagerTest, TrimsUnicodeWhiteSpaceFromBothEndsOfThePath) {
    const struct {
        std::u16string path;
        // The expected path in UTF-8 bytes: U+00E9 arrives as C3 A9. The literal for U+200B is
        // split after \x8B because the 'a' of audio.conf would otherwise be read as another digit
        // of the escape. White space inside a path stays, and a path of nothing but white space
        // becomes empty without being refused.
        std::string reaches;
    } cases[] = {
        {u"\u3000\u00A0 audio.conf \u2029\u0085", "audio.conf"},
        {u"\t\n\v\f\r \u1680\u2000\u200A\u2028\u202F\u205F", ""},
        {u"", ""},
        {u"  my audio.conf  ", "my audio.conf"},
        {u"\u200Baudio.conf",
         "\xE2\x80\x8B"
         "audio.conf"},  // U+200B is not white space
        {u" r\u00E9glages.conf", "r\xC3\xA9glages.conf"},
    };
    const std::vector<CriterionDescription> none;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.reaches);
        { const ParameterManager manager(test.path, &none, logger); }
        // The connector's construction is the first call of a life. The braces around the manager
        // end that life before newCalls() clears the record; a destruction recorded later would
        // stand at the front of the next case.
        EXPECT_EQ(newCalls().front(), "CParameterMgrPlatformConnector(" + test.reaches + ")");
    }
}

// A path that cannot be converted exactly would name another file: it is refused before
// any connector exists. The text up to the first NUL is what the core would see.
TEST_F(ParameterManagerTest, RefusesAPathWithALoneSurrogate) {
    const std::vector<CriterionDescription> none;
    // The cases are a low surrogate alone, a high one at the end, a high one followed by a letter,
    // and a low one behind a NUL. The letter A is written \x0041 because a plain A would be taken
    // as one more digit of \xDBFF. The s suffix keeps the text behind the embedded NUL, where a
    // bare literal would end.
    for (const std::u16string& path :
         {u"dir/\xDCFF.conf"s, u"dir/\xD800"s, u" \xDBFF\x0041.conf"s, u"a.conf\0\xDCFF"s}) {
        SCOPED_TRACE(path.size());
        // This path is accepted: the lone surrogate lies behind the NUL, outside the a.conf that
        // the core gets.
        if (path.find(u'\0') != std::u16string::npos) {
            { const ParameterManager manager(path, &none, logger); }
            EXPECT_EQ(newCalls().front(), "CParameterMgrPlatformConnector(a.conf)");
            continue;
        }
        TAMSEL_EXPECT_THROW_MESSAGE(ParameterManager(path, &none, logger), TamselException,
                                    u"Supplied configuration file is not well-formed UTF-16");
        EXPECT_THAT(newCalls(), IsEmpty());
    }
    { const ParameterManager manager(u"dir/\U0001F600.conf", &none, logger); }  // a pair
    // U+1F600 is the UTF-16 pair D83D DE00. A well-formed pair is joined into one code point and
    // reaches the core as the four bytes F0 9F 98 80.
    EXPECT_EQ(newCalls().front(), "CParameterMgrPlatformConnector(dir/\xF0\x9F\x98\x80.conf)");
}

// A std::filesystem::path goes to the core as the platform's bytes: not trimmed, not
// converted; text still chooses the constructor that trims.
TEST_F(ParameterManagerTest, TakesAFilesystemPathAsItsBytes) {
    // The byte FF cannot occur in UTF-8, so a conversion on the way would have to change or refuse
    // it; the blank and the tab would show any trimming.
    const std::vector<CriterionDescription> none;
    { const ParameterManager manager(std::filesystem::path(" \xFF.conf\t"), &none, logger); }
    EXPECT_EQ(newCalls().front(), "CParameterMgrPlatformConnector( \xFF.conf\t)");
    { const ParameterManager manager(u" audio.conf ", &none, logger); }
    EXPECT_EQ(newCalls().front(), "CParameterMgrPlatformConnector(audio.conf)");

    // A NUL is refused here, while the text constructor passes on what stands before it. The s
    // suffix is needed to get the NUL and the b into the path at all.
    TAMSEL_EXPECT_THROW_MESSAGE(
        ParameterManager(std::filesystem::path("a.conf\0b"s), &none, logger), TamselException,
        u"Supplied configuration file holds a NUL character");
    TAMSEL_EXPECT_THROW_MESSAGE(ParameterManager(std::filesystem::path("a.conf"), nullptr, logger),
                                TamselException, u"Supplied criterion list is null");
    // Neither refusal built a connector: the last newCalls() emptied the record and nothing was
    // added since.
    EXPECT_THAT(newCalls(), IsEmpty());
}

TEST_F(ParameterManagerTest, PassesValuesBitForBitAsSignedStates) {
    const struct {
        std::uint32_t value;
        // The same 32 bits read as two's complement: 2147483648 is the lowest state and 4294967295
        // is -1. The lowest state is written as a subtraction because 2147483648 does not fit a
        // 32-bit int, so negating it would not be an int expression.
        std::int32_t state;
    } cases[] = {{0, 0},
                 {1, 1},
                 {2147483647U, 2147483647},
                 {2147483648U, -2147483647 - 1},
                 {4294967295U, -1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.value);
        const std::vector<CriterionDescription> criteria{describe(u"Mode", test.value)};
        ParameterManager manager(u"audio.conf", &criteria, logger);
        EXPECT_EQ(core.criteria().back().state, test.state);  // the initial value
        // Moves the state away from the initial value first; otherwise the next check would hold
        // even if the second call had done nothing.
        manager.SetCriterionValue(u"Mode", 0);
        manager.SetCriterionValue(u"Mode", test.value);
        EXPECT_EQ(core.criteria().back().state, test.state);
        manager.Dispose();
    }
}

TEST_F(ParameterManagerTest, AppliesTheConfigurationsOnEveryCall) {
    auto manager = build();
    core.clearCalls();
    manager->SetCriterionValue(u"Power", 1);
    manager->SetCriterionValue(u"Power", 1);
    // Setting 1 when the state is already 1 is not shortened: the second call repeats the look-up,
    // the state and the apply, and the manager does not compare with an earlier value.
    EXPECT_THAT(newCalls(), ElementsAre("getSelectionCriterion(Power)", "setCurrentState(Power, 1)",
                                        "applyConfigurations()", "getSelectionCriterion(Power)",
                                        "setCurrentState(Power, 1)", "applyConfigurations()"));
}

// One failing construction: what the core saw, and the error the caller gets.
struct ConstructionFailure {
    // Names the case in the test's name and in failure output.
    const char* label;
    // False passes a null pointer for the list, which an empty criteria list could not express.
    bool criteriaGiven;
    // std::nullopt stands for an absent path, as distinct from an empty one.
    FacadeText path;
    std::vector<CriterionDescription> criteria;
    // Prepares the core before construction; left empty where the descriptions alone cause the
    // failure.
    std::function<void(ScriptedCore&)> script;
    std::u16string message;
    std::vector<Registered> registered;  // what the core holds when the error arrives
    bool connected = true;               // a connector was made, and so is destroyed

    // GoogleTest finds this by argument-dependent lookup and prints the label; without it, a
    // failing case would be shown as the raw bytes of the struct.
    friend void PrintTo(const ConstructionFailure& test, std::ostream* out) { *out << test.label; }
};

// Builds on the shared fixture, so each row of the table runs with a fresh core and logger.
class ParameterManagerConstructionFailure
    : public ParameterManagerTest,
      public ::testing::WithParamInterface<ConstructionFailure> {};

TEST_P(ParameterManagerConstructionFailure, RaisesItsMessageAfterReleasingWhatItBuilt) {
    const ConstructionFailure& test = GetParam();
    // Calling an empty std::function would throw std::bad_function_call, so rows without a script
    // skip this.
    if (test.script) {
        test.script(core);
    }
    // Taken before the logger is moved away, since afterwards the fixture has no pointer to it.
    const std::weak_ptr<RecordingLogger> watch = logger;
    // Moving the logger gives up the fixture's share, so that watch.expired() below depends only
    // on what the failed construction still holds. The manager is a local of the lambda, so it
    // would also be destroyed there if construction succeeded.
    const auto construct = [&] {
        const ParameterManager manager(test.path, test.criteriaGiven ? &test.criteria : nullptr,
                                       std::move(logger));
    };
    TAMSEL_EXPECT_THROW_MESSAGE(construct(), TamselException, test.message);
    // Descriptions are registered one after the other, so those before the failing one remain in
    // the core. This compares names, literals and states, not just their number.
    EXPECT_EQ(core.criteria(), test.registered);
    // A connector that came into being is destroyed exactly once and as the last call; if none was
    // made, no destruction may appear.
    EXPECT_EQ(core.callCount(CoreOperation::Destroy), test.connected ? 1U : 0U);
    if (test.connected) {
        EXPECT_EQ(core.callRecords().back().operation, CoreOperation::Destroy);
    }
    EXPECT_TRUE(watch.expired());  // the bridge is gone too
}

// BothAbsent shows that the list is checked before the path. In NameAbsent, A is registered with x
// as 0 before the second description fails, and C is not reached. In LiteralAbsent, the bad
// literal stands between y and z, and B does not appear in the core at all. In
// NonAsciiNameRepeated, the message holds U+00E9 while the core holds its UTF-8 bytes C3 A9. The
// last field is given only where no connector was made.
const ConstructionFailure kConstructionFailures[] = {
    {"CriteriaAbsent", false, u"audio.conf", {}, {}, u"Supplied criterion list is null", {}, false},
    {"PathAbsent", true, std::nullopt, {}, {}, u"Supplied configuration file is null", {}, false},
    {"BothAbsent", false, std::nullopt, {}, {}, u"Supplied criterion list is null", {}, false},
    {"NameAbsent",
     true,
     u"audio.conf",
     {describe(u"A", 0, {u"x"}), describe(std::nullopt, 0, {u"y"}), describe(u"C", 0)},
     {},
     u"Supplied string is null",
     {{"A", {{0, "x"}}, 0}}},
    {"LiteralAbsent",
     true,
     u"audio.conf",
     {describe(u"A", 0), describe(u"B", 2, {u"y", std::nullopt, u"z"}), describe(u"C", 0)},
     {},
     u"Supplied string is null",
     {{"A", {}, 0}}},
    {"NameRepeated",
     true,
     u"audio.conf",
     {describe(u"A", 0), describe(u"B", 0), describe(u"A", 1, {u"x"})},
     {},
     u"Criterion already added: 'A'",
     {{"A", {}, 0}, {"B", {}, 0}}},
    {"NonAsciiNameRepeated",
     true,
     u"audio.conf",
     {describe(u"R\u00E9gime", 0), describe(u"R\u00E9gime", 0)},
     {},
     u"Criterion already added: 'R\u00E9gime'",
     {{"R\xC3\xA9gime", {}, 0}}},
    {"StartFails",
     true,
     u"audio.conf",
     {},
     [](ScriptedCore& core) {
         // The core's message is UTF-8 and the exception's is UTF-16: the bytes C3 A4 come back as
         // U+00E4.
         core.on(CoreOperation::Start).fails("cannot read 'audio.conf': \xC3\xA4");
     },
     u"cannot read 'audio.conf': \u00E4",
     {}},
    {"ConnectorConstructorThrows",
     true,
     u"audio.conf",
     {},
     [](ScriptedCore& core) {
         // An object whose constructor throws is not destroyed, hence the false at the end of this
         // row. The exception is already a TamselException and keeps its message.
         core.on(CoreOperation::Construct).throws(TamselException(u"the core's own"));
     },
     u"the core's own",
     {},
     false},
};

// The label becomes part of the test name, so labels must be unique within the table and made of
// ASCII letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(, ParameterManagerConstructionFailure,
                         ::testing::ValuesIn(kConstructionFailures),
                         [](const auto& info) { return std::string{info.param.label}; });

// One failing SetCriterionValue: the error, and what the core saw.
struct SetFailure {
    const char* label;
    // std::nullopt is an absent name, which is refused before the core is asked.
    FacadeText name;
    // Releases the manager before the failing call.
    bool disposeFirst;
    std::u16string message;
    // The calls made by the failing call alone. At most the look-up appears: no state is set and
    // nothing is applied.
    std::vector<std::string> calls;

    friend void PrintTo(const SetFailure& test, std::ostream* out) { *out << test.label; }
};

class ParameterManagerSetFailure : public ParameterManagerTest,
                                   public ::testing::WithParamInterface<SetFailure> {};

TEST_P(ParameterManagerSetFailure, RaisesItsMessageWithoutApplying) {
    const SetFailure& test = GetParam();
    auto manager = build();
    if (test.disposeFirst) {
        manager->Dispose();
    }
    // Drops the calls of construction, and of the release where there was one, so the comparison
    // sees the failing call only.
    core.clearCalls();
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(test.name, 1), TamselException,
                                test.message);
    EXPECT_EQ(newCalls(), test.calls);
    // The manager is still usable, or still disposed.
    if (!test.disposeFirst) {
        EXPECT_NO_THROW(manager->SetCriterionValue(u"Mode", 0));
    }
}

// The Disposed row uses a name that exists, so its error can come only from the release.
// CaseDiffers shows that names are matched exactly: mode does not find Mode.
const SetFailure kSetFailures[] = {
    {"Disposed", u"Mode", true, u"Object is disposed.", {}},
    {"NameAbsent", std::nullopt, false, u"Supplied criterion name is null", {}},
    {"Unknown", u"Speed", false, u"Unknown criterion : 'Speed'", {"getSelectionCriterion(Speed)"}},
    {"CaseDiffers", u"mode", false, u"Unknown criterion : 'mode'", {"getSelectionCriterion(mode)"}},
    // The core sees the name up to its NUL; the message shows it as the host gave it.
    {"NameWithNul",
     u"Pow\0er"s,
     false,
     u"Unknown criterion : 'Pow\0er'"s,
     {"getSelectionCriterion(Pow)"}},
};

INSTANTIATE_TEST_SUITE_P(, ParameterManagerSetFailure, ::testing::ValuesIn(kSetFailures),
                         [](const auto& info) { return std::string{info.param.label}; });

TEST_F(ParameterManagerTest, ConstructionIsOneEventWhoseEntryArrivesBeforeItReturns) {
    // The connector is constructed before setLogger() is called, so this line has nowhere to go
    // and is absent from the expected records.
    core.on(CoreOperation::Construct).logsInfo("never delivered: no logger yet");
    core.on(CoreOperation::RegisterValue).logsInfo("value");
    core.on(CoreOperation::Start).logsInfo("reading").logsWarning("odd").logsInfo("started");
    auto manager = build();
    // The warning is delivered at once and so comes first, although two values and "reading" were
    // logged before it. Info lines are gathered until the construction ends and joined with
    // newlines; "value" stands twice because Mode registers Off and On.
    EXPECT_THAT(logger->records(),
                ElementsAre(warning(u"odd"), info(u"value\nvalue\nreading\nstarted")));
}

TEST_F(ParameterManagerTest, AFailedStartDeliversItsEntryThenTheReleasesBeforeTheError) {
    core.on(CoreOperation::Start)
        .logsInfo("reading")
        .logsWarning("odd")
        .logsInfo("gave up")
        .fails("bad file");
    core.on(CoreOperation::Destroy).logsInfo("closing").logsInfo("closed");
    try {
        // The checks sit in the handler because the order matters: both info records must have
        // been delivered by the time the error reaches the caller.
        build();
        ADD_FAILURE() << "construction succeeded";
    } catch (const TamselException& error) {
        EXPECT_EQ(error.Message(), u"bad file");
        // Construction and release are separate events: the first entry ends with "gave up", and
        // the lines of the connector's destruction form an entry of their own.
        EXPECT_THAT(logger->records(), ElementsAre(warning(u"odd"), info(u"reading\ngave up"),
                                                   info(u"closing\nclosed")));
    }
}

TEST_F(ParameterManagerTest, SetCriterionValueIsOneEventOfTheCallingThread) {
    // Without an occurrence number a script applies to each call of the operation, so these lines
    // also come when construction sets the two initial states. That is why the logger is cleared
    // after build().
    core.on(CoreOperation::SetCurrentState).logsInfo("state set");
    core.on(CoreOperation::ApplyConfigurations)
        .logsInfo("applying")
        .logsInfo("from another thread", LogThread::Other)
        .logsWarning("careful")
        .logsInfo("applied");
    auto manager = build();
    logger->clear();
    manager->SetCriterionValue(u"Mode", 0);
    // The line from the other thread is not gathered with the caller's lines but arrives on its
    // own, and the warning arrives at once. What the calling thread logged while setting the state
    // and while applying forms one entry, delivered when the call ends.
    EXPECT_THAT(logger->records(), ElementsAre(info(u"from another thread"), warning(u"careful"),
                                               info(u"state set\napplying\napplied")));
}

TEST_F(ParameterManagerTest, AFailedLookUpStillClosesItsEventBeforeTheError) {
    core.on(CoreOperation::GetSelectionCriterion).logsInfo("looking").logsInfo("not found");
    auto manager = build();
    // Construction looked up Mode and Power under the same script, so its entry has to go before
    // the records are compared.
    logger->clear();
    try {
        manager->SetCriterionValue(u"Speed", 1);
        ADD_FAILURE() << "no error";
    } catch (const TamselException&) {
        EXPECT_THAT(logger->records(), ElementsAre(info(u"looking\nnot found")));
    }
    // An event left open would be reported when the next one opens (see TearDown).
    EXPECT_THROW(manager->SetCriterionValue(std::nullopt, 1), TamselException);
    // Adds the second record: the script logs on a successful look-up as well, while the absent
    // name above logged nothing because it did not reach the core. One plus none plus one makes
    // the two expected.
    manager->SetCriterionValue(u"Mode", 0);
    EXPECT_THAT(logger->records(), SizeIs(2));
}

TEST_F(ParameterManagerTest, ReleaseIsOneEventThenLetsTheHostLoggerGo) {
    core.on(CoreOperation::Destroy).logsInfo("closing").logsWarning("odd").logsInfo("closed");
    // Filled by copy because the logger itself is gone after Dispose(), and its records() with it.
    std::vector<LogRecord> delivered;
    logger->onLog([&delivered](const LogRecord& record) { delivered.push_back(record); });
    const std::weak_ptr<RecordingLogger> watch = logger;
    auto manager = build();
    // From here on only the manager's side keeps the logger alive.
    logger.reset();
    EXPECT_FALSE(watch.expired());  // the bridge keeps it
    manager->Dispose();
    EXPECT_TRUE(watch.expired());
    EXPECT_THAT(delivered, ElementsAre(warning(u"odd"), info(u"closing\nclosed")));
}

TEST_F(ParameterManagerTest, TheDestructorReleasesWhenDisposeWasNotCalled) {
    core.on(CoreOperation::Destroy).logsInfo("closing");
    auto manager = build();
    manager.reset();
    EXPECT_EQ(core.calls().back(), kDestroyed);
    EXPECT_THAT(logger->records(), ElementsAre(info(u"closing")));
    // The fixture's share is the only one left, so the destructor let go of the logger just as
    // Dispose() does.
    EXPECT_EQ(logger.use_count(), 1);
}

TEST_F(ParameterManagerTest, NothingReachesTheCoreAfterDispose) {
    auto manager = build();
    manager->Dispose();
    // Taken after the first Dispose(). Comparing with it at the end covers the second Dispose(),
    // the refused call and the destructor together.
    const std::vector<std::string> calls = core.calls();
    manager->Dispose();
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Mode", 1), TamselException,
                                u"Object is disposed.");
    manager.reset();
    EXPECT_EQ(core.calls(), calls);
    EXPECT_EQ(calls.back(), kDestroyed);
}

TEST_F(ParameterManagerTest, ErrorsOfTheHostLoggerPassThroughUnchanged) {
    // Construction does not apply configurations, so occurrences 1, 2 and 3 belong to the three
    // SetCriterionValue calls below.
    core.on(CoreOperation::ApplyConfigurations, 1).logsWarning("at once");
    core.on(CoreOperation::ApplyConfigurations, 2).logsInfo("gathered");
    core.on(CoreOperation::ApplyConfigurations, 3).logsInfo("next");
    auto manager = build();
    logger->onLog([](const LogRecord& record) {
        // Compares whole texts on purpose: the retried entry arrives as "gathered\nnext", which
        // equals neither, and is therefore accepted.
        if (record.text == u"gathered" || record.text == u"at once") {
            throw std::runtime_error("host logger failed");
        }
    });
    // Delivering a warning at once, through the core.
    EXPECT_EQ(thrownRuntimeError([&] { manager->SetCriterionValue(u"Mode", 0); }),
              "host logger failed");
    // Delivering the gathered entry when the event closes.
    EXPECT_EQ(thrownRuntimeError([&] { manager->SetCriterionValue(u"Mode", 0); }),
              "host logger failed");
    // The manager goes on; the entry whose delivery failed comes with the next one.
    manager->SetCriterionValue(u"Mode", 1);
    EXPECT_EQ(logger->records().back(), info(u"gathered\nnext"));
}

TEST_F(ParameterManagerTest, AConnectorWhoseDestructorThrowsIsDestroyedOnce) {
    core.on(CoreOperation::Destroy).logsInfo("closing").throws(std::runtime_error("core failed"));
    const std::weak_ptr<RecordingLogger> watch = logger;
    auto manager = build();
    // The event of the release closes even though the destructor throws, so "closing" is delivered
    // and the core's error still reaches the caller.
    EXPECT_EQ(thrownRuntimeError([&] { manager->Dispose(); }), "core failed");
    EXPECT_THAT(logger->records(), ElementsAre(info(u"closing")));  // the event closed
    const std::vector<std::string> calls = core.calls();
    EXPECT_EQ(calls.back(), kDestroyed);
    // Leaves the bridge as the only owner, so the watch can tell when it goes.
    logger.reset();

    // A release that was cut short already counts as disposed: the call is refused without
    // touching the core.
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Mode", 1), TamselException,
                                u"Object is disposed.");
    EXPECT_NO_THROW(manager->Dispose());  // finishes the release: the bridge goes
    EXPECT_TRUE(watch.expired());
    EXPECT_NO_THROW(manager->Dispose());
    manager.reset();
    // Neither the two later Dispose() calls nor the manager's destructor tried to destroy the
    // connector again.
    EXPECT_EQ(core.calls(), calls);
}

TEST_F(ParameterManagerTest, TheDestructorReportsAReleaseErrorAndFinishes) {
    core.on(CoreOperation::Destroy).throws(std::runtime_error("core failed"));
    const std::weak_ptr<RecordingLogger> watch = logger;
    auto manager = build();
    logger.reset();
    // An exception leaving a destructor would normally end the program through std::terminate, so
    // the error goes to the diagnostic reports instead, and the bridge is still let go.
    manager.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_THAT(reports(), ElementsAre(HasSubstr("core failed")));
}

TEST_F(ParameterManagerTest, AnInterruptedDisposeFinishesLaterWithoutTheBridge) {
    core.on(CoreOperation::Destroy).logsInfo("closing");
    auto manager = build();
    // Set after build(), so the first delivery to fail is the one that closes the release.
    logger->onLog([](const LogRecord&) { throw std::runtime_error("host logger failed"); });
    EXPECT_EQ(thrownRuntimeError([&] { manager->Dispose(); }), "host logger failed");
    // Counted after the failed delivery; whether or not that one is included, a later rise would
    // mean that the logger was called again.
    const std::size_t delivered = logger->size();
    EXPECT_NO_THROW(manager->Dispose());
    manager.reset();
    EXPECT_EQ(logger->size(), delivered);  // the bridge was not used again
    EXPECT_EQ(logger.use_count(), 1);
    EXPECT_EQ(core.calls().back(), kDestroyed);
}

TEST_F(ParameterManagerTest, AnErrorInFlightWinsOverAFailedDelivery) {
    core.on(CoreOperation::GetSelectionCriterion).logsInfo("looking");
    core.on(CoreOperation::Destroy).logsInfo("closing").throws(std::runtime_error("core failed"));
    auto manager = build();
    // Construction looks criteria up too and logs "looking"; setting the callback only now lets
    // that entry through.
    logger->onLog([](const LogRecord&) { throw std::runtime_error("host logger failed"); });

    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Speed", 1), TamselException,
                                u"Unknown criterion : 'Speed'");
    EXPECT_THAT(reports(), ElementsAre(HasSubstr("host logger failed")));
    // Two errors meet again: the core's, thrown by the destruction, is raised, and the logger's
    // goes to the reports. The reports accumulate, so the list below begins with the one already
    // checked. The 7 bytes are the length of "looking", the entry kept from the failed look-up.
    EXPECT_EQ(thrownRuntimeError([&] { manager->Dispose(); }), "core failed");
    // The release offered the kept entry a second time; refused again, it is dropped.
    EXPECT_THAT(reports(),
                ElementsAre(HasSubstr("host logger failed"), HasSubstr("its 7 bytes are dropped"),
                            HasSubstr("host logger failed")));
}

// A host's destructor that calls the manager while another error unwinds the stack: the
// operation's failed delivery is reported, not raised over the error in flight, and a
// release its logger asked for is still carried out when it ends.
TEST_F(ParameterManagerTest, AnOperationDuringUnwindingReportsItsFailedEntryAndStillReleases) {
    core.on(CoreOperation::ApplyConfigurations).logsInfo("applied");
    auto manager = build();
    // Runs while SetCriterionValue is delivering its entry: it first asks for the release from
    // within that operation, then makes the delivery fail.
    logger->onLog([&](const LogRecord&) {
        manager->Dispose();
        throw std::runtime_error("host logger failed");
    });
    // Copying and moving are deleted so that a single object, and thus a single destructor, makes
    // the call.
    class SetsWhileUnwinding {
    public:
        explicit SetsWhileUnwinding(ParameterManager& manager) : mManager(manager) {}
        SetsWhileUnwinding(const SetsWhileUnwinding&) = delete;
        SetsWhileUnwinding& operator=(const SetsWhileUnwinding&) = delete;
        SetsWhileUnwinding(SetsWhileUnwinding&&) = delete;
        SetsWhileUnwinding& operator=(SetsWhileUnwinding&&) = delete;
        // A destructor is noexcept by default, so an error escaping from SetCriterionValue here
        // would end the program; the test can go on only because the failed delivery is reported.
        ~SetsWhileUnwinding() { mManager.SetCriterionValue(u"Mode", 0); }

    private:
        ParameterManager& mManager;
    };
    EXPECT_EQ(thrownRuntimeError([&] {
                  // Constructed before the throw, so unwinding destroys it and its call runs with
                  // the other error in flight.
                  const SetsWhileUnwinding host(*manager);
                  throw std::runtime_error("the host's own error");
              }),
              "the host's own error");
    EXPECT_EQ(core.calls().back(), kDestroyed);
    EXPECT_THAT(reports(), Contains(HasSubstr("host logger failed")));
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Mode", 1), TamselException,
                                u"Object is disposed.");
}

TEST_F(ParameterManagerTest, ConstructionRaisesItsOwnErrorAndReportsAFailedRelease) {
    core.on(CoreOperation::Start).logsInfo("reading").fails("bad file");
    core.on(CoreOperation::Destroy).logsInfo("closing");
    // Set before construction, so the entry with "reading" is already refused when it is first
    // offered.
    logger->onLog([](const LogRecord&) { throw std::runtime_error("host logger failed"); });
    const std::weak_ptr<RecordingLogger> watch = logger;
    const auto construct = [&] {
        // With no descriptions there are no look-ups or registrations; the failing start and the
        // release are what logs.
        const std::vector<CriterionDescription> none;
        const ParameterManager manager(u"audio.conf", &none, std::move(logger));
    };
    TAMSEL_EXPECT_THROW_MESSAGE(construct(), TamselException, u"bad file");
    // The construction's entry failed while its error was in flight; the release's entry,
    // which offered it a second time, failed while nothing was: both reported, the
    // release's with the logger's message, and the twice refused entry dropped.
    EXPECT_THAT(reports(),
                ElementsAre(HasSubstr("host logger failed"), HasSubstr("its 7 bytes are dropped"),
                            HasSubstr("host logger failed")));
    EXPECT_EQ(core.calls().back(), kDestroyed);
    EXPECT_TRUE(watch.expired());
}

TEST_F(ParameterManagerTest, ANullCriterionTypeIsReportedAndItsDescriptionSkipped) {
    // The first type asked for is Mode's; Power gets the second and is registered as usual, and
    // the core is still started.
    core.on(CoreOperation::CreateSelectionCriterionType, 1).returnsNull();
    auto manager = build();
    EXPECT_THAT(core.criteria(), ElementsAre(Registered{"Power", {}, 0}));
    EXPECT_EQ(core.callCount(CoreOperation::RegisterValue), 0U);  // Mode's literals
    EXPECT_EQ(core.callCount(CoreOperation::Start), 1U);
    EXPECT_THAT(reports(),
                ElementsAre(AllOf(HasSubstr("createSelectionCriterionType"), HasSubstr("'Mode'"))));
    // To the caller, a skipped description looks like one that was never given.
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Mode", 1), TamselException,
                                u"Unknown criterion : 'Mode'");
}

// A description that the core gave a null result for is still checked as a registered
// one would be: an absent literal, and a later description of the same name, are refused.
TEST_F(ParameterManagerTest, ADescriptionSkippedForANullResultIsStillCheckedInFull) {
    const struct {
        const char* label;
        // The operation that returns null for the first description. The cases share one core, so
        // the occurrence is computed: in the first case no type has been requested yet and call 1
        // is scripted, in the second it is call 2. The third scripts call 1 of its own operation,
        // since the null types before it kept any criterion from being created.
        CoreOperation nullFrom;
        std::vector<CriterionDescription> criteria;
        std::u16string message;
    } cases[] = {
        {"absent literal, null type",
         CoreOperation::CreateSelectionCriterionType,
         {describe(u"Mode", 0, {u"Off", std::nullopt})},
         u"Supplied string is null"},
        {"repeated name, null type",
         CoreOperation::CreateSelectionCriterionType,
         {describe(u"Mode", 0), describe(u"Mode", 0)},
         u"Criterion already added: 'Mode'"},
        {"repeated name, null criterion",
         CoreOperation::CreateSelectionCriterion,
         {describe(u"Mode", 0), describe(u"Mode", 0)},
         u"Criterion already added: 'Mode'"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // Calls are counted over the whole script: the next one is the first of this case.
        core.on(test.nullFrom, core.callCount(test.nullFrom) + 1).returnsNull();
        const std::size_t typesBefore = core.callCount(CoreOperation::CreateSelectionCriterionType);
        // Reports add up over the cases, so each case is measured against the number it started
        // with.
        const std::size_t reportsBefore = reports().size();
        // Limits callRecords() below to this case. The call counts are not reset by it, which is
        // why typesBefore is compared with a difference of one.
        core.clearCalls();
        TAMSEL_EXPECT_THROW_MESSAGE(build(test.criteria), TamselException, test.message);
        // Refused before anything more of the description reached the core: the first
        // description's type is the only one, none of its literals was registered, and
        // nothing came after it but the release.
        EXPECT_EQ(core.callCount(CoreOperation::CreateSelectionCriterionType), typesBefore + 1);
        EXPECT_THAT(core.criteria(), IsEmpty());
        const std::vector<ScriptedCore::Call> calls = core.callRecords();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const ScriptedCore::Call& call) {
                                    return call.operation == CoreOperation::RegisterValue ||
                                           call.operation == CoreOperation::SetCurrentState ||
                                           call.operation == CoreOperation::Start;
                                }),
                  0);
        EXPECT_EQ(calls.back().operation, CoreOperation::Destroy);
        const std::vector<std::string> after = reports();
        // Stops the test if the count is wrong, so that back() is not called on an empty list.
        ASSERT_EQ(after.size(), reportsBefore + 1);
        EXPECT_THAT(after.back(), HasSubstr("returned null for the criterion 'Mode'"));
    }
}

TEST_F(ParameterManagerTest, ANullCriterionIsReportedAndNotGivenAState) {
    core.on(CoreOperation::CreateSelectionCriterion, 1).returnsNull();
    auto manager = build();
    EXPECT_THAT(core.criteria(), ElementsAre(Registered{"Power", {}, 0}));
    // The state is set on the criterion that the core returned, so a null one has to be left out.
    // By then Mode's type and literals have already gone to the core, since the criterion is
    // created after them.
    EXPECT_EQ(core.callCount(CoreOperation::SetCurrentState), 1U);  // Power's alone
    EXPECT_EQ(core.callCount(CoreOperation::Start), 1U);
    EXPECT_THAT(reports(),
                ElementsAre(AllOf(HasSubstr("createSelectionCriterion"), HasSubstr("'Mode'"))));
}

TEST_F(ParameterManagerTest, LaterChangesToTheDescriptionsDoNotReachTheManager) {
    std::vector<CriterionDescription> criteria = modeAndPower();
    auto manager = build(criteria);
    // Changes the caller's list after construction: a third literal for Mode and a whole new
    // description. Neither may show up in the core.
    criteria[0].AddValue(u"Standby");
    criteria.push_back(describe(u"Late", 0));
    manager->SetCriterionValue(u"Mode", 2);  // the core decides what 2 means
    TAMSEL_EXPECT_THROW_MESSAGE(manager->SetCriterionValue(u"Late", 0), TamselException,
                                u"Unknown criterion : 'Late'");
    // Mode still has its two literals although its state is now 2, a value without a literal.
    EXPECT_THAT(core.criteria(), ElementsAre(Registered{"Mode", {{0, "Off"}, {1, "On"}}, 2},
                                             Registered{"Power", {}, 0}));
}

TEST_F(ParameterManagerTest, InitForMultiThreadingForwardsToTheCore) {
    // A static call: it needs no manager, and no connector is made for it.
    ParameterManager::InitForMultiThreading();
    EXPECT_THAT(core.calls(), ElementsAre("initForMultiThreading()"));
}

// Names reach the core in a string that the thread reuses: a host logger that sets a
// criterion of another manager while the core is still looking the first name up must not
// change the name that the core is reading.
TEST_F(ParameterManagerTest, ALookUpSurvivesAHostLoggerThatSetsACriterionFromWithinIt) {
    const std::vector<CriterionDescription> first{describe(u"MasterVolumeLeft", 0)};
    const std::vector<CriterionDescription> second{describe(u"ScreenBrightnessLevel", 0)};
    // Has no logger, so its own look-up inside the callback cannot lead back into the callback.
    ParameterManager other(u"other.conf", &second, nullptr);
    ParameterManager manager(u"audio.conf", &first, logger);
    logger->onLog([&](const LogRecord& record) {
        // A warning is delivered at once, while the look-up is still running; an info line would
        // wait until the event closes and miss that moment.
        if (record == warning(u"looking")) {
            other.SetCriterionValue(u"ScreenBrightnessLevel", 7);
        }
    });
    // The first call leaves the thread a string to reuse; the second's look-up is the next.
    manager.SetCriterionValue(u"MasterVolumeLeft", 1);
    // Two constructions and one set make three look-ups so far, so the fourth is scripted. The
    // nested look-up by the other manager is the fifth and logs nothing.
    core.on(CoreOperation::GetSelectionCriterion,
            core.callCount(CoreOperation::GetSelectionCriterion) + 1)
        .logsWarning("looking");
    manager.SetCriterionValue(u"MasterVolumeLeft", 5);
    // Both criteria live in the one scripted core, so each value must be found under its own name:
    // 5 from the outer call, 7 from the nested one.
    EXPECT_EQ(core.stateOf("MasterVolumeLeft"), 5);
    EXPECT_EQ(core.stateOf("ScreenBrightnessLevel"), 7);
}

TEST_F(ParameterManagerTest, ManagersOnSeveralThreadsKeepTheirOwnEntries) {
    constexpr int threadCount = 4;
    constexpr int callCount = 50;
    // Scripted before the threads start. Only applying logs, so building and releasing the
    // managers adds no records to the count below.
    core.on(CoreOperation::ApplyConfigurations)
        .logsInfo("applied")
        .logsInfo("elsewhere", LogThread::Other);
    ParameterManager::InitForMultiThreading();
    std::vector<std::shared_ptr<RecordingLogger>> loggers;
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        loggers.push_back(std::make_shared<RecordingLogger>());
        // The thread gets its own copy of the pointer; a reference into the vector could dangle
        // when a later push_back reallocates it.
        threads.emplace_back([host = loggers.back()] {
            const std::vector<CriterionDescription> criteria = modeAndPower();
            ParameterManager manager(u"audio.conf", &criteria, host);
            for (std::uint32_t call = 0; call < callCount; ++call) {
                manager.SetCriterionValue(u"Power", call);
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must be done before their records are read, and destroying a std::thread
        // that is still joinable calls std::terminate.
        thread.join();
    }
    for (const auto& host : loggers) {
        const std::vector<LogRecord> records = host->records();
        // Each of the 50 calls yields two records, 100 per logger. The assertion stops the test on
        // any other number, so the indexing below stays within the vector.
        ASSERT_THAT(records, SizeIs(2 * callCount));
        for (int call = 0; call < callCount; ++call) {
            // Call n fills the places 2n and 2n + 1: the other thread's line comes at once, the
            // caller's own when the call ends. With call 3 these are records 6 and 7.
            EXPECT_EQ(records[2 * call], info(u"elsewhere"));
            EXPECT_EQ(records[2 * call + 1], info(u"applied"));
        }
    }
}

}  // namespace
