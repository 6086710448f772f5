#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <ParameterMgrPlatformConnectorExport.h>

namespace CoreEngine {

/// One problem found in a configuration file.
struct CDiagnostic {
    std::size_t line = 0;    ///< from 1; 0 for a problem of the file as a whole
    std::size_t column = 0;  ///< from 1, in characters (a tab counts one); 0 when line is 0
    std::string message;     ///< the problem, without its location

    friend bool operator==(const CDiagnostic&, const CDiagnostic&) = default;
};

/// The problems found in one configuration file, in file order: the first maxReported of
/// them kept, the others only counted. Formats them the way start reports them:
///     <location>:<line>:<column>: <message>     a problem of one line
///     <location>: <message>                     a problem of the file as a whole
///     and N more                                after the kept ones, when some were dropped
/// The location is the path as given, except that a path made only of white space is
/// written in single quotes, and an empty path is left out of a problem of the file (its one
/// message says so) and written '' before a line's.
/// Thread-safety: a value; const members may be used from several threads at once.
class TAMSEL_CORE_API CDiagnostics {
public:
    static constexpr std::size_t maxReported = 50;

    /// No problems yet, for the file at `path`.
    explicit CDiagnostics(const std::string& path);

    /// Whether the next problem added is only counted.
    [[nodiscard]] bool full() const noexcept { return mReported.size() == maxReported; }
    /// Adds a problem of line `line` (from 1) at `column` (from 1), or only counts it when
    /// full().
    void add(std::size_t line, std::size_t column, std::string message);
    /// Adds a problem of the file as a whole.
    void addFileProblem(std::string message);

    /// Whether no problem was found.
    [[nodiscard]] bool empty() const noexcept { return mTotal == 0; }
    /// How many problems were found, kept or not.
    [[nodiscard]] std::size_t total() const noexcept { return mTotal; }
    /// The kept problems, at most maxReported, in file order.
    [[nodiscard]] const std::vector<CDiagnostic>& reported() const noexcept { return mReported; }
    /// How many problems were found beyond the kept ones.
    [[nodiscard]] std::size_t omitted() const noexcept { return mTotal - mReported.size(); }
    /// The location written before each problem ("" for an empty path).
    [[nodiscard]] const std::string& location() const noexcept { return mLocation; }

    /// One problem with its location, as start reports it.
    [[nodiscard]] std::string format(const CDiagnostic& diagnostic) const;
    /// Every kept problem formatted, then "and N more" when some were dropped.
    [[nodiscard]] std::vector<std::string> lines() const;
    /// lines() joined by line feeds: the error text of a failed start ("" when empty()).
    [[nodiscard]] std::string text() const;

private:
    std::string mLocation;
    std::vector<CDiagnostic> mReported;
    std::size_t mTotal = 0;
};

}  // namespace CoreEngine
