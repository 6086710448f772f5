/*
 * Formats each report for one of two kinds of reader and writes it to a stream. The JSON branches
 * build one object and pass it to record, which writes to the output; the human branches go
 * through one function that makes place and message printable and writes to the error stream. Both
 * paths flush right away, so a report is not held back until the next one.
 */
#include "tools/tamsel/Printer.h"

#include "tools/tamsel/Json.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {

Printer::Printer(OutputFormat format, std::ostream& output, std::ostream& errors) noexcept
    : mFormat(format), mOutput(output), mErrors(errors) {}

// Every error leaves as one line; the message may quote what the user typed, or come from
// the core library, so it is made printable first.
void Printer::human(std::string_view place, std::string_view message) {
    std::string line = "tamsel: ";
    if (!place.empty()) {
        line.append(displayText(place)).append(": ");
    }
    line.append(displayText(message)).push_back('\n');
    mErrors.write(line.data(), static_cast<std::streamsize>(line.size()));
    mErrors.flush();
}

void Printer::error(std::string_view message) {
    if (mFormat == OutputFormat::json) {
        record(JsonObject().text("error", message).line());
    } else {
        human({}, message);
    }
}

void Printer::lineError(std::size_t line, std::string_view message) {
    if (mFormat == OutputFormat::json) {
        record(JsonObject().text("error", message).number("line", line).line());
    } else {
        human("line " + std::to_string(line), message);
    }
}

void Printer::inputError(std::string_view message) {
    if (mFormat == OutputFormat::json) {
        record(JsonObject().text("error", message).boolean("input", true).line());
    } else {
        human("standard input", message);
    }
}

void Printer::settingError(std::string_view setting, std::string_view message) {
    if (mFormat == OutputFormat::json) {
        record(JsonObject().text("error", message).text("set", setting).line());
    } else {
        human("--set " + std::string(setting), message);
    }
}

void Printer::usageError(std::string_view message) {
    if (mFormat == OutputFormat::json) {
        record(JsonObject().text("error", message).boolean("usage", true).line());
    } else {
        human({}, message);
        mErrors << "Try 'tamsel --help'.\n" << std::flush;
    }
}

void Printer::errorLines(std::string_view text) {
    // Without this case the loop would not run, and a failure with an empty message would go
    // unreported.
    if (text.empty()) {
        error(text);
        return;
    }
    // A line feed at the very end adds no error, so two lines that each end in one give two
    // errors. An empty line in the middle does give one, with an empty message.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        error(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

// A failed write is not reported here; it stays in the stream's state, which the end of a run
// tests.
void Printer::record(std::string_view text) {
    mOutput.write(text.data(), static_cast<std::streamsize>(text.size()));
    mOutput.flush();
}

}  // namespace TamselFacade::Tool
