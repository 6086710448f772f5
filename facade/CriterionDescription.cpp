#include <TamselFacade/CriterionDescription.h>

#include <algorithm>
#include <string>
#include <utility>

#include <TamselFacade/TamselException.h>

namespace TamselFacade {

CriterionDescription::CriterionDescription(FacadeText name, std::uint32_t initialValue)
    : mName(std::move(name)), mInitialValue(initialValue) {}

void CriterionDescription::AddValue(FacadeText value) {
    // std::optional's == is exactly the equality wanted: absent equals absent, absent differs
    // from empty, and present texts compare code unit by code unit.
    if (std::find(mValues.cbegin(), mValues.cend(), value) != mValues.cend()) {
        throw TamselException(u"The value '" + value.value_or(std::u16string{}) +
                              u"' of criterion '" + mName.value_or(std::u16string{}) +
                              u"' has alread been added");
    }
    mValues.push_back(std::move(value));  // leaves the list as it was if it throws
}

const FacadeText& CriterionDescription::GetName() const noexcept { return mName; }

const std::vector<FacadeText>& CriterionDescription::GetValues() const noexcept { return mValues; }

std::uint32_t CriterionDescription::GetInitialValue() const noexcept { return mInitialValue; }

}  // namespace TamselFacade
