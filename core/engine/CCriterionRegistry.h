#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CEngineChannel.h"
#include "core/engine/CEngineLog.h"
#include "core/engine/CIndexTable.h"
#include "core/engine/CSelectionCriterion.h"
#include "core/engine/CSelectionCriterionType.h"

namespace CoreEngine {

/// The criterion types and criteria registered with one engine (or one check), and the
/// criteria's current states.
///
/// Types and criteria live in deques, so their addresses stay valid as more are added, and
/// each is found through a table of indices: a criterion's name is kept once, in the
/// criterion. The states are one array indexed by the criteria's indices, which rules read
/// directly. A change of state is recorded (each criterion once until taken), so that the
/// engine re-evaluates only what the changed criteria can change.
///
/// Thread-safety: used by one thread at a time, like the engine. `channel`: the engine's,
/// when a probe watches it; states then change under its lock.
class CCriterionRegistry {
public:
    explicit CCriterionRegistry(const CEngineLog& log, CEngineChannel* channel = nullptr) noexcept
        : mLog(log), mChannel(channel) {}
    CCriterionRegistry(const CCriterionRegistry&) = delete;
    CCriterionRegistry& operator=(const CCriterionRegistry&) = delete;

    /// A new, empty type.
    CSelectionCriterionType& createType(bool isInclusive);
    /// `type` as one of this registry's types, or null when it is not one (it is not read).
    [[nodiscard]] const CSelectionCriterionType* ownType(
        const ISelectionCriterionTypeInterface* type);

    /// A new criterion, or null when the name is taken.
    CSelectionCriterion* createCriterion(const std::string& name,
                                         const CSelectionCriterionType& type);
    /// The criterion named `name`, or null.
    [[nodiscard]] CSelectionCriterion* find(std::string_view name) const;

    /// The criteria, in order of registration (index order).
    [[nodiscard]] std::size_t size() const noexcept { return mCriteria.size(); }
    [[nodiscard]] const CSelectionCriterion& operator[](std::size_t index) const noexcept {
        return mCriteria[index];
    }

    /// Every criterion's state, by index.
    [[nodiscard]] const std::int32_t* states() const noexcept { return mStates.data(); }
    [[nodiscard]] std::int32_t state(std::uint32_t index) const noexcept { return mStates[index]; }
    /// Sets the state of the criterion at `index` and records the change (called by the
    /// criterion, when the state differs).
    void setState(std::uint32_t index, std::int32_t state);

    /// The criteria whose state changed since the last call to forgetChanges, each once.
    [[nodiscard]] std::span<const std::uint32_t> changes() const noexcept { return mChanged; }
    void forgetChanges() noexcept;

    [[nodiscard]] const CEngineLog& log() const noexcept { return mLog; }

    /// Gives back the room that registration reserved beyond what is registered.
    void shrinkToFit();

private:
    [[nodiscard]] std::size_t nameHash(std::uint32_t index) const noexcept;

    const CEngineLog& mLog;
    CEngineChannel* mChannel;
    std::deque<CSelectionCriterionType> mTypes;
    CIndexTable mTypeIndex;  // by address; of the first mTypeIndex.size() types
    std::deque<CSelectionCriterion> mCriteria;
    CIndexTable mNameIndex;
    std::vector<std::int32_t> mStates;  // written under the channel's lock
    std::vector<std::uint32_t> mChanged;
    std::vector<bool> mIsChanged;  // by index: in mChanged
};

}  // namespace CoreEngine
