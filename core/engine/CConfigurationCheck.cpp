#include "core/engine/CConfigurationCheck.h"

#include <cstdint>
#include <memory>

#include "core/engine/CConfigurationError.h"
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

namespace {

CConfigurationSummary summarise(const CConfigurationModel& model) {
    CConfigurationSummary summary;
    for (const CConfigurationModel::Domain& domain : model.domains) {
        CConfigurationSummary::Domain& shown = summary.domains.emplace_back();
        shown.name = domain.name;
        shown.line = domain.line;
        for (const CConfigurationModel::Configuration& configuration : domain.configurations) {
            shown.configurations.push_back(configuration.name);
        }
    }
    return summary;
}

}  // namespace

// First version: the problem that start reports first. Every problem at once follows.
CConfigurationCheck checkConfiguration(const std::string& path,
                                       const std::vector<CCriterionSpec>& criteria) {
    const CEngineLog noLog;
    std::vector<std::unique_ptr<CSelectionCriterionType>> types;
    CRuleParser::CriterionMap registered;
    for (const CCriterionSpec& wanted : criteria) {
        auto& type =
            types.emplace_back(std::make_unique<CSelectionCriterionType>(wanted.inclusive, noLog));
        for (std::size_t index = 0; index < wanted.literals.size(); ++index) {
            type->registerValue(static_cast<std::int32_t>(index), wanted.literals[index]);
        }
        registered.try_emplace(wanted.name,
                               std::make_unique<CSelectionCriterion>(wanted.name, *type, noLog));
    }
    CConfigurationCheck check{CDiagnostics(path), {}};
    try {
        check.summary = summarise(CConfigurationParser(path, registered).parseFile());
    } catch (const CConfigurationError& error) {
        check.errors.addFileProblem(error.what());
    }
    return check;
}

CConfigurationCheck readConfiguration(const std::string& path) {
    return checkConfiguration(path, {});
}

}  // namespace CoreEngine
