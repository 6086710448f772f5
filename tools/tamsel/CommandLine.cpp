#include "tools/tamsel/CommandLine.h"

#include <cstddef>
#include <optional>
#include <unordered_set>

#include "tools/tamsel/InputError.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Text.h"
#include "tools/tamsel/Version.h"

namespace TamselFacade::Tool {
namespace {

enum class Option { criterion, set };

// Recognises "--criterion", "-c", "--criterion=VALUE" and the same for --set; the value
// after '=' is returned when it is attached.
std::optional<Option> matchOption(std::string_view argument,
                                  std::optional<std::string_view>& attached) {
    struct Spelling {
        std::string_view longName;
        std::string_view shortName;
        Option option;
    };
    static constexpr Spelling spellings[] = {
        {"--criterion", "-c", Option::criterion},
        {"--set", "-s", Option::set},
    };
    attached.reset();
    for (const Spelling& spelling : spellings) {
        if (argument == spelling.longName || argument == spelling.shortName) {
            return spelling.option;
        }
        if (argument.starts_with(spelling.longName) && argument.size() > spelling.longName.size() &&
            argument[spelling.longName.size()] == '=') {
            attached = argument.substr(spelling.longName.size() + 1);
            return spelling.option;
        }
    }
    return std::nullopt;
}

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
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            return CommandLine{CommandLine::Action::help, {}, {}, {}};
        }
        if (argument == "--version") {
            return CommandLine{CommandLine::Action::version, {}, {}, {}};
        }
        std::optional<std::string_view> value;
        const std::optional<Option> option = matchOption(argument, value);
        if (!option) {
            throw InputError("unknown option " + quoted(argument));
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                throw InputError(
                    "option " + quoted(argument) + " needs a value (" +
                    (*option == Option::criterion ? "Name=L1,L2,...[@initial]" : "Name=Literal") +
                    ")");
            }
            value = arguments[++i];
        }
        if (*option == Option::criterion) {
            commandLine.criteria.push_back(parseCriterionOption(*value));
        } else {
            commandLine.settings.push_back(parseAssignment(*value));
        }
    }

    if (positionals.empty()) {
        throw InputError("missing the configuration file argument");
    }
    if (positionals.size() > 1) {
        throw InputError("unexpected argument " + quoted(positionals[1]) +
                         " (only one configuration file is read)");
    }
    if (trimBlanks(positionals.front()).empty()) {
        throw InputError("the configuration file argument is empty");
    }
    if (!isValidUtf8(positionals.front())) {
        throw InputError("the configuration file name " + quoted(positionals.front()) +
                         " is not valid UTF-8");
    }
    commandLine.configurationFile = positionals.front();

    checkCriteria(commandLine.criteria);
    for (const Assignment& setting : commandLine.settings) {
        static_cast<void>(resolveAssignment(commandLine.criteria, setting));
    }
    return commandLine;
}

std::string helpText() {
    return R"(Usage: tamsel [OPTION]... CONFIGURATION_FILE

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
  -s, --set Name=Literal
        Sets a declared criterion to one of its literals and applies the
        configurations. Repeat it to set several values, applied in order. With any
        --set, standard input is not read.
  -h, --help     Prints this help and exits.
      --version  Prints the version and exits.
  --             Ends the options (for a file name that starts with '-').
An option's value may also follow it after '=', as in --set=Mode=Night. Blanks
around names, literals and INITIAL are dropped. A name cannot contain '='; a
literal cannot contain ','; a literal that contains '@' needs an explicit @INITIAL.

Standard input (without --set):
  One Name=Literal per line, applied as soon as it is read; blank lines and lines
  whose first non-blank character is '#' are skipped. An invalid line (not
  Name=Literal, an undeclared criterion, a literal that the criterion does not have,
  longer than )" +
           std::to_string(LineReader::defaultMaxLength) +
           R"( bytes) is reported with its line number and
  skipped, and reading goes on; the exit status is then 3. An error of the facade or
  of the core library stops reading.

Output:
  Each log entry of the core library is printed on standard output, marked
  "[info] " or "[warning] "; the information lines of one operation arrive as one
  entry, whose further lines are indented under the first. Each error is one line
  on standard error, starting with "tamsel: ".

Exit status:
  0  success
  1  an error of the facade or of the core library (e.g. the configuration file
     cannot be read, or the manager fails to start), or standard input or output
     failed
  2  a usage error: the command line is invalid and nothing was started
  3  one or more lines of standard input were invalid (the valid ones were applied)
)";
}

std::string versionText() { return "tamsel " + std::string(projectVersion) + "\n"; }

}  // namespace TamselFacade::Tool
