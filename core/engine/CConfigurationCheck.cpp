/*
 * Parses a configuration file and returns the parser's errors and summary, either against a
 * temporary registry built from the caller's criteria or with no registry at all.
 */
#include "core/engine/CConfigurationCheck.h"

#include <cstdint>

#include "core/engine/CConfigurationParser.h"
#include "core/engine/CCriterionRegistry.h"
#include "core/engine/CEngineLog.h"

namespace CoreEngine {

std::size_t CConfigurationSummary::configurationCount() const noexcept {
    std::size_t count = 0;
    // Domains holding 2 and 3 configurations give 5; no domains give 0.
    for (const Domain& domain : domains) {
        count += domain.configurations.size();
    }
    return count;
}

CConfigurationCheck checkConfiguration(const std::string& path,
                                       const std::vector<CCriterionSpec>& criteria) {
    // The engine's own types and criteria, registered as a connector would register them.
    const CEngineLog noLog;
    CCriterionRegistry registered(noLog);
    for (const CCriterionSpec& wanted : criteria) {
        // The first spec of a name wins: a later one is skipped whole, even when its literals
        // differ.
        if (registered.find(wanted.name) != nullptr) {
            continue;
        }
        CSelectionCriterionType& type = registered.createType(wanted.inclusive);
        for (std::size_t index = 0; index < wanted.literals.size(); ++index) {
            // The number is the literal's position, so {"Off", "On"} registers 0 and 1, and
            // reordering the literals renumbers them.
            type.registerValue(static_cast<std::int32_t>(index), wanted.literals[index]);
        }
        registered.createCriterion(wanted.name, type);
    }
    CConfigurationParser::Result parsed = CConfigurationParser(path, &registered).parseFile();
    return {std::move(parsed.errors), std::move(parsed.summary)};
}

CConfigurationCheck readConfiguration(const std::string& path) {
    // The null registry leaves the parser without any criteria from the caller.
    CConfigurationParser::Result parsed = CConfigurationParser(path, nullptr).parseFile();
    return {std::move(parsed.errors), std::move(parsed.summary)};
}

}  // namespace CoreEngine
