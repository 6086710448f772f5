#pragma once

#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnector.h>

namespace TamselFacade::Testing {

/// One line as a core library logged it.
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

/// A core-library logger, as a bridge would implement it, that keeps every line and the
/// thread that logged it, under its own lock. It can refuse lines: from some point on, or
/// one text; a refused line is kept all the same, and log raises std::runtime_error
/// "logger failed on <line>".
class CoreLogRecorder final : public CParameterMgrPlatformConnector::ILogger {
public:
    void log(bool isWarning, const std::string& logEntry) override {
        const std::lock_guard lock(mMutex);
        mLines.push_back({isWarning, logEntry});
        mThreads.push_back(std::this_thread::get_id());
        if (mRefuseAll || (mRefusedText && logEntry == mRefusedText.value())) {
            throw std::runtime_error("logger failed on " + logEntry);
        }
    }

    /// Refuses every line from now on.
    void refuseFromNowOn() {
        const std::lock_guard lock(mMutex);
        mRefuseAll = true;
    }

    /// Refuses every line whose text is `text`.
    void refuse(std::string text) {
        const std::lock_guard lock(mMutex);
        mRefusedText = std::move(text);
    }

    [[nodiscard]] std::vector<CoreLine> lines() const {
        const std::lock_guard lock(mMutex);
        return mLines;
    }

    /// The thread that logged each line of lines().
    [[nodiscard]] std::vector<std::thread::id> threads() const {
        const std::lock_guard lock(mMutex);
        return mThreads;
    }

    /// The lines logged since the last call (or since the start), and forgets them.
    std::vector<CoreLine> take() {
        const std::lock_guard lock(mMutex);
        mThreads.clear();
        return std::exchange(mLines, {});
    }

private:
    mutable std::mutex mMutex;
    std::vector<CoreLine> mLines;
    std::vector<std::thread::id> mThreads;
    std::optional<std::string> mRefusedText;
    bool mRefuseAll = false;
};

}  // namespace TamselFacade::Testing
