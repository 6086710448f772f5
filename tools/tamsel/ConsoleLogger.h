#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include <TamselFacade/ILogger.h>

#include "tools/tamsel/OutputFormat.h"

namespace TamselFacade::Tool {

/// An entry as tamsel prints it: "[info] " or "[warning] " before its first line, each
/// further line indented to the same column, every line ended by a line feed and made
/// printable by displayText(). Pure.
[[nodiscard]] std::string formatEntry(bool isWarning, std::u16string_view text);

/// The same entry as one JSON Lines record: {"level":"info","lines":["...", ...]}, the
/// entry split at its line feeds, every line escaped as jsonString() does. Pure.
[[nodiscard]] std::string jsonEntry(bool isWarning, std::u16string_view text);

/// The host logger of tamsel: writes each entry to a stream in the form of formatEntry()
/// (or jsonEntry()) and flushes it, so that a user at a prompt sees it at once.
///
/// Owns nothing: `output` must outlive the logger. The facade's bridge serialises calls
/// to Log (one at a time, from any thread), which is all the stream needs.
class ConsoleLogger final : public ILogger {
public:
    explicit ConsoleLogger(std::ostream& output,
                           OutputFormat format = OutputFormat::human) noexcept;

    /// Writes the entry; a failed write leaves the stream's state set and raises nothing,
    /// so the core library is not disturbed; tamsel checks the stream at the end.
    void Log(bool bIsWarning, const std::u16string& strLog) override;

private:
    std::ostream& mOutput;
    OutputFormat mFormat;
};

}  // namespace TamselFacade::Tool
