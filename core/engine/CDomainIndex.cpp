/*
 * Keeps one bit per configuration telling whether its rule holds, and a list of marked domains
 * whose choice may have to be made again. The constructor numbers the configurations in file
 * order, builds the table from criterion to the configurations naming it, and marks every domain,
 * but leaves the bits at zero, so evaluateAll must run before firstHolding is asked. After that,
 * update refreshes the bits that changed criteria affect and marks their domains. The caller walks
 * the marked domains, asks firstHolding for each, and unmarks those it finished.
 */
#include "core/engine/CDomainIndex.h"

#include <algorithm>
#include <bit>

#include "core/engine/CRule.h"

namespace CoreEngine {

CDomainIndex::CDomainIndex(const CConfigurationModel& model, std::size_t criteria) {
    // The configurations in file order, and each domain's words of bits.
    mFirstWord.reserve(model.domains.size() + 1);
    mFirstWord.push_back(0);
    for (std::uint32_t domain = 0; domain < model.domains.size(); ++domain) {
        const std::size_t count = model.domains[domain].configurations.size();
        for (std::uint32_t position = 0; position < count; ++position) {
            mPlaces.push_back({domain, position});
        }
        // Rounds up to whole words: 130 configurations take 3 words, 64 take 1, and an empty
        // domain takes none.
        mFirstWord.push_back(mFirstWord.back() + static_cast<std::uint32_t>((count + 63) / 64));
    }
    mHolds.assign(mFirstWord.back(), 0);

    // Two passes over the tests: how many configurations name each criterion, then which.
    // A criterion is counted once per configuration: `last` holds the last one's number + 1.
    std::vector<std::uint32_t> last(criteria, 0);
    const auto eachNamed = [&](const auto& visit) {
        for (std::uint32_t number = 0; number < mPlaces.size(); ++number) {
            const Place place = mPlaces[number];
            const auto& configuration = model.domains[place.domain].configurations[place.position];
            for (const CRule::Node& node : model.rule(configuration)) {
                if (node.kind == CRule::Kind::Test && last[node.criterion] != number + 1) {
                    last[node.criterion] = number + 1;
                    visit(node.criterion, number);
                }
            }
        }
    };
    mNamedByFirst.assign(criteria + 1, 0);
    eachNamed([&](std::uint32_t criterion, std::uint32_t) { ++mNamedByFirst[criterion + 1]; });
    for (std::size_t criterion = 0; criterion < criteria; ++criterion) {
        // Turns counts into starting positions: counts of 2, 0 and 3 give 0, 2, 2, 5, so the
        // second criterion has an empty range.
        mNamedByFirst[criterion + 1] += mNamedByFirst[criterion];
    }
    mNamedBy.resize(mNamedByFirst[criteria]);
    std::vector<std::uint32_t> next(mNamedByFirst.begin(), mNamedByFirst.end() - 1);
    // Without this reset, a criterion named by a single configuration would still hold that number
    // + 1 and be skipped in the second pass.
    last.assign(criteria, 0);
    eachNamed([&](std::uint32_t criterion, std::uint32_t number) {
        mNamedBy[next[criterion]++] = number;
    });

    mMarked.reserve(model.domains.size());
    mIsMarked.assign(model.domains.size(), false);
    markAll();
}

void CDomainIndex::evaluate(const CConfigurationModel& model, std::uint32_t configuration,
                            const std::int32_t* states) noexcept {
    const Place place = mPlaces[configuration];
    const auto& rule = model.domains[place.domain].configurations[place.position];
    const bool holds = !rule.hasRule() || CRule::holds(model.rule(rule), states);
    std::uint64_t& word = mHolds[mFirstWord[place.domain] + place.position / 64];
    // Position 70 of a domain is bit 6 of its second word.
    const std::uint64_t bit = std::uint64_t{1} << (place.position % 64);
    word = holds ? word | bit : word & ~bit;
}

void CDomainIndex::evaluateAll(const CConfigurationModel& model,
                               const std::int32_t* states) noexcept {
    for (std::uint32_t number = 0; number < mPlaces.size(); ++number) {
        evaluate(model, number, states);
    }
}

void CDomainIndex::update(const CConfigurationModel& model, std::span<const std::uint32_t> changed,
                          const std::int32_t* states) noexcept {
    // A default-built index has no table at all, and subtracting 1 from its size would wrap
    // around.
    const std::size_t indexed = mNamedByFirst.empty() ? 0 : mNamedByFirst.size() - 1;
    for (const std::uint32_t criterion : changed) {
        if (criterion >= indexed) {
            continue;
        }
        for (std::uint32_t at = mNamedByFirst[criterion]; at < mNamedByFirst[criterion + 1]; ++at) {
            // A configuration naming two changed criteria is evaluated twice, with the same
            // result, since the states are already the new ones.
            evaluate(model, mNamedBy[at], states);
            mark(mPlaces[mNamedBy[at]].domain);
        }
    }
    if (!mSorted) {
        std::sort(mMarked.begin(), mMarked.end());
        mSorted = true;
    }
}

void CDomainIndex::markAll() noexcept {
    for (std::uint32_t domain = 0; domain < mIsMarked.size(); ++domain) {
        mark(domain);
    }
    if (!mSorted) {
        std::sort(mMarked.begin(), mMarked.end());
        mSorted = true;
    }
}

void CDomainIndex::mark(std::uint32_t domain) noexcept {
    if (mIsMarked[domain]) {
        return;
    }
    mIsMarked[domain] = true;
    // Stays true while domains arrive in rising order, which spares the sort.
    mSorted = mSorted && (mMarked.empty() || mMarked.back() < domain);
    mMarked.push_back(domain);  // within the room reserved for every domain
}

void CDomainIndex::unmark(std::size_t count) noexcept {
    for (std::size_t at = 0; at < count; ++at) {
        // The flags are cleared while the entries can still be read; the erase then shifts the
        // rest forward in order.
        mIsMarked[mMarked[at]] = false;
    }
    mMarked.erase(mMarked.begin(), mMarked.begin() + static_cast<std::ptrdiff_t>(count));
}

std::size_t CDomainIndex::firstHolding(std::uint32_t domain) const noexcept {
    for (std::uint32_t word = mFirstWord[domain]; word < mFirstWord[domain + 1]; ++word) {
        if (mHolds[word] != 0) {
            // Bits beyond the domain's last configuration are never set, so the lowest set bit is
            // a real position: bit 6 of the second word gives 70.
            return static_cast<std::size_t>(word - mFirstWord[domain]) * 64 +
                   static_cast<std::size_t>(std::countr_zero(mHolds[word]));
        }
    }
    return none;
}

}  // namespace CoreEngine
