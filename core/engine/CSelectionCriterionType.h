#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CEngineLog.h"
#include "core/engine/CStringMap.h"

namespace CoreEngine {

/// The literals a criterion may take. An exclusive type (one value at a time) maps each
/// literal to a numerical value; an inclusive type (a set of flags) maps each literal to a
/// bit position from 0 to 31, and its criteria's states are bit sets.
///
/// Owned by the engine that created it; logs its warnings through that engine's log.
/// Thread-safety: used by one thread at a time, like the engine.
class CSelectionCriterionType final : public ISelectionCriterionTypeInterface {
public:
    CSelectionCriterionType(bool isInclusive, const CEngineLog& log);

    /// Adds `literalValue` with `numericalValue` (a bit position for an inclusive type).
    /// Refuses, with a warning and false, a literal or a value already registered, and an
    /// inclusive value outside 0 to 31.
    bool registerValue(std::int32_t numericalValue, const std::string& literalValue) override;

    [[nodiscard]] bool isInclusive() const noexcept { return mIsInclusive; }

    /// The numerical value (bit position, for an inclusive type) of `literal`, if registered.
    [[nodiscard]] std::optional<std::int32_t> numericalValue(std::string_view literal) const;

    /// Whether `state` is made only of registered values (bits, for an inclusive type).
    [[nodiscard]] bool isKnownState(std::int32_t state) const noexcept;

    /// The registered literals, in order of registration.
    [[nodiscard]] const std::vector<std::string>& literals() const noexcept { return mLiterals; }

    /// `state` as log text: the literal, the set bits' literals joined by '|' (or "none"),
    /// and a decimal number for whatever no literal stands for.
    [[nodiscard]] std::string formatState(std::int32_t state) const;

private:
    static constexpr int bitCount = 32;

    bool mIsInclusive;
    const CEngineLog& mLog;
    CStringMap<std::int32_t> mValueOfLiteral;
    std::vector<std::string> mLiterals;  // in order of registration
    // Exclusive types only: the literal of each value.
    std::unordered_map<std::int32_t, std::string> mLiteralOfValue;
    // Inclusive types only: the literal of each bit position, and the bits that have one.
    std::array<std::optional<std::string>, bitCount> mLiteralOfBit;
    std::uint32_t mKnownBits = 0;
};

}  // namespace CoreEngine
