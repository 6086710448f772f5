#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <ParameterMgrPlatformConnector.h>

#include "core/engine/CSelectionCriterionType.h"

namespace CoreEngine {

class CCriterionRegistry;

/// A named criterion of one type. Its current state (0 until set) is kept by the registry
/// that owns it, beside every other criterion's, at the criterion's index.
/// Thread-safety: used by one thread at a time, like the engine.
class CSelectionCriterion final : public ISelectionCriterionInterface {
public:
    CSelectionCriterion(std::string name, const CSelectionCriterionType& type,
                        CCriterionRegistry& registry, std::uint32_t index)
        : mName(std::move(name)), mType(&type), mRegistry(&registry), mIndex(index) {}

    /// Keeps `state`, whatever it is. When it differs from the current one, logs a warning
    /// if the type does not know it, then the information line "Criterion '<name>' set to
    /// <state>". Errors of the logger propagate; the state is set by then.
    void setCurrentState(std::int32_t state) override;

    [[nodiscard]] std::int32_t currentState() const noexcept;
    [[nodiscard]] const std::string& name() const noexcept { return mName; }
    [[nodiscard]] const CSelectionCriterionType& type() const noexcept { return *mType; }
    /// Its place in the order of registration, and in the registry's states.
    [[nodiscard]] std::uint32_t index() const noexcept { return mIndex; }

private:
    std::string mName;
    const CSelectionCriterionType* mType;
    CCriterionRegistry* mRegistry;
    std::uint32_t mIndex;
};

}  // namespace CoreEngine
