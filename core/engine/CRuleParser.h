#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "core/engine/CCriterionRegistry.h"
#include "core/engine/CLineReporter.h"
#include "core/engine/CRule.h"

namespace CoreEngine {

/// Reads the expression of one `rule` line into a CRule, resolving each criterion and
/// literal against the registered criteria:
///     EXPRESSION := CRITERION is [not] LITERAL | all( EXPRESSION, ... ) | any( EXPRESSION, ... )
/// A scanner over the line with an explicit stack of open groups: no recursion, and groups
/// nest at most Limits::maxRuleDepth deep.
/// Thread-safety: one parse at a time per parser; it only reads the criteria.
class CRuleParser {
public:
    /// The registered criteria: found by name, listed in order of registration.
    using Criteria = CCriterionRegistry;

    /// Receives each test's criterion and literal as the rule writes them, in order.
    using NameSink = std::function<void(std::string_view criterion, std::string_view literal)>;

    /// `criteria` null: names are taken as they stand, not checked, and no rule is built.
    explicit CRuleParser(const Criteria* criteria) noexcept : mCriteria(criteria) {}

    /// Reads `expression`, a part of the reporter's line. Reports every unknown criterion
    /// and literal (listing the choices), and the first problem of syntax, after which the
    /// rest of the expression is not read. Returns the rule when criteria are checked and
    /// the expression had no problem.
    [[nodiscard]] std::optional<CRule> parse(std::string_view expression, CLineReporter& reporter,
                                             const NameSink& names) const;

private:
    const Criteria* mCriteria;
};

}  // namespace CoreEngine
