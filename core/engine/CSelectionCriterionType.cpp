/*
 * Keeps a type's literals and translates between their text, their values and criterion states.
 * Registration checks a new literal against those present, appends its entry and text, and updates
 * the hash tables once there are enough literals. Look-ups use the tables when they exist and
 * otherwise scan the entries, with the same answer. Inclusive types also keep a mask of registered
 * positions, which state checks and formatting read.
 */
#include "core/engine/CSelectionCriterionType.h"

#include <functional>
#include <limits>

namespace CoreEngine {

namespace {

std::size_t hashText(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

// Going through the unsigned type keeps distinct values distinct: -1 hashes as 4294967295.
std::size_t hashValue(std::int32_t value) noexcept { return static_cast<std::uint32_t>(value); }

}  // namespace

bool CSelectionCriterionType::registerValue(std::int32_t numericalValue,
                                            const std::string& literalValue) {
    const char* reason = nullptr;
    if (findText(literalValue)) {
        reason = "the literal is already registered";
    } else if (mIsInclusive && (numericalValue < 0 || numericalValue >= bitCount)) {
        reason = "an inclusive value must be a bit position from 0 to 31";
    } else if (findValue(numericalValue)) {
        reason = "the value is already registered";
    } else if (literalValue.size() > std::numeric_limits<std::uint32_t>::max() - mText.size() ||
               mLiterals.size() == std::numeric_limits<std::uint32_t>::max() - 1) {
        // Offsets and lengths are 32-bit; subtracting from the maximum, rather than adding sizes,
        // keeps the test itself from wrapping around.
        reason = "the type holds too much text";
    }
    if (reason != nullptr) {
        if (mLog->enabled()) {
            mLog->warning("Literal '" + literalValue + "' (" + std::to_string(numericalValue) +
                          ") not registered: " + reason);
        }
        return false;
    }

    const auto index = static_cast<std::uint32_t>(mLiterals.size());
    if (mLiterals.empty()) {
        // Room for a few at once, rather than growing 1, 2, 4; start gives back what is
        // left unused.
        mLiterals.reserve(initialRoom);
    }
    // The entry goes in while mText.size() is still where the new text will start; the handler
    // below reads that offset back to cut the text.
    mLiterals.push_back({static_cast<std::uint32_t>(mText.size()),
                         static_cast<std::uint32_t>(literalValue.size()), numericalValue});
    try {
        mText += literalValue;
        if (mLiterals.size() >= indexedFrom) {
            indexLiteral(index);
        }
    } catch (...) {
        // Out of memory: the literal is not registered, and nothing refers to its text.
        mText.resize(mLiterals.back().offset);
        mLiterals.pop_back();
        // The tables may already hold the removed index, so they are dropped; look-ups scan until
        // the next successful registration rebuilds them.
        mIndex.reset();
        throw;
    }
    if (mIsInclusive) {
        // The range check above keeps this shift defined; position 3 sets 0x8. A failed
        // registration never gets here, so the mask stays in step with the literals.
        mKnownBits |= std::uint32_t{1} << numericalValue;
    }
    return true;
}

void CSelectionCriterionType::indexLiteral(std::uint32_t index) {
    const auto textHash = [this](std::uint32_t i) { return hashOfText(i); };
    const auto valueHash = [this](std::uint32_t i) { return hashValue(mLiterals[i].value); };
    if (!mIndex) {
        mIndex = std::make_unique<Index>();
    }
    // Every literal so far, when the tables start (or start again after a failure).
    while (mIndex->byText.size() <= index) {
        // A table's size is the next index to add: the ninth literal, index 8, fills both empty
        // tables with 0 to 8.
        const auto next = static_cast<std::uint32_t>(mIndex->byText.size());
        mIndex->byText.add(textHash(next), textHash);
    }
    while (mIndex->byValue.size() <= index) {
        const auto next = static_cast<std::uint32_t>(mIndex->byValue.size());
        mIndex->byValue.add(valueHash(next), valueHash);
    }
}

std::size_t CSelectionCriterionType::hashOfText(std::uint32_t index) const noexcept {
    return hashText(literal(index));
}

std::optional<std::uint32_t> CSelectionCriterionType::findText(std::string_view text) const {
    if (mIndex) {
        return mIndex->byText.find(hashText(text),
                                   [&](std::uint32_t i) { return literal(i) == text; });
    }
    for (std::uint32_t i = 0; i < mLiterals.size(); ++i) {
        if (literal(i) == text) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> CSelectionCriterionType::findValue(std::int32_t value) const {
    if (mIndex) {
        return mIndex->byValue.find(hashValue(value),
                                    [&](std::uint32_t i) { return mLiterals[i].value == value; });
    }
    for (std::uint32_t i = 0; i < mLiterals.size(); ++i) {
        if (mLiterals[i].value == value) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> CSelectionCriterionType::numericalValue(
    std::string_view literal) const {
    if (const auto found = findText(literal)) {
        return mLiterals[*found].value;
    }
    return std::nullopt;
}

bool CSelectionCriterionType::isKnownState(std::int32_t state) const {
    if (mIsInclusive) {
        // With positions 0 and 2 registered the mask is 0x5: state 4 passes, state 2 fails, and 0
        // always passes.
        return (static_cast<std::uint32_t>(state) & ~mKnownBits) == 0;
    }
    return findValue(state).has_value();
}

std::string CSelectionCriterionType::formatState(std::int32_t state) const {
    if (!mIsInclusive) {
        const auto found = findValue(state);
        return found ? std::string(literal(*found)) : std::to_string(state);
    }

    const auto bits = static_cast<std::uint32_t>(state);
    if (bits == 0) {
        return "none";
    }
    std::string text;
    for (int bit = 0; bit < bitCount; ++bit) {
        if ((bits & mKnownBits & (std::uint32_t{1} << bit)) != 0) {
            if (!text.empty()) {
                text += '|';
            }
            // A bit enters mKnownBits only with its literal, so findValue finds one here.
            text += literal(*findValue(bit));
        }
    }
    if (const std::uint32_t unknown = bits & ~mKnownBits; unknown != 0) {
        if (!text.empty()) {
            text += '|';
        }
        // Unknown bits share one unsigned number: state 0x16 with A at 1 and B at 2 gives
        // "A|B|16".
        text += std::to_string(unknown);
    }
    return text;
}

void CSelectionCriterionType::shrinkToFit() {
    // Entries hold offsets, so they survive a move of the text; views obtained earlier from
    // literal() may not.
    mText.shrink_to_fit();
    mLiterals.shrink_to_fit();
}

}  // namespace CoreEngine
