#include "core/engine/CConfigurationParser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/engine/CLimits.h"
#include "core/engine/CLineReporter.h"
#include "core/engine/CStringMap.h"

namespace CoreEngine {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t readChunkBytes = 64 * 1024;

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

// Where the first ill-formed sequence starts, or npos. Well-formed UTF-8 as Unicode
// defines it: no overlong forms, no surrogates, nothing past U+10FFFF, no truncated
// sequence.
std::size_t firstInvalidUtf8(std::string_view text) noexcept {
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
            return i;
        }
        if (text.size() - i < length) {
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return i;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

// Whether the line's bytes may be parsed; reports the first problem of them otherwise.
bool checkLineBytes(std::string_view line, CLineReporter& reporter) {
    if (line.size() > Limits::maxLineBytes) {
        reporter.report(line.substr(0, 0), "the line is longer than " +
                                               std::to_string(Limits::maxLineBytes) + " bytes");
        return false;
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (isControl(static_cast<unsigned char>(line[i]))) {
            reporter.report(line.substr(i), "the line holds a control character");
            return false;
        }
    }
    if (const std::size_t invalid = firstInvalidUtf8(line); invalid != std::string_view::npos) {
        reporter.report(line.substr(invalid), "the line is not valid UTF-8");
        return false;
    }
    return true;
}

// Builds the model line by line, reporting every problem and going on after it: a line with
// a problem still opens the domain or configuration it names (unnamed, when the name is the
// problem), so that the lines after it are checked in their place instead of failing for
// want of it. Keeps the look-up tables that the checks need.
class ModelBuilder {
public:
    // `summary` null: what the file holds is not listed (the engine needs only the model).
    ModelBuilder(const CRuleParser::Criteria* criteria, CConfigurationSummary* summary)
        : mRuleParser(criteria), mSummary(summary) {}

    // Returns false when a count limit was passed: the parse ends there.
    bool addLine(std::string_view line, CLineReporter& reporter) {
        const std::string_view content = trim(line);
        if (content.empty() || content.front() == '#') {
            return true;
        }
        const auto [keyword, rest] = firstWord(content);
        if (keyword == "domain") {
            return addDomain(keyword, rest, reporter);
        }
        if (keyword == "configuration") {
            return addConfiguration(keyword, rest, reporter);
        }
        if (keyword == "set") {
            return addSetting(keyword, rest, reporter);
        }
        if (keyword == "rule") {
            addRule(keyword, rest, reporter);
        } else {
            reporter.report(keyword, "unknown keyword " + inQuotes(keyword));
        }
        return true;
    }

    // A line whose bytes were refused: when it starts a domain or a configuration, one
    // without a name is opened in its place. Returns false as addLine does.
    bool addRefusedLine(std::string_view line, CLineReporter& reporter) {
        const auto [keyword, rest] = firstWord(trim(line));
        if (keyword == "domain") {
            return openDomain(keyword, {}, 0, reporter);
        }
        if (keyword == "configuration") {
            if (mModel.domains.empty()) {
                openImplicitDomain();
            }
            return openConfiguration(keyword, {}, 0, reporter);
        }
        return true;
    }

    CConfigurationModel take() { return std::move(mModel); }

private:
    struct ParameterUse {
        std::size_t domain;         // the domain that owns the parameter
        std::size_t configuration;  // serial of the last configuration that set it
    };

    // The one name after a keyword; reports what is wrong with it. Empty when there is none.
    static std::string_view singleName(std::string_view rest, const char* what,
                                       CLineReporter& reporter) {
        const auto [name, after] = firstWord(rest);
        if (name.empty()) {
            reporter.report(rest, std::string("expected a ") + what + " name");
        } else if (!after.empty()) {
            reporter.report(after, "unexpected " + inQuotes(after) + " after the name");
        }
        return name;
    }

    bool addDomain(std::string_view keyword, std::string_view rest, CLineReporter& reporter) {
        std::string_view name = singleName(rest, "domain", reporter);
        if (!name.empty() && mModel.domains.size() < Limits::maxDomains) {
            if (const auto found = mDomainLines.find(name); found != mDomainLines.end()) {
                reporter.report(name, "domain " + inQuotes(name) + " is already defined at line " +
                                          std::to_string(found->second));
                name = {};
            }
        }
        return openDomain(keyword, name, reporter.line(), reporter);
    }

    // Opens a domain; one without a name stands for a line with a problem, and is neither
    // listed nor remembered.
    bool openDomain(std::string_view keyword, std::string_view name, std::size_t line,
                    CLineReporter& reporter) {
        if (mModel.domains.size() == Limits::maxDomains) {
            reporter.report(keyword,
                            "more than " + std::to_string(Limits::maxDomains) + " domains");
            return false;
        }
        mConfigurationLines.clear();
        mModel.domains.push_back({std::string(name), line, {}});
        mDomainListed = !name.empty() && mSummary != nullptr;
        if (!name.empty()) {
            mDomainLines.emplace(name, line);
        }
        if (mDomainListed) {
            mSummary->domains.push_back({std::string(name), line, {}});
        }
        mHasConfiguration = false;
        return true;
    }

    // The unnamed domain that a configuration outside any domain is checked in.
    void openImplicitDomain() {
        mModel.domains.push_back({std::string(), 0, {}});
        mDomainListed = false;
        mConfigurationLines.clear();
    }

    bool addConfiguration(std::string_view keyword, std::string_view rest,
                          CLineReporter& reporter) {
        if (mModel.domains.empty()) {
            reporter.report(keyword, "configuration outside a domain");
            openImplicitDomain();
        }
        std::string_view name = singleName(rest, "configuration", reporter);
        const CConfigurationModel::Domain& domain = mModel.domains.back();
        if (!name.empty() && domain.configurations.size() < Limits::maxConfigurationsPerDomain) {
            if (const auto found = mConfigurationLines.find(name);
                found != mConfigurationLines.end()) {
                reporter.report(name, "configuration " + inQuotes(name) +
                                          " is already defined in domain " + inQuotes(domain.name) +
                                          " at line " + std::to_string(found->second));
                name = {};
            }
        }
        return openConfiguration(keyword, name, reporter.line(), reporter);
    }

    bool openConfiguration(std::string_view keyword, std::string_view name, std::size_t line,
                           CLineReporter& reporter) {
        CConfigurationModel::Domain& domain = mModel.domains.back();
        if (domain.configurations.size() == Limits::maxConfigurationsPerDomain) {
            reporter.report(keyword, "more than " +
                                         std::to_string(Limits::maxConfigurationsPerDomain) +
                                         " configurations in domain " + inQuotes(domain.name));
            return false;
        }
        if (!name.empty()) {
            mConfigurationLines.emplace(name, line);
            if (mDomainListed) {
                mSummary->domains.back().configurations.emplace_back(name);
            }
        }
        domain.configurations.push_back({std::string(name), line, 0, 0, {}});
        mHasConfiguration = true;
        mHasRule = false;
        ++mConfigurationSerial;
        return true;
    }

    void addRule(std::string_view keyword, std::string_view expression, CLineReporter& reporter) {
        // The expression is read in any case, for the problems of its own.
        bool keep = false;
        if (!mHasConfiguration) {
            reporter.report(keyword, "rule outside a configuration");
        } else if (mHasRule) {
            reporter.report(keyword, "configuration " + inQuotes(currentConfiguration().name) +
                                         " already has a rule");
        } else {
            keep = true;
            mHasRule = true;
        }
        CRuleParser::NameSink names;
        if (mSummary != nullptr) {
            names = [this](std::string_view criterion, std::string_view literal) {
                noteName(criterion, literal);
            };
        }
        std::optional<CRule> rule = mRuleParser.parse(expression, reporter, names);
        if (keep && rule) {
            CConfigurationModel::Configuration& configuration = currentConfiguration();
            const std::span<const CRule::Node> nodes = rule->nodes();
            configuration.ruleFirst = static_cast<std::uint32_t>(mModel.ruleNodes.size());
            configuration.ruleSize = static_cast<std::uint32_t>(nodes.size());
            mModel.ruleNodes.insert(mModel.ruleNodes.end(), nodes.begin(), nodes.end());
        }
    }

    bool addSetting(std::string_view keyword, std::string_view rest, CLineReporter& reporter) {
        if (!mHasConfiguration) {
            reporter.report(keyword, "set outside a configuration");
            return true;
        }
        const auto [parameter, value] = firstWord(rest);
        if (parameter.empty()) {
            reporter.report(rest, "expected a parameter name");
            return true;
        }
        if (value.empty()) {
            reporter.report(value, "expected a value for parameter " + inQuotes(parameter));
            return true;
        }
        CConfigurationModel::Configuration& configuration = currentConfiguration();
        if (configuration.settings.size() == Limits::maxSettingsPerConfiguration) {
            reporter.report(keyword,
                            "more than " + std::to_string(Limits::maxSettingsPerConfiguration) +
                                " settings in configuration " + inQuotes(configuration.name));
            return false;
        }
        const std::size_t domain = mModel.domains.size() - 1;
        std::size_t index = 0;
        if (const auto found = mParameterIndex.find(parameter); found != mParameterIndex.end()) {
            index = found->second;
            ParameterUse& use = mParameterUses[index];
            if (use.domain != domain) {
                reporter.report(parameter, "parameter " + inQuotes(parameter) +
                                               " is already set by domain " +
                                               inQuotes(mModel.domains[use.domain].name));
                return true;
            }
            if (use.configuration == mConfigurationSerial) {
                reporter.report(parameter, "parameter " + inQuotes(parameter) +
                                               " is already set in configuration " +
                                               inQuotes(configuration.name));
                return true;
            }
            use.configuration = mConfigurationSerial;
        } else {
            index = mModel.parameters.size();
            mModel.parameters.emplace_back(parameter);
            mParameterIndex.emplace(parameter, index);
            mParameterUses.push_back({domain, mConfigurationSerial});
        }
        configuration.settings.push_back({index, std::string(value)});
        return true;
    }

    // Lists a rule's criterion and literal, each once, in order of first use.
    void noteName(std::string_view criterion, std::string_view literal) {
        auto found = mCriterionIndex.find(criterion);
        if (found == mCriterionIndex.end()) {
            found = mCriterionIndex.emplace(criterion, mSummary->criteria.size()).first;
            mSummary->criteria.push_back({std::string(criterion), {}});
            mLiteralsSeen.emplace_back();
        }
        if (mLiteralsSeen[found->second].emplace(literal, true).second) {
            mSummary->criteria[found->second].literals.emplace_back(literal);
        }
    }

    CConfigurationModel::Configuration& currentConfiguration() {
        return mModel.domains.back().configurations.back();
    }

    CRuleParser mRuleParser;
    CConfigurationSummary* mSummary;
    CConfigurationModel mModel;
    CStringMap<std::size_t> mDomainLines;
    CStringMap<std::size_t> mConfigurationLines;  // of the current domain
    CStringMap<std::size_t> mParameterIndex;
    std::vector<ParameterUse> mParameterUses;     // by parameter index
    CStringMap<std::size_t> mCriterionIndex;      // in mSummary.criteria
    std::vector<CStringMap<bool>> mLiteralsSeen;  // by criterion index
    std::size_t mConfigurationSerial = 0;
    bool mHasConfiguration = false;
    bool mHasRule = false;       // the current configuration has a rule line
    bool mDomainListed = false;  // the current domain is in the summary
};

std::string systemReason(int error) {
    return error != 0 ? std::generic_category().message(error) : std::string("unknown error");
}

// Closes a descriptor as it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int descriptor) noexcept : mDescriptor(descriptor) {}
    ~Descriptor() {
        if (mDescriptor >= 0) {
            ::close(mDescriptor);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int get() const noexcept { return mDescriptor; }

private:
    int mDescriptor;
};

}  // namespace

CConfigurationParser::Result CConfigurationParser::parseFile() const {
    CDiagnostics errors(mPath);
    std::optional<std::string> content = readFile(errors);
    if (!content) {
        return {std::move(errors), std::nullopt, {}};
    }
    return parseText(*content);
}

CConfigurationParser::Result CConfigurationParser::parseText(std::string_view text) const {
    Result result{CDiagnostics(mPath), std::nullopt, {}};
    if (text.starts_with(byteOrderMark)) {
        text.remove_prefix(byteOrderMark.size());
    }
    ModelBuilder builder(mCriteria, mSummarise == Summary::Collect ? &result.summary : nullptr);
    std::size_t number = 0;
    std::size_t position = 0;
    while (position < text.size()) {
        ++number;
        const std::size_t end = text.find('\n', position);
        std::string_view line = end == std::string_view::npos
                                    ? text.substr(position)
                                    : text.substr(position, end - position);
        position = end == std::string_view::npos ? text.size() : end + 1;
        // Only a CR that ends a line before its LF is a line end: a CR at the very end of
        // the file is a control character like any other.
        if (end != std::string_view::npos && line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        CLineReporter reporter(result.errors, number, line);
        const bool goOn = checkLineBytes(line, reporter) ? builder.addLine(line, reporter)
                                                         : builder.addRefusedLine(line, reporter);
        if (!goOn) {
            break;
        }
    }
    if (result.errors.empty() && mCriteria != nullptr) {
        result.model = builder.take();
    }
    return result;
}

std::optional<std::string> CConfigurationParser::readFile(CDiagnostics& errors) const {
    const auto fail = [&errors](std::string what) -> std::optional<std::string> {
        errors.addFileProblem(std::move(what));
        return std::nullopt;
    };
    if (mPath.empty()) {
        return fail("the configuration path is empty");
    }
    if (mPath.find('\0') != std::string::npos) {
        return fail("cannot open the file: " + systemReason(EINVAL));
    }
    // Opened once, and judged by what was opened: checking the path first and opening it
    // after would let a pipe or a device take its place in between. O_NONBLOCK keeps the
    // open itself from waiting for a pipe's writer (or a device); it is cleared before
    // reading.
    const Descriptor file(::open(mPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        const int error = errno;
        // The object itself may exist and be what refused: say what it is.
        struct stat status {};
        if (::stat(mPath.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) {
                return fail("not a regular file");
            }
            if (error == EACCES || error == EPERM) {
                return fail("cannot read the file: " + systemReason(error));
            }
        }
        return fail("cannot open the file: " + systemReason(error));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return fail("cannot open the file: " + systemReason(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return fail("not a regular file");
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags == -1 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
        return fail("cannot read the file: " + systemReason(errno));
    }
    // Read at most one byte past the limit, whatever size the file claims (it may grow).
    std::string content;
    while (true) {
        const std::size_t used = content.size();
        content.resize(used + readChunkBytes);
        const ssize_t read = ::read(file.get(), content.data() + used, readChunkBytes);
        if (read < 0) {
            if (errno == EINTR) {
                content.resize(used);
                continue;
            }
            return fail("cannot read the file: " + systemReason(errno));
        }
        content.resize(used + static_cast<std::size_t>(read));
        if (content.size() > Limits::maxFileBytes) {
            return fail("the file is larger than " + std::to_string(Limits::maxFileBytes) +
                        " bytes");
        }
        if (read == 0) {
            return content;
        }
    }
}

}  // namespace CoreEngine
