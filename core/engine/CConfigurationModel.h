#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/engine/CRule.h"

namespace CoreEngine {

/// A checked configuration file: its domains in file order, each with its configurations in
/// file order, and the table of every parameter the file sets. Settings refer to parameters
/// by their index in that table, so applying needs no look-up by name. The rules of every
/// configuration are stored one after the other in one array of nodes (CRule).
struct CConfigurationModel {
    struct Setting {
        std::size_t parameter;  // index in `parameters`
        std::string value;
    };

    struct Configuration {
        std::string name;
        std::size_t line;
        std::uint32_t ruleFirst = 0;  // in `ruleNodes`
        std::uint32_t ruleSize = 0;   // 0: no rule, the configuration always applies
        std::vector<Setting> settings;

        [[nodiscard]] bool hasRule() const noexcept { return ruleSize != 0; }
    };

    struct Domain {
        std::string name;
        std::size_t line;
        std::vector<Configuration> configurations;
    };

    std::vector<Domain> domains;
    std::vector<std::string> parameters;
    std::vector<CRule::Node> ruleNodes;

    /// The nodes of the rule of `configuration` (none when it has no rule).
    [[nodiscard]] std::span<const CRule::Node> rule(const Configuration& configuration) const {
        return std::span(ruleNodes).subspan(configuration.ruleFirst, configuration.ruleSize);
    }

    [[nodiscard]] std::size_t configurationCount() const noexcept {
        std::size_t count = 0;
        for (const Domain& domain : domains) {
            count += domain.configurations.size();
        }
        return count;
    }
};

}  // namespace CoreEngine
