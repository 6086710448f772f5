#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace CoreEngine {

/// Why each domain of a running connector of the bundled engine applies what it does, for
/// the criteria's current states: the configurations that were tried, in file order, each
/// with its rule and, for those that do not apply, the first test of its rule that failed.
/// A value; it does not change when the engine does.
struct CEngineExplanation {
    /// A test of a rule that did not hold: `criterion` is `state`, the rule asked that it be
    /// `literal` (or, `negated`, that it not be).
    struct FailedTest {
        std::string criterion;
        std::string literal;
        bool negated = false;
        std::string state;  ///< the criterion's state as the log writes it
    };

    struct Configuration {
        std::string name;
        std::size_t line = 0;  ///< where it starts in the file, from 1
        /// The rule as the file writes it ("all(Call is Active, Output is Headset)"); none
        /// when the configuration has no rule, and so always applies.
        std::optional<std::string> rule;
        /// The first test of the rule that failed; none when the configuration applies.
        std::optional<FailedTest> failed;
    };

    struct Domain {
        std::string name;
        /// Every configuration before the first that applies, then that one (all of them
        /// when none applies).
        std::vector<Configuration> configurations;
        /// Whether the last of `configurations` applies; false when none does.
        bool applies = false;
    };

    std::vector<Domain> domains;  ///< in file order; empty before start
};

}  // namespace CoreEngine
