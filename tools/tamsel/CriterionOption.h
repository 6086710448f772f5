#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TamselFacade::Tool {

/// One criterion as declared by --criterion Name=L1,L2,...[@initial]: literal i has the
/// numerical value i in the core library. Names and literals are well-formed UTF-8, not
/// empty and without surrounding blanks; no literal appears twice.
struct CriterionOption {
    std::string name;
    std::vector<std::string> literals;
    std::uint32_t initialValue = 0;  ///< index into `literals`

    /// The numerical value of `literal`, or nothing when the criterion has no such literal.
    [[nodiscard]] std::optional<std::uint32_t> valueOf(std::string_view literal) const;
};

/// Parses the value of --criterion: "Name=L1,L2,...", optionally followed by "@initial",
/// where initial is one of the literals or, failing that, a decimal index (default 0).
/// The text is split at the first '=' and at the last '@'; blanks around the name, each
/// literal and the initial value are dropped.
/// @throws InputError naming the fault, e.g. "criterion 'Mode' has the literal 'Day'
///         twice". Pure: no I/O, no global state.
[[nodiscard]] CriterionOption parseCriterionOption(std::string_view text);

}  // namespace TamselFacade::Tool
