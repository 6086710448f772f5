#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/CConfigurationModel.h"

namespace CoreEngine {

/// What an apply must re-evaluate, and what it finds: for each criterion, the
/// configurations whose rules name it; for each configuration, whether its rule holds (one
/// bit, kept up to date as criteria change); and the domains that the next apply must
/// evaluate.
///
/// A rule's result depends only on the states of the criteria it names, so when criteria
/// change only the rules that name them are evaluated again, and only their domains may
/// choose differently. A domain chooses its first configuration whose bit is set: a scan
/// of one word per 64 configurations, however many rules it has.
///
/// Built by the engine at start, over the model it keeps; criteria registered after start
/// are named by no rule. Thread-safety: used by one thread at a time, like the engine.
class CDomainIndex {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    CDomainIndex() = default;
    /// The index of `model` over `criteria` registered criteria, every domain marked.
    CDomainIndex(const CConfigurationModel& model, std::size_t criteria);

    /// Evaluates every rule for `states` (the criteria's, by index).
    void evaluateAll(const CConfigurationModel& model, const std::int32_t* states) noexcept;
    /// Evaluates again the rules that name a criterion of `changed`, and marks their
    /// domains.
    void update(const CConfigurationModel& model, std::span<const std::uint32_t> changed,
                const std::int32_t* states) noexcept;
    /// Marks every domain.
    void markAll() noexcept;

    /// The marked domains, in file order.
    [[nodiscard]] std::span<const std::uint32_t> marked() const noexcept { return mMarked; }
    /// Unmarks the first `count` of marked(), which the apply evaluated.
    void unmark(std::size_t count) noexcept;

    /// The first configuration of `domain` whose rule holds (or that has none), or none.
    [[nodiscard]] std::size_t firstHolding(std::uint32_t domain) const noexcept;

private:
    struct Place {
        std::uint32_t domain;
        std::uint32_t position;  // in the domain
    };

    void mark(std::uint32_t domain) noexcept;
    void evaluate(const CConfigurationModel& model, std::uint32_t configuration,
                  const std::int32_t* states) noexcept;

    // The configurations (by number in file order) whose rules name the criterion at index
    // c: mNamedBy[mNamedByFirst[c]] to mNamedBy[mNamedByFirst[c + 1]].
    std::vector<std::uint32_t> mNamedByFirst;
    std::vector<std::uint32_t> mNamedBy;
    std::vector<Place> mPlaces;  // by configuration number
    // Bit p of domain d's words: its configuration p holds. Domain d's words are
    // mHolds[mFirstWord[d]] to mHolds[mFirstWord[d + 1]].
    std::vector<std::uint64_t> mHolds;
    std::vector<std::uint32_t> mFirstWord;
    std::vector<std::uint32_t> mMarked;  // room for every domain, reserved when built
    std::vector<bool> mIsMarked;         // by domain
    bool mSorted = true;                 // mMarked is in file order
};

}  // namespace CoreEngine
