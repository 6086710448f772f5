// The tamsel command's argument and standard-input handling on any input. The input is the
// argument list (arguments separated by one NUL byte, "@CONF@" standing for the audio
// example's path) up to the first two NUL bytes in a row, then standard input. Checks:
// what parseCommandLine accepts keeps its documented promises; the line reader keeps to
// its bound and counts lines; runProgram (on the audio example only, so that no other file
// is read) ends with a documented exit status, a usage error exactly when the arguments
// are refused, and prints only printable lines, each error line starting "tamsel: ".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tools/tamsel/Assignment.h"
#include "tools/tamsel/CommandLine.h"
#include "tools/tamsel/CriterionOption.h"
#include "tools/tamsel/InputError.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Program.h"
#include "tools/tamsel/Text.h"

namespace {

using TamselFacade::Tool::CommandLine;
using TamselFacade::Tool::InputError;
using TamselFuzz::require;

constexpr std::string_view configurationToken = "@CONF@";

struct Split {
    std::vector<std::string> arguments;
    std::string input;
};

Split split(std::string_view data) {
    Split result;
    const std::size_t end = data.find(std::string_view("\0\0", 2));
    std::string_view list = data.substr(0, end);
    result.input =
        end == std::string_view::npos ? std::string{} : std::string(data.substr(end + 2));
    // An empty list is no argument; otherwise every NUL separates two arguments.
    while (!list.empty()) {
        const std::size_t cut = list.find('\0');
        std::string argument(list.substr(0, cut));
        if (argument == configurationToken) {
            argument = TAMSEL_AUDIO_CONFIG;
        }
        result.arguments.push_back(std::move(argument));
        if (cut == std::string_view::npos) {
            break;
        }
        list.remove_prefix(cut + 1);
        if (list.empty()) {
            result.arguments.emplace_back();
        }
    }
    return result;
}

bool isTrimmed(std::string_view text) {
    return !text.empty() && TamselFacade::Tool::trimBlanks(text) == text;
}

// Returns the parsed command line, or nothing when it was refused.
std::optional<CommandLine> checkCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine commandLine;
    try {
        commandLine = TamselFacade::Tool::parseCommandLine(arguments);
    } catch (const InputError&) {
        return std::nullopt;
    }
    if (commandLine.action != CommandLine::Action::run) {
        return commandLine;
    }
    require(TamselFuzz::isWellFormedUtf8(commandLine.configurationFile) &&
                !TamselFacade::Tool::trimBlanks(commandLine.configurationFile).empty(),
            "an accepted configuration file name is blank or not UTF-8");
    for (std::size_t i = 0; i < commandLine.criteria.size(); ++i) {
        const auto& criterion = commandLine.criteria[i];
        require(isTrimmed(criterion.name) && TamselFuzz::isWellFormedUtf8(criterion.name),
                "an accepted criterion name is empty, untrimmed or not UTF-8");
        require(criterion.initialValue < criterion.literals.size(),
                "an accepted initial value is not a literal's index");
        for (std::size_t k = 0; k < criterion.literals.size(); ++k) {
            const std::string& literal = criterion.literals[k];
            require(isTrimmed(literal) && TamselFuzz::isWellFormedUtf8(literal),
                    "an accepted literal is empty, untrimmed or not UTF-8");
            require(criterion.valueOf(literal) == k, "a literal does not find its own value");
        }
        for (std::size_t j = 0; j < i; ++j) {
            require(commandLine.criteria[j].name != criterion.name,
                    "a criterion is declared twice");
        }
    }
    for (const auto& setting : commandLine.settings) {
        try {
            static_cast<void>(TamselFacade::Tool::resolveAssignment(commandLine.criteria, setting));
        } catch (const InputError&) {
            require(false, "an accepted --set does not resolve");
        }
    }
    return commandLine;
}

void checkInput(const std::string& input, std::size_t maxLength) {
    std::istringstream stream(input);
    TamselFacade::Tool::LineReader reader(stream, maxLength);
    std::size_t expected = 1;
    while (const auto line = reader.next()) {
        require(line->number == expected++, "lines are not counted one by one");
        require(line->text.size() <= maxLength, "a kept line is longer than the bound");
        require(!line->tooLong || line->text.empty(), "a line too long kept its text");
        require(line->text.find('\n') == std::string::npos, "a line holds a line feed");
        if (line->tooLong) {
            continue;
        }
        try {
            if (const auto assignment = TamselFacade::Tool::parseInputLine(line->text)) {
                require(isTrimmed(assignment->criterion) && isTrimmed(assignment->literal),
                        "a parsed assignment has an empty or untrimmed side");
            }
        } catch (const InputError&) {
        }
    }
    require(expected - 1 <= input.size(), "more lines than bytes");
}

void requirePrintableLines(std::string_view text, std::string_view prefix, const char* what) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        require(end != std::string_view::npos, what);  // every line ends with a line feed
        const std::string_view line = text.substr(0, end);
        require(line.starts_with(prefix) && TamselFuzz::isPrintableLine(line), what);
        text.remove_prefix(end + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Split parts = split(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string_view> arguments(parts.arguments.begin(), parts.arguments.end());

    const std::optional<CommandLine> commandLine = checkCommandLine(arguments);
    checkInput(parts.input, TamselFacade::Tool::LineReader::defaultMaxLength);
    checkInput(parts.input, 8);

    // Only the audio example may be read: any other name could reach any file.
    if (commandLine && commandLine->action == CommandLine::Action::run &&
        commandLine->configurationFile != TAMSEL_AUDIO_CONFIG) {
        return 0;
    }
    std::istringstream input(parts.input);
    std::ostringstream output;
    std::ostringstream errors;
    const auto status =
        static_cast<int>(TamselFacade::Tool::runProgram(arguments, input, output, errors));
    require(status >= 0 && status <= 3, "an undocumented exit status");
    require((status == 2) == !commandLine.has_value(),
            "a usage error differs from what the parser refused");
    const std::string errorText = errors.str();
    std::string_view errorLines = errorText;
    if (status == 2) {
        constexpr std::string_view hint = "Try 'tamsel --help'.\n";
        require(errorLines.ends_with(hint), "a usage error without the hint to --help");
        errorLines.remove_suffix(hint.size());
    }
    requirePrintableLines(errorLines, "tamsel: ", "an unprintable error line");
    if (commandLine && commandLine->action == CommandLine::Action::run) {
        requirePrintableLines(output.str(), "", "an unprintable log line");
    }
    return 0;
}
