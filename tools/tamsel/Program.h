#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include "tools/tamsel/ExitCode.h"

namespace TamselFacade::Tool {

/// The whole tamsel command: parses `arguments` (those after the program name), starts
/// the manager, applies the --set values or the lines of `input`, and releases the
/// manager. Help, version and log entries go to `output`; each error is one line on
/// `errors`, starting with "tamsel: ". Never throws and never ends the process; the
/// result is the exit status. The streams must stay valid for the call; one thread.
[[nodiscard]] ExitCode runProgram(std::span<const std::string_view> arguments, std::istream& input,
                                  std::ostream& output, std::ostream& errors) noexcept;

}  // namespace TamselFacade::Tool
