/*
 * Each call on a connector goes through perform, which enters it into the shared ScriptState, gets
 * an Effect back and plays its lines, actions and error. Apart from setLogger, an operation
 * touches the connector's own types, criteria or states only after perform has returned, so a
 * scripted error leaves them as they were. Types and criteria belong to the connector and refer
 * back to it, so the pointers handed out are valid only while it lives. The mutex is taken after
 * perform, not around it, because a logger or action may call back into the connector.
 */
#include "core/scripted/ScriptedConnector.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

namespace TamselFacade::Testing::Detail {
namespace {

// Blocks until the line is logged even on the other thread, so the captured references stay valid
// and the lines of one effect keep their order. The caller must not hold a lock that the logger
// needs, or the join would never return.
void logLine(CParameterMgrPlatformConnector::ILogger& logger, const ScriptedLine& line) {
    if (line.thread == LogThread::Calling) {
        logger.log(line.isWarning, line.text);
        return;
    }
    // An error must not leave the other thread (that would end the process): it is carried
    // over and raised on the calling thread once the other has been joined.
    std::exception_ptr error;
    std::thread other([&logger, &line, &error] {
        try {
            logger.log(line.isWarning, line.text);
        } catch (...) {
            error = std::current_exception();
        }
    });
    // The join also makes the other thread's write to error visible here, so error needs no lock.
    other.join();
    if (error) {
        std::rethrow_exception(error);
    }
}

}  // namespace

/// A criterion type of one connector: its literals, each with its numerical value.
class ScriptedConnector::CriterionType final : public ISelectionCriterionTypeInterface {
public:
    CriterionType(const ScriptedConnector& connector, std::string name)
        : mConnector(connector), mName(std::move(name)) {}

    bool registerValue(std::int32_t numericalValue, const std::string& literalValue) override {
        mConnector.perform(CoreOperation::RegisterValue, "registerValue(" + mName + ", " +
                                                             std::to_string(numericalValue) + ", " +
                                                             literalValue + ")");
        const std::lock_guard lock(mConnector.mMutex);
        // A clash in either half is enough: with (0, Day) present, both (0, Night) and (1, Day)
        // are refused.
        const bool known = std::any_of(mValues.begin(), mValues.end(), [&](const auto& value) {
            return value.first == numericalValue || value.second == literalValue;
        });
        if (known) {
            return false;
        }
        mValues.emplace_back(numericalValue, literalValue);
        // Noted while the lock is still held, so the script learns the values of a type in the
        // order in which mValues took them.
        mConnector.mScript->noteValue(mName, numericalValue, literalValue);
        return true;
    }

    [[nodiscard]] const std::string& name() const noexcept { return mName; }

private:
    const ScriptedConnector& mConnector;
    const std::string mName;
    std::vector<std::pair<std::int32_t, std::string>> mValues;  // under the connector's lock
};

/// A criterion of one connector, with its current state.
class ScriptedConnector::Criterion final : public ISelectionCriterionInterface {
public:
    Criterion(const ScriptedConnector& connector, std::string name, std::size_t record)
        : mConnector(connector), mName(std::move(name)), mRecord(record) {}

    void setCurrentState(std::int32_t state) override {
        mConnector.perform(CoreOperation::SetCurrentState,
                           "setCurrentState(" + mName + ", " + std::to_string(state) + ")");
        {
            const std::lock_guard lock(mConnector.mMutex);
            mState = state;
        }
        // The criterion is addressed by index, because several criteria may share one name.
        mConnector.mScript->noteState(mRecord, state);
    }

private:
    const ScriptedConnector& mConnector;
    const std::string mName;
    const std::size_t mRecord;  // its index among the script's criteria
    std::int32_t mState = 0;    // under the connector's lock
};

// Takes a share in the script installed at this moment and keeps using that one, even if another
// is installed later.
ScriptedConnector::ScriptedConnector(const std::string& configurationFilePath)
    : mScript(ScriptState::installed()) {
    perform(CoreOperation::Construct,
            "CParameterMgrPlatformConnector(" + configurationFilePath + ")");
}

// Defaulted here and not in the header, because destroying the unique_ptr members needs the
// complete CriterionType and Criterion.
ScriptedConnector::~ScriptedConnector() = default;

void ScriptedConnector::destroy() {
    perform(CoreOperation::Destroy, "~CParameterMgrPlatformConnector()");
}

void ScriptedConnector::setLogger(Logger* logger) {
    {
        // Stored before perform runs, so the new logger stays set even when the scripted reaction
        // throws.
        const std::lock_guard lock(mMutex);
        mLogger = logger;
    }
    // The lines scripted for setLogger go to the logger just set.
    perform(CoreOperation::SetLogger, logger != nullptr ? "setLogger(logger)" : "setLogger(null)");
}

ISelectionCriterionTypeInterface* ScriptedConnector::createSelectionCriterionType(
    bool isInclusive) {
    const Effect effect = perform(CoreOperation::CreateSelectionCriterionType,
                                  std::string{"createSelectionCriterionType("} +
                                      (isInclusive ? "true" : "false") + ")");
    if (effect.returnsNull) {
        return nullptr;
    }
    auto type = std::make_unique<CriterionType>(*this, mScript->addType(isInclusive));
    const std::lock_guard lock(mMutex);
    // The vector holds pointers, so its growth does not move the types and the addresses returned
    // earlier stay valid.
    mTypes.push_back(std::move(type));
    return mTypes.back().get();
}

ISelectionCriterionInterface* ScriptedConnector::createSelectionCriterion(
    const std::string& name, const ISelectionCriterionTypeInterface* type) {
    const Effect effect = perform(CoreOperation::CreateSelectionCriterion,
                                  "createSelectionCriterion(" + name + ", " + typeName(type) + ")");
    if (effect.returnsNull) {
        return nullptr;
    }
    // Built before the lock is taken: typeName locks the same mutex, which is not recursive.
    auto criterion =
        std::make_unique<Criterion>(*this, name, mScript->addCriterion(name, typeName(type)));
    const std::lock_guard lock(mMutex);
    mCriteria.push_back(std::move(criterion));
    mCriteriaByName.try_emplace(name, mCriteria.back().get());  // the first of a name stays
    return mCriteria.back().get();
}

ISelectionCriterionInterface* ScriptedConnector::getSelectionCriterion(
    const std::string& name) const {
    const Effect effect =
        perform(CoreOperation::GetSelectionCriterion, "getSelectionCriterion(" + name + ")");
    // A scripted null looks to the caller just like an unknown name, even if the criterion exists.
    if (effect.returnsNull) {
        return nullptr;
    }
    const std::lock_guard lock(mMutex);
    const auto found = mCriteriaByName.find(name);
    return found != mCriteriaByName.end() ? found->second : nullptr;
}

bool ScriptedConnector::start(std::string& error) {
    const Effect effect = perform(CoreOperation::Start, "start()");
    if (effect.failure) {
        // Written only on a scripted failure; on success the caller's string keeps what it held.
        error = *effect.failure;
        return false;
    }
    return true;
}

void ScriptedConnector::applyConfigurations() {
    // A scripted failure or null result changes nothing here, as this call has no result to carry
    // it.
    static_cast<void>(perform(CoreOperation::ApplyConfigurations, "applyConfigurations()"));
}

void ScriptedConnector::initForMultiThreading() {
    // No connector, so no logger: scripted lines are dropped, a scripted error is thrown.
    const Effect effect = ScriptState::installed()->enter(CoreOperation::InitForMultiThreading,
                                                          "initForMultiThreading()");
    for (const auto& action : effect.actions) {
        action(nullptr);
    }
    if (effect.error) {
        std::rethrow_exception(effect.error);
    }
}

// The call is entered before any reaction plays. An exception from the logger or an action skips
// all that follows, including the scripted error. A failure or null result is left to the caller,
// who knows how to return it.
Effect ScriptedConnector::perform(CoreOperation operation, std::string call) const {
    Effect effect = mScript->enter(operation, std::move(call));
    logLines(effect);
    runActions(effect);
    if (effect.error) {
        std::rethrow_exception(effect.error);
    }
    return effect;
}

void ScriptedConnector::runActions(const Effect& effect) const {
    if (effect.actions.empty()) {
        return;
    }
    Logger* logger = nullptr;
    {
        // Read again after the lines were logged, so a logger replaced meanwhile is the one the
        // actions get. The lock is released before they run, which lets an action call setLogger
        // or create a criterion without deadlock.
        const std::lock_guard lock(mMutex);
        logger = mLogger;
    }
    for (const auto& action : effect.actions) {
        action(logger);
    }
}

void ScriptedConnector::logLines(const Effect& effect) const {
    if (effect.lines.empty()) {
        return;
    }
    Logger* logger = nullptr;
    {
        const std::lock_guard lock(mMutex);
        logger = mLogger;
    }
    if (logger == nullptr) {
        return;  // like a real core without a logger: the lines go nowhere
    }
    for (const ScriptedLine& line : effect.lines) {
        try {
            logLine(*logger, line);
        } catch (...) {
            // The false records that the logger threw on this line; the lines after it are not
            // logged.
            mScript->noteLogged({line.isWarning, line.text, false});
            throw;
        }
        mScript->noteLogged({line.isWarning, line.text, true});
    }
}

// Compares addresses and dereferences only the connector's own types, so a foreign pointer is not
// touched and yields "type?". The caller must not hold the lock.
std::string ScriptedConnector::typeName(const ISelectionCriterionTypeInterface* type) const {
    if (type == nullptr) {
        return "null";
    }
    const std::lock_guard lock(mMutex);
    for (const auto& own : mTypes) {
        if (own.get() == type) {
            return own->name();
        }
    }
    return "type?";
}

}  // namespace TamselFacade::Testing::Detail
