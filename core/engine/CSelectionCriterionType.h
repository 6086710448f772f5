#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CEngineLog.h"
#include "core/engine/CIndexTable.h"

namespace CoreEngine {

/// The literals a criterion may take. An exclusive type (one value at a time) maps each
/// literal to a numerical value; an inclusive type (a set of flags) maps each literal to a
/// bit position from 0 to 31, and its criteria's states are bit sets.
///
/// Each literal is kept once: its text in one string shared by all the type's literals,
/// beside its value. A few literals are searched in place; from `indexedFrom` on, two hash
/// tables of indices find a literal by text and by value.
///
/// Owned by the engine that created it; logs its warnings through that engine's log.
/// Thread-safety: used by one thread at a time, like the engine.
class CSelectionCriterionType final : public ISelectionCriterionTypeInterface {
public:
    CSelectionCriterionType(bool isInclusive, const CEngineLog& log) noexcept
        : mLog(&log), mIsInclusive(isInclusive) {}

    /// Adds `literalValue` with `numericalValue` (a bit position for an inclusive type).
    /// Refuses, with a warning and false, a literal or a value already registered, and an
    /// inclusive value outside 0 to 31.
    bool registerValue(std::int32_t numericalValue, const std::string& literalValue) override;

    [[nodiscard]] bool isInclusive() const noexcept { return mIsInclusive; }

    /// The numerical value (bit position, for an inclusive type) of `literal`, if registered.
    [[nodiscard]] std::optional<std::int32_t> numericalValue(std::string_view literal) const;

    /// Whether `state` is made only of registered values (bits, for an inclusive type).
    [[nodiscard]] bool isKnownState(std::int32_t state) const;

    /// The number of registered literals, and each of them, in order of registration.
    [[nodiscard]] std::size_t literalCount() const noexcept { return mLiterals.size(); }
    [[nodiscard]] std::string_view literal(std::size_t index) const noexcept {
        const Literal& entry = mLiterals[index];
        return std::string_view(mText).substr(entry.offset, entry.length);
    }

    /// `state` as log text: the literal, the set bits' literals joined by '|' (or "none"),
    /// and a decimal number for whatever no literal stands for.
    [[nodiscard]] std::string formatState(std::int32_t state) const;

    /// Gives back the room that registration reserved beyond what the literals take.
    void shrinkToFit();

private:
    static constexpr int bitCount = 32;
    static constexpr std::size_t indexedFrom = 9;
    static constexpr std::size_t initialRoom = 4;

    struct Literal {
        std::uint32_t offset;  // in mText
        std::uint32_t length;
        std::int32_t value;
    };

    // For types of many literals.
    struct Index {
        CIndexTable byText;
        CIndexTable byValue;
    };

    [[nodiscard]] std::optional<std::uint32_t> findText(std::string_view text) const;
    [[nodiscard]] std::optional<std::uint32_t> findValue(std::int32_t value) const;
    [[nodiscard]] std::size_t hashOfText(std::uint32_t index) const noexcept;
    void indexLiteral(std::uint32_t index);

    const CEngineLog* mLog;
    bool mIsInclusive;
    std::uint32_t mKnownBits = 0;    // inclusive types: the bits that have a literal
    std::string mText;               // every literal's text, one after the other
    std::vector<Literal> mLiterals;  // in order of registration
    std::unique_ptr<Index> mIndex;   // from indexedFrom literals on
};

}  // namespace CoreEngine
