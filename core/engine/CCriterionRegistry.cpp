#include "core/engine/CCriterionRegistry.h"

#include <functional>

namespace CoreEngine {

namespace {

std::size_t hashName(std::string_view name) noexcept { return std::hash<std::string_view>{}(name); }

std::size_t hashAddress(const void* address) noexcept {
    return std::hash<const void*>{}(address);
}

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
    CSelectionCriterionType& type = mTypes.emplace_back(isInclusive, mLog);
    const auto index = static_cast<std::uint32_t>(mTypes.size() - 1);
    try {
        mTypeIndex.insert(index, hashAddress(&type), [this](std::uint32_t i) {
            return hashAddress(static_cast<const ISelectionCriterionTypeInterface*>(&mTypes[i]));
        });
    } catch (...) {
        mTypes.pop_back();
        throw;
    }
    return type;
}

const CSelectionCriterionType* CCriterionRegistry::ownType(
    const ISelectionCriterionTypeInterface* type) const {
    // Compared as addresses only: a type of another engine may be gone already.
    const auto found = mTypeIndex.find(hashAddress(type), [&](std::uint32_t i) {
        return static_cast<const ISelectionCriterionTypeInterface*>(&mTypes[i]) == type;
    });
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
        mNameIndex.insert(index, hashName(name),
                          [this](std::uint32_t i) { return nameHash(i); });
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
