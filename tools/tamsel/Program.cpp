#include "tools/tamsel/Program.h"

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "tools/tamsel/CommandLine.h"
#include "tools/tamsel/InputError.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Printer.h"
#include "tools/tamsel/Reports.h"
#include "tools/tamsel/Session.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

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

std::string settingText(const Assignment& setting) {
    return setting.criterion + "=" + setting.literal;
}

class Run {
public:
    Run(std::istream& input, std::ostream& output, std::ostream& errors, LineSource* terminal)
        : mInput(input), mOutput(output), mErrors(errors), mTerminal(terminal) {}

    ExitCode operator()(std::span<const std::string_view> arguments) {
        CommandLine commandLine;
        try {
            commandLine = parseCommandLine(arguments);
        } catch (const InputError& error) {
            const OutputFormat format = requestedFormat(arguments);
            Printer(format, mOutput, mErrors).usageError(error.what());
            // In JSON the error went to the output, which must then have taken it.
            return format == OutputFormat::json ? finish(ExitCode::usage) : ExitCode::usage;
        }
        Printer printer(commandLine.format, mOutput, mErrors);
        switch (commandLine.action) {
            case CommandLine::Action::help:
                printer.record(helpText());
                return finish(ExitCode::success);
            case CommandLine::Action::version:
                printer.record(versionText());
                return finish(ExitCode::success);
            case CommandLine::Action::check:
            case CommandLine::Action::list:
                return finish(inspect(printer, commandLine) ? ExitCode::success
                                                            : ExitCode::failure);
            case CommandLine::Action::run:
                break;
        }

        // Without criteria, a file whose rules test some cannot start: say once how to
        // declare them, rather than once for every test.
        if (commandLine.criteria.empty() &&
            reportUndeclaredCriteria(
                printer, commandLine.configurationFile,
                CoreEngine::readConfiguration(trimWhiteSpace(commandLine.configurationFile)))) {
            return finish(ExitCode::failure);
        }

        std::optional<Session> session;
        try {
            session.emplace(commandLine.configurationFile, std::move(commandLine.criteria), mOutput,
                            commandLine.format);
        } catch (...) {
            printer.errorLines(currentMessage());
            return finish(ExitCode::failure);
        }
        if (commandLine.settings.empty() && !commandLine.explain) {
            applyInput(printer, *session);
        } else {
            applySettings(printer, *session, commandLine.settings);
        }
        if (commandLine.explain && !mFailed) {
            explain(printer, *session);
        }
        try {
            session->close();
        } catch (...) {
            printer.errorLines(currentMessage());
            mFailed = true;
        }
        return finish(mFailed         ? ExitCode::failure
                      : mInvalidInput ? ExitCode::invalidInput
                                      : ExitCode::success);
    }

private:
    // Everything was written as it happened; what could not be is a failure of its own,
    // told on the error stream, the one place left to tell it.
    ExitCode finish(ExitCode status) {
        if (!mOutput.flush()) {
            mErrors << "tamsel: cannot write to standard output\n" << std::flush;
            return ExitCode::failure;
        }
        return status;
    }

    // --check and --list read the file as the engine's start would, with no connector and
    // nothing applied. The path is trimmed as the facade trims it for a run.
    static bool inspect(Printer& printer, const CommandLine& commandLine) {
        const std::string path = trimWhiteSpace(commandLine.configurationFile);
        const bool checking = commandLine.action == CommandLine::Action::check;
        // Without criteria, what the rules name is taken as it stands: everything else of
        // the file is still checked, and --list shows what the host must declare. --list
        // always takes them so, and sets the rules' names beside the declared ones.
        const CoreEngine::CConfigurationCheck check =
            commandLine.criteria.empty() || !checking
                ? CoreEngine::readConfiguration(path)
                : CoreEngine::checkConfiguration(path, criterionSpecs(commandLine.criteria));
        return checking ? reportCheck(printer, commandLine.configurationFile, check)
                        : reportList(printer, commandLine.configurationFile, check,
                                     commandLine.criteria);
    }

    // The settings were checked against the criteria with the command line, so any error
    // here is the facade's or the core library's, and the manager's state is unknown.
    void applySettings(Printer& printer, Session& session,
                       const std::vector<Assignment>& settings) {
        for (const Assignment& setting : settings) {
            try {
                session.apply(setting);
            } catch (...) {
                printer.settingError(settingText(setting), currentMessage());
                mFailed = true;
                return;
            }
        }
    }

    // What the core cannot explain is an error, like a failed release: the values were
    // applied all the same.
    void explain(Printer& printer, const Session& session) {
        try {
            session.reportExplanation(printer);
        } catch (...) {
            printer.error(currentMessage());
            mFailed = true;
        }
    }

    // An invalid line is the user's slip: skip it and keep reading, as a prompt should.
    // An error of the facade or the core library stops reading, and so does a read that
    // fails: what was applied before it has been printed already.
    void applyInput(Printer& printer, Session& session) {
        LineReader reader(mInput);
        LineSource& source =
            mTerminal != nullptr && printer.format() == OutputFormat::human ? *mTerminal : reader;
        while (true) {
            std::optional<InputText> line;
            try {
                line = source.next();
            } catch (const std::system_error& error) {
                printer.inputError(error.code().message());
                mFailed = true;
                return;
            }
            if (!line) {
                break;
            }
            if (line->tooLong) {
                printer.lineError(line->number, "longer than " +
                                                    std::to_string(LineReader::defaultMaxLength) +
                                                    " bytes");
                mInvalidInput = true;
                continue;
            }
            try {
                const InputLine parsed = parseInputLine(line->text);
                switch (parsed.kind) {
                    case InputLine::Kind::skip:
                        break;
                    case InputLine::Kind::query:
                        session.reportState(printer);
                        break;
                    case InputLine::Kind::explain:
                        session.reportExplanation(printer);
                        break;
                    case InputLine::Kind::assignments:
                        session.apply(parsed.assignments);
                        break;
                }
            } catch (const InputError& error) {
                printer.lineError(line->number, error.what());
                mInvalidInput = true;
            } catch (...) {
                printer.lineError(line->number, currentMessage());
                mFailed = true;
                return;
            }
        }
        if (mInput.bad()) {
            printer.inputError("cannot read standard input");
            mFailed = true;
        }
    }

    std::istream& mInput;
    std::ostream& mOutput;
    std::ostream& mErrors;
    LineSource* mTerminal;
    bool mFailed = false;
    bool mInvalidInput = false;
};

}  // namespace

ExitCode runProgram(std::span<const std::string_view> arguments, std::istream& input,
                    std::ostream& output, std::ostream& errors, LineSource* terminal) noexcept {
    try {
        return Run(input, output, errors, terminal)(arguments);
    } catch (...) {
        // Only a failure to allocate can get here (reporting itself may fail too).
        try {
            errors << "tamsel: " << currentMessage() << '\n' << std::flush;
        } catch (...) {
        }
        return ExitCode::failure;
    }
}

}  // namespace TamselFacade::Tool
