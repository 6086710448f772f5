#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/Assignment.h"
#include "tools/tamsel/CriterionOption.h"
#include "tools/tamsel/OutputFormat.h"

namespace TamselFacade::Tool {

/// What the user asked tamsel to do, checked: every --set names a declared criterion and
/// one of its literals, so nothing in here can be refused before the core library is met.
struct CommandLine {
    /// run: start the manager and apply values; check: validate the configuration without
    /// applying anything (--check); list: show what it holds (--list).
    enum class Action { run, check, list, help, version };

    Action action = Action::run;
    OutputFormat format = OutputFormat::human;  ///< --format
    std::string configurationFile;              ///< the one positional argument
    std::vector<CriterionOption> criteria;  ///< --criterion and --criteria, in order; names unique
    std::vector<Assignment> settings;       ///< --set, in order; empty: read standard input
    bool explain = false;                   ///< --explain: why each domain applies what it does
};

/// The output format that `arguments` ask for, read as parseCommandLine reads them but
/// without refusing anything, so that an error of the command line itself is reported in
/// the format the caller expects. Pure.
[[nodiscard]] OutputFormat requestedFormat(std::span<const std::string_view> arguments) noexcept;

/// Parses the arguments that follow the program name, reading the files that --criteria
/// names. Options are read in order: --help
/// and --version end parsing at once (what follows is ignored); "--" ends the options.
/// Options take their value from the next argument or after '=' ("--set=Mode=Day");
/// --check and --list take none (the configuration file stays the positional argument),
/// and exclude each other and --set.
/// @throws InputError with a one-line message such as "missing the configuration file
///         argument", "unknown option '--frob'", "criterion 'Mode' is declared twice" or
///         "criterion 'Mode' has no literal 'Dusk' (choices: Day, Night)", or an error of a
///         criteria file (readCriteriaFile). No I/O but reading those files; no global state.
[[nodiscard]] CommandLine parseCommandLine(std::span<const std::string_view> arguments);

/// The text that --help prints: usage, options, standard input, output and exit status.
[[nodiscard]] std::string helpText();

/// The text that --version prints, one line.
[[nodiscard]] std::string versionText();

}  // namespace TamselFacade::Tool
