/*
 * Problems enter through add(), which counts each one and keeps it while there is room. The report
 * is then built in layers: format() renders one problem, lines() renders the kept ones and adds
 * the closing count, and text() joins those lines. A line number of 0 marks a problem of the whole
 * file throughout.
 */
#include "core/engine/CDiagnostics.h"

#include <algorithm>
#include <utility>

namespace CoreEngine {

namespace {

// An empty path also passes, because all_of holds on an empty range, so the constructor must test
// for empty first.
bool isBlankPath(const std::string& path) noexcept {
    return std::all_of(path.begin(), path.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    });
}

}  // namespace

CDiagnostics::CDiagnostics(const std::string& path)
    : mLocation(path.empty()        ? std::string()
                : isBlankPath(path) ? std::string(1, '\'').append(path).append(1, '\'')
                                    : path) {}

void CDiagnostics::add(std::size_t line, std::size_t column, std::string message) {
    // Counted before the limit is tested, so the total includes dropped messages: 53 calls leave
    // 50 kept and omitted() returns 3.
    ++mTotal;
    if (mReported.size() < maxReported) {
        mReported.push_back({line, column, std::move(message)});
    }
}

void CDiagnostics::addFileProblem(std::string message) { add(0, 0, std::move(message)); }

std::string CDiagnostics::format(const CDiagnostic& diagnostic) const {
    std::string text;
    if (!mLocation.empty() || diagnostic.line != 0) {
        // Only text parsed as the content of an empty path has lines without a location.
        text = mLocation.empty() ? std::string("''") : mLocation;
        if (diagnostic.line != 0) {
            text.append(1, ':')
                .append(std::to_string(diagnostic.line))
                .append(1, ':')
                .append(std::to_string(diagnostic.column));
        }
        text.append(": ");
    }
    return text.append(diagnostic.message);
}

std::vector<std::string> CDiagnostics::lines() const {
    std::vector<std::string> lines;
    // One more than the kept problems, for the closing "and N more" line.
    lines.reserve(mReported.size() + 1);
    for (const CDiagnostic& diagnostic : mReported) {
        lines.push_back(format(diagnostic));
    }
    if (omitted() != 0) {
        lines.push_back("and " + std::to_string(omitted()) + " more");
    }
    return lines;
}

std::string CDiagnostics::text() const {
    std::string text;
    for (const std::string& line : lines()) {
        // The line feed goes in front of a later line, so the text doesn't end with one.
        if (!text.empty()) {
            text.append(1, '\n');
        }
        text.append(line);
    }
    return text;
}

}  // namespace CoreEngine
