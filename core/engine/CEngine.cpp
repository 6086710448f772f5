/*
 * Hosts first register criterion types and criteria; start() then parses the file against them and
 * stores the resulting model, and applyConfigurations() picks one configuration per domain from
 * the current criterion states. Three vectors run parallel to the model: mValues is indexed by
 * parameter number, mApplied and mIdle by domain index. If a probe is current at construction, a
 * shared channel lets it copy the state, so changes to the members it reads are made under the
 * channel's lock. Log lines in applyConfigurations() are written after that lock is released.
 */
#include "core/engine/CEngine.h"

#include <algorithm>
#include <utility>

#include "core/engine/CConfigurationParser.h"
#include "core/engine/CEngineProbe.h"

namespace CoreEngine {

namespace {

std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

// Zero takes the plural: 0 gives "0 domains", 1 gives "1 domain".
std::string counted(std::size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

CEngine::CEngine(std::string configurationFilePath) : mPath(std::move(configurationFilePath)) {
    // The probe is looked up only here. Without one mChannel stays null, and the null pointer is
    // what lockState() and new criteria receive.
    if (CEngineProbe* probe = CEngineProbe::current(); probe != nullptr) {
        mChannel = std::make_shared<CEngineChannel>(*this);
        probe->attach(mChannel);
    }
}

// Detaches first: a probe copying the state holds the lock, and the members it reads are
// destroyed only after this body.
CEngine::~CEngine() {
    if (mChannel) {
        mChannel->detach();
    }
}

ISelectionCriterionTypeInterface* CEngine::createSelectionCriterionType(bool isInclusive) {
    auto type = std::make_unique<CSelectionCriterionType>(isInclusive, mLog);
    CSelectionCriterionType* created = type.get();
    // Maps the interface pointer handed to the host back to the concrete type, which
    // createSelectionCriterion() needs. Both point to the object owned by mTypes, and moving the
    // unique_ptr doesn't move that object.
    mOwnTypes.emplace(created, created);
    mTypes.push_back(std::move(type));
    return created;
}

ISelectionCriterionInterface* CEngine::createSelectionCriterion(
    const std::string& name, const ISelectionCriterionTypeInterface* type) {
    // The pointer is only compared as a key, not dereferenced, so a null pointer or another
    // engine's type simply isn't found.
    const auto ownType = mOwnTypes.find(type);
    if (ownType == mOwnTypes.end()) {
        mLog.warning("Criterion " + inQuotes(name) +
                     " not created: its type does not belong to this connector");
        return nullptr;
    }
    if (mCriteria.contains(name)) {
        mLog.warning("Criterion " + inQuotes(name) +
                     " not created: the name is already registered");
        return nullptr;
    }
    auto criterion =
        std::make_unique<CSelectionCriterion>(name, *ownType->second, mLog, mChannel.get());
    CSelectionCriterion* created = criterion.get();
    // Taken once the criterion is fully built, so a probe copying the state sees it completely or
    // not at all. The map owns the object; mCriterionOrder keeps a plain pointer in registration
    // order, which is the order state() reports.
    const auto lock = lockState(mChannel.get());
    mCriteria.emplace(name, std::move(criterion));
    mCriterionOrder.push_back(created);
    return created;
}

ISelectionCriterionInterface* CEngine::getSelectionCriterion(const std::string& name) const {
    const auto found = mCriteria.find(name);
    return found != mCriteria.end() ? found->second.get() : nullptr;
}

// Writes to error only on failure. A failed parse returns before any member changes, so start()
// may be called again; after a success each further call is refused. Rules are parsed against the
// criteria registered at this moment.
bool CEngine::start(std::string& error) {
    if (mModel) {
        CDiagnostics already(mPath);
        already.addFileProblem("the engine has already started");
        error = already.text();
        return false;
    }
    const CRuleParser::Criteria criteria{mCriteria, mCriterionOrder};
    // The summary is for tools; the engine keeps only the model.
    CConfigurationParser::Result parsed =
        CConfigurationParser(mPath, &criteria, CConfigurationParser::Summary::Skip).parseFile();
    if (!parsed.model) {
        error = parsed.errors.text();
        return false;
    }
    {
        // The model and its parallel vectors change under one lock, because state() indexes the
        // vectors as soon as it sees a model.
        const auto lock = lockState(mChannel.get());
        mModel = std::move(parsed.model);
        mValues.assign(mModel->parameters.size(), std::nullopt);
        mApplied.assign(mModel->domains.size(), none);
        mIdle.assign(mModel->domains.size(), false);
    }

    mLog.info("Loaded configuration file " + inQuotes(mPath) + " (" +
              counted(mModel->domains.size(), "domain", "domains") + ", " +
              counted(mModel->configurationCount(), "configuration", "configurations") + ")");
    warnAboutUnreachableConfigurations();
    applyConfigurations();
    return true;
}

void CEngine::warnAboutUnreachableConfigurations() const {
    for (const CConfigurationModel::Domain& domain : mModel->domains) {
        if (domain.configurations.empty()) {
            mLog.warning("Domain " + inQuotes(domain.name) + " has no configurations");
            continue;
        }
        // Points to the first configuration without a rule. With A (rule), B (no rule), C and D,
        // both C and D are reported and B is named as the cause. Only a missing rule counts; the
        // content of a rule isn't examined.
        const CConfigurationModel::Configuration* always = nullptr;
        for (const CConfigurationModel::Configuration& configuration : domain.configurations) {
            if (always != nullptr) {
                mLog.warning("Domain " + inQuotes(domain.name) + ": configuration " +
                             inQuotes(configuration.name) + " at line " +
                             std::to_string(configuration.line) + " never applies: " +
                             inQuotes(always->name) + " before it always applies");
            } else if (!configuration.rule) {
                always = &configuration;
            }
        }
    }
}

void CEngine::applyConfigurations() {
    if (!mModel) {
        mLog.warning("Configurations not applied: the engine has not started");
        return;
    }
    // Everything is applied before anything is logged, so a logger that throws (or that
    // calls back into the engine) never finds a domain half applied.
    std::vector<std::string> lines;
    auto lock = lockState(mChannel.get());
    for (std::size_t index = 0; index < mModel->domains.size(); ++index) {
        const CConfigurationModel::Domain& domain = mModel->domains[index];
        std::size_t chosen = none;
        for (std::size_t candidate = 0; candidate < domain.configurations.size(); ++candidate) {
            const auto& rule = domain.configurations[candidate].rule;
            // The first match in the model's order wins, and a configuration without a rule
            // matches whatever the criteria are.
            if (!rule || rule->holds()) {
                chosen = candidate;
                break;
            }
        }
        if (chosen == none) {
            // The message is logged on entering the idle state, not on each call while it lasts.
            // mApplied is left alone, so if configuration 1 was applied, then nothing matches,
            // then 1 matches again, the comparison below finds it unchanged and nothing is logged.
            if (!mIdle[index]) {
                mIdle[index] = true;
                lines.push_back("Domain " + inQuotes(domain.name) +
                                ": no configuration applies, settings kept");
            }
            continue;
        }
        mIdle[index] = false;
        if (chosen == mApplied[index]) {
            continue;
        }
        mApplied[index] = chosen;

        const CConfigurationModel::Configuration& configuration = domain.configurations[chosen];
        lines.push_back("Domain " + inQuotes(domain.name) + ": applied configuration " +
                        inQuotes(configuration.name));
        for (const CConfigurationModel::Setting& setting : configuration.settings) {
            std::optional<std::string>& value = mValues[setting.parameter];
            // An unset value differs from every string, even an empty one, so a parameter's first
            // setting is always stored and logged.
            if (value == setting.value) {
                continue;
            }
            const std::string& parameter = mModel->parameters[setting.parameter];
            // Built before the assignment below, since the message still needs the old value.
            lines.push_back(value ? "Parameter " + inQuotes(parameter) + " changed from " +
                                        inQuotes(*value) + " to " + inQuotes(setting.value)
                                  : "Parameter " + inQuotes(parameter) + " set to " +
                                        inQuotes(setting.value));
            value = setting.value;
        }
    }
    // Released before logging, so no logger runs while the state is locked. The test is needed
    // because the lock may hold nothing, and unlocking it then would be an error.
    if (lock) {
        lock.unlock();
    }
    for (const std::string& line : lines) {
        mLog.info(line);
    }
}

void CEngine::logStopped() const {
    // A connector that never started ran no engine: there is nothing to report stopped.
    if (mModel) {
        mLog.info("Stopped engine for " + inQuotes(mPath));
    }
}

// Takes no lock itself; CEngineChannel::state() calls it with the mutex held. The result is built
// from copies of names and values, and before a successful start it contains only the path and the
// criteria.
CEngineState CEngine::state() const {
    CEngineState state;
    state.path = mPath;
    state.started = mModel.has_value();
    state.criteria.reserve(mCriterionOrder.size());
    for (const CSelectionCriterion* criterion : mCriterionOrder) {
        state.criteria.push_back({criterion->name(), criterion->currentState(),
                                  criterion->type().formatState(criterion->currentState())});
    }
    if (!mModel) {
        return state;
    }
    state.domains.reserve(mModel->domains.size());
    // Marks parameters already collected, so one set by several configurations of a domain is
    // shown once.
    std::vector<bool> listed(mModel->parameters.size(), false);
    for (std::size_t index = 0; index < mModel->domains.size(); ++index) {
        const CConfigurationModel::Domain& domain = mModel->domains[index];
        CEngineState::Domain& shown = state.domains.emplace_back();
        shown.name = domain.name;
        // An idle domain keeps the name of its last applied configuration, so a name and
        // noneApplies can be set together.
        if (mApplied[index] != none) {
            shown.configuration = domain.configurations[mApplied[index]].name;
        }
        shown.noneApplies = mIdle[index];
        // Parameters are numbered in order of first appearance, and each belongs to one
        // domain: sorting the domain's numbers gives its file order.
        std::vector<std::size_t> parameters;
        for (const CConfigurationModel::Configuration& configuration : domain.configurations) {
            for (const CConfigurationModel::Setting& setting : configuration.settings) {
                if (!listed[setting.parameter]) {
                    listed[setting.parameter] = true;
                    parameters.push_back(setting.parameter);
                }
            }
        }
        std::sort(parameters.begin(), parameters.end());
        for (const std::size_t parameter : parameters) {
            shown.parameters.push_back({mModel->parameters[parameter], mValues[parameter]});
        }
    }
    return state;
}

std::optional<CEngineState> CEngineChannel::state() {
    // Held until the copy is complete. The channel is shared and can outlive its engine, so a null
    // engine gives an empty result instead of a state.
    const std::lock_guard lock(mMutex);
    if (mEngine == nullptr) {
        return std::nullopt;
    }
    return mEngine->state();
}

}  // namespace CoreEngine
