#pragma once

namespace TamselFacade::Tool {

/// The exit status of tamsel, as documented in its --help and in docs/tamsel.md.
enum class ExitCode : int {
    success = 0,       ///< everything was applied (or --help, --version)
    failure = 1,       ///< the facade or the core library reported an error, or I/O failed
    usage = 2,         ///< the command line is invalid; nothing was started
    invalidInput = 3,  ///< one or more lines of standard input were invalid and skipped
};

}  // namespace TamselFacade::Tool
