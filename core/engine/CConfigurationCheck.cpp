/*
 * Runs the parser over a configuration file and hands back its errors and summary, dropping any
 * model, so nothing is applied. One entry builds temporary criteria from the caller's specs to
 * check rules against; the other passes none.
 */
#include "core/engine/CConfigurationCheck.h"

#include <cstdint>
#include <memory>

#include "core/engine/CConfigurationParser.h"
#include "core/engine/CEngineLog.h"
#include "core/engine/CSelectionCriterion.h"
#include "core/engine/CSelectionCriterionType.h"

namespace CoreEngine {

std::size_t CConfigurationSummary::configurationCount() const noexcept {
    std::size_t count = 0;
    for (const Domain& domain : domains) {
        count += domain.configurations.size();
    }
    return count;
}

CConfigurationCheck checkConfiguration(const std::string& path,
                                       const std::vector<CCriterionSpec>& criteria) {
    // The engine's own types and criteria, registered as a connector would register them.
    const CEngineLog noLog;
    // Declared before byName, so destroyed after the criteria built on these types; held by
    // pointer, so a type stays put when the vector grows.
    std::vector<std::unique_ptr<CSelectionCriterionType>> types;
    CRuleParser::CriterionMap byName;
    std::vector<const CSelectionCriterion*> inOrder;
    for (const CCriterionSpec& wanted : criteria) {
        // The first spec of a name wins; a repeat adds no type and no place in inOrder.
        if (byName.contains(wanted.name)) {
            continue;
        }
        auto& type =
            types.emplace_back(std::make_unique<CSelectionCriterionType>(wanted.inclusive, noLog));
        // A literal's value is its position: the first registers as 0, the second as 1.
        for (std::size_t index = 0; index < wanted.literals.size(); ++index) {
            type->registerValue(static_cast<std::int32_t>(index), wanted.literals[index]);
        }
        auto criterion = std::make_unique<CSelectionCriterion>(wanted.name, *type, noLog);
        // Taken before the move below leaves criterion null.
        inOrder.push_back(criterion.get());
        byName.emplace(wanted.name, std::move(criterion));
    }
    const CRuleParser::Criteria registered{byName, inOrder};
    CConfigurationParser::Result parsed = CConfigurationParser(path, &registered).parseFile();
    return {std::move(parsed.errors), std::move(parsed.summary)};
}

CConfigurationCheck readConfiguration(const std::string& path) {
    // With null criteria the parser returns no model, even without errors.
    CConfigurationParser::Result parsed = CConfigurationParser(path, nullptr).parseFile();
    return {std::move(parsed.errors), std::move(parsed.summary)};
}

}  // namespace CoreEngine
