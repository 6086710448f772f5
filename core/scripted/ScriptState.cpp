/*
 * Holds what a scripted core should do and what was done with it. One script at a time is
 * installed for the whole process; its reactions are created empty and then filled in by index.
 * For each call, enter() records it and merges the matching reactions into one Effect, which the
 * caller carries out. Types, criteria, states and logged lines are noted as they occur, and the
 * query functions return copies of them. The installed script is guarded by a mutex of its own,
 * separate from the one inside each script.
 */
#include "core/scripted/ScriptState.h"

#include <stdexcept>
#include <utility>

namespace TamselFacade::Testing::Detail {
namespace {

// The process-wide slot for the installed script; an empty pointer means there is none.
struct Installation {
    std::mutex mutex;
    std::shared_ptr<ScriptState> script;
};

Installation& installation() {
    static Installation instance;  // constructed on first use, thread-safe
    return instance;
}

// Tells which operations setReturnsNull accepts.
bool returnsPointer(CoreOperation operation) noexcept {
    return operation == CoreOperation::CreateSelectionCriterionType ||
           operation == CoreOperation::CreateSelectionCriterion ||
           operation == CoreOperation::GetSelectionCriterion;
}

}  // namespace

void ScriptState::install(std::shared_ptr<ScriptState> script) {
    const std::lock_guard lock(installation().mutex);
    // Installing never replaces: even the same script is refused until it has been uninstalled.
    if (installation().script) {
        throw std::logic_error("A ScriptedCore is already installed");
    }
    installation().script = std::move(script);
}

void ScriptState::uninstall(const ScriptState* script) noexcept {
    // Locals are destroyed in reverse order, so this must stay declared before the lock: the mutex
    // is then released before the last reference can destroy the script.
    std::shared_ptr<ScriptState> released;  // let go of outside the lock
    const std::lock_guard lock(installation().mutex);
    // A call for a script that is not installed changes nothing, so a repeated uninstall cannot
    // remove a successor.
    if (installation().script.get() == script) {
        released = std::move(installation().script);
    }
}

std::shared_ptr<ScriptState> ScriptState::installed() {
    const std::lock_guard lock(installation().mutex);
    if (!installation().script) {
        throw std::logic_error(
            "No ScriptedCore is installed: create a TamselFacade::Testing::ScriptedCore "
            "before using the scripted core library");
    }
    return installation().script;
}

std::size_t ScriptState::addReaction(CoreOperation operation, std::size_t nthCall) {
    const std::lock_guard lock(mMutex);
    mReactions.push_back(Reaction{operation, nthCall, Effect{}});
    // Reactions are only ever appended, so the index keeps naming the same one.
    return mReactions.size() - 1;
}

void ScriptState::addLine(std::size_t reaction, ScriptedLine line) {
    const std::lock_guard lock(mMutex);
    mReactions.at(reaction).effect.lines.push_back(std::move(line));
}

void ScriptState::addAction(std::size_t reaction,
                            std::function<void(CParameterMgrPlatformConnector::ILogger*)> action) {
    const std::lock_guard lock(mMutex);
    mReactions.at(reaction).effect.actions.push_back(std::move(action));
}

void ScriptState::setError(std::size_t reaction, std::exception_ptr error) {
    const std::lock_guard lock(mMutex);
    mReactions.at(reaction).effect.error = std::move(error);
}

void ScriptState::setFailure(std::size_t reaction, std::string error) {
    const std::lock_guard lock(mMutex);
    Reaction& target = mReactions.at(reaction);
    if (target.operation != CoreOperation::Start) {
        throw std::invalid_argument("Only start can fail with an error text");
    }
    target.effect.failure = std::move(error);
}

void ScriptState::setReturnsNull(std::size_t reaction) {
    const std::lock_guard lock(mMutex);
    Reaction& target = mReactions.at(reaction);
    if (!returnsPointer(target.operation)) {
        throw std::invalid_argument(
            "Only createSelectionCriterionType, createSelectionCriterion and "
            "getSelectionCriterion can return null");
    }
    target.effect.returnsNull = true;
}

Effect ScriptState::enter(CoreOperation operation, std::string call) {
    const std::lock_guard lock(mMutex);
    mCalls.push_back({operation, std::move(call)});
    // Counted before matching, so an operation's first call is number 1 and 0 stays free to mean
    // every call.
    const std::size_t count = ++mCallCounts[operation];
    Effect effect;
    for (const Reaction& reaction : mReactions) {
        if (reaction.operation != operation ||
            (reaction.nthCall != 0 && reaction.nthCall != count)) {
            continue;
        }
        const Effect& scripted = reaction.effect;
        // Lines and actions add up over all matches, in the order the reactions were added. With
        // line A for every call and line B for call 2, call 1 gives A and call 2 gives A, then B.
        effect.lines.insert(effect.lines.end(), scripted.lines.begin(), scripted.lines.end());
        effect.actions.insert(effect.actions.end(), scripted.actions.begin(),
                              scripted.actions.end());
        // The earliest matching reaction that has an error keeps it; the failure text below
        // follows the same rule.
        if (!effect.error) {
            effect.error = scripted.error;
        }
        if (!effect.failure) {
            effect.failure = scripted.failure;
        }
        effect.returnsNull = effect.returnsNull || scripted.returnsNull;
    }
    // The effect is a copy that outlives the lock, so an action run by the caller can use this
    // script again without deadlocking on its non-recursive mutex.
    return effect;
}

std::string ScriptState::addType(bool isInclusive) {
    const std::lock_guard lock(mMutex);
    std::string name = "type" + std::to_string(mTypes.size() + 1);
    mTypes.emplace(name, TypeRecord{isInclusive, {}});
    return name;
}

void ScriptState::noteValue(const std::string& type, std::int32_t numericalValue,
                            std::string literal) {
    const std::lock_guard lock(mMutex);
    // A number noted twice keeps its first literal, and a type name that addType did not return
    // makes at() throw std::out_of_range.
    mTypes.at(type).literals.emplace(numericalValue, std::move(literal));
}

std::size_t ScriptState::addCriterion(std::string name, const std::string& type) {
    const std::lock_guard lock(mMutex);
    mCriteria.push_back({std::move(name), type, std::nullopt});
    return mCriteria.size() - 1;
}

void ScriptState::noteState(std::size_t criterion, std::int32_t state) {
    const std::lock_guard lock(mMutex);
    CriterionRecord& record = mCriteria.at(criterion);
    record.state = state;
    // Criteria that share a name also share this entry, which holds the latest state set on any of
    // them, while each record keeps its own.
    mStates.insert_or_assign(record.name, state);
}

void ScriptState::noteLogged(ScriptedCore::LoggedLine line) {
    const std::lock_guard lock(mMutex);
    mLoggedLines.push_back(std::move(line));
}

std::vector<ScriptedCore::LoggedLine> ScriptState::loggedLines() const {
    const std::lock_guard lock(mMutex);
    return mLoggedLines;
}

std::vector<std::string> ScriptState::calls() const {
    const std::lock_guard lock(mMutex);
    std::vector<std::string> texts;
    texts.reserve(mCalls.size());
    for (const ScriptedCore::Call& call : mCalls) {
        texts.push_back(call.text);
    }
    return texts;
}

std::vector<ScriptedCore::Call> ScriptState::callRecords() const {
    const std::lock_guard lock(mMutex);
    return mCalls;
}

std::size_t ScriptState::callCount(CoreOperation operation) const {
    const std::lock_guard lock(mMutex);
    const auto found = mCallCounts.find(operation);
    return found != mCallCounts.end() ? found->second : 0;
}

std::vector<ScriptedCore::RegisteredCriterion> ScriptState::criteria() const {
    const std::lock_guard lock(mMutex);
    std::vector<ScriptedCore::RegisteredCriterion> result;
    result.reserve(mCriteria.size());
    for (const CriterionRecord& record : mCriteria) {
        ScriptedCore::RegisteredCriterion criterion{record.name, {}, record.state, false};
        // A criterion whose type was not noted here, such as "null", is listed with no literals
        // and as not inclusive.
        if (const auto type = mTypes.find(record.type); type != mTypes.end()) {
            criterion.literals = type->second.literals;
            criterion.inclusive = type->second.isInclusive;
        }
        result.push_back(std::move(criterion));
    }
    return result;
}

void ScriptState::clearCalls() {
    const std::lock_guard lock(mMutex);
    // The call counts stay, so reactions to an nth call are not rearmed: after three calls and a
    // clear, the next call is still number 4.
    mCalls.clear();
}

std::optional<std::int32_t> ScriptState::stateOf(std::string_view name) const {
    const std::lock_guard lock(mMutex);
    const auto found = mStates.find(name);
    if (found == mStates.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace TamselFacade::Testing::Detail
