#include "runtime/AssertionChannel.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <TamselFacade/Diagnostics.h>

#include "runtime/UtfRules.h"

namespace TamselFacade {
namespace {

using Clock = std::chrono::steady_clock;

// A notice that follows the one before of its kind within this gap belongs to its burst.
constexpr Clock::duration burstGap = std::chrono::seconds{1};
// The first notices of a burst are delivered each, so that one incident is told in full.
constexpr std::uint64_t burstHead = 10;
// While a burst lasts, the count of the notices after its head is delivered this often.
constexpr Clock::duration summaryInterval = std::chrono::seconds{10};

// One kind of notice's burst.
struct Burst {
    Clock::time_point last;       // the kind's latest notice
    Clock::time_point summaryAt;  // the burst's start, or its latest summary
    std::uint64_t delivered = 0;  // in the burst; 0 before the kind's first notice
    std::uint64_t unshown = 0;    // counted since the burst's start or latest summary
    std::string lastUnshown;

    // "<n> more like it: <last>", or "" when nothing is counted; resets the count.
    std::string takeSummary() noexcept {
        std::string summary;
        if (unshown != 0) {
            try {
                summary = std::to_string(unshown) + " more like it: " + lastUnshown;
            } catch (...) {
                summary.clear();
            }
        }
        unshown = 0;
        lastUnshown.clear();
        return summary;
    }
};

constexpr std::size_t noticeKinds = 2;
using Summaries = std::array<std::string, noticeKinds>;

void writeToStandardError(std::string_view message, bool isNotice) noexcept;

// The installed handler, shared so that a report in progress keeps the handler it started
// with alive while another thread replaces it.
struct Channel {
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    // The counts of the bursts still going reach standard error at exit; a host's handler
    // gets them when it is replaced instead.
    ~Channel() {
        if (!handler) {
            for (Burst& burst : bursts) {
                const std::string summary = burst.takeSummary();
                if (!summary.empty()) {
                    writeToStandardError(summary, true);
                }
            }
        }
    }

    std::mutex mutex;
    std::shared_ptr<const Diagnostics::AssertionHandler> handler;
    std::array<Burst, noticeKinds> bursts;
};

Channel& channel() {
    static Channel instance;  // constructed on first use, thread-safe
    return instance;
}

// The handler runs on this thread: a report it causes goes to standard error.
constinit thread_local bool inHandler = false;

void writeToStandardError(std::string_view message, bool isNotice) noexcept {
    // One write of the whole line, so that concurrent reports do not interleave.
    std::string line;
    try {
        line.reserve(message.size() + 32);
        line.append(isNotice ? "TamselFacade: " : "TamselFacade assertion failed: ")
            .append(message)
            .push_back('\n');
    } catch (...) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The length of the sequence of `message` at `at`, and whether it is well-formed UTF-8.
struct Sequence {
    std::size_t length;
    bool wellFormed;
};
Sequence sequenceAt(std::string_view message, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const Runtime::UtfRules::Byte*>(message.data()) + at;
    if (*p < 0x80U) {
        return {1, true};
    }
    const Runtime::UtfRules::Decoded decoded = Runtime::UtfRules::decodeSequence(
        p, reinterpret_cast<const Runtime::UtfRules::Byte*>(message.data()) + message.size());
    // An ill-formed subsequence decodes to U+FFFD too, but only the character itself is three
    // bytes long from EF.
    return {decoded.length, decoded.codePoint != Runtime::UtfRules::replacementCharacter ||
                                (decoded.length == 3 && *p == 0xEFU)};
}

// How much of `message`, from its start, is one line of well-formed UTF-8 already.
std::size_t plainStart(std::string_view message) noexcept {
    std::size_t at = 0;
    while (at < message.size() && message[at] != '\n' && message[at] != '\r') {
        const Sequence sequence = sequenceAt(message, at);
        if (!sequence.wellFormed) {
            break;
        }
        at += sequence.length;
    }
    return at;
}

// A report is one line of UTF-8, but its message may quote a host's or the core's text,
// which can hold line breaks and bytes that are not UTF-8: line breaks are written as \n
// and \r, and each maximal ill-formed subsequence as U+FFFD, as the text conversions do.
// Null when the message needs neither.
std::optional<std::string> asOneWellFormedLine(std::string_view message) {
    std::size_t at = plainStart(message);
    if (at == message.size()) {
        return std::nullopt;
    }
    std::string line;
    line.reserve(message.size() + 8);
    line.append(message.substr(0, at));
    while (at < message.size()) {
        if (message[at] == '\n' || message[at] == '\r') {
            line.append(message[at] == '\n' ? "\\n" : "\\r");
            ++at;
            continue;
        }
        const Sequence sequence = sequenceAt(message, at);
        if (sequence.wellFormed) {
            line.append(message.substr(at, sequence.length));
        } else {
            line.append("\xEF\xBF\xBD");
        }
        at += sequence.length;
    }
    return line;
}

void deliver(std::string_view message, bool isNotice) noexcept {
    std::shared_ptr<const Diagnostics::AssertionHandler> handler;
    {
        const std::lock_guard lock(channel().mutex);
        handler = channel().handler;
    }
    if (!handler || inHandler) {
        writeToStandardError(message, isNotice);
        return;
    }
    inHandler = true;
    try {
        (*handler)(message);
    } catch (...) {
        // A report must never turn into an error: it is made where none can propagate.
    }
    inHandler = false;
}

// Delivers a notice, or counts it into its burst.
void deliverNotice(Runtime::Notice kind, std::string_view message) noexcept {
    std::string summary;
    bool show = true;
    {
        const Clock::time_point now = Clock::now();
        const std::lock_guard lock(channel().mutex);
        Burst& burst = channel().bursts.at(static_cast<std::size_t>(kind));
        if (burst.delivered == 0 || now - burst.last >= burstGap) {
            // A new burst: the count of the one before goes first.
            summary = burst.takeSummary();
            burst.delivered = 0;
            burst.summaryAt = now;
        }
        burst.last = now;
        if (burst.delivered < burstHead) {
            ++burst.delivered;
        } else {
            show = false;
            ++burst.unshown;
            try {
                burst.lastUnshown.assign(message);
            } catch (...) {
                burst.lastUnshown.clear();
            }
            if (now - burst.summaryAt >= summaryInterval) {
                summary = burst.takeSummary();
                burst.summaryAt = now;
            }
        }
    }
    if (!summary.empty()) {
        deliver(summary, true);
    }
    if (show) {
        deliver(message, true);
    }
}

}  // namespace

namespace Runtime {

constinit thread_local DeferredReports* detail::innermostDeferred = nullptr;

// Where a report goes: held by the thread's DeferredReports, or delivered now.
struct ReportSink {
    static void report(bool isNotice, Notice kind, std::string_view message) noexcept {
        if (detail::innermostDeferred != nullptr) {
            try {
                detail::innermostDeferred->mHeld.push_back({isNotice, kind, std::string(message)});
            } catch (...) {
                // Out of memory: dropped rather than delivered under the caller's lock.
            }
            return;
        }
        if (isNotice) {
            deliverNotice(kind, message);
        } else {
            deliver(message, false);
        }
    }

    static void release(DeferredReports& reports) noexcept {
        detail::innermostDeferred = reports.mOuter;
        for (DeferredReports::Held& held : reports.mHeld) {
            report(held.isNotice, held.kind, held.message);
        }
    }
};

void DeferredReports::release() noexcept { ReportSink::release(*this); }

}  // namespace Runtime

namespace {

void reportOneLine(bool isNotice, Runtime::Notice kind, std::string_view message) noexcept {
    std::optional<std::string> escaped;
    try {
        escaped = asOneWellFormedLine(message);
    } catch (...) {
        // Out of memory: the start that needs no change is still one line of UTF-8.
        Runtime::ReportSink::report(isNotice, kind, message.substr(0, plainStart(message)));
        return;
    }
    Runtime::ReportSink::report(isNotice, kind, escaped ? std::string_view{*escaped} : message);
}

}  // namespace

Diagnostics::AssertionHandler Diagnostics::SetAssertionHandler(AssertionHandler handler) {
    auto replacement = handler ? std::make_shared<const AssertionHandler>(std::move(handler))
                               : std::shared_ptr<const AssertionHandler>{};
    std::shared_ptr<const AssertionHandler> previous;
    Summaries summaries;
    {
        const std::lock_guard lock(channel().mutex);
        previous = std::exchange(channel().handler, std::move(replacement));
        for (std::size_t kind = 0; kind < noticeKinds; ++kind) {
            summaries.at(kind) = channel().bursts.at(kind).takeSummary();
        }
        channel().bursts = {};
    }
    // The counts of the bursts still going belong to the handler that saw their start.
    for (const std::string& summary : summaries) {
        if (summary.empty()) {
            continue;
        }
        if (!previous) {
            writeToStandardError(summary, true);
            continue;
        }
        try {
            (*previous)(summary);
        } catch (...) {
            // As for any report.
        }
    }
    return previous ? *previous : AssertionHandler{};
}

void Runtime::reportAssertionFailure(std::string_view message) noexcept {
    reportOneLine(false, Notice::droppedEntry, message);
}

void Runtime::reportNotice(Notice kind, std::string_view message) noexcept {
    reportOneLine(true, kind, message);
}

void Runtime::reportCurrentError(Notice kind, std::string_view context) noexcept {
    try {
        std::string message{context};
        try {
            throw;
        } catch (const std::exception& error) {
            message.append(error.what());
        } catch (...) {
            message.append("an error that is not a std::exception");
        }
        reportNotice(kind, message);
    } catch (...) {
        // Not even the report could be built (out of memory): the context alone, rather than
        // ending the process.
        constexpr std::string_view separator = ": ";
        if (context.ends_with(separator)) {
            context.remove_suffix(separator.size());
        }
        reportNotice(kind, context);
    }
}

}  // namespace TamselFacade
