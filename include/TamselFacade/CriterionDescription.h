#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <TamselFacade/Export.h>
#include <TamselFacade/FacadeText.h>

namespace TamselFacade {

/// Describes one selection criterion before a ParameterManager exists: its name, its
/// value literals in order, and its initial state. The position of a literal in the list
/// becomes its numerical value in the core library (the first is 0, the next 1, ...).
///
/// A copyable value. Nothing is checked here but duplicate literals: an absent name or
/// literal is refused only when a manager registers the description, and whether the
/// initial value fits the literals is for the core library to judge. A manager reads the
/// description once, while it is constructed; later changes do not reach it.
///
/// Thread-safety: like a standard container: concurrent reads are safe, a write needs
/// exclusive access.
///
/// @code
/// TamselFacade::CriterionDescription mode(u"Mode", 0);  // initially 0: Day
/// mode.AddValue(u"Day");                                 // 0
/// mode.AddValue(u"Night");                               // 1
/// const std::vector<TamselFacade::CriterionDescription> criteria{mode};
/// @endcode
class TAMSEL_FACADE_API CriterionDescription {
public:
    /// Stores `name` (which may be absent) and `initialValue`; the literal list starts
    /// empty.
    CriterionDescription(FacadeText name, std::uint32_t initialValue);

    /// Appends `value` (which may be absent) to the literals; O(1) on average, however many
    /// there are.
    /// @throws TamselException "The value '<value>' of criterion '<name>' has alread been
    ///         added" when an equal literal is already there (an ordinal comparison of the
    ///         UTF-16 code units; two absent literals are equal, absent differs from
    ///         empty; absent text reads as empty in the message). The list is then
    ///         unchanged.
    void AddValue(FacadeText value);

    /// The name as supplied.
    [[nodiscard]] const FacadeText& GetName() const noexcept;

    /// The literals in insertion order: a view of the description's own list, valid until
    /// the description changes or is destroyed.
    [[nodiscard]] const std::vector<FacadeText>& GetValues() const noexcept;

    /// The state the criterion takes when it is registered.
    [[nodiscard]] std::uint32_t GetInitialValue() const noexcept;

private:
    FacadeText mName;
    std::vector<FacadeText> mValues;
    // Each literal's position in mValues, by the literal's hash: the duplicate check looks
    // only at the literals with the same hash. Positions stay valid in a copy.
    std::unordered_multimap<std::size_t, std::size_t> mPositions;
    std::uint32_t mInitialValue;
};

}  // namespace TamselFacade
