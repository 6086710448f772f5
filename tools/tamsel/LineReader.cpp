#include "tools/tamsel/LineReader.h"

#include <streambuf>

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {

LineReader::LineReader(std::istream& input, std::size_t maxLength) noexcept
    : mInput(input), mMaxLength(maxLength) {}

std::optional<LineReader::Line> LineReader::next() {
    std::streambuf* buffer = mInput.rdbuf();
    if (buffer == nullptr || !mInput.good()) {
        return std::nullopt;
    }
    using Traits = std::streambuf::traits_type;
    Line line{{}, mLineNumber + 1, false};
    bool readAnything = false;
    while (true) {
        const Traits::int_type c = buffer->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            mInput.setstate(std::ios::eofbit);
            if (!readAnything) {
                return std::nullopt;
            }
            break;
        }
        readAnything = true;
        const char byte = Traits::to_char_type(c);
        if (byte == '\n') {
            break;
        }
        if (line.tooLong) {
            continue;
        }
        // One byte of slack for a carriage return that turns out to end the line.
        if (line.text.size() > mMaxLength) {
            line.tooLong = true;
            line.text.clear();
            line.text.shrink_to_fit();
            continue;
        }
        line.text.push_back(byte);
    }
    if (!line.tooLong && !line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
    }
    if (line.text.size() > mMaxLength) {
        line.tooLong = true;
        line.text.clear();
    }
    mLineNumber = line.number;
    return line;
}

std::optional<Assignment> parseInputLine(std::string_view line) {
    const std::string_view text = trimBlanks(line);
    if (text.empty() || text.front() == '#') {
        return std::nullopt;
    }
    return parseAssignment(text);
}

}  // namespace TamselFacade::Tool
