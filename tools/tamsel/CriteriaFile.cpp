/*
 * Loads criterion declarations from a text file for --criteria. readCriteriaFile collects the
 * whole file in memory and hands it to parseCriteriaText, which cuts it into lines and passes what
 * is left of each, without comment and blanks, to parseCriterionOption. A failure is thrown as
 * InputError, with no partial list returned. Names declared twice are not looked for here;
 * parseCommandLine does that over all its sources.
 */
#include "tools/tamsel/CriteriaFile.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <system_error>

#include "tools/tamsel/InputError.h"
#include "tools/tamsel/LineReader.h"
#include "tools/tamsel/Text.h"

namespace TamselFacade::Tool {
namespace {

// The declaration on `line`, without its comment.
std::string_view withoutComment(std::string_view line) noexcept {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A '#' inside a word is kept: "Mode=A#1" stays whole, while "Mode=A #1" is cut to "Mode=A
        // " and trimmed by the caller.
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// A criteria file is a few lines; one far larger is not one (a device, a wrong path).
constexpr std::size_t maxFileSize = 1 << 20;

}  // namespace

std::vector<CriterionOption> parseCriteriaText(std::string_view text, std::string_view path) {
    std::vector<CriterionOption> criteria;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // On a last line without a line feed `end` is npos, so the rest is consumed and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string place = displayText(path) + ":" + std::to_string(number) + ": ";
        // Measured before the comment is removed, so a long comment counts too.
        if (line.size() > LineReader::defaultMaxLength) {
            throw InputError(place + "line longer than " +
                             std::to_string(LineReader::defaultMaxLength) + " bytes");
        }
        const std::string_view declaration = trimBlanks(withoutComment(line));
        if (declaration.empty()) {
            continue;
        }
        try {
            criteria.push_back(parseCriterionOption(declaration));
        } catch (const InputError& error) {
            throw InputError(place + error.what());
        }
    }
    return criteria;
}

std::vector<CriterionOption> readCriteriaFile(const std::string& path) {
    const auto failure = [&path](int error) {
        // An error number of 0 would give the text for success, so EIO takes its place.
        return InputError("cannot read the criteria file " + quoted(path) + ": " +
                          std::generic_category().message(error != 0 ? error : EIO));
    };
    // A pipe is read like a file, so "--criteria <(...)" works; a directory fails at the
    // read, with the system's reason.
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"),
                                                               &std::fclose);
    if (!file) {
        throw failure(errno);
    }
    std::string text;
    char buffer[4096];
    while (true) {
        errno = 0;
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file.get());
        text.append(buffer, count);
        // Tested after each block, so an endless source is stopped within one buffer of the limit.
        // Exactly 1048576 bytes are still accepted.
        if (text.size() > maxFileSize) {
            throw InputError("the criteria file " + quoted(path) + " is larger than " +
                             std::to_string(maxFileSize) + " bytes");
        }
        if (count == sizeof buffer) {
            continue;
        }
        // A short count means end of file or an error; ferror tells them apart.
        if (std::ferror(file.get()) == 0) {
            break;
        }
        if (errno != EINTR) {
            throw failure(errno);
        }
        // An interrupted read is tried again, and the bytes it delivered are already in `text`. If
        // the error flag stayed set, the end of the file would be taken for a failure.
        std::clearerr(file.get());
    }
    return parseCriteriaText(text, path);
}

}  // namespace TamselFacade::Tool
