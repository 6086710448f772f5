#include "tools/tamsel/TerminalInput.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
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

// The editor and its history, released in the order libedit needs.
struct TerminalInput::Editor {
    EditLine* line = nullptr;
    History* history = nullptr;
    HistEvent event{};
    std::size_t lineNumber = 0;

    Editor() {
        // Edited text and the prompt go where the user looks: standard output when it is
        // the terminal, else standard error, so that a redirected output holds no prompt.
        FILE* screen = outputIsTerminal() ? stdout : stderr;
        line = ::el_init("tamsel", stdin, screen, stderr);
        history = ::history_init();
        if (line == nullptr || history == nullptr) {
            release();
            throw std::system_error(errno != 0 ? errno : ENOMEM, std::generic_category());
        }
        ::history(history, &event, H_SETSIZE, 1000);
        ::history(history, &event, H_SETUNIQUE, 1);
        ::el_set(line, EL_EDITOR, "emacs");
        ::el_set(line, EL_SIGNAL, 1);  // the terminal is restored if a signal ends tamsel
        ::el_set(line, EL_PROMPT, &promptOf);
        ::el_set(line, EL_HIST, ::history, history);
        ::el_source(line, nullptr);  // the user's editrc: $EDITRC or ~/.editrc
    }
    ~Editor() { release(); }
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    void release() noexcept {
        if (line != nullptr) {
            ::el_end(line);
            line = nullptr;
        }
        if (history != nullptr) {
            ::history_end(history);
            history = nullptr;
        }
    }
};

std::optional<InputText> TerminalInput::next() {
    if (!mEditor) {
        mEditor = std::make_unique<Editor>();
    }
    int count = 0;
    errno = 0;
    const char* typed = ::el_gets(mEditor->line, &count);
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
        ::history(mEditor->history, &mEditor->event, H_ENTER, text.c_str());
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
