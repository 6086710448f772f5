#pragma once

#include <string>

#include <ParameterMgrPlatformConnector.h>

namespace CoreEngine {

/// Where the engine's lines go: the logger given by setLogger, or nowhere while there is
/// none. Lines are passed on the calling thread; errors raised by the logger propagate to
/// the caller. Does not own the logger.
class CEngineLog {
public:
    using ILogger = CParameterMgrPlatformConnector::ILogger;

    /// Sends lines to `logger` from now on; null sends them nowhere.
    void setLogger(ILogger* logger) noexcept { mLogger = logger; }

    /// Whether lines go anywhere: callers build a line only then.
    [[nodiscard]] bool enabled() const noexcept { return mLogger != nullptr; }

    /// Logs an information line (what the engine did).
    void info(const std::string& line) const;
    /// Logs a warning (what the engine doubts).
    void warning(const std::string& line) const;

private:
    ILogger* mLogger = nullptr;
};

}  // namespace CoreEngine
