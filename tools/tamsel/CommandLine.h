#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/Assignment.h"
#include "tools/tamsel/CriterionOption.h"

namespace TamselFacade::Tool {

/// What the user asked tamsel to do, checked: every --set names a declared criterion and
/// one of its literals, so nothing in here can be refused before the core library is met.
struct CommandLine {
    enum class Action { run, help, version };

    Action action = Action::run;
    std::string configurationFile;          ///< the one positional argument (run only)
    std::vector<CriterionOption> criteria;  ///< --criterion, in order; names unique
    std::vector<Assignment> settings;       ///< --set, in order; empty: read standard input
};

/// Parses the arguments that follow the program name. Options are read in order: --help
/// and --version end parsing at once (what follows is ignored); "--" ends the options.
/// Options take their value from the next argument or after '=' ("--set=Mode=Day").
/// @throws InputError with a one-line message such as "missing the configuration file
///         argument", "unknown option '--frob'", "criterion 'Mode' is declared twice" or
///         "criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)". Pure: no I/O,
///         no global state.
[[nodiscard]] CommandLine parseCommandLine(std::span<const std::string_view> arguments);

/// The text that --help prints: usage, options, standard input, output and exit status.
[[nodiscard]] std::string helpText();

/// The text that --version prints, one line.
[[nodiscard]] std::string versionText();

}  // namespace TamselFacade::Tool
