/*
 * Parses a criterion declaration, Name=L1,L2,...[@initial], into a name, an ordered list of
 * literals and a starting value. The position of a literal in the list is its numerical value, so
 * order matters and duplicates are refused. The parts are cut off in turn: name, initial value,
 * then literals, and the initial value is resolved last, against the finished list.
 */
#include "tools/tamsel/CriterionOption.h"

#include <charconv>
#include <cstddef>
#include <string>
#include <unordered_set>

#include "tools/tamsel/InputError.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// "Day" (a literal) wins over "1" read as an index, so a criterion whose literals are
// numbers is started with the literal the user wrote.
std::uint32_t parseInitialValue(const CriterionOption& criterion, std::string_view text) {
    if (const auto value = criterion.valueOf(text)) {
        return *value;
    }
    std::size_t index = 0;
    // from_chars stops at the first character that is no digit, so the end test refuses "1x", and
    // a number too large for the type sets the error. With literals Day and Night, "1" gives 1 and
    // "2" throws.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (error == std::errc{} && end == text.data() + text.size() &&
        index < criterion.literals.size()) {
        return static_cast<std::uint32_t>(index);
    }
    // The largest index is size() - 1, so the literals must be filled in before this function is
    // called.
    throw InputError("initial value " + quoted(text) + " of criterion " + quoted(criterion.name) +
                     " is neither a literal nor an index from 0 to " +
                     std::to_string(criterion.literals.size() - 1) +
                     " (choices: " + joinList(criterion.literals) + ")");
}

}  // namespace

std::optional<std::uint32_t> CriterionOption::valueOf(std::string_view literal) const {
    for (std::size_t i = 0; i < literals.size(); ++i) {
        if (literals[i] == literal) {
            return static_cast<std::uint32_t>(i);
        }
    }
    return std::nullopt;
}

CriterionOption parseCriterionOption(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw InputError("expected Name=L1,L2,...[@initial], got " + quoted(text));
    }
    CriterionOption criterion;
    criterion.name = trimBlanks(text.substr(0, equals));
    if (criterion.name.empty()) {
        throw InputError("empty criterion name in " + quoted(text));
    }
    if (!isValidUtf8(criterion.name)) {
        throw InputError("criterion name " + quoted(criterion.name) + " is not valid UTF-8");
    }

    std::string_view list = text.substr(equals + 1);
    std::optional<std::string_view> initial;
    // The last '@' separates the initial value: "a@b,c@1" gives the literals "a@b" and "c" and
    // starts with "c".
    if (const std::size_t at = list.rfind('@'); at != std::string_view::npos) {
        initial = trimBlanks(list.substr(at + 1));
        list = list.substr(0, at);
    }

    // Holds views into `text`, which stay valid; views of the strings in criterion.literals could
    // dangle when that vector grows.
    std::unordered_set<std::string_view> seen;
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view literal = trimBlanks(list.substr(0, comma));
        // Refuses "A,,B", an empty list and a trailing comma, which leaves an empty last piece.
        if (literal.empty()) {
            throw InputError("criterion " + quoted(criterion.name) + " has an empty literal");
        }
        if (!isValidUtf8(literal)) {
            throw InputError("literal " + quoted(literal) + " of criterion " +
                             quoted(criterion.name) + " is not valid UTF-8");
        }
        if (!seen.insert(literal).second) {
            throw InputError("criterion " + quoted(criterion.name) + " has the literal " +
                             quoted(literal) + " twice");
        }
        criterion.literals.emplace_back(literal);
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }

    if (initial) {
        // A bare '@' is an error and does not fall back to the default.
        if (initial->empty()) {
            throw InputError("criterion " + quoted(criterion.name) + " has an empty initial value");
        }
        criterion.initialValue = parseInitialValue(criterion, *initial);
    }
    return criterion;
}

}  // namespace TamselFacade::Tool
