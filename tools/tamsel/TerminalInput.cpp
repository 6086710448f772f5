#include "tools/tamsel/TerminalInput.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#ifdef TAMSEL_HAVE_LIBEDIT
#include <histedit.h>
#endif

namespace TamselFacade::Tool {
namespace {

bool outputIsTerminal() noexcept { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace

bool TerminalInput::standardInputIsTerminal() noexcept { return ::isatty(STDIN_FILENO) == 1; }

#ifdef TAMSEL_HAVE_LIBEDIT

bool TerminalInput::editsLines() noexcept { return true; }

namespace {

char* promptOf(EditLine* /*editor*/) {
    static char text[] = "tamsel> ";
    return text;
}

}  // namespace

// The editor and its history. The editor refers to the history, so it is declared after
// it, and so released first.
struct TerminalInput::Editor {
    std::unique_ptr<History, decltype(&::history_end)> history;
    std::unique_ptr<EditLine, decltype(&::el_end)> line;
    HistEvent event{};
    std::size_t lineNumber = 0;

    // Edited text and the prompt go where the user looks: standard output when it is the
    // terminal, else standard error, so that a redirected output holds no prompt.
    Editor()
        : history(::history_init(), &::history_end),
          line(::el_init("tamsel", stdin, outputIsTerminal() ? stdout : stderr, stderr),
               &::el_end) {
        if (!line || !history) {
            throw std::system_error(errno != 0 ? errno : ENOMEM, std::generic_category());
        }
        ::history(history.get(), &event, H_SETSIZE, 1000);
        ::history(history.get(), &event, H_SETUNIQUE, 1);
        ::el_set(line.get(), EL_EDITOR, "emacs");
        ::el_set(line.get(), EL_SIGNAL, 1);  // the terminal is restored if a signal ends tamsel
        ::el_set(line.get(), EL_PROMPT, &promptOf);
        ::el_set(line.get(), EL_HIST, ::history, history.get());
        ::el_source(line.get(), nullptr);  // the user's editrc: $EDITRC or ~/.editrc
    }
};

std::optional<InputText> TerminalInput::next() {
    if (!mEditor) {
        mEditor = std::make_unique<Editor>();
    }
    int count = 0;
    errno = 0;
    const char* typed = ::el_gets(mEditor->line.get(), &count);
    if (typed == nullptr || count <= 0) {
        if (count < 0) {
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category());
        }
        mScreen << '\n' << std::flush;
        return std::nullopt;
    }
    std::string text(typed, static_cast<std::size_t>(count));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    if (text.find_first_not_of(" \t") != std::string::npos) {
        ::history(mEditor->history.get(), &mEditor->event, H_ENTER, text.c_str());
    }
    InputText line{std::move(text), ++mEditor->lineNumber, false};
    if (line.text.size() > LineReader::defaultMaxLength) {
        line.text.clear();
        line.tooLong = true;
    }
    return line;
}

#else

bool TerminalInput::editsLines() noexcept { return false; }

struct TerminalInput::Editor {};

std::optional<InputText> TerminalInput::next() {
    mScreen << prompt << std::flush;
    std::optional<InputText> line = mPlain.next();
    if (!line) {
        mScreen << '\n' << std::flush;
    }
    return line;
}

#endif

TerminalInput::TerminalInput(std::istream& input)
    : mScreen(outputIsTerminal() ? std::cout : std::cerr), mPlain(input) {}

TerminalInput::~TerminalInput() = default;

}  // namespace TamselFacade::Tool
