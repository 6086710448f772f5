#pragma once

#include <cstddef>

/// The bounds that keep an untrusted configuration file from costing unbounded time or
/// memory. They are part of the documented file format (docs/configuration.md).
namespace CoreEngine::Limits {

inline constexpr std::size_t maxFileBytes = 1024 * 1024;
inline constexpr std::size_t maxLineBytes = 4096;
inline constexpr std::size_t maxRuleDepth = 16;
inline constexpr std::size_t maxDomains = 1024;
inline constexpr std::size_t maxConfigurationsPerDomain = 1024;
inline constexpr std::size_t maxSettingsPerConfiguration = 1024;

}  // namespace CoreEngine::Limits
