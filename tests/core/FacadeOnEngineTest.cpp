/*
 * Checks what a host sees of the engine through ParameterManager: which configuration each domain
 * ends up with, how log lines are grouped into entries, and which message a failed start throws.
 * The selection tests drive a manager with criterion states, split the recorded entries back into
 * lines, and reduce these to the last configuration per domain. The error tests write a faulty
 * configuration and compare the text of the exception, positions included. The last test runs
 * several managers at once, each with a logger of its own, and counts the entries after the
 * threads have joined.
 */
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/TamselException.h>

#include "AppliedConfigurations.h"
#include "TempDirectory.h"
#include "support/Criteria.h"

namespace CoreEngineTesting {
namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::RecordingLogger;

// The tests' texts are ASCII, which converts unit for unit.
std::u16string widen(const std::string& text) { return {text.begin(), text.end()}; }

// The reverse of widen: each unit is cut down to one char, so it too holds for ASCII alone.
std::string narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

// Turns one multi-line entry back into the line form that appliedConfigurations reads. Each line
// inherits the warning flag of the whole entry, and an empty text gives no lines.
std::vector<CoreLine> splitEntry(const LogRecord& record) {
    std::vector<CoreLine> lines;
    std::istringstream entry(narrow(record.text));
    for (std::string line; std::getline(entry, line);) {
        lines.push_back({record.isWarning, line});
    }
    return lines;
}

// The position of a literal in the list is its state number, so with Idle, Ringing and Active the
// state 2 means Active.
CriterionDescription criterion(const char16_t* name, const std::vector<const char16_t*>& literals,
                               std::uint32_t initialValue) {
    return TamselFacade::Testing::describe(name, initialValue, literals);
}

// The order of the criteria shows in the tests: the message for an unknown criterion lists them as
// 'Mode', 'Output' and 'Call'.
std::vector<CriterionDescription> audioDescriptions(std::uint32_t mode, std::uint32_t output,
                                                    std::uint32_t call) {
    return {criterion(u"Mode", {u"Day", u"Night"}, mode),
            criterion(u"Output", {u"Speaker", u"Headset"}, output),
            criterion(u"Call", {u"Idle", u"Ringing", u"Active"}, call)};
}

const std::string examplePath = TAMSEL_EXAMPLES_DIR "/audio/audio.conf";

// The map goes from domain to configuration and is compared as a whole, so a case has to name
// every domain of the example, even one that its states leave as it was.
struct SelectionCase {
    std::uint32_t mode;
    std::uint32_t output;
    std::uint32_t call;
    std::map<std::string, std::string> applied;
};

// Lets GoogleTest print the states of a failing case in readable form.
std::ostream& operator<<(std::ostream& out, const SelectionCase& selection) {
    return out << "Mode=" << selection.mode << " Output=" << selection.output
               << " Call=" << selection.call;
}

class FacadeSelection : public ::testing::TestWithParam<SelectionCase> {};

// The criteria start in the state `Day, Speaker, Idle`; one SetCriterionValue per criterion
// then reaches the case's states. Afterwards the configuration that each domain applied last
// is the one that the case's states select.
TEST_P(FacadeSelection, TheStatesSelectEachDomainsConfiguration) {
    const SelectionCase& selection = GetParam();
    const auto logger = std::make_shared<RecordingLogger>();
    const auto criteria = audioDescriptions(0, 0, 0);
    // The blanks before the path and the tab after it are deliberate: the manager has to find the
    // file in spite of them.
    ParameterManager manager(u"  " + widen(examplePath) + u"\t", &criteria, logger);
    manager.SetCriterionValue(u"Mode", selection.mode);
    manager.SetCriterionValue(u"Output", selection.output);
    manager.SetCriterionValue(u"Call", selection.call);

    std::map<std::string, std::string> applied;
    // The manager is still alive here, so the entries cover the start and the three calls but not
    // the stop line.
    for (const LogRecord& record : logger->records()) {
        ASSERT_FALSE(record.isWarning) << record;
        for (const auto& [domain, configuration] : appliedConfigurations(splitEntry(record))) {
            // Later entries overwrite earlier ones, which leaves the last configuration per
            // domain. For Output=1 and Call=1, Routing goes to HeadsetMedia when Output is set and
            // back to SpeakerMedia when Call is set, and SpeakerMedia is what remains.
            applied[domain] = configuration;
        }
    }
    EXPECT_EQ(applied, selection.applied);
}

// The numbers are Mode, Output and Call. While the call rings by day, Output alone decides the
// volume: Speaker gives LoudRing and Headset gives QuietRing.
INSTANTIATE_TEST_SUITE_P(
    AudioExample, FacadeSelection,
    ::testing::Values(
        SelectionCase{
            0, 0, 0, {{"Routing", "SpeakerMedia"}, {"Volume", "Day"}, {"Effects", "Flat"}}},
        SelectionCase{
            1,
            0,
            0,
            {{"Routing", "SpeakerMedia"}, {"Volume", "Night"}, {"Effects", "NightSpeaker"}}},
        SelectionCase{
            0, 1, 0, {{"Routing", "HeadsetMedia"}, {"Volume", "Day"}, {"Effects", "HeadsetMusic"}}},
        SelectionCase{
            0, 1, 1, {{"Routing", "SpeakerMedia"}, {"Volume", "QuietRing"}, {"Effects", "Flat"}}},
        SelectionCase{
            0, 0, 1, {{"Routing", "SpeakerMedia"}, {"Volume", "LoudRing"}, {"Effects", "Flat"}}},
        SelectionCase{
            1, 1, 2, {{"Routing", "HeadsetCall"}, {"Volume", "InCall"}, {"Effects", "Flat"}}},
        SelectionCase{
            0, 0, 2, {{"Routing", "HandsetCall"}, {"Volume", "InCall"}, {"Effects", "Flat"}}}));

TEST(FacadeOnEngine, EachOperationDeliversItsLinesAsOneEntry) {
    const TempDirectory directory;
    // Both configurations set the label to the same text, so a switch between them changes the
    // volume and nothing else.
    const std::string path = directory.write("volume.conf",
                                             "domain Volume\n"
                                             "  configuration Quiet\n"
                                             "    rule Mode is Night\n"
                                             "    set /audio/volume 10\n"
                                             "    set /audio/label shared\n"
                                             "  configuration Normal\n"
                                             "    set /audio/volume 60\n"
                                             "    set /audio/label shared\n");
    const auto logger = std::make_shared<RecordingLogger>();
    const std::vector<CriterionDescription> criteria{criterion(u"Mode", {u"Day", u"Night"}, 0)};
    ParameterManager manager(widen(path), &criteria, logger);
    EXPECT_EQ(logger->records(), (std::vector<LogRecord>{TamselFacade::Testing::info(
                                     widen("Loaded configuration file '" + path +
                                           "' (1 domain, 2 configurations)\n"
                                           "Domain 'Volume': applied configuration 'Normal'\n"
                                           "Parameter '/audio/volume' set to '60'\n"
                                           "Parameter '/audio/label' set to 'shared'"))}));

    // Only the parameter whose value changes is logged.
    logger->clear();
    manager.SetCriterionValue(u"Mode", 1);
    EXPECT_EQ(logger->records(), (std::vector<LogRecord>{TamselFacade::Testing::info(
                                     u"Criterion 'Mode' set to Night\n"
                                     u"Domain 'Volume': applied configuration 'Quiet'\n"
                                     u"Parameter '/audio/volume' changed from '60' to '10'")}));

    // The warning reaches the host at once, before the operation's gathered entry.
    logger->clear();
    // State 7 is kept although it is no literal of Mode. The rule for Night does not hold for it,
    // so Normal applies again and the volume goes from 10 back to 60.
    manager.SetCriterionValue(u"Mode", 7);
    EXPECT_EQ(
        logger->records(),
        (std::vector<LogRecord>{
            TamselFacade::Testing::warning(u"Criterion 'Mode': state 7 is not a value of its type"),
            TamselFacade::Testing::info(u"Criterion 'Mode' set to 7\n"
                                        u"Domain 'Volume': applied configuration 'Normal'\n"
                                        u"Parameter '/audio/volume' changed from '10' to '60'")}));

    logger->clear();
    // Disposing delivers the stop line at once, so it can be checked while the manager object
    // still exists.
    manager.Dispose();
    EXPECT_EQ(logger->records(), (std::vector<LogRecord>{TamselFacade::Testing::info(
                                     widen("Stopped engine for '" + path + "'"))}));
}

// The title is for the test output alone; the configuration is written to a temporary file and has
// to make the start fail.
struct FacadeErrorCase {
    const char* title;
    std::string configuration;
    std::string expected;  // after "<path>:"
};

std::ostream& operator<<(std::ostream& out, const FacadeErrorCase& errorCase) {
    return out << errorCase.title;
}

class FacadeStartErrors : public ::testing::TestWithParam<FacadeErrorCase> {};

TEST_P(FacadeStartErrors, BecomeTheExceptionsMessage) {
    const TempDirectory directory;
    const std::string path = directory.write("bad.conf", GetParam().configuration);
    const auto criteria = audioDescriptions(0, 0, 0);
    try {
        // The constructor starts the engine, so a faulty configuration throws here and the next
        // line is reached just when no error was found.
        ParameterManager manager(widen(path), &criteria, std::make_shared<RecordingLogger>());
        FAIL() << "the manager started";
    } catch (const TamselException& error) {
        std::string expected = path + ":" + GetParam().expected;
        // When there are several problems, each line of the message begins with the path, which is
        // not known until the test runs. The first prefix is added above and the later ones stand
        // as a six-character placeholder, replaced here. The loop ends because the path does not
        // contain the placeholder itself.
        for (auto at = expected.find("{path}"); at != std::string::npos;
             at = expected.find("{path}")) {
            expected.replace(at, 6, path);
        }
        EXPECT_EQ(narrow(error.Message()), expected);
    }
}

// Positions are line and column, both counted from 1. In "    rule Output is Hdmi" four blanks and
// "rule " fill columns 1 to 9, Output begins at 10 and Hdmi at 20. A missing bracket is reported
// one column past the end of the line: Day ends at 24, so the message says 25.
INSTANTIATE_TEST_SUITE_P(
    Table, FacadeStartErrors,
    ::testing::Values(
        FacadeErrorCase{"syntax", "domain D\n  configuration C\n    rule all(Mode is Day\n",
                        "3:25: missing ')'"},
        FacadeErrorCase{"criterion the host did not register",
                        "domain D\n  configuration C\n    rule Volume is Loud\n",
                        "3:10: unknown criterion 'Volume' (the criteria are 'Mode', 'Output' "
                        "and 'Call')"},
        FacadeErrorCase{"literal the host did not register",
                        "domain D\n  configuration C\n    rule Output is Hdmi\n",
                        "3:20: criterion 'Output' has no literal 'Hdmi' (its literals are "
                        "'Speaker' and 'Headset')"},
        FacadeErrorCase{"repeated domain", "domain D\ndomain D\n",
                        "2:8: domain 'D' is already defined at line 1"},
        FacadeErrorCase{"repeated configuration", "domain D\n configuration C\n configuration C\n",
                        "3:16: configuration 'C' is already defined in domain 'D' at line 2"},
        // Every problem, one a line: the message is start's error text as it stands.
        FacadeErrorCase{"several problems",
                        "domain D\ndomain D\n  configuration C\n    rule Mode is Nigth\n",
                        "2:8: domain 'D' is already defined at line 1\n"
                        "{path}:4:18: criterion 'Mode' has no literal 'Nigth' (its literals are "
                        "'Day' and 'Night'); did you mean 'Night'?"}));

TEST(FacadeOnEngine, MissingFileIsTheExceptionsMessage) {
    const auto criteria = audioDescriptions(0, 0, 0);
    try {
        // There is no logger, so the exception is the one way the host learns of the failure. With
        // no line to point at, the message goes from the path straight to the reason.
        ParameterManager manager(u"/nonexistent/audio.conf", &criteria, nullptr);
        FAIL() << "the manager started";
    } catch (const TamselException& error) {
        EXPECT_EQ(narrow(error.Message()),
                  "/nonexistent/audio.conf: cannot open the file: No such file or directory");
    }
}

TEST(FacadeOnEngine, ManagersOnSeveralThreads) {
    // Called once on the main thread, before any of the threads below creates a manager.
    ParameterManager::InitForMultiThreading();
    constexpr int threadCount = 4;
    constexpr std::uint32_t toggles = 100;
    std::vector<std::shared_ptr<RecordingLogger>> loggers;
    loggers.reserve(threadCount);
    for (int index = 0; index < threadCount; ++index) {
        loggers.push_back(std::make_shared<RecordingLogger>());
    }
    {
        // The threads join when this block closes, so the records below are read after all the
        // managers are gone.
        std::vector<std::jthread> threads;
        threads.reserve(loggers.size());
        for (const auto& logger : loggers) {
            // The logger is captured by value, so the thread shares ownership of it rather than
            // referring to the loop variable.
            threads.emplace_back([logger] {
                const auto criteria = audioDescriptions(0, 0, 0);
                ParameterManager manager(widen(examplePath), &criteria, logger);
                for (std::uint32_t toggle = 1; toggle <= toggles; ++toggle) {
                    // The first toggle is 1, so Mode leaves its initial Day at once and every call
                    // is a real change. Toggle 100 brings it back to Day.
                    manager.SetCriterionValue(u"Mode", toggle % 2);
                }
                manager.Dispose();
            });
        }
    }
    for (const auto& logger : loggers) {
        // Construction, one entry per SetCriterionValue, and the release.
        const auto records = logger->records();
        // With 100 toggles this is 102 entries. The manager's destructor also runs after Dispose,
        // and the exact count shows that it adds no second stop entry.
        ASSERT_EQ(records.size(), 1 + toggles + 1);
        EXPECT_EQ(records.back(),
                  TamselFacade::Testing::info(widen("Stopped engine for '" + examplePath + "'")));
    }
}

}  // namespace
}  // namespace CoreEngineTesting
