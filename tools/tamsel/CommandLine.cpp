/*
 * Turns the program's arguments into a checked CommandLine, and supplies the help and version
 * texts. parseCommandLine walks the arguments once, from left to right: flags are settled in
 * place, options with a value go through matchOption to the parser for their kind, and the rest is
 * collected as positional arguments. Checks that need the whole line, such as unique criterion
 * names and resolvable settings, wait until the walk is over, so a --set may precede the
 * --criterion it refers to. requestedFormat makes a separate, lenient walk over the same arguments
 * and shares no state with the first.
 */
#include "tools/tamsel/CommandLine.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "tools/tamsel/CriteriaFile.h"
#include "tools/tamsel/InputError.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Text.h"
#include "tools/tamsel/Version.h"

namespace TamselFacade::Tool {
namespace {

enum class Option { criterion, criteria, set, format };

// Recognises "--criterion", "-c", "--criterion=VALUE" and the same for --set; the value
// after '=' is returned when it is attached.
std::optional<Option> matchOption(std::string_view argument,
                                  std::optional<std::string_view>& attached) {
    struct Spelling {
        std::string_view longName;
        std::string_view shortName;
        Option option;
    };
    // The short spelling is empty where an option has none; the loop tests for that, or an empty
    // argument would match --format.
    static constexpr Spelling spellings[] = {
        {"--criterion", "-c", Option::criterion},
        {"--criteria", "-C", Option::criteria},
        {"--set", "-s", Option::set},
        {"--format", "", Option::format},
    };
    attached.reset();
    for (const Spelling& spelling : spellings) {
        if (argument == spelling.longName ||
            (!spelling.shortName.empty() && argument == spelling.shortName)) {
            return spelling.option;
        }
        // The '=' must come right after the long name: for "--set=Mode=Night" the name has 5
        // characters, argument[5] is '=' and the value is "Mode=Night". The size test keeps that
        // index in range. Short names have no attached form. "--set=" attaches an empty value,
        // which is not the same as no value.
        if (argument.starts_with(spelling.longName) && argument.size() > spelling.longName.size() &&
            argument[spelling.longName.size()] == '=') {
            attached = argument.substr(spelling.longName.size() + 1);
            return spelling.option;
        }
    }
    return std::nullopt;
}

// The match is exact and case-sensitive. requestedFormat knows the same two words, so a new format
// has to be added in both places.
OutputFormat parseFormat(std::string_view value) {
    if (value == "human") {
        return OutputFormat::human;
    }
    if (value == "json") {
        return OutputFormat::json;
    }
    throw InputError("unknown output format " + quoted(value) + " (choices: human, json)");
}

// The hint goes into the message for an option that ends the command line without its value. The
// return after the switch covers a value outside the enumeration.
std::string_view valueHint(Option option) noexcept {
    switch (option) {
        case Option::criterion:
            return "Name=L1,L2,...[@initial]";
        case Option::criteria:
            return "a file of criteria, one Name=L1,L2,... a line";
        case Option::set:
            return "Name=Literal";
        case Option::format:
            return "human or json";
    }
    return {};
}

// --check and --list: the action they select, or nothing for any other argument.
std::optional<CommandLine::Action> matchActionFlag(std::string_view argument) {
    if (argument == "--check") {
        return CommandLine::Action::check;
    }
    if (argument == "--list") {
        return CommandLine::Action::list;
    }
    // Reached only after the exact spellings failed. "--check=x" is refused here with a message of
    // its own, while "--checks" passes on to nullopt and ends as an unknown option in
    // parseCommandLine.
    for (const std::string_view flag : {std::string_view("--check"), std::string_view("--list")}) {
        if (argument.starts_with(flag) && argument.size() > flag.size() &&
            argument[flag.size()] == '=') {
            throw InputError("option " + quoted(flag) +
                             " takes no value (the configuration file is an argument of its own)");
        }
    }
    return std::nullopt;
}

// Gives "--list" for every action other than check, so it must be called for check or list only.
std::string_view actionFlag(CommandLine::Action action) noexcept {
    return action == CommandLine::Action::check ? "--check" : "--list";
}

// Refuses a name declared twice, whether the declarations come from --criterion or from a criteria
// file. The set holds views into `criteria`, which stays unchanged while the check runs.
void checkCriteria(const std::vector<CriterionOption>& criteria) {
    std::unordered_set<std::string_view> names;
    for (const CriterionOption& criterion : criteria) {
        if (!names.insert(criterion.name).second) {
            throw InputError("criterion " + quoted(criterion.name) + " is declared twice");
        }
    }
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string_view> arguments) {
    CommandLine commandLine;
    std::vector<std::string_view> positionals;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // An empty argument and a lone "-" are too short to be options and count as positional;
        // after "--" everything does. The size test has to come before front(), which must not be
        // called on an empty view.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns at once, past the checks after the loop, so "--help" needs no configuration
        // file. Arguments before it have been handled already, so an error among them is thrown
        // first. In the place of an option's value, as in "--set --help", it is taken as that
        // value and never gets here.
        if (argument == "--help" || argument == "-h") {
            return CommandLine{CommandLine::Action::help, {}, {}, {}, {}, false};
        }
        if (argument == "--version") {
            return CommandLine{CommandLine::Action::version, {}, {}, {}, {}, false};
        }
        if (argument == "--explain") {
            commandLine.explain = true;
            continue;
        }
        if (argument.starts_with("--explain=")) {
            throw InputError("option '--explain' takes no value");
        }
        if (const std::optional<CommandLine::Action> action = matchActionFlag(argument)) {
            // The action starts as run, which here means that neither flag was seen yet. Repeating
            // the same flag is accepted; only the mixed pair is refused.
            if (commandLine.action != CommandLine::Action::run && commandLine.action != *action) {
                throw InputError("--check and --list cannot be used together");
            }
            commandLine.action = *action;
            continue;
        }
        std::optional<std::string_view> value;
        const std::optional<Option> option = matchOption(argument, value);
        if (!option) {
            throw InputError("unknown option " + quoted(argument));
        }
        // An attached value is used even when it is empty; only a missing one is fetched from the
        // next argument.
        if (!value) {
            if (i + 1 == arguments.size()) {
                throw InputError("option " + quoted(argument) + " needs a value (" +
                                 std::string(valueHint(*option)) + ")");
            }
            // The increment makes the loop step over the value. Whatever comes next is taken, even
            // if it starts with '-': in "-s --list" the value is "--list", which parseAssignment
            // refuses for lack of an '='.
            value = arguments[++i];
        }
        switch (*option) {
            case Option::criterion:
                commandLine.criteria.push_back(parseCriterionOption(*value));
                break;
            case Option::criteria: {
                // The file is read during the walk, so its criteria land between those of the
                // options before and after it, and its errors are thrown before later arguments
                // are looked at.
                std::vector<CriterionOption> declared = readCriteriaFile(std::string(*value));
                std::move(declared.begin(), declared.end(),
                          std::back_inserter(commandLine.criteria));
                break;
            }
            case Option::set:
                // Only the form is checked here. Whether the criterion exists is settled after the
                // loop, as its declaration may still follow.
                commandLine.settings.push_back(parseAssignment(*value));
                break;
            case Option::format:
                // A repeated --format replaces the earlier one, as in requestedFormat.
                commandLine.format = parseFormat(*value);
                break;
        }
    }

    if (positionals.empty()) {
        throw InputError("missing the configuration file argument");
    }
    // positionals[1] is the first surplus argument, the one worth showing.
    if (positionals.size() > 1) {
        throw InputError("unexpected argument " + quoted(positionals[1]) +
                         " (only one configuration file is read)");
    }
    // The facade trims white space from the path; a path of nothing else is no path.
    if (isWhiteSpaceOnly(positionals.front())) {
        throw InputError("the configuration file argument is empty");
    }
    if (!isValidUtf8(positionals.front())) {
        throw InputError("the configuration file name " + quoted(positionals.front()) +
                         " is not valid UTF-8");
    }
    commandLine.configurationFile = positionals.front();

    // Help and version have returned above, so an action other than run is check or list here. The
    // test waits for the end of the loop because --set may stand before or after the flag.
    if (commandLine.action != CommandLine::Action::run && !commandLine.settings.empty()) {
        throw InputError(std::string(actionFlag(commandLine.action)) +
                         " applies nothing: it cannot be used with --set");
    }
    if (commandLine.action != CommandLine::Action::run && commandLine.explain) {
        throw InputError(std::string(actionFlag(commandLine.action)) +
                         " and --explain cannot be used together");
    }
    // Uniqueness is established first because resolveAssignment stops at the first criterion with
    // the given name and would not notice a second.
    checkCriteria(commandLine.criteria);
    for (const Assignment& setting : commandLine.settings) {
        // The number is dropped on purpose: the call is made for its exception, so that a bad
        // --set is refused before a CommandLine is returned. The cast is there because the
        // function is [[nodiscard]].
        static_cast<void>(resolveAssignment(commandLine.criteria, setting));
    }
    return commandLine;
}

// Stops where parseCommandLine ends its options or returns early, and steps over option values as
// that parser does. It therefore has to know every option that takes a separate value: one added
// to matchOption belongs in the list below too. The last valid --format wins, and human is the
// fallback.
OutputFormat requestedFormat(std::span<const std::string_view> arguments) noexcept {
    OutputFormat format = OutputFormat::human;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--" || argument == "--help" || argument == "-h" ||
            argument == "--version") {
            break;
        }
        std::optional<std::string_view> value;
        if (argument == "--format" && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (argument.starts_with("--format=")) {
            // 9 is the length of "--format=".
            value = argument.substr(9);
        } else if ((argument == "-c" || argument == "-C" || argument == "-s" ||
                    argument == "--criterion" || argument == "--criteria" || argument == "--set")) {
            // Without this step, "--set --format=json" would count as a request for JSON, although
            // parseCommandLine takes the second word as the value of --set. When the option is the
            // last argument, the index passes the end and the loop stops.
            ++i;  // its value is not an option
        }
        // An empty optional equals neither word, so arguments that carry no format, and unknown
        // formats, leave the earlier choice in place.
        if (value == "json" || value == "human") {
            format = *value == "json" ? OutputFormat::json : OutputFormat::human;
        }
    }
    return format;
}

// The text is a raw string, so line breaks, quotes and sequences such as \x1B are printed as
// written. The delimiter "help" is needed because the text itself has a closing parenthesis
// followed by a quote (under --check), which would end a plain raw string. It is cut in two so
// that the length limit comes from LineReader::defaultMaxLength and follows it when it changes.
std::string helpText() {
    return R"help(Usage: tamsel [OPTION]... CONFIGURATION_FILE
       tamsel --check [--criterion ...] [--format=json] CONFIGURATION_FILE
       tamsel --list [--criterion ...] [--format=json] CONFIGURATION_FILE
       tamsel --explain [--criterion ...] [--set ...] CONFIGURATION_FILE

Starts a parameter manager on CONFIGURATION_FILE with the criteria that --criterion
declares, then sets criterion values: those that --set gives, in order, or, without
--set, one Name=Literal line at a time from standard input. After each value the
core library applies its configurations at once.

Options:
  -c, --criterion Name=L1,L2,...[@INITIAL]
        Declares the criterion Name with its literals; the first literal has the
        numerical value 0, the next 1, and so on. INITIAL is the criterion's first
        state: one of its literals or, when none is spelled so, an index (default: 0,
        the first literal). Repeat the option for each criterion.
  -C, --criteria FILE
        Declares the criteria that FILE lists, one Name=L1,L2,...[@INITIAL] a line;
        blank lines are skipped, and a '#' at the start of a line or after a blank
        starts a comment.
  -s, --set Name=Literal
        Sets a declared criterion to one of its literals and applies the
        configurations. Repeat it to set several values, applied in order. With any
        --set, standard input is not read.
      --check
        Checks CONFIGURATION_FILE against the declared criteria (without any,
        the names in rules are taken as they stand), starting and applying
        nothing: prints every error, as "tamsel: PATH:LINE:COLUMN: MESSAGE", or
        "FILE: OK (D domains, C configurations)". Exit status 0 when valid, else 1.
      --list
        Prints the criteria and each domain with its configurations, in file order
        (errors as for --check). With declared criteria, each literal has its index,
        and what no rule tests, or what rules test but nobody declared, is marked;
        without, the literals that rules test are in order of first use.
      --explain
        After the --set values (without any, for the initial state; standard input
        is not read): for each domain, the configuration it applies and its rule,
        and for each configuration before it the first test that failed
        ("Mode is Day, not Night").
      --format FORMAT
        human (the default) or json: one JSON object per line on standard
        output for every log entry, error and report (see below).
  -h, --help     Prints this help and exits.
      --version  Prints the version and exits.
  --             Ends the options (for a file name that starts with '-').
An option's value may also follow it after '=', as in --set=Mode=Night. Blanks
around names, literals and INITIAL are dropped. A name cannot contain '='; a
literal cannot contain ','; a literal that contains '@' needs an explicit @INITIAL.

Standard input (without --set):
  One Name=Literal per line, applied as soon as it is read; blank lines and lines
  whose first non-blank character is '#' are skipped. Several assignments on one
  line, separated by blanks (Mode=Night Output=Headset), are one update: all are
  set, then the configurations are applied once; if one is invalid, none is
  applied. A line "?" prints the state: every criterion's value, each domain's
  applied configuration and its parameters' values; "??" explains it, as
  --explain does. At a terminal, tamsel prompts, and lines can be edited and
  recalled (when built with libedit). An invalid line (not
  Name=Literal, an undeclared criterion, a literal that the criterion does not have,
  longer than )help" +
           std::to_string(LineReader::defaultMaxLength) +
           R"help( bytes) is reported with its line number and
  skipped, and reading goes on; the exit status is then 3. An error of the facade or
  of the core library stops reading, and so does a failed read of standard input
  ("tamsel: standard input: REASON", exit status 1).

Output:
  Each log entry of the core library is printed on standard output, marked
  "[info] " or "[warning] "; the information lines of one operation arrive as one
  entry, whose further lines are indented under the first. Each error is one line
  on standard error, starting with "tamsel: ". A "?" prints a record marked
  "[state] ". Control characters and invisible format characters (such as the
  right-to-left override) in names, values and messages are shown as escapes:
  "\x1B", "\u{202E}".

JSON output (--format=json):
  Every record is one JSON object on one line of standard output, and standard
  error stays empty:
    {"level":"info","lines":["...","..."]}         a log entry ("warning" too)
    {"error":"...","line":N}                       an error of an input line
    {"error":"..."}                                any other error, with its
                                                   place ("set", "usage", ...)
    {"state":{"criteria":[...],"domains":[...]}}   the answer to "?"
    {"check":{"file":"...","valid":true,...}}      the result of --check
    {"list":{"file":"...","criteria":[...],...}}   the result of --list
    {"explain":{"domains":[...]}}                  the answer to --explain, "??"
  Strings are well-formed UTF-8, escaped as JSON requires; control and format
  characters are escaped as well.

Exit status:
  0  success
  1  an error of the facade or of the core library (e.g. the configuration file
     cannot be read, or the manager fails to start), or standard input or output
     failed; for --check and --list, the file has errors
  2  a usage error: the command line is invalid and nothing was started
  3  one or more lines of standard input were invalid (the valid ones were applied)
)help";
}

// The line feed is part of the text, as it is at the end of helpText.
std::string versionText() { return "tamsel " + std::string(projectVersion) + "\n"; }

}  // namespace TamselFacade::Tool
