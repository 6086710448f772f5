#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace CoreEngine {

/// A hash set of the indices 0 to size() - 1 into an array that its user keeps, with open
/// addressing: 4 bytes a slot, at most half of them used. It keeps no keys: its user hashes
/// a key and tells whether the entry at an index matches it, so that one table indexes
/// names, values or addresses kept elsewhere, each stored once.
/// Thread-safety: a value; const members may be called from several threads at once.
class CIndexTable {
public:
    [[nodiscard]] std::size_t size() const noexcept { return mCount; }

    /// The index whose entry `matches(index)`, among those added with `hash`.
    template <typename Matches>
    [[nodiscard]] std::optional<std::uint32_t> find(std::size_t hash,
                                                    const Matches& matches) const {
        if (mSlots.empty()) {
            return std::nullopt;
        }
        const std::size_t mask = mSlots.size() - 1;
        for (std::size_t slot = home(hash);; slot = (slot + 1) & mask) {
            const std::uint32_t stored = mSlots[slot];
            if (stored == 0) {
                return std::nullopt;
            }
            if (matches(stored - 1)) {
                return stored - 1;
            }
        }
    }

    /// Adds the next index, size(), under `hash`. `hashOf(i)` gives the hash of each index
    /// added before, for growing: they are visited in order, so that the user's array is
    /// read from start to end.
    template <typename HashOf>
    void add(std::size_t hash, const HashOf& hashOf) {
        if (2 * (mCount + 1) > mSlots.size()) {
            mSlots.assign(std::max<std::size_t>(8, 2 * mSlots.size()), 0);
            mShift = 64 - std::countr_zero(mSlots.size());
            for (std::uint32_t index = 0; index < mCount; ++index) {
                place(index, hashOf(index));
            }
        }
        place(static_cast<std::uint32_t>(mCount), hash);
        ++mCount;
    }

private:
    // Fibonacci hashing: the high bits of the product, so that hashes that differ only in
    // their high bits (aligned addresses, small numbers) still spread.
    [[nodiscard]] std::size_t home(std::size_t hash) const noexcept {
        return static_cast<std::size_t>(
            (static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ULL) >> mShift);
    }

    void place(std::uint32_t index, std::size_t hash) noexcept {
        const std::size_t mask = mSlots.size() - 1;
        std::size_t slot = home(hash);
        while (mSlots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        mSlots[slot] = index + 1;
    }

    std::vector<std::uint32_t> mSlots;  // index + 1, or 0 for an empty slot; a power of two
    std::size_t mCount = 0;
    int mShift = 64;
};

}  // namespace CoreEngine
