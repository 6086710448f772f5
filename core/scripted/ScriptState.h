#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <TamselFacade/ScriptedCore.h>

namespace TamselFacade::Testing::Detail {

/// A line that a scripted operation logs.
struct ScriptedLine {
    bool isWarning;
    std::string text;
    LogThread thread;
};

/// What one call does besides its normal work: the lines of every matching reaction, then
/// the first of error, failure and null result that any of them asks for.
struct Effect {
    std::vector<ScriptedLine> lines;
    std::vector<std::function<void(CParameterMgrPlatformConnector::ILogger*)>> actions;
    std::exception_ptr error;
    std::optional<std::string> failure;
    bool returnsNull = false;
};

/// One script: its reactions, the record of calls and the states set. Shared by the
/// ScriptedCore that installed it, its Reaction handles and every connector created under
/// it, so it lives as long as any of them.
///
/// Thread-safety: every operation takes the script's lock; none calls out while holding it.
class ScriptState {
public:
    /// Makes `script` the process's installed script.
    /// @throws std::logic_error "A ScriptedCore is already installed" when one is.
    static void install(std::shared_ptr<ScriptState> script);
    /// Uninstalls `script` if it is the installed one.
    static void uninstall(const ScriptState* script) noexcept;
    /// The installed script.
    /// @throws std::logic_error when none is installed.
    [[nodiscard]] static std::shared_ptr<ScriptState> installed();

    /// Adds an empty reaction to every call (`nthCall` 0) or to the `nthCall`-th call of
    /// `operation`; returns its index.
    std::size_t addReaction(CoreOperation operation, std::size_t nthCall);
    void addLine(std::size_t reaction, ScriptedLine line);
    void addAction(std::size_t reaction,
                   std::function<void(CParameterMgrPlatformConnector::ILogger*)> action);
    void setError(std::size_t reaction, std::exception_ptr error);
    /// @throws std::invalid_argument unless the reaction is for Start.
    void setFailure(std::size_t reaction, std::string error);
    /// @throws std::invalid_argument unless the reaction is for an operation that returns a
    ///         pointer.
    void setReturnsNull(std::size_t reaction);

    /// Records `call` as a call of `operation` and returns what the script makes it do.
    [[nodiscard]] Effect enter(CoreOperation operation, std::string call);
    /// Notes a new criterion type and returns its name under this script: type1, type2, ...
    [[nodiscard]] std::string addType(bool isInclusive);
    /// Notes a value that the type `type` accepted.
    void noteValue(const std::string& type, std::int32_t numericalValue, std::string literal);
    /// Notes a new criterion of the type named `type` ("type?" or "null" for none of this
    /// script's) and returns its index among the script's criteria.
    [[nodiscard]] std::size_t addCriterion(std::string name, const std::string& type);
    /// Notes the state set on the criterion of index `criterion`.
    void noteState(std::size_t criterion, std::int32_t state);
    /// Notes a line handed to a logger, once the logger has returned or raised.
    void noteLogged(ScriptedCore::LoggedLine line);

    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] std::vector<ScriptedCore::Call> callRecords() const;
    [[nodiscard]] std::size_t callCount(CoreOperation operation) const;
    void clearCalls();
    [[nodiscard]] std::optional<std::int32_t> stateOf(std::string_view name) const;
    [[nodiscard]] std::vector<ScriptedCore::RegisteredCriterion> criteria() const;
    [[nodiscard]] std::vector<ScriptedCore::LoggedLine> loggedLines() const;

private:
    struct Reaction {
        CoreOperation operation{};
        std::size_t nthCall = 0;  // 0: every call
        Effect effect;
    };

    struct CriterionRecord {
        std::string name;
        std::string type;
        std::optional<std::int32_t> state;
    };
    struct TypeRecord {
        bool isInclusive = false;
        std::map<std::int32_t, std::string> literals;
    };

    mutable std::mutex mMutex;
    std::vector<Reaction> mReactions;
    std::vector<ScriptedCore::Call> mCalls;
    std::map<CoreOperation, std::size_t> mCallCounts;
    std::map<std::string, TypeRecord, std::less<>> mTypes;  // by name; type1 is the first
    std::vector<CriterionRecord> mCriteria;
    std::map<std::string, std::int32_t, std::less<>> mStates;  // the last state by name
    std::vector<ScriptedCore::LoggedLine> mLoggedLines;
};

}  // namespace TamselFacade::Testing::Detail
