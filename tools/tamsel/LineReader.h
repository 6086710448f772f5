#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tamsel/Assignment.h"

namespace TamselFacade::Tool {

/// Reads lines from a stream one at a time with bounded memory: a line longer than the
/// limit is not kept, only flagged, and the rest of it is skipped. Lines end at a line
/// feed or at the end of the input; a carriage return before the line feed is dropped.
/// Bytes are taken as they are (NUL and ill-formed UTF-8 included).
///
/// Owns nothing: `input` must outlive the reader. One thread at a time.
class LineReader {
public:
    /// The longest line kept, in bytes, without its line end.
    static constexpr std::size_t defaultMaxLength = 4096;

    struct Line {
        std::string text;      ///< empty when `tooLong`
        std::size_t number;    ///< 1 for the first line
        bool tooLong = false;  ///< longer than the limit; its text was dropped
    };

    explicit LineReader(std::istream& input, std::size_t maxLength = defaultMaxLength) noexcept;

    /// The next line, or nothing at the end of the input (or when reading fails: check
    /// the stream's state then).
    [[nodiscard]] std::optional<Line> next();

private:
    std::istream& mInput;
    std::size_t mMaxLength;
    std::size_t mLineNumber = 0;
};

/// Parses one line of standard input: nothing for a blank line or a comment (a line whose
/// first non-blank character is '#'), else the Name=Literal it holds.
/// @throws InputError as parseAssignment does. Pure: no I/O, no global state.
[[nodiscard]] std::optional<Assignment> parseInputLine(std::string_view line);

}  // namespace TamselFacade::Tool
