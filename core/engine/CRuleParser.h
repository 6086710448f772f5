#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/engine/CRule.h"
#include "core/engine/CSelectionCriterion.h"
#include "core/engine/CStringMap.h"

namespace CoreEngine {

/// Reads the expression of one `rule` line into a CRule, resolving each criterion and
/// literal against the registered criteria:
///     EXPRESSION := CRITERION is [not] LITERAL | all( EXPRESSION, ... ) | any( EXPRESSION, ... )
/// A scanner over the line with an explicit stack of open groups: no recursion, and groups
/// nest at most Limits::maxRuleDepth deep.
/// Thread-safety: one parse at a time per parser; it only reads the criteria.
class CRuleParser {
public:
    using CriterionMap = CStringMap<std::unique_ptr<CSelectionCriterion>>;

    explicit CRuleParser(const CriterionMap& criteria) noexcept : mCriteria(criteria) {}

    /// The rule that `expression` states.
    /// @throws CConfigurationError with the problem as text, without a location (the caller
    ///         knows the file and the line).
    [[nodiscard]] CRule parse(std::string_view expression) const;

private:
    const CriterionMap& mCriteria;
};

}  // namespace CoreEngine
