#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <istream>
#include <optional>
#include <string_view>
#include <vector>

#include "tools/tamsel/FileDescriptorBuffer.h"
#include "tools/tamsel/Program.h"
#include "tools/tamsel/TerminalInput.h"

namespace {

// A closed standard input is an error to report when it is read, not a free slot: the
// next file opened (the configuration) would take descriptor 0 and be read as the input.
// /dev/null takes the slot instead, and the error stays.
int standardInputError() {
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) {
        return 0;
    }
    const int slot = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (slot != -1 && slot != STDIN_FILENO) {
        ::close(slot);
    }
    return EBADF;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    TamselFacade::Tool::FileDescriptorBuffer inputBuffer(STDIN_FILENO, standardInputError());
    std::istream input(&inputBuffer);
    // Piped input is read as it comes; typed input gets a prompt and line editing.
    std::optional<TamselFacade::Tool::TerminalInput> terminal;
    if (TamselFacade::Tool::TerminalInput::standardInputIsTerminal()) {
        terminal.emplace(input);
    }
    return static_cast<int>(TamselFacade::Tool::runProgram(arguments, input, std::cout, std::cerr,
                                                           terminal ? &*terminal : nullptr));
}
