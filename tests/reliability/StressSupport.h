#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace TamselFacade::Testing {

/// How much of its full size a stress test runs: TAMSEL_STRESS_SCALE (a positive number,
/// 1 by default; the valgrind run uses a small fraction) times `full`, at least `least`.
inline std::size_t stressCount(std::size_t full, std::size_t least = 1) {
    double scale = 1.0;
    if (const char* text = std::getenv("TAMSEL_STRESS_SCALE")) {
        char* end = nullptr;
        const double parsed = std::strtod(text, &end);
        if (end != text && parsed > 0.0) {
            scale = parsed;
        }
    }
    return std::max(least, static_cast<std::size_t>(static_cast<double>(full) * scale));
}

/// Ends the process with a message when it is not destroyed within `limit`: a deadlocked
/// test fails with a clear reason instead of hanging until the test runner's timeout.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : mThread([this, what = std::move(what), limit] {
              std::unique_lock lock(mMutex);
              if (!mDone.wait_for(lock, limit, [this] { return mFinished; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld s (deadlock?)\n",
                               what.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          }) {}

    ~Watchdog() {
        {
            const std::lock_guard lock(mMutex);
            mFinished = true;
        }
        mDone.notify_one();
        mThread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mFinished = false;  // under mMutex
    std::thread mThread;     // last: starts once the rest exists
};

/// The bound of every stress test: generous, since sanitizers slow it down. Valgrind runs
/// every thread on one core and needs more on a loaded machine: TAMSEL_STRESS_TIME_LIMIT
/// (whole seconds) replaces the default of 120.
inline std::chrono::seconds stressTimeLimit() {
    if (const char* text = std::getenv("TAMSEL_STRESS_TIME_LIMIT")) {
        char* end = nullptr;
        const long parsed = std::strtol(text, &end, 10);
        if (end != text && parsed > 0) {
            return std::chrono::seconds{parsed};
        }
    }
    return std::chrono::seconds{120};
}

}  // namespace TamselFacade::Testing
