#include <iostream>
#include <string_view>
#include <vector>

#include "tools/tamsel/Program.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return static_cast<int>(
        TamselFacade::Tool::runProgram(arguments, std::cin, std::cout, std::cerr));
}
