/*
 * Compares the text of stateRecord, reportCheck and reportList, in human and JSON form, with what
 * hand-built engine data should give. sampleState and validCheck build that data without an engine
 * or a real file, and Printed joins a Printer to two string streams, so a test can tell what went
 * to the output from what went to the errors. The report functions also return whether the file
 * was valid, and the tests check that result together with the text. Most comparisons cover whole
 * strings, so a change of wording, order or spacing in a report has to be repeated here.
 */
#include "tools/tamsel/Reports.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// The three domains stand for three cases: a configuration applies, none was ever applied
// (nullopt), and none applies now but the last one is kept. The path and the started flag appear
// in neither expected form.
CoreEngine::CEngineState sampleState() {
    CoreEngine::CEngineState state;
    state.path = "a.conf";
    state.started = true;
    // The second criterion hides a U+202E in its name and a U+200B in its value, so both fields
    // are tested for escaping.
    state.criteria = {{"Mode", 1, "Night"}, {"Mo\u202Ede", 0, "D\u200Bay"}};
    state.domains = {
        {"Volume", "Night", false, {{"/volume", "25"}, {"/ringer", std::nullopt}}},
        {"Light", std::nullopt, false, {}},
        {"Effects", "Flat", true, {{"/eq", "Flat \"x\""}}},
    };
    return state;
}

TEST(StateRecordTest, ShowsEveryCriterionAndDomainAsOneMarkedRecord) {
    EXPECT_EQ(stateRecord(OutputFormat::human, sampleState()),
              "[state] Criterion 'Mode' is Night\n"
              "        Criterion 'Mo\\u{202E}de' is D\\u{200B}ay\n"
              "        Domain 'Volume': configuration 'Night'\n"
              "        Parameter '/volume' is '25'\n"
              "        Parameter '/ringer' is not set\n"
              "        Domain 'Light': no configuration applied\n"
              "        Domain 'Effects': no configuration applies; keeps 'Flat'\n"
              "        Parameter '/eq' is 'Flat \"x\"'\n");
    // A state with nothing in it still gives one marked line, not an empty string.
    EXPECT_EQ(stateRecord(OutputFormat::human, {}), "[state] no criterion and no domain\n");
}

TEST(StateRecordTest, IsOneJsonObjectWithNullForWhatIsNotSet) {
    EXPECT_EQ(stateRecord(OutputFormat::json, sampleState()),
              R"({"state":{"criteria":[{"name":"Mode","value":"Night","state":1},)"
              R"({"name":"Mo\u202ede","value":"D\u200bay","state":0}],"domains":[)"
              R"({"name":"Volume","configuration":"Night","noneApplies":false,"parameters":[)"
              R"({"name":"/volume","value":"25"},{"name":"/ringer","value":null}]},)"
              R"({"name":"Light","configuration":null,"noneApplies":false,"parameters":[]},)"
              R"({"name":"Effects","configuration":"Flat","noneApplies":true,"parameters":[)"
              R"({"name":"/eq","value":"Flat \"x\""}]}]}})"
              "\n");
}

CoreEngine::CConfigurationCheck validCheck() {
    CoreEngine::CConfigurationCheck check{CoreEngine::CDiagnostics("a.conf"), {}};
    check.summary.criteria = {{"Mode", {"Day", "Night"}}, {"Call", {"Active"}}};
    // The numbers are the lines of the domains, seen again as "line" in the JSON list. Two
    // configurations in Volume and one in Light give the 3 that the check reports.
    check.summary.domains = {{"Volume", 1, {"Night", "Day"}}, {"Light", 9, {"On"}}};
    return check;
}

struct Printed {
    std::ostringstream output;
    std::ostringstream errors;
    // Declared after both streams, because members are initialised in declaration order and the
    // printer is handed the streams.
    Printer printer;

    explicit Printed(OutputFormat format) : printer(format, output, errors) {}
};

TEST(ReportCheckTest, ValidFileIsOneLineWithItsCounts) {
    Printed human(OutputFormat::human);
    EXPECT_TRUE(reportCheck(human.printer, "a.conf", validCheck()));
    EXPECT_EQ(human.output.str(), "a.conf: OK (2 domains, 3 configurations)\n");
    EXPECT_EQ(human.errors.str(), "");

    // With a count of one, both nouns must lose their plural ending.
    CoreEngine::CConfigurationCheck one{CoreEngine::CDiagnostics("b.conf"), {}};
    one.summary.domains = {{"D", 1, {"A"}}};
    Printed singular(OutputFormat::human);
    EXPECT_TRUE(reportCheck(singular.printer, "b.conf", one));
    EXPECT_EQ(singular.output.str(), "b.conf: OK (1 domain, 1 configuration)\n");

    Printed json(OutputFormat::json);
    EXPECT_TRUE(reportCheck(json.printer, "a.conf", validCheck()));
    EXPECT_EQ(json.output.str(),
              R"({"check":{"file":"a.conf","valid":true,"domains":2,"configurations":3}})"
              "\n");
}

TEST(ReportCheckTest, EveryErrorIsOneLineAndTheRestIsCounted) {
    CoreEngine::CConfigurationCheck check{CoreEngine::CDiagnostics("a.conf"), {}};
    check.errors.addFileProblem("cannot open the file: gone");
    // One file problem and maxReported + 1 errors make two more than the limit, hence "and 2
    // more". The JSON total of 52 counts them too: 1 + 51, with a limit of 50.
    for (std::size_t line = 1; line <= CoreEngine::CDiagnostics::maxReported + 1; ++line) {
        check.errors.add(line, 3, "bad \u202E");
    }
    Printed human(OutputFormat::human);
    EXPECT_FALSE(reportCheck(human.printer, "a.conf", check));
    EXPECT_EQ(human.output.str(), "");
    std::string expected;
    // The messages hold a U+202E, so each expected line passes through displayText as the human
    // output does.
    for (const std::string& line : check.errors.lines()) {
        expected += "tamsel: " + displayText(line) + "\n";
    }
    EXPECT_EQ(human.errors.str(), expected);
    // The expected text was built from the diagnostics themselves, so this fixed string makes sure
    // that the summary line is really in it.
    EXPECT_NE(expected.find("tamsel: and 2 more\n"), std::string::npos) << expected;

    Printed json(OutputFormat::json);
    EXPECT_FALSE(reportCheck(json.printer, "a.conf", check));
    const std::string records = json.output.str();
    // In JSON form the errors are records on the output stream, and the error stream stays empty.
    EXPECT_EQ(json.errors.str(), "");
    // A problem of the whole file has no position, so its record has neither line nor column.
    EXPECT_EQ(records.substr(0, records.find('\n') + 1),
              R"({"error":"cannot open the file: gone","file":"a.conf"})"
              "\n");
    EXPECT_NE(records.find(R"({"error":"bad \u202e","file":"a.conf","line":1,"column":3})"
                           "\n"),
              std::string::npos);
    EXPECT_NE(records.find(R"({"error":"and 2 more","file":"a.conf","omitted":2})"
                           "\n"
                           R"({"check":{"file":"a.conf","valid":false,"errors":52}})"
                           "\n"),
              std::string::npos)
        << records;
}

TEST(ReportListTest, ShowsCriteriaThenDomainsInFileOrder) {
    Printed human(OutputFormat::human);
    EXPECT_TRUE(reportList(human.printer, "a.conf", validCheck()));
    EXPECT_EQ(human.output.str(),
              "Criterion 'Mode': 'Day', 'Night'\n"
              "Criterion 'Call': 'Active'\n"
              "Domain 'Volume'\n"
              "    Configuration 'Night'\n"
              "    Configuration 'Day'\n"
              "Domain 'Light'\n"
              "    Configuration 'On'\n"
              "(literals in order of first use by a rule, not numbered: declare the criteria "
              "with -c or --criteria to list them with their indices)\n");

    Printed json(OutputFormat::json);
    EXPECT_TRUE(reportList(json.printer, "a.conf", validCheck()));
    EXPECT_EQ(
        json.output.str(),
        R"({"list":{"file":"a.conf","numbered":false,"criteria":[{"name":"Mode","literals":["Day","Night"]},)"
        R"({"name":"Call","literals":["Active"]}],"domains":[{"name":"Volume","line":1,)"
        R"("configurations":["Night","Day"]},{"name":"Light","line":9,)"
        R"("configurations":["On"]}]}})"
        "\n");

    // One error is enough to hold back the whole list, although the summary is still filled in.
    CoreEngine::CConfigurationCheck broken = validCheck();
    broken.errors.add(2, 1, "unknown keyword");
    Printed failed(OutputFormat::human);
    EXPECT_FALSE(reportList(failed.printer, "a.conf", broken));
    EXPECT_EQ(failed.output.str(), "");
    EXPECT_EQ(failed.errors.str(), "tamsel: " + broken.errors.lines().front() + "\n");
}

}  // namespace
}  // namespace TamselFacade::Tool
