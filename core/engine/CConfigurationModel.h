#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/CRule.h"

namespace CoreEngine {

/// A checked configuration file: its domains in file order, each with its configurations in
/// file order, and the table of every parameter the file sets. Settings refer to parameters
/// by their index in that table, so applying needs no look-up by name.
struct CConfigurationModel {
    struct Setting {
        std::size_t parameter;  // index in `parameters`
        std::string value;
    };

    struct Configuration {
        std::string name;
        std::size_t line;
        std::optional<CRule> rule;  // none: always applies
        std::vector<Setting> settings;
    };

    struct Domain {
        std::string name;
        std::size_t line;
        std::vector<Configuration> configurations;
    };

    std::vector<Domain> domains;
    std::vector<std::string> parameters;

    [[nodiscard]] std::size_t configurationCount() const noexcept {
        std::size_t count = 0;
        for (const Domain& domain : domains) {
            count += domain.configurations.size();
        }
        return count;
    }
};

}  // namespace CoreEngine
