#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <TamselFacade/Diagnostics.h>

namespace TamselFacade::Testing {

/// Installs an assertion handler that records every report for as long as it lives, and
/// puts the previous handler back when it goes.
class AssertionRecorder {
public:
    AssertionRecorder()
        : mPrevious(Diagnostics::SetAssertionHandler([this](std::string_view message) {
              const std::lock_guard lock(mMutex);
              mMessages.emplace_back(message);
          })) {}

    ~AssertionRecorder() { Diagnostics::SetAssertionHandler(std::move(mPrevious)); }

    AssertionRecorder(const AssertionRecorder&) = delete;
    AssertionRecorder& operator=(const AssertionRecorder&) = delete;

    [[nodiscard]] std::vector<std::string> messages() const {
        const std::lock_guard lock(mMutex);
        return mMessages;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mMessages;
    Diagnostics::AssertionHandler mPrevious;
};

}  // namespace TamselFacade::Testing
