/*
 * Splits a "Name=Literal" request into its two parts and looks them up among the declared
 * criteria. parseAssignment checks the form alone, so it needs no criteria; resolveAssignment
 * takes its result and returns the number of the literal. Both report failure by throwing
 * InputError, and the lookup adds a suggestion when a known name is close to the one given.
 */
#include "tools/tamsel/Assignment.h"

#include <cstddef>
#include <optional>

#include "core/engine/CInspection.h"
#include "tools/tamsel/InputError.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// "; did you mean 'Night'?" when one of `names` is near `word`, by the same measure as the
// engine's suggestions for a configuration file.
std::string suggestion(std::string_view word, const std::vector<std::string>& names) {
    CoreEngine::CNameChoices choices;
    choices.names.assign(names.begin(), names.end());
    // The result is an index; it can be used on `names` because `choices` was filled from it in
    // the same order.
    const std::optional<std::size_t> near = choices.closest(word);
    return near ? "; did you mean " + quoted(names[*near]) + "?" : std::string();
}

}  // namespace

Assignment parseAssignment(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        throw InputError("expected Name=Literal, got " + quoted(text));
    }
    // Later '=' signs stay in the literal: "Mode=A=B" gives "Mode" and "A=B". With '=' as the last
    // character, substr starts at the end of the text and yields an empty literal instead of
    // throwing.
    Assignment assignment{std::string(trimBlanks(text.substr(0, equals))),
                          std::string(trimBlanks(text.substr(equals + 1)))};
    if (assignment.criterion.empty()) {
        throw InputError("empty criterion name in " + quoted(text));
    }
    if (assignment.literal.empty()) {
        throw InputError("empty literal in " + quoted(text));
    }
    return assignment;
}

std::uint32_t resolveAssignment(const std::vector<CriterionOption>& criteria,
                                const Assignment& assignment) {
    for (const CriterionOption& criterion : criteria) {
        if (criterion.name == assignment.criterion) {
            if (const auto value = criterion.valueOf(assignment.literal)) {
                return *value;
            }
            throw InputError("criterion " + quoted(criterion.name) + " has no literal " +
                             quoted(assignment.literal) +
                             " (choices: " + joinList(criterion.literals) + ")" +
                             suggestion(assignment.literal, criterion.literals));
        }
    }
    // Reached only when no name matched; a match has returned or thrown above.
    std::vector<std::string> names;
    names.reserve(criteria.size());
    for (const CriterionOption& criterion : criteria) {
        names.push_back(criterion.name);
    }
    throw InputError(
        "criterion " + quoted(assignment.criterion) + " is not declared (" +
        (names.empty() ? std::string("no criterion is declared") : "declared: " + joinList(names)) +
        ")" + suggestion(assignment.criterion, names));
}

}  // namespace TamselFacade::Tool
