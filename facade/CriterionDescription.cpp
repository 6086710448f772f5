#include <TamselFacade/CriterionDescription.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <TamselFacade/TamselException.h>

namespace TamselFacade {

CriterionDescription::CriterionDescription(FacadeText name, std::uint32_t initialValue)
    : mName(std::move(name)), mInitialValue(initialValue) {}

void CriterionDescription::AddValue(FacadeText value) {
    // std::optional's == and hash are exactly the equality wanted: absent equals absent,
    // absent differs from empty, and present texts compare code unit by code unit.
    const std::size_t hash = std::hash<FacadeText>{}(value);
    const auto [first, last] = mPositions.equal_range(hash);
    if (std::any_of(first, last,
                    [&](const auto& entry) { return mValues[entry.second] == value; })) {
        throw TamselException(u"The value '" + value.value_or(std::u16string{}) +
                              u"' of criterion '" + mName.value_or(std::u16string{}) +
                              u"' has alread been added");
    }
    const auto position = mPositions.emplace(hash, mValues.size());
    try {
        mValues.push_back(std::move(value));
    } catch (...) {
        mPositions.erase(position);  // the list stays as it was
        throw;
    }
}

const FacadeText& CriterionDescription::GetName() const noexcept { return mName; }

const std::vector<FacadeText>& CriterionDescription::GetValues() const noexcept { return mValues; }

std::uint32_t CriterionDescription::GetInitialValue() const noexcept { return mInitialValue; }

}  // namespace TamselFacade
