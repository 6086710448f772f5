#pragma once

#include <string>
#include <string_view>
#include <vector>

/// Text helpers of the tamsel command: trimming what the user typed, checking it, and
/// making text safe to print on a terminal.
namespace TamselFacade::Tool {

/// `text` without leading and trailing blanks (spaces and tabs); a view into `text`.
[[nodiscard]] std::string_view trimBlanks(std::string_view text) noexcept;

/// `text` (UTF-8, possibly ill-formed) as UTF-16, every byte of it: unlike the facade's
/// conversion, which ends at the first NUL as the core library's text does, a NUL is kept,
/// so that what the user gave can be checked and shown whole.
[[nodiscard]] std::u16string toUtf16(std::string_view text);

/// Whether `text` is well-formed UTF-8, so that it survives the facade's UTF-16 unchanged.
[[nodiscard]] bool isValidUtf8(std::string_view text);

/// `text` (UTF-8, possibly ill-formed) made printable as part of one line: ill-formed
/// sequences become U+FFFD, control characters other than tab become escapes ("\n",
/// "\r", "\x1B", "\u0085"), everything else is kept.
[[nodiscard]] std::string displayText(std::string_view text);

/// The same for UTF-16 text; the result is UTF-8.
[[nodiscard]] std::string displayText(std::u16string_view text);

/// `text` made printable (displayText) between single quotes, as error messages quote
/// what the user gave: the message then holds no NUL or control character.
[[nodiscard]] std::string quoted(std::string_view text);

/// `items` joined by ", ", for the lists of choices in error messages.
[[nodiscard]] std::string joinList(const std::vector<std::string>& items);

}  // namespace TamselFacade::Tool
