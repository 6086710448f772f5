#pragma once

#include <cstddef>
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

/// Whether `text` (UTF-8) is empty or holds nothing but white space: the characters that
/// the facade trims from a configuration path (space, tab to carriage return, U+0085,
/// U+00A0 and the other Unicode spaces).
[[nodiscard]] bool isWhiteSpaceOnly(std::string_view text);

/// `text` (UTF-8) without the white space at both ends that isWhiteSpaceOnly() names, as
/// the facade trims a configuration path.
[[nodiscard]] std::string trimWhiteSpace(std::string_view text);

/// Whether `text` is well-formed UTF-8, so that it survives the facade's UTF-16 unchanged.
[[nodiscard]] bool isValidUtf8(std::string_view text);

/// U+FFFD, which stands for what is not well-formed text.
inline constexpr char32_t replacementCharacter = 0xFFFD;

/// The code point of UTF-16 `text` at `index`, which it moves past it; a lone surrogate is
/// U+FFFD. `index` must be less than the size.
[[nodiscard]] char32_t nextCodePoint(std::u16string_view text, std::size_t& index) noexcept;

/// Appends the UTF-8 form of the code point `c` (not a surrogate) to `out`.
void appendUtf8(std::string& out, char32_t c);

/// Whether `c` is an invisible format character that can make a line display as other
/// than what it holds: bidirectional controls (U+202A to U+202E, U+2066 to U+2069, U+200E,
/// U+200F, U+061C), zero-width space and joiners, U+FEFF, tags and their like.
[[nodiscard]] bool isInvisibleFormat(char32_t c) noexcept;

/// `text` (UTF-8, possibly ill-formed) made printable as part of one line: ill-formed
/// sequences become U+FFFD, control characters other than tab become escapes ("\n",
/// "\r", "\x1B", "\u0085"), invisible format characters become "\u{202E}", everything
/// else is kept.
[[nodiscard]] std::string displayText(std::string_view text);

/// The same for UTF-16 text; the result is UTF-8.
[[nodiscard]] std::string displayText(std::u16string_view text);

/// `text` made printable (displayText) between single quotes, as error messages quote
/// what the user gave: the message then holds no NUL or control character.
[[nodiscard]] std::string quoted(std::string_view text);

/// `items` joined by ", ", for the lists of choices in error messages.
[[nodiscard]] std::string joinList(const std::vector<std::string>& items);

}  // namespace TamselFacade::Tool
