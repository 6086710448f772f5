#pragma once

#include <stdexcept>
#include <string>

namespace CoreEngine {

/// A problem found while reading or checking a configuration file. The parser throws it and
/// the engine turns it into start's error text; it never leaves the core engine.
class CConfigurationError : public std::runtime_error {
public:
    explicit CConfigurationError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace CoreEngine
