#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

namespace CoreEngineTesting {

/// One line as the core engine logged it.
struct CoreLine {
    bool isWarning;
    std::string text;

    friend bool operator==(const CoreLine&, const CoreLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const CoreLine& line) {
        return out << (line.isWarning ? "warning: \"" : "info: \"") << line.text << '"';
    }
};

inline CoreLine info(std::string text) { return {false, std::move(text)}; }
inline CoreLine warning(std::string text) { return {true, std::move(text)}; }

/// A core-library logger that keeps every line, under its own lock.
class CoreLogRecorder final : public CParameterMgrPlatformConnector::ILogger {
public:
    void log(bool isWarning, const std::string& logEntry) override {
        const std::lock_guard lock(mMutex);
        mLines.push_back({isWarning, logEntry});
    }

    [[nodiscard]] std::vector<CoreLine> lines() const {
        const std::lock_guard lock(mMutex);
        return mLines;
    }

    /// The lines logged since the last call (or since the start), and forgets them.
    std::vector<CoreLine> take() {
        const std::lock_guard lock(mMutex);
        return std::exchange(mLines, {});
    }

private:
    mutable std::mutex mMutex;
    std::vector<CoreLine> mLines;
};

}  // namespace CoreEngineTesting
