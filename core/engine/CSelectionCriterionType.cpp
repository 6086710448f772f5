/*
 * Keeps a two-way table between literals and numbers: registration fills it, look-ups go from
 * literal to number, and state checks and log text go the other way. That reverse direction has
 * two stores, a map for exclusive types and a 32-slot array with a bit mask for inclusive ones,
 * chosen by the flag given at construction. Registration does all its checks before its first
 * write, so a refused value changes no table.
 */
#include "core/engine/CSelectionCriterionType.h"

namespace CoreEngine {

CSelectionCriterionType::CSelectionCriterionType(bool isInclusive, const CEngineLog& log)
    : mIsInclusive(isInclusive), mLog(log) {}

bool CSelectionCriterionType::registerValue(std::int32_t numericalValue,
                                            const std::string& literalValue) {
    const char* reason = nullptr;
    if (mValueOfLiteral.contains(literalValue)) {
        reason = "the literal is already registered";
    } else if (mIsInclusive && (numericalValue < 0 || numericalValue >= bitCount)) {
        // This range check must come before the next condition, which indexes the array: 32 or -1
        // stops here.
        reason = "an inclusive value must be a bit position from 0 to 31";
    } else if (mIsInclusive ? mLiteralOfBit[static_cast<std::size_t>(numericalValue)].has_value()
                            : mLiteralOfValue.contains(numericalValue)) {
        reason = "the value is already registered";
    }
    if (reason != nullptr) {
        mLog.warning("Literal '" + literalValue + "' (" + std::to_string(numericalValue) +
                     ") not registered: " + reason);
        return false;
    }

    mValueOfLiteral.emplace(literalValue, numericalValue);
    mLiterals.push_back(literalValue);
    if (mIsInclusive) {
        mLiteralOfBit[static_cast<std::size_t>(numericalValue)] = literalValue;
        mKnownBits |= std::uint32_t{1} << numericalValue;
    } else {
        mLiteralOfValue.emplace(numericalValue, literalValue);
    }
    return true;
}

std::optional<std::int32_t> CSelectionCriterionType::numericalValue(
    std::string_view literal) const {
    const auto found = mValueOfLiteral.find(literal);
    if (found == mValueOfLiteral.end()) {
        return std::nullopt;
    }
    return found->second;
}

bool CSelectionCriterionType::isKnownState(std::int32_t state) const noexcept {
    if (mIsInclusive) {
        // With bits 0 and 2 registered the mask is 5, so state 4 passes and state 6 fails on bit
        // 1. State 0 passes even when nothing is registered.
        return (static_cast<std::uint32_t>(state) & ~mKnownBits) == 0;
    }
    return mLiteralOfValue.contains(state);
}

std::string CSelectionCriterionType::formatState(std::int32_t state) const {
    if (!mIsInclusive) {
        const auto found = mLiteralOfValue.find(state);
        return found != mLiteralOfValue.end() ? found->second : std::to_string(state);
    }

    const auto bits = static_cast<std::uint32_t>(state);
    if (bits == 0) {
        return "none";
    }
    std::string text;
    for (std::size_t bit = 0; bit < mLiteralOfBit.size(); ++bit) {
        if ((bits & (std::uint32_t{1} << bit)) != 0 && mLiteralOfBit[bit].has_value()) {
            if (!text.empty()) {
                text += '|';
            }
            text += *mLiteralOfBit[bit];
        }
    }
    // Bits without a literal are added together as one number: when only bit 0 is registered, as
    // "A", state 7 gives "A|6".
    if (const std::uint32_t unknown = bits & ~mKnownBits; unknown != 0) {
        if (!text.empty()) {
            text += '|';
        }
        text += std::to_string(unknown);
    }
    return text;
}

}  // namespace CoreEngine
