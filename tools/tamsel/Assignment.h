#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/tamsel/CriterionOption.h"

namespace TamselFacade::Tool {

/// A request to set a criterion to one of its literals: "Name=Literal", from --set or from
/// a line of standard input.
struct Assignment {
    std::string criterion;
    std::string literal;

    friend bool operator==(const Assignment&, const Assignment&) = default;
};

/// Parses "Name=Literal", split at the first '='; blanks around the name and the literal
/// are dropped. Whether the criterion and the literal exist is for resolveAssignment.
/// @throws InputError "expected Name=Literal, got '<text>'", "empty criterion name in
///         '<text>'" or "empty literal in '<text>'". Pure: no I/O, no global state.
[[nodiscard]] Assignment parseAssignment(std::string_view text);

/// The numerical value that `assignment` gives its criterion among `criteria`.
/// @throws InputError "criterion '<name>' is not declared (declared: A, B)" or
///         "criterion '<name>' has no literal '<literal>' (choices: X, Y)".
[[nodiscard]] std::uint32_t resolveAssignment(const std::vector<CriterionOption>& criteria,
                                              const Assignment& assignment);

}  // namespace TamselFacade::Tool
