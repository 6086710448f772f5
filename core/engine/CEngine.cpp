/*
 * Runs one configuration over the registered criteria: start parses the file, builds the index and
 * applies once, and later applies carry changed criterion states through to parameter values. The
 * registry records which states changed, the index turns them into marked domains, and applyChoice
 * moves each marked domain to its chosen configuration. Values are pointers to settings inside the
 * model, so the model must stay in place once taken. What state() copies for a probe is changed
 * under the channel's lock, while log lines are gathered first and written after the lock is
 * released.
 */
#include "core/engine/CEngine.h"

#include <algorithm>
#include <cstdint>
#include <span>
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

// Returns null when the thread has no current probe, and the engine then works without a channel.
// It runs while the engine is still being constructed, because the registry built next needs the
// channel's pointer.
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
    // Checked before the name is registered, so a refused type leaves the name free for a later
    // attempt.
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
    // A second start is refused and leaves the running configuration alone. This also keeps the
    // pointers in mValues good, since they point into the model.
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
    // Everything that may fail comes before the engine takes the model. Every domain is
    // marked for the first apply, before anything is logged, so that an apply that the
    // logger makes meanwhile is that first one.
    CDomainIndex index(*parsed.model, mCriteria.size());
    // A new index has all its bits at zero, and update refreshes just the rules of changed
    // criteria, so every rule needs this first evaluation.
    index.evaluateAll(*parsed.model, mCriteria.states());
    std::vector<const std::string*> values(parsed.model->parameters.size(), nullptr);
    std::vector<std::size_t> applied(parsed.model->domains.size(), none);
    std::vector<bool> idle(parsed.model->domains.size(), false);
    {
        // Covers the members that state() reads, so a probe sees the engine either before the
        // start or with a model and arrays of matching sizes. The index is not among them and
        // moves in afterwards.
        const auto lock = lockState(mChannel.get());
        mModel = std::move(parsed.model);
        mValues = std::move(values);
        mApplied = std::move(applied);
        mIdle = std::move(idle);
    }
    mIndex = std::move(index);
    // States set before the start are already in the bits computed above, so their recorded
    // changes have nothing left to tell.
    mCriteria.forgetChanges();
    mCriteria.shrinkToFit();

    if (mLog.enabled()) {
        mLog.info("Loaded configuration file " + inQuotes(mPath) + " (" +
                  counted(mModel->domains.size(), "domain", "domains") + ", " +
                  counted(mModel->configurationCount(), "configuration", "configurations") + ")");
        warnAboutUnreachableConfigurations();
    }
    applyConfigurations();
    return true;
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
                // The first configuration without a rule ends the search at every apply. With A
                // (rule), B (no rule) and C in that order, C is reported, while A and B are not.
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

void CEngine::applyConfigurations() {
    if (!mModel) {
        if (mLog.enabled()) {
            mLog.warning("Configurations not applied: the engine has not started");
        }
        return;
    }
    // Full marks every domain and leaves the index's bits as they are; its choice comes from
    // firstHoldingInOrder, which evaluates the rules directly instead of reading those bits.
    if (mEvaluation == Evaluation::Full) {
        mIndex.markAll();
    } else {
        mIndex.update(*mModel, mCriteria.changes(), mCriteria.states());
    }
    // The changes now live on as marks. If applying fails below, the marks remain, so dropping the
    // record here loses nothing.
    mCriteria.forgetChanges();

    // Everything is applied before anything is logged, so a logger that throws (or that
    // calls back into the engine) never finds a domain half applied.
    std::vector<std::string> lines;
    // Null without a logger, which tells applyChoice to build no lines.
    std::vector<std::string>* const kept = mLog.enabled() ? &lines : nullptr;
    auto lock = lockState(mChannel.get());
    // A view into the index's own list: it must not be used after unmark, which erases from that
    // list.
    const std::span<const std::uint32_t> marked = mIndex.marked();
    std::size_t done = 0;
    try {
        // Counts the domains finished so far. If the third one throws, done is 2, and the third
        // stays marked together with those after it.
        for (; done < marked.size(); ++done) {
            const std::uint32_t domain = marked[done];
            applyChoice(domain,
                        mEvaluation == Evaluation::Full ? firstHoldingInOrder(domain)
                                                        : mIndex.firstHolding(domain),
                        kept);
        }
    } catch (...) {
        // Out of memory: the domains not yet applied stay marked for the next apply.
        mIndex.unmark(done);
        throw;
    }
    mIndex.unmark(done);
    if (lock) {
        // Released before logging, because a logger may call back into the engine, and changes of
        // state take this lock again.
        lock.unlock();
    }
    for (const std::string& line : lines) {
        mLog.info(line);
    }
}

// Reaches the same answer as the index's firstHolding without using its bits: a configuration
// without a rule holds at once, and an empty domain gives none.
std::size_t CEngine::firstHoldingInOrder(std::uint32_t domain) const noexcept {
    const auto& configurations = mModel->domains[domain].configurations;
    for (std::size_t candidate = 0; candidate < configurations.size(); ++candidate) {
        const CConfigurationModel::Configuration& configuration = configurations[candidate];
        if (!configuration.hasRule() ||
            CRule::holds(mModel->rule(configuration), mCriteria.states())) {
            return candidate;
        }
    }
    return none;
}

void CEngine::applyChoice(std::uint32_t index, std::size_t chosen,
                          std::vector<std::string>* lines) {
    const CConfigurationModel::Domain& domain = mModel->domains[index];
    // The domain keeps its values and its entry in mApplied. If A was applied, then nothing holds,
    // then A holds again, A is not applied or logged a second time.
    if (chosen == none) {
        // Logged once per idle stretch: the flag is cleared as soon as a configuration is chosen.
        // It is set after the line is added, so a failure there leaves the message for the next
        // apply.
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
        // A reference to the entry in mValues, so that the assignment at the end of the loop
        // updates the engine's table.
        const std::string*& value = mValues[setting.parameter];
        // Compares the text, not the pointer: two configurations that give a parameter the same
        // value cause no change and no line between them.
        if (value != nullptr && *value == setting.value) {
            continue;
        }
        if (lines != nullptr) {
            const std::string& parameter = mModel->parameters[setting.parameter];
            // Built before the assignment below, while the old value can still be read. A null
            // entry means that nothing has set the parameter yet, hence the different wording.
            lines->push_back(value != nullptr
                                 ? "Parameter " + inQuotes(parameter) + " changed from " +
                                       inQuotes(*value) + " to " + inQuotes(setting.value)
                                 : "Parameter " + inQuotes(parameter) + " set to " +
                                       inQuotes(setting.value));
        }
        value = &setting.value;
    }
    // Last: a domain that a failure interrupted above is applied in full at the next apply.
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
    // Criteria are copied even before the start; the domains need the model and stay empty until
    // then.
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
    // Shared by all the domains, so that a parameter set by several configurations is listed once.
    std::vector<bool> listed(mModel->parameters.size(), false);
    for (std::size_t index = 0; index < mModel->domains.size(); ++index) {
        const CConfigurationModel::Domain& domain = mModel->domains[index];
        CEngineState::Domain& shown = state.domains.emplace_back();
        shown.name = domain.name;
        // The configuration applied last is shown even while none applies, since its settings are
        // still in force; noneApplies tells the two cases apart.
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
            // A parameter named in the file but not yet set by an applied configuration is listed
            // without a value.
            shown.parameters.push_back(
                {mModel->parameters[parameter], mValues[parameter] != nullptr
                                                    ? std::optional(*mValues[parameter])
                                                    : std::nullopt});
        }
    }
    return state;
}

std::optional<CEngineState> CEngineChannel::state() {
    // Held for the whole copy, so that no change of state made under this lock can fall between
    // two of the copied members. Without an engine there is nothing to copy, and the result is
    // empty.
    const std::lock_guard lock(mMutex);
    if (mEngine == nullptr) {
        return std::nullopt;
    }
    return mEngine->state();
}

}  // namespace CoreEngine
