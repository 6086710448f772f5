#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/CConfigurationCheck.h"
#include "core/engine/CConfigurationModel.h"
#include "core/engine/CDiagnostics.h"
#include "core/engine/CRuleParser.h"

namespace CoreEngine {

/// Reads and checks one configuration file (format: docs/configuration.md) against the
/// registered criteria, finding every problem in one pass. A hand-written line scanner;
/// every size it handles is bounded by the limits in CLimits.h, so any content costs
/// bounded time and memory.
/// Thread-safety: one parse at a time per parser; it only reads the criteria.
class CConfigurationParser {
public:
    /// What one parse found.
    struct Result {
        CDiagnostics errors;  ///< every problem; none when the file is valid
        /// The checked file; set only when there is no problem and criteria are checked.
        std::optional<CConfigurationModel> model;
        /// What the file holds, as far as it was read (empty with Summary::Skip).
        CConfigurationSummary summary;
    };

    /// Whether Result::summary is filled.
    enum class Summary : bool { Skip, Collect };

    /// `criteria` null: the names in rules are taken as they stand (no model is built).
    CConfigurationParser(std::string path, const CRuleParser::Criteria* criteria,
                         Summary summarise = Summary::Collect)
        : mPath(std::move(path)), mCriteria(criteria), mSummarise(summarise) {}

    /// Reads the file at the path (opened once, without blocking: only a regular file is
    /// read) and parses it. A problem of the file as a whole ends the parse with it alone.
    [[nodiscard]] Result parseFile() const;

    /// Parses `text` as the content of the file at the path.
    [[nodiscard]] Result parseText(std::string_view text) const;

private:
    // The content of the file, or none with the problem added to `errors`.
    [[nodiscard]] std::optional<std::string> readFile(CDiagnostics& errors) const;

    std::string mPath;
    const CRuleParser::Criteria* mCriteria;
    Summary mSummarise;
};

}  // namespace CoreEngine
