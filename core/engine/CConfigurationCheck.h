#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <ParameterMgrPlatformConnectorExport.h>

#include "core/engine/CCriterionSpec.h"
#include "core/engine/CDiagnostics.h"

namespace CoreEngine {

/// What a configuration file holds, as far as it could be read: the criteria and literals
/// its rules name, and its domains with their configurations.
struct TAMSEL_CORE_API CConfigurationSummary {
    /// A criterion that at least one rule names, with the literals the rules test it for.
    struct Criterion {
        std::string name;
        std::vector<std::string> literals;  ///< in order of first use
    };

    struct Domain {
        std::string name;
        std::size_t line = 0;                     ///< where the domain starts, from 1
        std::vector<std::string> configurations;  ///< in file order
    };

    std::vector<Criterion> criteria;  ///< in order of first use by a rule
    std::vector<Domain> domains;      ///< in file order

    /// The number of configurations in all domains.
    [[nodiscard]] TAMSEL_CORE_API std::size_t configurationCount() const noexcept;
};

/// The outcome of checking one configuration file without a connector.
struct CConfigurationCheck {
    /// Every problem found (empty when the file is valid), formatted as start reports them.
    CDiagnostics errors;
    /// What the file holds; complete when errors is empty, else what was read around the
    /// problems: every domain and configuration opened under a name of its own (a repeated
    /// or missing name is left out) and the names of every test read in a rule.
    CConfigurationSummary summary;

    [[nodiscard]] bool valid() const noexcept { return errors.empty(); }
};

/// Reads and checks the file at `path` exactly as a connector's start would, against
/// `criteria` registered in this order, and applies nothing: the same problems, with the
/// same text, that start reports. Reads the file once, opening it as start does (a path
/// that names a pipe or a device fails at once). Never throws but std::bad_alloc.
/// Thread-safety: shares nothing; may run on any thread, several at once.
[[nodiscard]] TAMSEL_CORE_API CConfigurationCheck
checkConfiguration(const std::string& path, const std::vector<CCriterionSpec>& criteria);

/// Like checkConfiguration, but the criteria and literals that the rules name are taken as
/// they stand, not checked against registered ones: for reading what a file expects of the
/// host before knowing its criteria. Every other problem is reported.
[[nodiscard]] TAMSEL_CORE_API CConfigurationCheck readConfiguration(const std::string& path);

}  // namespace CoreEngine
