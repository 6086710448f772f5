/*
 * Turns a stream of bytes into numbered lines, and the text of a line into what it asks for. The
 * two halves share no state: the caller takes a line from next(), deals itself with one flagged as
 * too long, and hands the text of the others to parseInputLine(). An InputError from there
 * concerns that line alone, so reading can go on after it.
 */
#include "tools/tamsel/LineReader.h"

#include <algorithm>
#include <streambuf>
#include <utility>

#include "tools/tamsel/InputError.h"

#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {

LineReader::LineReader(std::istream& input, std::size_t maxLength) noexcept
    : mInput(input), mMaxLength(maxLength) {}

std::optional<LineReader::Line> LineReader::next() {
    // Bytes come straight from the buffer because the extraction functions of an istream would
    // catch an exception thrown by it and only set badbit; here a std::system_error reaches the
    // caller.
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
            // A last line without a line feed is still returned; this bit makes the call after it
            // return nothing.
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
    // With a limit of 4, "abcd\r" is held as 5 bytes and fits once the carriage return goes;
    // "abcde" is held too, and only the check below flags it.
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

namespace {

// Expects trimmed text: a leading blank would make the first word empty.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of(" \t");
        words.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text = trimBlanks(text.substr(end));
    }
    return words;
}

}  // namespace

InputLine parseInputLine(std::string_view line) {
    const std::string_view text = trimBlanks(line);
    if (text.empty() || text.front() == '#') {
        return {};
    }
    if (text == "?") {
        return InputLine{InputLine::Kind::query, {}};
    }
    if (text == "??") {
        return InputLine{InputLine::Kind::explain, {}};
    }
    InputLine result{InputLine::Kind::assignments, {}};
    const std::vector<std::string_view> words = splitWords(text);
    const bool several = words.size() > 1 && std::ranges::all_of(words, [](std::string_view word) {
                             return word.find('=') != std::string_view::npos;
                         });
    if (!several) {
        result.assignments.push_back(parseAssignment(text));
        return result;
    }
    for (const std::string_view word : words) {
        Assignment assignment = parseAssignment(word);
        // "A=1 A=2" throws here, before the caller has anything to apply, so a line never takes
        // effect in part.
        for (const Assignment& earlier : result.assignments) {
            if (earlier.criterion == assignment.criterion) {
                throw InputError("criterion " + quoted(assignment.criterion) +
                                 " is set twice on the line");
            }
        }
        result.assignments.push_back(std::move(assignment));
    }
    return result;
}

}  // namespace TamselFacade::Tool
