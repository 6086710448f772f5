/*
 * Reduces a recorded engine log to the configuration last applied in each domain, so that a test
 * can compare outcomes without matching whole logs.
 */
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "CoreLogRecorder.h"

namespace CoreEngineTesting {

/// Domain name to configuration name, read from the engine's
/// "Domain '<domain>': applied configuration '<configuration>'" lines.
inline std::map<std::string, std::string> appliedConfigurations(
    const std::vector<CoreLine>& lines) {
    constexpr std::string_view prefix = "Domain '";
    constexpr std::string_view middle = "': applied configuration '";
    std::map<std::string, std::string> applied;
    for (const CoreLine& line : lines) {
        const std::string_view text = line.text;
        const auto split = text.find(middle);
        // Lines about domains where no configuration applies lack the middle part and are skipped.
        if (line.isWarning || !text.starts_with(prefix) || split == std::string_view::npos ||
            !text.ends_with('\'')) {
            continue;
        }
        const auto domain = text.substr(prefix.size(), split - prefix.size());
        const auto start = split + middle.size();
        // A later line for the same domain replaces the earlier one; the - 1 drops the closing
        // quote.
        applied[std::string(domain)] = std::string(text.substr(start, text.size() - start - 1));
    }
    return applied;
}

}  // namespace CoreEngineTesting
