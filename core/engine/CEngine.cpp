#include "core/engine/CEngine.h"

#include <algorithm>
#include <utility>

#include "core/engine/CConfigurationParser.h"
#include "core/engine/CEngineProbe.h"

namespace CoreEngine {

namespace {

std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

std::string counted(std::size_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace

std::shared_ptr<CEngineChannel> CEngine::attachToProbe(const CEngine& engine) {
    CEngineProbe* probe = CEngineProbe::current();
    if (probe == nullptr) {
        return nullptr;
    }
    auto channel = std::make_shared<CEngineChannel>(engine);
    probe->attach(channel);
    return channel;
}

CEngine::CEngine(std::string configurationFilePath, Evaluation evaluation)
    : mPath(std::move(configurationFilePath)),
      mEvaluation(evaluation),
      mChannel(attachToProbe(*this)),
      mCriteria(mLog, mChannel.get()) {}

// Detaches first: a probe copying the state holds the lock, and the members it reads are
// destroyed only after this body.
CEngine::~CEngine() {
    if (mChannel) {
        mChannel->detach();
    }
}

ISelectionCriterionTypeInterface* CEngine::createSelectionCriterionType(bool isInclusive) {
    return &mCriteria.createType(isInclusive);
}

ISelectionCriterionInterface* CEngine::createSelectionCriterion(
    const std::string& name, const ISelectionCriterionTypeInterface* type) {
    const CSelectionCriterionType* const ownType = mCriteria.ownType(type);
    if (ownType == nullptr) {
        if (mLog.enabled()) {
            mLog.warning("Criterion " + inQuotes(name) +
                         " not created: its type does not belong to this connector");
        }
        return nullptr;
    }
    CSelectionCriterion* const created = mCriteria.createCriterion(name, *ownType);
    if (created == nullptr && mLog.enabled()) {
        mLog.warning("Criterion " + inQuotes(name) +
                     " not created: the name is already registered");
    }
    return created;
}

ISelectionCriterionInterface* CEngine::getSelectionCriterion(const std::string& name) const {
    return mCriteria.find(name);
}

bool CEngine::start(std::string& error) {
    if (mModel) {
        CDiagnostics already(mPath);
        already.addFileProblem("the engine has already started");
        error = already.text();
        return false;
    }
    // The summary is for tools; the engine keeps only the model.
    CConfigurationParser::Result parsed =
        CConfigurationParser(mPath, &mCriteria, CConfigurationParser::Summary::Skip).parseFile();
    if (!parsed.model) {
        error = parsed.errors.text();
        return false;
    }
    // Everything that may fail comes before the engine takes the model.
    DomainIndex index = indexDomainsByCriterion(*parsed.model, mCriteria.size());
    std::vector<std::uint32_t> pending;
    pending.reserve(parsed.model->domains.size());
    // The first apply evaluates every domain, whatever changed before it: they are marked
    // before anything is logged, so that an apply that the logger makes meanwhile does it.
    for (std::uint32_t domain = 0; domain < parsed.model->domains.size(); ++domain) {
        pending.push_back(domain);
    }
    std::vector<bool> isPending(parsed.model->domains.size(), true);
    std::vector<std::optional<std::string>> values(parsed.model->parameters.size());
    std::vector<std::size_t> applied(parsed.model->domains.size(), none);
    std::vector<bool> idle(parsed.model->domains.size(), false);
    {
        const auto lock = lockState(mChannel.get());
        mModel = std::move(parsed.model);
        mValues = std::move(values);
        mApplied = std::move(applied);
        mIdle = std::move(idle);
    }
    mDomainsFirst = std::move(index.first);
    mDomainsOf = std::move(index.domains);
    mPending = std::move(pending);
    mIsPending = std::move(isPending);
    mCriteria.forgetChanges();
    mCriteria.shrinkToFit();

    if (mLog.enabled()) {
        mLog.info("Loaded configuration file " + inQuotes(mPath) + " (" +
                  counted(mModel->domains.size(), "domain", "domains") + ", " +
                  counted(mModel->configurationCount(), "configuration", "configurations") +
                  ")");
        warnAboutUnreachableConfigurations();
    }
    applyConfigurations();
    return true;
}

CEngine::DomainIndex CEngine::indexDomainsByCriterion(const CConfigurationModel& model,
                                                      std::size_t criteria) {
    // Two passes over the tests: how many domains name each criterion, then which. A
    // criterion is counted once per domain: `lastDomain` holds the last domain + 1.
    std::vector<std::uint32_t> lastDomain(criteria, 0);
    const auto eachNamed = [&](const auto& visit) {
        for (std::uint32_t domain = 0; domain < model.domains.size(); ++domain) {
            for (const CConfigurationModel::Configuration& configuration :
                 model.domains[domain].configurations) {
                for (const CRule::Node& node : model.rule(configuration)) {
                    if (node.kind == CRule::Kind::Test &&
                        lastDomain[node.criterion] != domain + 1) {
                        lastDomain[node.criterion] = domain + 1;
                        visit(node.criterion, domain);
                    }
                }
            }
        }
    };
    DomainIndex index;
    index.first.assign(criteria + 1, 0);
    eachNamed([&](std::uint32_t criterion, std::uint32_t) { ++index.first[criterion + 1]; });
    for (std::size_t criterion = 0; criterion < criteria; ++criterion) {
        index.first[criterion + 1] += index.first[criterion];
    }
    index.domains.resize(index.first[criteria]);
    std::vector<std::uint32_t> next(index.first.begin(), index.first.end() - 1);
    lastDomain.assign(criteria, 0);
    eachNamed([&](std::uint32_t criterion, std::uint32_t domain) {
        index.domains[next[criterion]++] = domain;
    });
    return index;
}

void CEngine::warnAboutUnreachableConfigurations() const {
    for (const CConfigurationModel::Domain& domain : mModel->domains) {
        if (domain.configurations.empty()) {
            mLog.warning("Domain " + inQuotes(domain.name) + " has no configurations");
            continue;
        }
        const CConfigurationModel::Configuration* always = nullptr;
        for (const CConfigurationModel::Configuration& configuration : domain.configurations) {
            if (always != nullptr) {
                mLog.warning("Domain " + inQuotes(domain.name) + ": configuration " +
                             inQuotes(configuration.name) + " at line " +
                             std::to_string(configuration.line) + " never applies: " +
                             inQuotes(always->name) + " before it always applies");
            } else if (!configuration.hasRule()) {
                always = &configuration;
            }
        }
    }
}

void CEngine::markDomainsToEvaluate() noexcept {
    const auto mark = [this](std::uint32_t domain) {
        if (!mIsPending[domain]) {
            mIsPending[domain] = true;
            mPending.push_back(domain);  // within the room reserved at start
        }
    };
    if (mEvaluation == Evaluation::Full) {
        for (std::uint32_t domain = 0; domain < mModel->domains.size(); ++domain) {
            mark(domain);
        }
    } else {
        const std::size_t indexed = mDomainsFirst.size() - 1;
        for (const std::uint32_t criterion : mCriteria.changes()) {
            if (criterion < indexed) {
                for (std::uint32_t at = mDomainsFirst[criterion]; at < mDomainsFirst[criterion + 1];
                     ++at) {
                    mark(mDomainsOf[at]);
                }
            }
        }
    }
    mCriteria.forgetChanges();
}

void CEngine::applyConfigurations() {
    if (!mModel) {
        if (mLog.enabled()) {
            mLog.warning("Configurations not applied: the engine has not started");
        }
        return;
    }
    markDomainsToEvaluate();
    // File order, as a full evaluation goes.
    std::sort(mPending.begin(), mPending.end());

    // Everything is applied before anything is logged, so a logger that throws (or that
    // calls back into the engine) never finds a domain half applied.
    std::vector<std::string> lines;
    std::vector<std::string>* const kept = mLog.enabled() ? &lines : nullptr;
    auto lock = lockState(mChannel.get());
    std::size_t done = 0;
    try {
        for (; done < mPending.size(); ++done) {
            applyDomain(mPending[done], kept);
            mIsPending[mPending[done]] = false;
        }
    } catch (...) {
        // Out of memory: the domains not yet evaluated stay marked for the next apply.
        mPending.erase(mPending.begin(), mPending.begin() + static_cast<std::ptrdiff_t>(done));
        throw;
    }
    mPending.clear();
    if (lock) {
        lock.unlock();
    }
    for (const std::string& line : lines) {
        mLog.info(line);
    }
}

void CEngine::applyDomain(std::size_t index, std::vector<std::string>* lines) {
    const CConfigurationModel::Domain& domain = mModel->domains[index];
    const std::int32_t* const states = mCriteria.states();
    std::size_t chosen = none;
    for (std::size_t candidate = 0; candidate < domain.configurations.size(); ++candidate) {
        const CConfigurationModel::Configuration& configuration = domain.configurations[candidate];
        if (!configuration.hasRule() || CRule::holds(mModel->rule(configuration), states)) {
            chosen = candidate;
            break;
        }
    }
    if (chosen == none) {
        if (!mIdle[index]) {
            if (lines != nullptr) {
                lines->push_back("Domain " + inQuotes(domain.name) +
                                 ": no configuration applies, settings kept");
            }
            mIdle[index] = true;
        }
        return;
    }
    mIdle[index] = false;
    if (chosen == mApplied[index]) {
        return;
    }

    const CConfigurationModel::Configuration& configuration = domain.configurations[chosen];
    if (lines != nullptr) {
        lines->push_back("Domain " + inQuotes(domain.name) + ": applied configuration " +
                         inQuotes(configuration.name));
    }
    for (const CConfigurationModel::Setting& setting : configuration.settings) {
        std::optional<std::string>& value = mValues[setting.parameter];
        if (value == setting.value) {
            continue;
        }
        if (lines != nullptr) {
            const std::string& parameter = mModel->parameters[setting.parameter];
            lines->push_back(value ? "Parameter " + inQuotes(parameter) + " changed from " +
                                         inQuotes(*value) + " to " + inQuotes(setting.value)
                                   : "Parameter " + inQuotes(parameter) + " set to " +
                                         inQuotes(setting.value));
        }
        value = setting.value;
    }
    // Last: a domain interrupted by a failure above is applied again in full next time.
    mApplied[index] = chosen;
}

void CEngine::logStopped() const {
    // A connector that never started ran no engine: there is nothing to report stopped.
    if (mModel) {
        mLog.info("Stopped engine for " + inQuotes(mPath));
    }
}

CEngineState CEngine::state() const {
    CEngineState state;
    state.path = mPath;
    state.started = mModel.has_value();
    state.criteria.reserve(mCriteria.size());
    for (std::size_t index = 0; index < mCriteria.size(); ++index) {
        const CSelectionCriterion& criterion = mCriteria[index];
        state.criteria.push_back({criterion.name(), criterion.currentState(),
                                  criterion.type().formatState(criterion.currentState())});
    }
    if (!mModel) {
        return state;
    }
    state.domains.reserve(mModel->domains.size());
    std::vector<bool> listed(mModel->parameters.size(), false);
    for (std::size_t index = 0; index < mModel->domains.size(); ++index) {
        const CConfigurationModel::Domain& domain = mModel->domains[index];
        CEngineState::Domain& shown = state.domains.emplace_back();
        shown.name = domain.name;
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
    const std::lock_guard lock(mMutex);
    if (mEngine == nullptr) {
        return std::nullopt;
    }
    return mEngine->state();
}

}  // namespace CoreEngine
