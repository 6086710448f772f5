#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace CoreEngine {

/// A hash set of small indices (into an array that its user keeps) with open addressing:
/// 4 bytes a slot, at most half of them used. It keeps no keys: its user hashes a key,
/// and tells whether the entry at an index matches it, so that one table indexes names,
/// values or addresses kept elsewhere, each stored once.
/// Thread-safety: a value; const members may be called from several threads at once.
class CIndexTable {
public:
    /// The index whose entry `matches(index)`, among those inserted with `hash`.
    template <typename Matches>
    [[nodiscard]] std::optional<std::uint32_t> find(std::size_t hash, const Matches& matches) const {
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

    /// Adds `index` (not yet in the table) under `hash`; `hashOf(i)` gives the hash of
    /// every index inserted before, for growing.
    template <typename HashOf>
    void insert(std::uint32_t index, std::size_t hash, const HashOf& hashOf) {
        if (2 * (mCount + 1) > mSlots.size()) {
            std::vector<std::uint32_t> previous(std::max<std::size_t>(8, 2 * mSlots.size()), 0);
            mSlots.swap(previous);  // mSlots: larger and empty; previous: what moves into it
            mShift = 64 - std::countr_zero(mSlots.size());
            for (const std::uint32_t stored : previous) {
                if (stored != 0) {
                    place(stored, hashOf(stored - 1));
                }
            }
        }
        place(index + 1, hash);
        ++mCount;
    }

private:
    // Fibonacci hashing: the high bits of the product, so that hashes that differ only in
    // their high bits (aligned addresses, small numbers) still spread.
    [[nodiscard]] std::size_t home(std::size_t hash) const noexcept {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) *
                                         0x9E3779B97F4A7C15ULL) >> mShift);
    }

    void place(std::uint32_t stored, std::size_t hash) noexcept {
        const std::size_t mask = mSlots.size() - 1;
        std::size_t slot = home(hash);
        while (mSlots[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        mSlots[slot] = stored;
    }

    std::vector<std::uint32_t> mSlots;  // index + 1, or 0 for an empty slot; a power of two
    std::size_t mCount = 0;
    int mShift = 64;
};

}  // namespace CoreEngine
