#include "core/engine/CCriterionRegistry.h"

#include <functional>

namespace CoreEngine {

namespace {

std::size_t hashName(std::string_view name) noexcept { return std::hash<std::string_view>{}(name); }

std::size_t hashAddress(const void* address) noexcept { return std::hash<const void*>{}(address); }

// Room for one more element, growing geometrically, so that the push_back after it cannot
// fail.
template <typename Vector>
void reserveOneMore(Vector& vector) {
    if (vector.size() == vector.capacity()) {
        vector.reserve(2 * vector.size() + 8);
    }
}

}  // namespace

CSelectionCriterionType& CCriterionRegistry::createType(bool isInclusive) {
    return mTypes.emplace_back(isInclusive, mLog);
}

const CSelectionCriterionType* CCriterionRegistry::ownType(
    const ISelectionCriterionTypeInterface* type) {
    // Compared as addresses only: a type of another engine may be gone already. A host
    // creates a criterion with the type it has just created, as a rule: the others are
    // looked up in a table of addresses, brought up to date only then.
    const auto address = [this](std::uint32_t i) {
        return static_cast<const ISelectionCriterionTypeInterface*>(&mTypes[i]);
    };
    if (!mTypes.empty() && type == address(static_cast<std::uint32_t>(mTypes.size() - 1))) {
        return &mTypes.back();
    }
    const auto hashOf = [&](std::uint32_t i) { return hashAddress(address(i)); };
    while (mTypeIndex.size() < mTypes.size()) {
        mTypeIndex.add(hashOf(static_cast<std::uint32_t>(mTypeIndex.size())), hashOf);
    }
    const auto found =
        mTypeIndex.find(hashAddress(type), [&](std::uint32_t i) { return address(i) == type; });
    return found ? &mTypes[*found] : nullptr;
}

std::size_t CCriterionRegistry::nameHash(std::uint32_t index) const noexcept {
    return hashName(mCriteria[index].name());
}

CSelectionCriterion* CCriterionRegistry::find(std::string_view name) const {
    const auto found = mNameIndex.find(
        hashName(name), [&](std::uint32_t i) { return mCriteria[i].name() == name; });
    // The registry hands out its criteria to be set: they are not const to their users.
    return found ? const_cast<CSelectionCriterion*>(&mCriteria[*found]) : nullptr;
}

CSelectionCriterion* CCriterionRegistry::createCriterion(const std::string& name,
                                                         const CSelectionCriterionType& type) {
    if (find(name) != nullptr) {
        return nullptr;
    }
    const auto index = static_cast<std::uint32_t>(mCriteria.size());
    const auto lock = lockState(mChannel);
    // Room first, so that nothing fails half way.
    reserveOneMore(mStates);
    reserveOneMore(mIsChanged);
    CSelectionCriterion& criterion = mCriteria.emplace_back(name, type, *this, index);
    try {
        mNameIndex.add(hashName(name), [this](std::uint32_t i) { return nameHash(i); });
    } catch (...) {
        mCriteria.pop_back();
        throw;
    }
    mStates.push_back(0);
    mIsChanged.push_back(false);
    return &criterion;
}

void CCriterionRegistry::setState(std::uint32_t index, std::int32_t state) {
    if (!mIsChanged[index]) {
        mChanged.push_back(index);  // before anything changes: it may fail
        mIsChanged[index] = true;
    }
    const auto lock = lockState(mChannel);
    mStates[index] = state;
}

void CCriterionRegistry::forgetChanges() noexcept {
    for (const std::uint32_t index : mChanged) {
        mIsChanged[index] = false;
    }
    mChanged.clear();
}

void CCriterionRegistry::shrinkToFit() {
    mStates.shrink_to_fit();
    mIsChanged.shrink_to_fit();
    for (CSelectionCriterionType& type : mTypes) {
        type.shrinkToFit();
    }
}

}  // namespace CoreEngine
