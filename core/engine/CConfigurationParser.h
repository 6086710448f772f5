#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/engine/CConfigurationModel.h"
#include "core/engine/CRuleParser.h"

namespace CoreEngine {

/// Reads and checks one configuration file (format: docs/configuration.md) against the
/// registered criteria. A hand-written line scanner; every size it handles is bounded by
/// the limits in CLimits.h, so any content costs bounded time and memory.
/// Thread-safety: one parse at a time per parser; it only reads the criteria.
class CConfigurationParser {
public:
    CConfigurationParser(std::string path, const CRuleParser::CriterionMap& criteria)
        : mPath(std::move(path)), mCriteria(criteria) {}

    /// Reads the file at the path and parses it.
    /// @throws CConfigurationError "<path>: <what>" when the file cannot be read, is not a
    ///         regular file or is too large, and whatever parseText throws.
    [[nodiscard]] CConfigurationModel parseFile() const;

    /// Parses `text` as the content of the file at the path.
    /// @throws CConfigurationError "<path>:<line>: <what>" for the first problem found.
    [[nodiscard]] CConfigurationModel parseText(std::string_view text) const;

private:
    [[nodiscard]] std::string readFile() const;

    std::string mPath;
    const CRuleParser::CriterionMap& mCriteria;
};

}  // namespace CoreEngine
