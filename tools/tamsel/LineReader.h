#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/Assignment.h"

namespace TamselFacade::Tool {

/// One line of input, as a LineSource hands it over.
struct InputText {
    std::string text;      ///< empty when `tooLong`
    std::size_t number;    ///< 1 for the first line
    bool tooLong = false;  ///< longer than the limit; its text was dropped
};

/// Where the lines of standard input come from: a stream (LineReader) or a terminal
/// (TerminalInput), read one at a time.
class LineSource {
public:
    virtual ~LineSource() = default;

    /// The next line, or nothing at the end of the input.
    /// @throws std::system_error when reading fails with the system's reason.
    [[nodiscard]] virtual std::optional<InputText> next() = 0;

protected:
    LineSource() = default;
    LineSource(const LineSource&) = default;
    LineSource& operator=(const LineSource&) = default;
};

/// Reads lines from a stream one at a time with bounded memory: a line longer than the
/// limit is not kept, only flagged, and the rest of it is skipped. Lines end at a line
/// feed or at the end of the input; a carriage return before the line feed is dropped.
/// Bytes are taken as they are (NUL and ill-formed UTF-8 included).
///
/// Owns nothing: `input` must outlive the reader. One thread at a time.
class LineReader final : public LineSource {
public:
    /// The longest line kept, in bytes, without its line end.
    static constexpr std::size_t defaultMaxLength = 4096;

    using Line = InputText;

    explicit LineReader(std::istream& input, std::size_t maxLength = defaultMaxLength) noexcept;

    /// The next line, or nothing at the end of the input (or when reading fails: check
    /// the stream's state then).
    [[nodiscard]] std::optional<Line> next() override;

private:
    std::istream& mInput;
    std::size_t mMaxLength;
    std::size_t mLineNumber = 0;
};

/// What one line of standard input asks for.
struct InputLine {
    enum class Kind {
        skip,         ///< a blank line or a comment
        query,        ///< "?": report the state
        explain,      ///< "??": explain what each domain applies
        assignments,  ///< one Name=Literal, or several to be applied as one update
    };
    Kind kind = Kind::skip;
    std::vector<Assignment> assignments;  ///< for `assignments`: one or more, names unique

    friend bool operator==(const InputLine&, const InputLine&) = default;
};

/// Parses one line of standard input. Blanks around it are dropped; then it is a skip
/// when empty or starting with '#', a query when it is "?", an explain when it is "??", and
/// otherwise assignments: when it has several blank-separated words and each holds a '=', each word
/// is a Name=Literal of its own; else the whole line is one (so "Output = Headset" and literals
/// that hold blanks keep working).
/// @throws InputError as parseAssignment does, or "criterion '<name>' is set twice on the
///         line". Pure: no I/O, no global state.
[[nodiscard]] InputLine parseInputLine(std::string_view line);

}  // namespace TamselFacade::Tool
