#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CoreEngine {

/// A copy of what one connector of the bundled engine holds at one moment: the state of
/// each criterion, and for each domain the configuration it applied and the values of its
/// parameters. A value; it does not change when the engine does.
struct CEngineState {
    struct Criterion {
        std::string name;
        std::int32_t state = 0;  ///< the current state as set
        std::string value;       ///< the state as the engine's log writes it ("Night", "7")
    };

    struct Parameter {
        std::string name;
        std::optional<std::string> value;  ///< none while no configuration has set it
    };

    struct Domain {
        std::string name;
        /// The configuration the domain applied last; none before it applied any.
        std::optional<std::string> configuration;
        /// Whether no configuration of the domain applied at the last apply, so that the
        /// domain keeps the settings of `configuration` (if any).
        bool noneApplies = false;
        /// The parameters that the domain sets, in order of first appearance in the file.
        std::vector<Parameter> parameters;
    };

    std::string path;                 ///< as the connector was given it
    bool started = false;             ///< whether start succeeded
    std::vector<Criterion> criteria;  ///< in order of registration
    std::vector<Domain> domains;      ///< in file order; empty before start
};

}  // namespace CoreEngine
