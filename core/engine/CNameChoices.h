#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ParameterMgrPlatformConnectorExport.h>

namespace CoreEngine {

/// The names a word could have meant (the registered criteria, a criterion's literals), for
/// the message about an unknown one: they are listed, and the closest is suggested when it
/// is near.
/// Thread-safety: a value.
struct TAMSEL_CORE_API CNameChoices {
    /// At most this many are listed; the message counts the others.
    static constexpr std::size_t maxListed = 20;

    /// In the order to list them.
    std::vector<std::string_view> names;
    /// Before the list of a single name ("the criterion is").
    std::string_view one;
    /// Before the list of several ("the criteria are").
    std::string_view many;
    /// Instead of an empty list ("no criterion is registered").
    std::string_view none;

    /// The index of the name nearest to `word`, when it is near: at most a third of the
    /// word's characters (and at least one) edited, a swap of neighbours counting one.
    /// The first of equally near names wins.
    [[nodiscard]] TAMSEL_CORE_API std::optional<std::size_t> closest(std::string_view word) const;

    /// " (the criteria are 'A', 'B' and 'C'); did you mean 'B'?", to follow the message
    /// about the unknown `word`.
    [[nodiscard]] TAMSEL_CORE_API std::string describe(std::string_view word) const;
};

}  // namespace CoreEngine
