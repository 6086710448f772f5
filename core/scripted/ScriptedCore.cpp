/*
 * Lets a test write a script and read back what happened. Constructing a ScriptedCore installs a
 * fresh ScriptState, on adds a reaction to it, and the chained Reaction methods fill that reaction
 * in through its index. Connectors created meanwhile use the same state, which the query methods
 * read. Ownership is shared, so a Reaction kept beyond its ScriptedCore still refers to a live
 * state.
 */
#include <TamselFacade/ScriptedCore.h>

#include <stdexcept>

#include "core/scripted/ScriptState.h"

namespace TamselFacade::Testing {

ScriptedCore::Reaction::Reaction(std::shared_ptr<Detail::ScriptState> state,
                                 std::size_t index) noexcept
    : mState(std::move(state)), mIndex(index) {}

ScriptedCore::Reaction& ScriptedCore::Reaction::logsInfo(std::string line, LogThread thread) {
    mState->addLine(mIndex, Detail::ScriptedLine{false, std::move(line), thread});
    return *this;
}

ScriptedCore::Reaction& ScriptedCore::Reaction::logsWarning(std::string line, LogThread thread) {
    mState->addLine(mIndex, Detail::ScriptedLine{true, std::move(line), thread});
    return *this;
}

ScriptedCore::Reaction& ScriptedCore::Reaction::fails(std::string error) {
    mState->setFailure(mIndex, std::move(error));
    return *this;
}

ScriptedCore::Reaction& ScriptedCore::Reaction::throwsException(std::exception_ptr error) {
    // Refused while the script is written, since rethrowing a null exception_ptr during a call
    // would be undefined behaviour.
    if (!error) {
        throw std::invalid_argument("A scripted error must not be null");
    }
    mState->setError(mIndex, std::move(error));
    return *this;
}

ScriptedCore::Reaction& ScriptedCore::Reaction::runs(
    std::function<void(CParameterMgrPlatformConnector::ILogger*)> action) {
    // An empty function would otherwise throw std::bad_function_call only later, in the middle of
    // a connector call.
    if (!action) {
        throw std::invalid_argument("A scripted action must not be empty");
    }
    mState->addAction(mIndex, std::move(action));
    return *this;
}

ScriptedCore::Reaction& ScriptedCore::Reaction::returnsNull() {
    mState->setReturnsNull(mIndex);
    return *this;
}

ScriptedCore::ScriptedCore() : mState(std::make_shared<Detail::ScriptState>()) {
    Detail::ScriptState::install(mState);
}

ScriptedCore::~ScriptedCore() { Detail::ScriptState::uninstall(mState.get()); }

ScriptedCore::Reaction ScriptedCore::on(CoreOperation operation) {
    // The 0 stands for no particular call. It cannot clash with a call number, as the other
    // overload refuses 0: on(CoreOperation::Start, 1) means the first start.
    return Reaction{mState, mState->addReaction(operation, 0)};
}

ScriptedCore::Reaction ScriptedCore::on(CoreOperation operation, std::size_t nthCall) {
    if (nthCall == 0) {
        throw std::invalid_argument("Calls are counted from 1");
    }
    return Reaction{mState, mState->addReaction(operation, nthCall)};
}

std::vector<std::string> ScriptedCore::calls() const { return mState->calls(); }

std::vector<ScriptedCore::Call> ScriptedCore::callRecords() const { return mState->callRecords(); }

std::size_t ScriptedCore::callCount(CoreOperation operation) const {
    return mState->callCount(operation);
}

void ScriptedCore::clearCalls() { mState->clearCalls(); }

std::vector<ScriptedCore::RegisteredCriterion> ScriptedCore::criteria() const {
    return mState->criteria();
}

std::optional<std::int32_t> ScriptedCore::stateOf(std::string_view criterion) const {
    return mState->stateOf(criterion);
}

std::vector<ScriptedCore::LoggedLine> ScriptedCore::loggedLines() const {
    return mState->loggedLines();
}

}  // namespace TamselFacade::Testing
