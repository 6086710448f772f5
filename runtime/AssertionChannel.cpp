#include "runtime/AssertionChannel.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// A report is one line, but its message may quote a host's or the core's text, which can
// hold line breaks: they are written as \n and \r. Null when the message holds none.
std::optional<std::string> escapeLineBreaks(std::string_view message) {
    if (message.find_first_of("\n\r") == std::string_view::npos) {
        return std::nullopt;
    }
    std::string escaped;
    escaped.reserve(message.size() + 8);
    for (const char c : message) {
        if (c == '\n') {
            escaped.append("\\n");
        } else if (c == '\r') {
            escaped.append("\\r");
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

void deliver(std::string_view message) noexcept {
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
    std::optional<std::string> escaped;
    try {
        escaped = escapeLineBreaks(message);
    } catch (...) {
        // Out of memory: the first line alone is still one line.
        deliver(message.substr(0, message.find_first_of("\n\r")));
        return;
    }
    deliver(escaped ? std::string_view{*escaped} : message);
}

void Runtime::reportCurrentError(std::string_view context) noexcept {
    try {
        std::string message{context};
        try {
            throw;
        } catch (const std::exception& error) {
            message.append(error.what());
        } catch (...) {
            message.append("an error that is not a std::exception");
        }
        reportAssertionFailure(message);
    } catch (...) {
        // Not even the report could be built (out of memory): the context alone, rather than
        // ending the process.
        constexpr std::string_view separator = ": ";
        if (context.ends_with(separator)) {
            context.remove_suffix(separator.size());
        }
        reportAssertionFailure(context);
    }
}

}  // namespace TamselFacade
