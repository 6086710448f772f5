#pragma once

#include <string>
#include <vector>

namespace CoreEngine {

/// A criterion as a host would register it, for checking a configuration without a
/// connector: its literals get the numerical values 0, 1, 2... in this order (the facade
/// numbers them the same way), or, for an inclusive criterion, the bit positions 0, 1, 2...
/// A repeated criterion name or literal is refused as the connector refuses it: the first
/// one counts.
struct CCriterionSpec {
    std::string name;
    std::vector<std::string> literals;
    bool inclusive = false;
};

}  // namespace CoreEngine
