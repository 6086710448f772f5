#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ParameterMgrPlatformConnectorExport.h>

#include <ParameterMgrPlatformConnector.h>

/// A stand-in for the core library, for tests of code that uses the facade (or the core
/// interface directly) without a real core library. Link `TamselFacade::ScriptedCore`
/// instead of a core library: it implements every member of
/// CParameterMgrPlatformConnector (<ParameterMgrPlatformConnector.h>), records each call
/// and does what the test's script says.
///
///     ScriptedCore core;                                 // installs the script
///     core.on(CoreOperation::Start).logsInfo("reading").fails("no such file");
///     ... construct a ParameterManager, expect the error ...
///     EXPECT_EQ(core.callRecords().back().operation, CoreOperation::Destroy);
///
/// A test asks the core what it holds (criteria, stateOf) and what was called (callRecords,
/// callCount) rather than reading the transcript (calls), so that it states behaviour and
/// does not break when the facade makes one call more or less elsewhere.
namespace TamselFacade::Testing {

/// The operations of the core interface, as a script names them.
enum class CoreOperation {
    Construct,                     ///< the connector's constructor
    SetLogger,                     ///< setLogger
    CreateSelectionCriterionType,  ///< createSelectionCriterionType
    RegisterValue,                 ///< registerValue, on a criterion type
    CreateSelectionCriterion,      ///< createSelectionCriterion
    GetSelectionCriterion,         ///< getSelectionCriterion
    SetCurrentState,               ///< setCurrentState, on a criterion
    Start,                         ///< start
    ApplyConfigurations,           ///< applyConfigurations
    InitForMultiThreading,         ///< the static initForMultiThreading
    Destroy,                       ///< the connector's destructor
};

/// The thread a scripted line is logged from.
enum class LogThread {
    Calling,  ///< the thread that called the operation
    Other,    ///< a new thread, joined before the operation goes on
};

namespace Detail {
class ScriptState;
}

/// The script of the process's scripted core, installed for as long as this object lives;
/// at most one exists at a time, and connectors can only be created (and
/// initForMultiThreading called) while one does.
///
/// Recording: every call of every connector, and of initForMultiThreading, is appended to
/// one record, in call order, as text:
///
///     CParameterMgrPlatformConnector(<path>)       setLogger(logger)  or  setLogger(null)
///     createSelectionCriterionType(false)          registerValue(type1, 0, Off)
///     createSelectionCriterion(Mode, type1)        getSelectionCriterion(Mode)
///     setCurrentState(Mode, 1)                     start()
///     applyConfigurations()                        initForMultiThreading()
///     ~CParameterMgrPlatformConnector()
///
/// Criterion types are named type1, type2, ... in order of creation (counted per script);
/// a type that the connector did not create itself is written "type?", a null one "null".
///
/// Behaviour: unless scripted otherwise, the core behaves like a quiet real one. Each
/// connector owns the types and criteria it creates; getSelectionCriterion finds the
/// criterion created under that name (the first, if a name is used twice); criteria keep
/// their states; registerValue returns false for a value or literal the type already has;
/// start returns true. Lines are logged through the logger given by setLogger, and dropped
/// while there is none (so lines scripted for Construct never arrive).
///
/// Thread-safety: connectors, criteria and this object may be used from several threads at
/// once; the record and the script are kept under a lock, which is never held while the
/// logger runs, so a logger may call back into the core.
class TAMSEL_CORE_API ScriptedCore {
public:
    /// What one operation does besides its normal work, added to by chained calls:
    ///
    ///     core.on(CoreOperation::ApplyConfigurations).logsInfo("a").logsWarning("b");
    ///
    /// When a call happens, it is recorded, then the lines of every reaction that matches
    /// it are logged in the order they were scripted (a logger's error propagates to the
    /// caller, also from LogThread::Other), then their actions run in the same order, then
    /// the first scripted error is thrown, or else start fails, or else a null result is
    /// returned, or else the operation does its normal work. A Reaction is a handle: copies
    /// refer to the same reaction. It keeps
    /// its script alive, so using it after its ScriptedCore has gone is safe (and changes
    /// only connectors created under that script).
    class Reaction {
    public:
        /// Logs `line` as information.
        Reaction& logsInfo(std::string line, LogThread thread = LogThread::Calling);
        /// Logs `line` as a warning.
        Reaction& logsWarning(std::string line, LogThread thread = LogThread::Calling);
        /// Makes start return false with `error` as its error text.
        /// @throws std::invalid_argument for any operation but Start.
        Reaction& fails(std::string error);
        /// Throws a copy of `error` from the operation, after its lines.
        template <typename Error>
        Reaction& throws(Error error) {
            return throwsException(std::make_exception_ptr(std::move(error)));
        }
        /// Throws `error` (which must not be null) from the operation, after its lines.
        /// @throws std::invalid_argument when `error` is null.
        Reaction& throwsException(std::exception_ptr error);
        /// Makes the operation return null, after its lines, without doing its work.
        /// @throws std::invalid_argument for any operation but CreateSelectionCriterionType,
        ///         CreateSelectionCriterion and GetSelectionCriterion.
        Reaction& returnsNull();
        /// Runs `action` on the calling thread with the connector's logger (null while there
        /// is none, and always for InitForMultiThreading), after the lines and before the
        /// error, failure or null result; what it throws propagates like a logger's error.
        /// For a test's own core threads (start them when the logger is set, join them when
        /// the connector is destroyed) and for lines computed at the time of the call.
        /// @throws std::invalid_argument when `action` is empty.
        Reaction& runs(std::function<void(CParameterMgrPlatformConnector::ILogger*)> action);

    private:
        friend class ScriptedCore;
        Reaction(std::shared_ptr<Detail::ScriptState> state, std::size_t index) noexcept;

        std::shared_ptr<Detail::ScriptState> mState;
        std::size_t mIndex;
    };

    /// Installs an empty script: no reactions, nothing recorded.
    /// @throws std::logic_error "A ScriptedCore is already installed" while another lives.
    ScriptedCore();

    /// Uninstalls the script. Connectors that still exist keep working on it (their calls
    /// are still recorded in it), but no new connector can be created until another
    /// ScriptedCore is installed.
    ~ScriptedCore();

    ScriptedCore(const ScriptedCore&) = delete;
    ScriptedCore& operator=(const ScriptedCore&) = delete;
    ScriptedCore(ScriptedCore&&) = delete;
    ScriptedCore& operator=(ScriptedCore&&) = delete;

    /// A new reaction for every call of `operation`.
    Reaction on(CoreOperation operation);

    /// A new reaction for the `nthCall`-th call of `operation` only (1 is the first),
    /// counting every connector's calls since this script was installed.
    /// @throws std::invalid_argument when `nthCall` is 0.
    Reaction on(CoreOperation operation, std::size_t nthCall);

    /// One recorded call: the operation, and the call as the record writes it.
    struct Call {
        CoreOperation operation;  ///< which member of the core interface was called
        std::string text;         ///< the call as the record writes it, "start()" say

        /// Equal when both fields are.
        friend bool operator==(const Call&, const Call&) = default;
    };

    /// Every call recorded so far, in order, as text: the transcript of the core's life.
    [[nodiscard]] std::vector<std::string> calls() const;

    /// Every call recorded so far, in order, with its operation.
    [[nodiscard]] std::vector<Call> callRecords() const;

    /// How many times `operation` has been called, by every connector, since this script was
    /// installed: the count that `on(operation, nthCall)` matches, which clearCalls keeps.
    [[nodiscard]] std::size_t callCount(CoreOperation operation) const;

    /// Forgets the calls recorded so far; call counts for `on(operation, nthCall)` go on.
    void clearCalls();

    /// A criterion that a connector of this script created, as the core holds it now.
    struct RegisteredCriterion {
        std::string name;  ///< the name it was created under
        /// The values that its type accepted (registerValue returned true), by numerical
        /// value; empty for a type that the connector did not create, or null.
        std::map<std::int32_t, std::string> literals;
        std::optional<std::int32_t> state;  ///< the last state set on it; nullopt before one
        bool inclusive = false;             ///< whether its type was created inclusive

        /// Equal when all four fields are.
        friend bool operator==(const RegisteredCriterion&, const RegisteredCriterion&) = default;

        /// Writes the criterion as GoogleTest shows it in a failed assertion:
        /// `{"Mode", {0: "Day", 1: "Night"}, state 1}`, with `state none` before one was set
        /// and `, inclusive` for an inclusive type.
        friend void PrintTo(const RegisteredCriterion& criterion, std::ostream* out) {
            *out << "{\"" << criterion.name << "\", {";
            const char* separator = "";
            for (const auto& [value, literal] : criterion.literals) {
                *out << separator << value << ": \"" << literal << '"';
                separator = ", ";
            }
            *out << "}, state ";
            if (criterion.state) {
                *out << *criterion.state;
            } else {
                *out << "none";
            }
            *out << (criterion.inclusive ? ", inclusive}" : "}");
        }
    };

    /// Every criterion that a connector of this script created, also one that has gone
    /// since, in order of creation. clearCalls does not forget them.
    [[nodiscard]] std::vector<RegisteredCriterion> criteria() const;

    /// The last state set on a criterion named `criterion`, by any connector of this
    /// script, also one that has gone since; nullopt when none was set.
    [[nodiscard]] std::optional<std::int32_t> stateOf(std::string_view criterion) const;

    /// One line that a connector handed to its logger.
    struct LoggedLine {
        bool isWarning;    ///< true for a warning, false for information
        std::string text;  ///< the line as the connector handed it
        bool returned;     ///< false when the logger's log raised an error instead of returning

        /// Equal when all three fields are.
        friend bool operator==(const LoggedLine&, const LoggedLine&) = default;
    };

    /// Every line that a connector of this script handed to its logger so far, in the
    /// order they were handed (lines of LogThread::Other included), each noted once the
    /// logger's log has returned or raised. Lines dropped for want of a logger are not
    /// here. clearCalls does not forget them.
    [[nodiscard]] std::vector<LoggedLine> loggedLines() const;

private:
    std::shared_ptr<Detail::ScriptState> mState;
};

}  // namespace TamselFacade::Testing
