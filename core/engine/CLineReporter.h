#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "core/engine/CDiagnostics.h"

namespace CoreEngine {

/// Reports the problems of one line of a configuration file, each at a position in the
/// line's text, as a column counted in characters from 1 (the line is UTF-8; a position in
/// ill-formed bytes counts every byte that does not continue a sequence).
/// Thread-safety: a local of one parse.
class CLineReporter {
public:
    CLineReporter(CDiagnostics& diagnostics, std::size_t line, std::string_view text) noexcept
        : mDiagnostics(diagnostics), mLine(line), mText(text) {}

    /// Whether a problem reported now is kept with its message, rather than only counted:
    /// costly messages are built only then.
    [[nodiscard]] bool keeps() const noexcept { return !mDiagnostics.full(); }

    /// Reports `message` at the start of `at`, a part of the line's text (or its empty end).
    void report(std::string_view at, std::string message) {
        mReported = true;
        if (!keeps()) {
            mDiagnostics.add(mLine, 0, {});
            return;
        }
        mDiagnostics.add(mLine, columnOf(at), std::move(message));
    }

    /// Whether a problem was reported for this line.
    [[nodiscard]] bool reported() const noexcept { return mReported; }

    [[nodiscard]] std::size_t line() const noexcept { return mLine; }
    [[nodiscard]] std::string_view text() const noexcept { return mText; }

private:
    [[nodiscard]] std::size_t columnOf(std::string_view at) const noexcept {
        const auto end = static_cast<std::size_t>(at.data() - mText.data());
        std::size_t column = 1;
        for (std::size_t i = 0; i < end && i < mText.size(); ++i) {
            if ((static_cast<unsigned char>(mText[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        return column;
    }

    CDiagnostics& mDiagnostics;
    std::size_t mLine;
    std::string_view mText;
    bool mReported = false;
};

}  // namespace CoreEngine
