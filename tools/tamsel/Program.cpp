#include "tools/tamsel/Program.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "tools/tamsel/CommandLine.h"
#include "tools/tamsel/InputError.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Session.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// Every error leaves as one line; the message may quote what the user typed, or come
// from the core library, so it is made printable first.
void report(std::ostream& errors, std::string_view context, std::string_view message) {
    std::string line = "tamsel: ";
    if (!context.empty()) {
        line.append(displayText(context)).append(": ");
    }
    line.append(displayText(message)).push_back('\n');
    errors.write(line.data(), static_cast<std::streamsize>(line.size()));
    errors.flush();
}

// Follows a usage error, as the usual command-line tools do.
constexpr std::string_view usageHint = "Try 'tamsel --help'.\n";

// The message of the error in flight; errors of the core library need not be standard
// exceptions.
std::string currentMessage() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string lineContext(std::size_t number) { return "line " + std::to_string(number); }

class Run {
public:
    Run(std::istream& input, std::ostream& output, std::ostream& errors)
        : mInput(input), mOutput(output), mErrors(errors) {}

    ExitCode operator()(std::span<const std::string_view> arguments) {
        CommandLine commandLine;
        try {
            commandLine = parseCommandLine(arguments);
        } catch (const InputError& error) {
            report(mErrors, {}, error.what());
            mErrors << usageHint << std::flush;
            return ExitCode::usage;
        }
        switch (commandLine.action) {
            case CommandLine::Action::help:
                return print(helpText());
            case CommandLine::Action::version:
                return print(versionText());
            case CommandLine::Action::run:
                break;
        }

        std::optional<Session> session;
        try {
            session.emplace(commandLine.configurationFile, std::move(commandLine.criteria),
                            mOutput);
        } catch (...) {
            report(mErrors, {}, currentMessage());
            return ExitCode::failure;
        }
        if (commandLine.settings.empty()) {
            applyInput(*session);
        } else {
            applySettings(*session, commandLine.settings);
        }
        try {
            session->close();
        } catch (...) {
            report(mErrors, {}, currentMessage());
            mFailed = true;
        }
        if (!mOutput.flush()) {
            report(mErrors, {}, "cannot write to standard output");
            mFailed = true;
        }
        return mFailed         ? ExitCode::failure
               : mInvalidInput ? ExitCode::invalidInput
                               : ExitCode::success;
    }

private:
    ExitCode print(const std::string& text) {
        mOutput << text << std::flush;
        if (!mOutput) {
            report(mErrors, {}, "cannot write to standard output");
            return ExitCode::failure;
        }
        return ExitCode::success;
    }

    // The settings were checked against the criteria with the command line, so any error
    // here is the facade's or the core library's, and the manager's state is unknown.
    void applySettings(Session& session, const std::vector<Assignment>& settings) {
        for (const Assignment& setting : settings) {
            try {
                session.apply(setting);
            } catch (...) {
                report(mErrors, "--set " + setting.criterion + "=" + setting.literal,
                       currentMessage());
                mFailed = true;
                return;
            }
        }
    }

    // An invalid line is the user's slip: skip it and keep reading, as a prompt should.
    // An error of the facade or the core library stops reading.
    void applyInput(Session& session) {
        LineReader reader(mInput);
        while (const std::optional<LineReader::Line> line = reader.next()) {
            const std::string context = lineContext(line->number);
            if (line->tooLong) {
                report(mErrors, context,
                       "longer than " + std::to_string(LineReader::defaultMaxLength) + " bytes");
                mInvalidInput = true;
                continue;
            }
            try {
                if (const std::optional<Assignment> assignment = parseInputLine(line->text)) {
                    session.apply(*assignment);
                }
            } catch (const InputError& error) {
                report(mErrors, context, error.what());
                mInvalidInput = true;
            } catch (...) {
                report(mErrors, context, currentMessage());
                mFailed = true;
                return;
            }
        }
        if (mInput.bad()) {
            report(mErrors, {}, "cannot read standard input");
            mFailed = true;
        }
    }

    std::istream& mInput;
    std::ostream& mOutput;
    std::ostream& mErrors;
    bool mFailed = false;
    bool mInvalidInput = false;
};

}  // namespace

ExitCode runProgram(std::span<const std::string_view> arguments, std::istream& input,
                    std::ostream& output, std::ostream& errors) noexcept {
    try {
        return Run(input, output, errors)(arguments);
    } catch (...) {
        // Only a failure to allocate can get here (reporting itself may fail too).
        try {
            report(errors, {}, currentMessage());
        } catch (...) {
        }
        return ExitCode::failure;
    }
}

}  // namespace TamselFacade::Tool
