// The tamsel command's argument and standard-input handling on any input. The input is the
// argument list (arguments separated by one NUL byte, "@CONF@" standing for the audio
// example's path) up to the first two NUL bytes in a row, then standard input. Checks:
// what parseCommandLine accepts keeps its documented promises; the line reader keeps to
// its bound and counts lines; a parsed input line is a skip, a query, an explain or
// assignments with unique, trimmed names; the standard input read as a criteria file gives
// criteria with trimmed names and literals, or an error that names the file; the standard input
// read as UTF-16 text makes a JSON string that parses back to that text (lone surrogates as U+FFFD)
// and a display text without control or format characters; runProgram (on the audio example only,
// so that no other file is read, also by --check and --list, and never with --criteria) ends with a
// documented exit status, a usage error exactly when the arguments are refused, and prints only
// printable lines without invisible format characters, each error line starting "tamsel: "; with
// --format=json, every line of the output is one JSON object and nothing goes to the error stream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tools/tamsel/Assignment.h"
#include "tools/tamsel/CommandLine.h"
#include "tools/tamsel/CriteriaFile.h"
#include "tools/tamsel/CriterionOption.h"
#include "tools/tamsel/InputError.h"
#include "tools/tamsel/Json.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Program.h"
#include "tools/tamsel/Text.h"

namespace {

using TamselFacade::Tool::CommandLine;
using TamselFacade::Tool::InputError;
using TamselFacade::Tool::InputLine;
using TamselFacade::Tool::OutputFormat;
using TamselFuzz::require;

// Replaced only when it makes up a whole argument; inside a longer one, such as "x@CONF@", it
// stays as it is.
constexpr std::string_view configurationToken = "@CONF@";

struct Split {
    std::vector<std::string> arguments;
    std::string input;
};

// Cuts the data at the first pair of NUL bytes. "a", NUL, "b", NUL, NUL, "in" gives the arguments
// "a" and "b" and the input "in"; without a pair, everything is arguments and the input is empty.
Split split(std::string_view data) {
    Split result;
    // The length 2 is needed: built from the literal alone, the view would end at its first NUL,
    // be empty and be found at position 0.
    const std::size_t end = data.find(std::string_view("\0\0", 2));
    std::string_view list = data.substr(0, end);
    result.input =
        end == std::string_view::npos ? std::string{} : std::string(data.substr(end + 2));
    // An empty list is no argument; otherwise every NUL separates two arguments.
    while (!list.empty()) {
        // Without a further NUL, cut is npos: substr then takes the whole rest and the loop ends
        // below, before cut + 1 could wrap to 0.
        const std::size_t cut = list.find('\0');
        std::string argument(list.substr(0, cut));
        if (argument == configurationToken) {
            argument = TAMSEL_AUDIO_CONFIG;
        }
        result.arguments.push_back(std::move(argument));
        if (cut == std::string_view::npos) {
            break;
        }
        list.remove_prefix(cut + 1);
        // A NUL at the very end of the list separates its last argument from an empty one, which
        // the loop condition would lose. A single NUL as the whole data thus gives two empty
        // arguments, while a pair at the start gives none.
        if (list.empty()) {
            result.arguments.emplace_back();
        }
    }
    return result;
}

// Empty text counts as untrimmed, so callers get both checks from one call.
bool isTrimmed(std::string_view text) {
    return !text.empty() && TamselFacade::Tool::trimBlanks(text) == text;
}

// Returns the parsed command line, or nothing when it was refused.
std::optional<CommandLine> checkCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine commandLine;
    // InputError is the one accepted way to refuse. Any other exception passes through and ends
    // the run as a crash.
    try {
        commandLine = TamselFacade::Tool::parseCommandLine(arguments);
    } catch (const InputError&) {
        return std::nullopt;
    }
    // The promises below concern a run's file, criteria and settings; the other actions go back
    // unchecked.
    if (commandLine.action != CommandLine::Action::run) {
        return commandLine;
    }
    require(TamselFuzz::isWellFormedUtf8(commandLine.configurationFile) &&
                !TamselFacade::Tool::trimBlanks(commandLine.configurationFile).empty(),
            "an accepted configuration file name is blank or not UTF-8");
    for (std::size_t i = 0; i < commandLine.criteria.size(); ++i) {
        const auto& criterion = commandLine.criteria[i];
        require(isTrimmed(criterion.name) && TamselFuzz::isWellFormedUtf8(criterion.name),
                "an accepted criterion name is empty, untrimmed or not UTF-8");
        // This also refuses a criterion without literals, since no index is below 0.
        require(criterion.initialValue < criterion.literals.size(),
                "an accepted initial value is not a literal's index");
        for (std::size_t k = 0; k < criterion.literals.size(); ++k) {
            const std::string& literal = criterion.literals[k];
            require(isTrimmed(literal) && TamselFuzz::isWellFormedUtf8(literal),
                    "an accepted literal is empty, untrimmed or not UTF-8");
            // Two equal literals could not both pass, as valueOf would have to give two different
            // values for the same text; the check therefore proves the literals unique as well.
            require(criterion.valueOf(literal) == k, "a literal does not find its own value");
        }
        for (std::size_t j = 0; j < i; ++j) {
            require(commandLine.criteria[j].name != criterion.name,
                    "a criterion is declared twice");
        }
    }
    for (const auto& setting : commandLine.settings) {
        try {
            // Only whether it throws matters here: an accepted setting must name a declared
            // criterion and fit it, so a refusal at this point contradicts the parser.
            static_cast<void>(TamselFacade::Tool::resolveAssignment(commandLine.criteria, setting));
        } catch (const InputError&) {
            require(false, "an accepted --set does not resolve");
        }
    }
    return commandLine;
}

void checkInput(const std::string& input, std::size_t maxLength) {
    std::istringstream stream(input);
    TamselFacade::Tool::LineReader reader(stream, maxLength);
    // Numbers start at 1 and go up for lines that are too long as well, because the counter moves
    // before those are skipped.
    std::size_t expected = 1;
    while (const auto line = reader.next()) {
        require(line->number == expected++, "lines are not counted one by one");
        require(line->text.size() <= maxLength, "a kept line is longer than the bound");
        require(!line->tooLong || line->text.empty(), "a line too long kept its text");
        require(line->text.find('\n') == std::string::npos, "a line holds a line feed");
        if (line->tooLong) {
            continue;
        }
        try {
            const InputLine parsed = TamselFacade::Tool::parseInputLine(line->text);
            // The two sides must differ: either the kind is assignments and the list is not empty,
            // or it is another kind and the list is empty.
            require((parsed.kind == InputLine::Kind::assignments) != parsed.assignments.empty(),
                    "assignments without any, or a skip or query with some");
            for (std::size_t i = 0; i < parsed.assignments.size(); ++i) {
                const auto& assignment = parsed.assignments[i];
                require(isTrimmed(assignment.criterion) && isTrimmed(assignment.literal),
                        "a parsed assignment has an empty or untrimmed side");
                // Comparing with the earlier assignments alone is enough to meet each pair once.
                for (std::size_t j = 0; j < i; ++j) {
                    require(parsed.assignments[j].criterion != assignment.criterion,
                            "a line sets a criterion twice");
                }
            }
            require(parsed.kind != InputLine::Kind::query ||
                        TamselFacade::Tool::trimBlanks(line->text) == "?",
                    "a query that is not '?'");
        } catch (const InputError&) {
        }
    }
    // expected - 1 is the number of lines read. Each line needs at least one byte, its line feed
    // or some text: "a", line feed, "b" is 3 bytes and 2 lines. A lone line feed must therefore
    // not give a second, empty line.
    require(expected - 1 <= input.size(), "more lines than bytes");
}

bool holdsInvisibleFormat(std::string_view text) {
    const std::u16string units = TamselFacade::Tool::toUtf16(text);
    // No step in the loop header, because nextCodePoint moves i itself, past both halves of a
    // surrogate pair, so characters above U+FFFF are tested whole.
    for (std::size_t i = 0; i < units.size();) {
        if (TamselFacade::Tool::isInvisibleFormat(TamselFacade::Tool::nextCodePoint(units, i))) {
            return true;
        }
    }
    return false;
}

// Empty text passes, and an empty prefix lets a line start with anything.
void requirePrintableLines(std::string_view text, std::string_view prefix, const char* what) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        require(end != std::string_view::npos, what);  // every line ends with a line feed
        // The line feed is left out of the line, since isPrintableLine would refuse it as a
        // control character.
        const std::string_view line = text.substr(0, end);
        require(line.starts_with(prefix) && TamselFuzz::isPrintableLine(line) &&
                    !holdsInvisibleFormat(line),
                what);
        text.remove_prefix(end + 1);
    }
}

// A small strict JSON reader (RFC 8259), enough to prove that a record parses and to read a
// string back as code points (a surrogate pair joined; a lone surrogate escape refused,
// since tamsel writes none).
class JsonReader {
public:
    // Keeps a view only, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : mText(text) {}

    // Reads one object from the current position. After a comma another key is required, so a
    // trailing comma is refused. A failed read does not put the position back, so the reader is of
    // no further use after false.
    bool object() {
        if (!take('{')) {
            return false;
        }
        if (take('}')) {
            return true;
        }
        do {
            std::u32string key;
            if (!string(key) || !take(':') || !value()) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    // Appends to out without clearing it, and may leave part of the string there on failure.
    bool string(std::u32string& out) {
        if (!take('"')) {
            return false;
        }
        while (mAt < mText.size()) {
            const auto c = static_cast<unsigned char>(mText[mAt++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                // Steps back because utf8 must see the sequence from its first byte.
                --mAt;
                if (!utf8(out)) {
                    return false;
                }
                continue;
            }
            if (mAt == mText.size()) {
                return false;
            }
            const char e = mText[mAt++];
            // The two tables run in parallel: the place of the letter in the first picks the
            // character in the second. For "n" that is index 5, the line feed. Their order must
            // stay the same.
            static constexpr std::string_view simple = "\"\\/bfnrt";
            static constexpr std::u32string_view meaning = U"\"\\/\b\f\n\r\t";
            if (const std::size_t k = simple.find(e); k != std::string_view::npos) {
                out += meaning[k];
            } else if (e == 'u') {
                char32_t unit = 0;
                if (!hex4(unit)) {
                    return false;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    char32_t low = 0;
                    if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    // For the escapes d83d and de00: 0x3D shifted left by 10 is 0xF400, the low
                    // half adds 0x200, and with 0x10000 the result is U+1F600.
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return false;
                }
                out += unit;
            } else {
                return false;
            }
        }
        return false;
    }

    // object and string stop right after their closing character, so callers need this to refuse
    // text that follows it.
    [[nodiscard]] bool atEnd() const { return mAt == mText.size(); }

private:
    // Takes the next character only if it is c. Nothing in the reader skips white space, so a
    // record with blanks between its tokens is refused.
    bool take(char c) {
        if (mAt < mText.size() && mText[mAt] == c) {
            ++mAt;
            return true;
        }
        return false;
    }

    bool literal(std::string_view word) {
        // A rest shorter than the word compares unequal, so no separate length check is needed.
        if (mText.substr(mAt, word.size()) != word) {
            return false;
        }
        mAt += word.size();
        return true;
    }

    // The first character picks the kind. Braces and quotes are left for object and string to
    // take, while the opening bracket is consumed here. Nested values recurse, one level for each
    // object or array.
    bool value() {
        if (mAt == mText.size()) {
            return false;
        }
        std::u32string ignored;
        switch (mText[mAt]) {
            case '{':
                return object();
            case '[':
                ++mAt;
                if (take(']')) {
                    return true;
                }
                do {
                    if (!value()) {
                        return false;
                    }
                } while (take(','));
                return take(']');
            case '"':
                return string(ignored);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    // Reads an optional minus and digits. "007" is refused; of "1.5" only the 1 is taken, and the
    // point then fails in the caller, which expects a comma or a closing character.
    bool number() {
        take('-');
        const std::size_t start = mAt;
        while (mAt < mText.size() && mText[mAt] >= '0' && mText[mAt] <= '9') {
            ++mAt;
        }
        // tamsel writes integers only; a leading zero only for 0 itself.
        return mAt > start && (mText[start] != '0' || mAt == start + 1);
    }

    // Adds the digits onto unit, so the caller must pass 0. "00e9" goes 0, 0, 14, then 14 * 16 + 9
    // = 0xE9.
    bool hex4(char32_t& unit) {
        if (mText.size() - mAt < 4) {
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            const char c = mText[mAt++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        return true;
    }

    // One well-formed UTF-8 sequence (the reader trusts nothing it is given).
    bool utf8(std::u32string& out) {
        // Four bytes are the longest UTF-8 sequence. The window may cut the character after it,
        // which does no harm as only the first code point is used.
        const std::u16string units = TamselFacade::Tool::toUtf16(mText.substr(mAt, 4));
        std::size_t i = 0;
        const char32_t c = TamselFacade::Tool::nextCodePoint(units, i);
        std::string back;
        TamselFacade::Tool::appendUtf8(back, c);
        // U+FFFD can be real text or the mark of ill-formed bytes; it is accepted only when its
        // own three bytes stand in the input.
        if (c == TamselFacade::Tool::replacementCharacter &&
            mText.substr(mAt, 3) != "\xef\xbf\xbd") {
            return false;
        }
        // A code point has just one well-formed UTF-8 form, so the length of the re-encoded text
        // is the number of bytes read.
        mAt += back.size();
        out += c;
        return true;
    }

    std::string_view mText;
    std::size_t mAt = 0;
};

void requireJsonLines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        require(end != std::string_view::npos, "a JSON record without its line end");
        const std::string_view line = text.substr(0, end);
        JsonReader reader(line);
        // An empty line fails as well, having no opening brace.
        require(reader.object() && reader.atEnd(), "a line of JSON output is not one object");
        require(TamselFuzz::isPrintableLine(line) && !holdsInvisibleFormat(line),
                "a JSON record holds a raw control or format character");
        text.remove_prefix(end + 1);
    }
}

// The bytes as UTF-16 units (any, lone surrogates included), through jsonString and back.
void checkJsonString(std::string_view bytes) {
    std::u16string text;
    // Pairs of bytes, little end first: 0x3D, 0xD8 make 0xD83D. An odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Without the casts, a char that is signed and negative would be sign-extended and
        // overwrite the high byte.
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    // Compared as code points because the reader joins surrogate pairs too.
    std::u32string expected;
    for (std::size_t i = 0; i < text.size();) {
        expected += TamselFacade::Tool::nextCodePoint(text, i);
    }
    const std::string json = TamselFacade::Tool::jsonString(text);
    JsonReader reader(json);
    std::u32string decoded;
    require(reader.string(decoded) && reader.atEnd(), "jsonString made no JSON string");
    require(decoded == expected, "a JSON string does not read back as its text");
    require(TamselFuzz::isPrintableLine(json) && !holdsInvisibleFormat(json),
            "a JSON string holds a raw control or format character");
    const std::string shown = TamselFacade::Tool::displayText(text);
    require(TamselFuzz::isPrintableLine(shown) && !holdsInvisibleFormat(shown),
            "displayText left a control or format character");
}

void checkCriteriaText(std::string_view text) {
    try {
        for (const auto& criterion : TamselFacade::Tool::parseCriteriaText(text, "f")) {
            require(isTrimmed(criterion.name) && !criterion.literals.empty() &&
                        criterion.initialValue < criterion.literals.size(),
                    "a criteria file gave a criterion unlike --criterion's");
            for (const std::string& literal : criterion.literals) {
                require(isTrimmed(literal), "a criteria file gave an untrimmed literal");
            }
        }
    } catch (const InputError& error) {
        require(std::string_view(error.what()).starts_with("f:"),
                "an error of a criteria file does not name the file and line");
    }
}

// --criteria reads the file it names: any name could reach any file, or a pipe that never
// ends.
bool namesACriteriaFile(const std::vector<std::string_view>& arguments) {
    for (const std::string_view argument : arguments) {
        if (argument == "-C" || argument == "--criteria" || argument.starts_with("--criteria=")) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Split parts = split(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string_view> arguments(parts.arguments.begin(), parts.arguments.end());
    checkCriteriaText(parts.input);
    if (namesACriteriaFile(arguments)) {
        checkInput(parts.input, TamselFacade::Tool::LineReader::defaultMaxLength);
        return 0;
    }

    const std::optional<CommandLine> commandLine = checkCommandLine(arguments);
    checkInput(parts.input, TamselFacade::Tool::LineReader::defaultMaxLength);
    checkInput(parts.input, 8);
    checkJsonString(parts.input);

    // Only the audio example may be read: any other name could reach any file.
    const bool readsTheFile = commandLine && (commandLine->action == CommandLine::Action::run ||
                                              commandLine->action == CommandLine::Action::check ||
                                              commandLine->action == CommandLine::Action::list);
    if (readsTheFile && commandLine->configurationFile != TAMSEL_AUDIO_CONFIG) {
        return 0;
    }
    std::istringstream input(parts.input);
    std::ostringstream output;
    std::ostringstream errors;
    const auto status =
        static_cast<int>(TamselFacade::Tool::runProgram(arguments, input, output, errors));
    require(status >= 0 && status <= 3, "an undocumented exit status");
    require((status == 2) == !commandLine.has_value(),
            "a usage error differs from what the parser refused");
    const bool inspecting = commandLine && (commandLine->action == CommandLine::Action::check ||
                                            commandLine->action == CommandLine::Action::list);
    require(!inspecting || status <= 1, "--check or --list ended with a status of a run");
    const OutputFormat format =
        commandLine ? commandLine->format : TamselFacade::Tool::requestedFormat(arguments);
    const std::string errorText = errors.str();
    if (format == OutputFormat::json) {
        require(errorText.empty(), "JSON output wrote to the error stream");
        requireJsonLines(output.str());
        return 0;
    }
    std::string_view errorLines = errorText;
    if (status == 2) {
        constexpr std::string_view hint = "Try 'tamsel --help'.\n";
        require(errorLines.ends_with(hint), "a usage error without the hint to --help");
        errorLines.remove_suffix(hint.size());
    }
    requirePrintableLines(errorLines, "tamsel: ", "an unprintable error line");
    if (commandLine && (commandLine->action == CommandLine::Action::run || inspecting)) {
        requirePrintableLines(output.str(), "", "an unprintable log line");
    }
    return 0;
}
