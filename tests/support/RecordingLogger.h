#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <TamselFacade/ILogger.h>

namespace TamselFacade::Testing {

/// One entry as the host's logger received it.
struct LogRecord {
    bool isWarning;
    std::u16string text;

    friend bool operator==(const LogRecord&, const LogRecord&) = default;
    friend std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
        out << (record.isWarning ? "warning: \"" : "info: \"");
        for (const char16_t c : record.text) {
            if (c == u'\n') {
                out << "\\n";
            } else if (c >= 0x20 && c < 0x7F) {
                out << static_cast<char>(c);
            } else {
                out << "\\u{" << std::hex << static_cast<unsigned>(c) << std::dec << '}';
            }
        }
        return out << '"';
    }
};

inline LogRecord info(std::u16string text) { return {false, std::move(text)}; }
inline LogRecord warning(std::u16string text) { return {true, std::move(text)}; }

/// A host logger that keeps every entry it receives, under its own lock so that tests may
/// read it while other threads log. `onLog`, when set, runs inside each Log call after the
/// entry is recorded (to throw, to re-enter the facade, to be slow); it runs without the
/// recorder's lock held.
class RecordingLogger final : public ILogger {
public:
    using Hook = std::function<void(const LogRecord&)>;

    void Log(bool bIsWarning, const std::u16string& strLog) override {
        LogRecord record{bIsWarning, strLog};
        Hook hook;
        {
            const std::lock_guard lock(mMutex);
            mRecords.push_back(record);
            hook = mOnLog;
        }
        if (hook) {
            hook(record);
        }
    }

    void onLog(Hook hook) {
        const std::lock_guard lock(mMutex);
        mOnLog = std::move(hook);
    }

    [[nodiscard]] std::vector<LogRecord> records() const {
        const std::lock_guard lock(mMutex);
        return mRecords;
    }

    [[nodiscard]] std::size_t size() const {
        const std::lock_guard lock(mMutex);
        return mRecords.size();
    }

    void clear() {
        const std::lock_guard lock(mMutex);
        mRecords.clear();
    }

private:
    mutable std::mutex mMutex;
    std::vector<LogRecord> mRecords;
    Hook mOnLog;
};

}  // namespace TamselFacade::Testing
