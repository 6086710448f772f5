/*
 * Renders log entries as marked, indented text or as JSON records, and writes them to a stream.
 * Both formatters cut the entry at its line feeds with the same loop; the logger picks one by the
 * format fixed at construction.
 */
#include "tools/tamsel/ConsoleLogger.h"

#include <cstddef>

#include <vector>

#include "tools/tamsel/Json.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {

std::string formatEntry(bool isWarning, std::u16string_view text) {
    const std::string_view mark = isWarning ? "[warning] " : "[info] ";
    std::string out(mark);
    bool first = true;
    while (true) {
        const std::size_t end = text.find(u'\n');
        // Without a further line feed, `end` is npos and substr takes the rest, so an empty entry
        // still yields one marked line.
        const std::string line = displayText(text.substr(0, end));
        // Empty further lines get no indentation, which avoids trailing blanks.
        if (!first && !line.empty()) {
            out.append(mark.size(), ' ');
        }
        out += line;
        out += '\n';
        first = false;
        // Must precede remove_prefix: npos + 1 wraps to 0, and the loop would never end.
        if (end == std::u16string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string jsonEntry(bool isWarning, std::u16string_view text) {
    std::vector<std::string> lines;
    while (true) {
        const std::size_t end = text.find(u'\n');
        lines.push_back(jsonString(text.substr(0, end)));
        if (end == std::u16string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return JsonObject()
        .text("level", isWarning ? "warning" : "info")
        .raw("lines", jsonArray(lines))
        .line();
}

ConsoleLogger::ConsoleLogger(std::ostream& output, OutputFormat format) noexcept
    : mOutput(output), mFormat(format) {}

void ConsoleLogger::Log(bool bIsWarning, const std::u16string& strLog) {
    const std::string entry = mFormat == OutputFormat::json ? jsonEntry(bIsWarning, strLog)
                                                            : formatEntry(bIsWarning, strLog);
    mOutput.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    mOutput.flush();
}

}  // namespace TamselFacade::Tool
