#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/CriterionOption.h"

namespace TamselFacade::Tool {

/// Parses the text of a criteria file (--criteria): one declaration a line, in the form of
/// --criterion ("Mode = Day, Night"), so that a project keeps its criteria beside its
/// configuration. Blank lines are skipped; a '#' at the start of a line or after a blank
/// starts a comment that runs to the line's end (so a literal cannot start with '#'). A
/// carriage return before a line feed is dropped. `path` names the file in messages.
/// @throws InputError "PATH:LINE: MESSAGE", MESSAGE as parseCriterionOption gives it, or
///         "line longer than N bytes". Pure: no I/O, no global state.
[[nodiscard]] std::vector<CriterionOption> parseCriteriaText(std::string_view text,
                                                             std::string_view path);

/// Reads the criteria file at `path` and parses it (parseCriteriaText).
/// @throws InputError as parseCriteriaText does, or "cannot read the criteria file
///         'PATH': REASON" with the system's reason.
[[nodiscard]] std::vector<CriterionOption> readCriteriaFile(const std::string& path);

}  // namespace TamselFacade::Tool
