#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "tools/tamsel/LineReader.h"

namespace TamselFacade::Tool {

/// Standard input at a terminal, as people type it: a prompt before each line and, when
/// tamsel is built with libedit, line editing and a history of the lines entered in this
/// run (Up and Down, Ctrl-R), configured by the user's editrc(5). Without libedit, the
/// lines come from `input` through the terminal's own line editing. The prompt goes to
/// standard output when it is the terminal, else to standard error, so that an output
/// redirected to a file holds none. Either way, lines are bounded as LineReader bounds them, and
/// the end of input (Ctrl-D) ends the reading with a line feed, so the shell's prompt starts on a
/// line of its own.
///
/// Nothing is set up until the first line is asked for, so that a run that reads no input
/// leaves the terminal alone. Owns the line editor; not copyable. One thread at a time.
class TerminalInput final : public LineSource {
public:
    static constexpr std::string_view prompt = "tamsel> ";

    /// Whether the process's standard input is a terminal.
    [[nodiscard]] static bool standardInputIsTerminal() noexcept;

    /// Whether this build edits lines (libedit).
    [[nodiscard]] static bool editsLines() noexcept;

    /// `input`: standard input, read when lines are not edited.
    explicit TerminalInput(std::istream& input);
    ~TerminalInput() override;
    TerminalInput(const TerminalInput&) = delete;
    TerminalInput& operator=(const TerminalInput&) = delete;

    [[nodiscard]] std::optional<InputText> next() override;

private:
    struct Editor;

    std::ostream& mScreen;
    LineReader mPlain;
    std::unique_ptr<Editor> mEditor;
};

}  // namespace TamselFacade::Tool
