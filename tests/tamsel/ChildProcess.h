#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace TamselFacade::Testing {

/// How a child process ended and what it wrote.
struct ProcessResult {
    int exitCode = -1;      ///< the exit status, or 128 + the signal that ended it
    std::string out;        ///< everything written to standard output
    std::string err;        ///< everything written to standard error
    bool timedOut = false;  ///< killed because it outlived the time limit
};

/// Runs `program` with `arguments` (without the program name), feeds it `input` on
/// standard input and closes it, and collects standard output and standard error until
/// it exits. A child that runs longer than `timeout` is killed. The child gets this
/// process's environment and the default action for SIGPIPE.
/// @throws std::system_error when the child cannot be started.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         std::string_view input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace TamselFacade::Testing
