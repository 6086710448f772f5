#pragma once

#include <stdexcept>

namespace TamselFacade::Tool {

/// What the user gave (an argument or a line of standard input) cannot be used. The
/// message is one printable line of UTF-8 without the "tamsel: " prefix; the user's text
/// that it quotes has gone through displayText(), so it holds no NUL or control character.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace TamselFacade::Tool
