#include "core/engine/CConfigurationParser.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/engine/CConfigurationError.h"
#include "core/engine/CLimits.h"
#include "core/engine/CStringMap.h"

namespace CoreEngine {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t readChunkBytes = 64 * 1024;

[[noreturn]] void fail(const std::string& message) { throw CConfigurationError(message); }

// Appended, not "'" + ...: g++ 12 at -O3 warns falsely (-Wrestrict) on that form.
std::string inQuotes(std::string_view text) {
    return std::string(1, '\'').append(text).append(1, '\'');
}

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }

std::string_view trimStart(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    return text.substr(start);
}

std::string_view trim(std::string_view text) noexcept {
    text = trimStart(text);
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) {
        --end;
    }
    return text.substr(0, end);
}

// Splits `text` (which starts with a non-blank) into its first word and what follows the
// blanks after it.
std::pair<std::string_view, std::string_view> firstWord(std::string_view text) noexcept {
    std::size_t end = 0;
    while (end < text.size() && !isBlank(text[end])) {
        ++end;
    }
    return {text.substr(0, end), trimStart(text.substr(end))};
}

bool isControl(unsigned char c) noexcept { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF, no truncated sequence.
bool isValidUtf8(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        std::uint32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1Fu;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0Fu;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

void checkLineBytes(std::string_view line) {
    if (line.size() > Limits::maxLineBytes) {
        fail("the line is longer than " + std::to_string(Limits::maxLineBytes) + " bytes");
    }
    for (const char c : line) {
        if (isControl(static_cast<unsigned char>(c))) {
            fail("the line holds a control character");
        }
    }
    if (!isValidUtf8(line)) {
        fail("the line is not valid UTF-8");
    }
}

// Builds the model line by line; keeps the look-up tables that the checks need.
class ModelBuilder {
public:
    explicit ModelBuilder(const CRuleParser::CriterionMap& criteria) : mRuleParser(criteria) {}

    void addLine(std::string_view line, std::size_t number) {
        const std::string_view content = trim(line);
        if (content.empty() || content.front() == '#') {
            return;
        }
        const auto [keyword, rest] = firstWord(content);
        if (keyword == "domain") {
            addDomain(rest, number);
        } else if (keyword == "configuration") {
            addConfiguration(rest, number);
        } else if (keyword == "rule") {
            addRule(rest);
        } else if (keyword == "set") {
            addSetting(rest);
        } else {
            fail("unknown keyword " + inQuotes(keyword));
        }
    }

    CConfigurationModel take() { return std::move(mModel); }

private:
    struct ParameterUse {
        std::size_t domain;         // the domain that owns the parameter
        std::size_t configuration;  // serial of the last configuration that set it
    };

    static std::string_view singleName(std::string_view rest, const char* what) {
        const auto [name, after] = firstWord(rest);
        if (name.empty()) {
            fail(std::string("expected a ") + what + " name");
        }
        if (!after.empty()) {
            fail("unexpected " + inQuotes(after) + " after the name");
        }
        return name;
    }

    void addDomain(std::string_view rest, std::size_t number) {
        const std::string_view name = singleName(rest, "domain");
        if (mModel.domains.size() == Limits::maxDomains) {
            fail("more than " + std::to_string(Limits::maxDomains) + " domains");
        }
        if (const auto found = mDomainLines.find(name); found != mDomainLines.end()) {
            fail("domain " + inQuotes(name) + " is already defined at line " +
                 std::to_string(found->second));
        }
        mDomainLines.emplace(name, number);
        mConfigurationLines.clear();
        mModel.domains.push_back({std::string(name), number, {}});
        mHasConfiguration = false;
    }

    void addConfiguration(std::string_view rest, std::size_t number) {
        if (mModel.domains.empty()) {
            fail("configuration outside a domain");
        }
        const std::string_view name = singleName(rest, "configuration");
        CConfigurationModel::Domain& domain = mModel.domains.back();
        if (domain.configurations.size() == Limits::maxConfigurationsPerDomain) {
            fail("more than " + std::to_string(Limits::maxConfigurationsPerDomain) +
                 " configurations in domain " + inQuotes(domain.name));
        }
        if (const auto found = mConfigurationLines.find(name); found != mConfigurationLines.end()) {
            fail("configuration " + inQuotes(name) + " is already defined in domain " +
                 inQuotes(domain.name) + " at line " + std::to_string(found->second));
        }
        mConfigurationLines.emplace(name, number);
        domain.configurations.push_back({std::string(name), number, std::nullopt, {}});
        mHasConfiguration = true;
        ++mConfigurationSerial;
    }

    void addRule(std::string_view expression) {
        if (!mHasConfiguration) {
            fail("rule outside a configuration");
        }
        CConfigurationModel::Configuration& configuration = currentConfiguration();
        if (configuration.rule) {
            fail("configuration " + inQuotes(configuration.name) + " already has a rule");
        }
        configuration.rule = mRuleParser.parse(expression);
    }

    void addSetting(std::string_view rest) {
        if (!mHasConfiguration) {
            fail("set outside a configuration");
        }
        const auto [parameter, value] = firstWord(rest);
        if (parameter.empty()) {
            fail("expected a parameter name");
        }
        if (value.empty()) {
            fail("expected a value for parameter " + inQuotes(parameter));
        }
        CConfigurationModel::Configuration& configuration = currentConfiguration();
        if (configuration.settings.size() == Limits::maxSettingsPerConfiguration) {
            fail("more than " + std::to_string(Limits::maxSettingsPerConfiguration) +
                 " settings in configuration " + inQuotes(configuration.name));
        }
        const std::size_t domain = mModel.domains.size() - 1;
        std::size_t index = 0;
        if (const auto found = mParameterIndex.find(parameter); found != mParameterIndex.end()) {
            index = found->second;
            ParameterUse& use = mParameterUses[index];
            if (use.domain != domain) {
                fail("parameter " + inQuotes(parameter) + " is already set by domain " +
                     inQuotes(mModel.domains[use.domain].name));
            }
            if (use.configuration == mConfigurationSerial) {
                fail("parameter " + inQuotes(parameter) + " is already set in configuration " +
                     inQuotes(configuration.name));
            }
            use.configuration = mConfigurationSerial;
        } else {
            index = mModel.parameters.size();
            mModel.parameters.emplace_back(parameter);
            mParameterIndex.emplace(parameter, index);
            mParameterUses.push_back({domain, mConfigurationSerial});
        }
        configuration.settings.push_back({index, std::string(value)});
    }

    CConfigurationModel::Configuration& currentConfiguration() {
        return mModel.domains.back().configurations.back();
    }

    CRuleParser mRuleParser;
    CConfigurationModel mModel;
    CStringMap<std::size_t> mDomainLines;
    CStringMap<std::size_t> mConfigurationLines;  // of the current domain
    CStringMap<std::size_t> mParameterIndex;
    std::vector<ParameterUse> mParameterUses;  // by parameter index
    std::size_t mConfigurationSerial = 0;
    bool mHasConfiguration = false;
};

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

std::string systemReason(int error) {
    return error != 0 ? std::generic_category().message(error) : std::string("unknown error");
}

}  // namespace

CConfigurationModel CConfigurationParser::parseFile() const { return parseText(readFile()); }

CConfigurationModel CConfigurationParser::parseText(std::string_view text) const {
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    ModelBuilder builder(mCriteria);
    std::size_t number = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', position);
        std::string_view line = end == std::string_view::npos
                                    ? text.substr(position)
                                    : text.substr(position, end - position);
        position = end == std::string_view::npos ? text.size() : end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        try {
            checkLineBytes(line);
            builder.addLine(line, number);
        } catch (const CConfigurationError& error) {
            throw CConfigurationError(mPath + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    return builder.take();
}

std::string CConfigurationParser::readFile() const {
    namespace fs = std::filesystem;
    const auto failFile = [this](const std::string& what) { fail(mPath + ": " + what); };

    if (mPath.find('\0') != std::string::npos) {
        failFile("cannot open the file: " + systemReason(EINVAL));
    }
    // Only regular files are opened: opening a pipe could block for ever, and a device
    // could be read without end.
    std::error_code statusError;
    const fs::file_status status = fs::status(fs::path(mPath), statusError);
    if (status.type() == fs::file_type::not_found) {
        failFile("cannot open the file: " + systemReason(ENOENT));
    }
    if (statusError) {
        failFile("cannot open the file: " + statusError.message());
    }
    if (!fs::is_regular_file(status)) {
        failFile("not a regular file");
    }

    errno = 0;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(mPath.c_str(), "rb"));
    if (!file) {
        failFile("cannot open the file: " + systemReason(errno));
    }
    // Read at most one byte past the limit, whatever size the file claims (it may grow).
    std::string content;
    while (true) {
        const std::size_t used = content.size();
        content.resize(used + readChunkBytes);
        const std::size_t read = std::fread(content.data() + used, 1, readChunkBytes, file.get());
        content.resize(used + read);
        if (content.size() > Limits::maxFileBytes) {
            failFile("the file is larger than " + std::to_string(Limits::maxFileBytes) + " bytes");
        }
        if (read < readChunkBytes) {
            if (std::ferror(file.get()) != 0) {
                failFile("cannot read the file: " + systemReason(errno));
            }
            return content;
        }
    }
}

}  // namespace CoreEngine
