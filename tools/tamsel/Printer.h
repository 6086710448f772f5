#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "tools/tamsel/OutputFormat.h"

namespace TamselFacade::Tool {

/// Where tamsel's reports go and in which form. Human: each error is one line on the error
/// stream, "tamsel: [PLACE: ]MESSAGE", made printable; records (log entries, state
/// reports, --check and --list results) are prose on the output. JSON: every error and
/// every record is one JSON object on one line of the output, in the order they happen,
/// so a program reads one stream; nothing goes to the error stream.
///
/// Owns nothing: the streams must outlive the printer. One thread at a time (the log
/// entries that reach the output through ConsoleLogger come on the same thread).
class Printer {
public:
    Printer(OutputFormat format, std::ostream& output, std::ostream& errors) noexcept;

    [[nodiscard]] OutputFormat format() const noexcept { return mFormat; }
    [[nodiscard]] std::ostream& output() const noexcept { return mOutput; }

    /// An error with no place: "tamsel: MESSAGE", {"error":MESSAGE}.
    void error(std::string_view message);
    /// An error of line `line` of standard input: "tamsel: line N: MESSAGE",
    /// {"error":MESSAGE,"line":N}.
    void lineError(std::size_t line, std::string_view message);
    /// An error of standard input itself (a read that failed): "tamsel: standard input:
    /// MESSAGE", {"error":MESSAGE,"input":true}.
    void inputError(std::string_view message);
    /// An error while the --set value `setting` was applied: "tamsel: --set SETTING:
    /// MESSAGE", {"error":MESSAGE,"set":SETTING}.
    void settingError(std::string_view setting, std::string_view message);
    /// A command line that cannot be used: the error, followed in human form by the hint
    /// "Try 'tamsel --help'."; {"error":MESSAGE,"usage":true}.
    void usageError(std::string_view message);
    /// The error text of the core library or the facade, which may hold several errors, one
    /// a line (as the bundled engine reports every error of a file): each line is an error.
    void errorLines(std::string_view text);

    /// Writes `text` (a whole record: prose lines or one JSON line) to the output and
    /// flushes it.
    void record(std::string_view text);

private:
    void human(std::string_view place, std::string_view message);

    OutputFormat mFormat;
    std::ostream& mOutput;
    std::ostream& mErrors;
};

}  // namespace TamselFacade::Tool
