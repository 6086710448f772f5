#include "runtime/AssertionChannel.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <TamselFacade/Diagnostics.h>

namespace TamselFacade {
namespace {

// The installed handler, shared so that a report in progress keeps the handler it started
// with alive while another thread replaces it.
struct Channel {
    std::mutex mutex;
    std::shared_ptr<const Diagnostics::AssertionHandler> handler;
};

Channel& channel() {
    static Channel instance;  // constructed on first use, thread-safe
    return instance;
}

void writeToStandardError(std::string_view message) noexcept {
    // One write of the whole line, so that concurrent reports do not interleave.
    std::string line;
    try {
        line.reserve(message.size() + 32);
        line.append("TamselFacade assertion failed: ").append(message).push_back('\n');
    } catch (...) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

Diagnostics::AssertionHandler Diagnostics::SetAssertionHandler(AssertionHandler handler) {
    auto replacement = handler ? std::make_shared<const AssertionHandler>(std::move(handler))
                               : std::shared_ptr<const AssertionHandler>{};
    std::shared_ptr<const AssertionHandler> previous;
    {
        const std::lock_guard lock(channel().mutex);
        previous = std::exchange(channel().handler, std::move(replacement));
    }
    return previous ? *previous : AssertionHandler{};
}

void Runtime::reportAssertionFailure(std::string_view message) noexcept {
    std::shared_ptr<const Diagnostics::AssertionHandler> handler;
    {
        const std::lock_guard lock(channel().mutex);
        handler = channel().handler;
    }
    if (!handler) {
        writeToStandardError(message);
        return;
    }
    try {
        (*handler)(message);
    } catch (...) {
        // A report must never turn into an error: it is made where none can propagate.
    }
}

}  // namespace TamselFacade
