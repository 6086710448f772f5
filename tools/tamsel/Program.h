#pragma once

#include <istream>
#include <ostream>
#include <span>
#include <string_view>

#include "tools/tamsel/ExitCode.h"
#include "tools/tamsel/LineReader.h"

namespace TamselFacade::Tool {

/// The whole tamsel command: parses `arguments` (those after the program name), starts
/// the manager, applies the --set values or the lines of `input`, and releases the
/// manager. Help, version and log entries go to `output`; each error is one line on
/// `errors`, starting with "tamsel: ". Never throws and never ends the process; the
/// result is the exit status. The streams must stay valid for the call; one thread.
///
/// `terminal`, when not null, is standard input at a terminal (a prompt, line editing):
/// the human form reads its lines from there instead of `input`; JSON, which a program
/// reads, never prompts.
[[nodiscard]] ExitCode runProgram(std::span<const std::string_view> arguments, std::istream& input,
                                  std::ostream& output, std::ostream& errors,
                                  LineSource* terminal = nullptr) noexcept;

}  // namespace TamselFacade::Tool
