// Concurrency stress on the scripted core: core threads log at full speed from the moment
// the bridge is set until the connector is destroyed, while the host constructs a manager,
// sets criteria thousands of times and disposes of it; each run uses a host logger that is
// slow, one that refuses an entry now and then, or one that calls back into the facade.
// Checks: every line reaches the host exactly once (unless the host's logger refused it),
// each thread's lines in order, gathered entries holding only the operation thread's
// information lines, no diagnostic report, and no deadlock (a watchdog ends the process).
// Sizes scale with TAMSEL_STRESS_SCALE.

#include <TamselFacade/ParameterManager.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/RecordingLogger.h>
#include <TamselFacade/ScriptedCore.h>
#include <TamselFacade/TamselException.h>

#include "StressSupport.h"
#include "support/AssertionRecorder.h"
#include "support/Criteria.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::TamselException;
using TamselFacade::Testing::AssertionRecorder;
using TamselFacade::Testing::CoreOperation;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::ScriptedCore;
using TamselFacade::Testing::stressCount;
using TamselFacade::Testing::stressTimeLimit;
using TamselFacade::Testing::Watchdog;
using CoreLogger = CParameterMgrPlatformConnector::ILogger;

/// The error of a host logger that refuses an entry.
class HostRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class HostBehaviour {
    Slow,        ///< pauses now and then while it holds the bridge's lock
    Refusing,    ///< raises HostRefusal from every 257th call
    CallingBack  ///< sets a criterion from within each gathered entry it receives
};

const char* nameOf(HostBehaviour behaviour) {
    switch (behaviour) {
        case HostBehaviour::Slow:
            return "Slow";
        case HostBehaviour::Refusing:
            return "Refusing";
        case HostBehaviour::CallingBack:
            return "CallingBack";
    }
    return "Unknown";
}

void PrintTo(HostBehaviour behaviour, std::ostream* out) { *out << nameOf(behaviour); }

/// One call of the host's logger, its text in UTF-8 for comparing with the core's lines.
struct HostCall {
    bool isWarning;
    std::string text;
    bool refused;
};

/// The host of a run: a recording logger whose hook behaves as its HostBehaviour says.
/// It must outlive every manager that was given its logger.
class StressHost {
public:
    StressHost(HostBehaviour behaviour, std::thread::id hostThread)
        : mBehaviour(behaviour), mHostThread(hostThread) {
        logger->onLog([this](const LogRecord& record) { onLog(record.isWarning); });
    }

    StressHost(const StressHost&) = delete;
    StressHost& operator=(const StressHost&) = delete;

    // From now on, gathered entries (information that reaches the host thread) make a
    // CallingBack logger set a criterion of `manager`; null stops that.
    void callBackInto(ParameterManager* manager) { mManager.store(manager); }

    [[nodiscard]] std::vector<HostCall> calls() const {
        std::vector<HostCall> calls;
        for (const RecordingLogger::Received& call : logger->received()) {
            calls.push_back({call.record.isWarning, call.record.utf8(), call.refused});
        }
        return calls;
    }

    [[nodiscard]] std::size_t callBacks() const noexcept { return mCallBacks.load(); }
    [[nodiscard]] std::size_t disposedCallBacks() const noexcept { return mDisposed.load(); }

    const std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();

private:
    void onLog(bool isWarning) {
        const std::size_t number = ++mCalls;
        if (mBehaviour == HostBehaviour::Refusing && number % 257 == 0) {
            throw HostRefusal("refused entry " + std::to_string(number));
        }
        if (mBehaviour == HostBehaviour::Slow && number % 64 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (mBehaviour == HostBehaviour::CallingBack) {
            callBack(isWarning);
        }
    }

    // On the host thread an information entry is a gathered one: the bridge has closed the
    // event, so calling the facade from here is no overlap. Once deep only: the nested
    // operation's own entry arrives here too.
    void callBack(bool isWarning) {
        ParameterManager* const manager = mManager.load();
        if (isWarning || manager == nullptr || std::this_thread::get_id() != mHostThread ||
            mDepth > 0) {
            return;
        }
        ++mDepth;
        try {
            manager->SetCriterionValue(FacadeText{u"Level"}, 3);
            ++mCallBacks;
        } catch (const TamselException& error) {
            // Dispose closes its event after the connector is gone.
            if (error.Message() == u"Object is disposed.") {
                ++mDisposed;
            } else {
                --mDepth;
                throw;
            }
        }
        --mDepth;
    }

    const HostBehaviour mBehaviour;
    const std::thread::id mHostThread;
    std::atomic<ParameterManager*> mManager{nullptr};
    std::atomic<std::size_t> mCallBacks{0};
    std::atomic<std::size_t> mDisposed{0};
    int mDepth = 0;  // host thread only
    std::atomic<std::size_t> mCalls{0};
};

/// The core library's own threads: each logs `lines` lines ("t<thread> <n>", every fifth a
/// warning) as fast as it can. Started when the bridge is set, joined when the connector
/// is destroyed, as a core's threads would be. A line whose log raises (the host refused
/// it) is not logged again.
class CoreThreads {
public:
    CoreThreads(std::size_t threads, std::size_t lines) : mCount(threads), mLines(lines) {}

    ~CoreThreads() { join(); }

    CoreThreads(const CoreThreads&) = delete;
    CoreThreads& operator=(const CoreThreads&) = delete;

    // Once: a second connector would log the same lines again.
    void start(CoreLogger* logger) {
        if (mStarted.exchange(true)) {
            throw std::logic_error("the core threads have already started");
        }
        for (std::size_t thread = 0; thread < mCount; ++thread) {
            mThreads.emplace_back([this, logger, thread] { run(*logger, thread); });
        }
    }

    void join() {
        for (std::thread& thread : mThreads) {
            thread.join();
        }
        mThreads.clear();
    }

    [[nodiscard]] bool finished() const noexcept { return mFinished.load() == mCount; }
    [[nodiscard]] std::size_t threads() const noexcept { return mCount; }
    [[nodiscard]] std::size_t lines() const noexcept { return mLines; }
    [[nodiscard]] std::size_t unexpectedErrors() const noexcept { return mUnexpected.load(); }

private:
    void run(CoreLogger& logger, std::size_t thread) {
        const std::string prefix = "t" + std::to_string(thread) + " ";
        for (std::size_t line = 0; line < mLines; ++line) {
            try {
                logger.log(line % 5 == 0, prefix + std::to_string(line));
            } catch (const HostRefusal&) {
                // The core's thread goes on; that line is lost, as the host chose.
            } catch (...) {
                ++mUnexpected;
            }
        }
        ++mFinished;
    }

    const std::size_t mCount;
    const std::size_t mLines;
    std::vector<std::thread> mThreads;
    std::atomic<bool> mStarted{false};
    std::atomic<std::size_t> mFinished{0};
    std::atomic<std::size_t> mUnexpected{0};
};

/// What each applyConfigurations logs on the operation's thread: two information lines
/// ("op <n>") and a warning ("op-warning <n>"), numbered in order over the whole run.
class OperationLines {
public:
    void log(CoreLogger* logger) {
        logger->log(false, "op " + std::to_string(mNext++));
        logger->log(false, "op " + std::to_string(mNext++));
        logger->log(true, "op-warning " + std::to_string(mNext++));
    }

    [[nodiscard]] std::size_t handed() const noexcept { return mNext; }

private:
    std::size_t mNext = 0;  // the host thread only: applyConfigurations runs there
};

struct Outcome {
    std::vector<HostCall> calls;
    std::size_t operationLines = 0;
    std::size_t settings = 0;
    std::size_t refusedOperations = 0;
};

struct Parsed {
    enum class Source { Core, Operation, OperationWarning, Unknown } source;
    std::size_t thread;
    std::size_t number;
};

Parsed parse(std::string_view line) {
    const auto number = [](std::string_view digits) {
        std::size_t value = 0;
        for (const char c : digits) {
            value = value * 10 + static_cast<std::size_t>(c - '0');
        }
        return value;
    };
    if (line.starts_with("op-warning ")) {
        return {Parsed::Source::OperationWarning, 0, number(line.substr(11))};
    }
    if (line.starts_with("op ")) {
        return {Parsed::Source::Operation, 0, number(line.substr(3))};
    }
    if (line.starts_with("t")) {
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            return {Parsed::Source::Core, number(line.substr(1, space - 1)),
                    number(line.substr(space + 1))};
        }
    }
    return {Parsed::Source::Unknown, 0, 0};
}

// Every line delivered exactly once unless refused, each source's lines in order, warnings
// and other threads' lines alone, gathered entries only of the operation's information.
void checkDelivery(const Outcome& outcome, const CoreThreads& core) {
    // Per source (each core thread, then the operation's information lines, then its
    // warnings, which pass the gathered lines): how often each number arrived accepted, and
    // whether it arrived refused. The operation's two kinds share one numbering.
    const std::size_t operationInfo = core.threads();
    const std::size_t operationWarnings = core.threads() + 1;
    const std::size_t sources = core.threads() + 2;
    std::vector<std::vector<std::uint8_t>> accepted(sources);
    std::vector<std::vector<bool>> refused(sources);
    for (std::size_t source = 0; source < sources; ++source) {
        const std::size_t size = source < core.threads() ? core.lines() : outcome.operationLines;
        accepted[source].assign(size, 0);
        refused[source].assign(size, false);
    }
    const auto logged = [&](std::size_t source, std::size_t number) {
        return source < core.threads() || (number % 3 == 2) == (source == operationWarnings);
    };
    std::vector<std::optional<std::size_t>> lastAccepted(sources);

    std::size_t failures = 0;
    const auto fail = [&failures](const std::string& what) {
        if (++failures <= 10) {  // enough to see the fault
            ADD_FAILURE() << what;
        }
    };

    for (const HostCall& call : outcome.calls) {
        std::string_view text = call.text;
        std::size_t linesInCall = 0;
        while (true) {
            const std::size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            ++linesInCall;
            const Parsed parsed = parse(line);
            std::size_t source = 0;
            switch (parsed.source) {
                case Parsed::Source::Core:
                    source = parsed.thread;
                    if (call.isWarning != (parsed.number % 5 == 0)) {
                        fail("a core thread's line lost its warning flag: " + std::string(line));
                    }
                    break;
                case Parsed::Source::OperationWarning:
                    source = operationWarnings;
                    if (!call.isWarning) {
                        fail("a warning arrived as information: " + std::string(line));
                    }
                    break;
                case Parsed::Source::Operation:
                    source = operationInfo;
                    if (call.isWarning) {
                        fail("an operation's information line arrived as a warning");
                    }
                    break;
                case Parsed::Source::Unknown:
                    fail("an unknown line reached the host: '" + std::string(line) + "'");
                    source = sources;
                    break;
            }
            if (source < sources && parsed.source != Parsed::Source::Unknown) {
                if (source >= accepted.size() || parsed.number >= accepted[source].size() ||
                    !logged(source, parsed.number)) {
                    fail("a line that was never logged: " + std::string(line));
                } else if (call.refused) {
                    refused[source][parsed.number] = true;
                } else {
                    ++accepted[source][parsed.number];
                    if (lastAccepted[source] && *lastAccepted[source] >= parsed.number) {
                        fail("out of order: " + std::string(line) + " after number " +
                             std::to_string(*lastAccepted[source]));
                    }
                    lastAccepted[source] = parsed.number;
                }
                if (parsed.source != Parsed::Source::Operation &&
                    (end != text.npos || linesInCall > 1)) {
                    fail("gathered with others: '" + std::string(line) + "' in an entry");
                }
            }
            if (end == std::string_view::npos) {
                break;
            }
            text.remove_prefix(end + 1);
        }
    }
    for (std::size_t source = 0; source < sources; ++source) {
        for (std::size_t number = 0; number < accepted[source].size(); ++number) {
            if (!logged(source, number)) {
                continue;
            }
            const std::size_t times = accepted[source][number];
            if (times != 1 && !(times == 0 && refused[source][number])) {
                fail("line " + std::to_string(number) + " of " +
                     (source < core.threads() ? "core thread " + std::to_string(source)
                                              : std::string("the operation thread")) +
                     " reached the host " + std::to_string(times) + " times");
            }
        }
    }
    EXPECT_EQ(failures, 0u) << "delivery faults in all";
}

class ConcurrencyStress : public ::testing::TestWithParam<HostBehaviour> {
protected:
    // One life under the logger of GetParam(): construction, settings until the core's
    // threads have finished (at least `settings` of them), Dispose.
    Outcome live(CoreThreads& core, std::size_t settings) {
        ScriptedCore script;
        OperationLines operation;
        script.on(CoreOperation::SetLogger).runs([&core](CoreLogger* logger) {
            core.start(logger);
        });
        script.on(CoreOperation::ApplyConfigurations).runs([&operation](CoreLogger* logger) {
            operation.log(logger);
        });
        script.on(CoreOperation::Destroy).runs([&core](CoreLogger*) { core.join(); });

        StressHost host(GetParam(), std::this_thread::get_id());
        const std::vector<CriterionDescription> criteria{
            TamselFacade::Testing::describe(u"Mode", 0, {u"Off", u"On"}),
            TamselFacade::Testing::describe(u"Level", 0, {u"0", u"1", u"2", u"3"})};

        Outcome outcome;
        const auto refusable = [&outcome](const auto& action) {
            try {
                action();
            } catch (const HostRefusal&) {
                ++outcome.refusedOperations;
            }
        };
        {
            // Construction gathers nothing (only applyConfigurations logs on this thread),
            // so not even the refusing logger can make it fail.
            ParameterManager manager(u"stress.conf", &criteria, host.logger);
            host.callBackInto(&manager);
            // A refusing logger refuses one call in 257: once the core's threads are done,
            // every call is an operation's, so a few hundred more settings make sure that
            // one of the refusals reaches an operation (a small run may have none yet).
            const auto refusalPending = [&] {
                return GetParam() == HostBehaviour::Refusing && outcome.refusedOperations == 0 &&
                       outcome.settings < settings + 10'000;
            };
            while (outcome.settings < settings || !core.finished() || refusalPending()) {
                const auto value = static_cast<std::uint32_t>(outcome.settings % 2);
                refusable([&] { manager.SetCriterionValue(FacadeText{u"Mode"}, value); });
                ++outcome.settings;
            }
            refusable([&] { manager.Dispose(); });
            host.callBackInto(nullptr);
        }
        outcome.calls = host.calls();
        outcome.operationLines = operation.handed();
        if (GetParam() == HostBehaviour::CallingBack) {
            EXPECT_GT(host.callBacks(), settings / 2) << "the logger called back";
        }
        return outcome;
    }

    AssertionRecorder mReports;
};

TEST_P(ConcurrencyStress, EveryLineArrivesOnceAndInOrderWithoutDeadlock) {
    const Watchdog watchdog("ConcurrencyStress", stressTimeLimit());
    // At full size: 4 threads of 50,000 lines, 3,000 settings at least.
    CoreThreads core(4, stressCount(50'000, 100));
    const Outcome outcome = live(core, stressCount(3'000, 50));
    EXPECT_EQ(core.unexpectedErrors(), 0u);
    checkDelivery(outcome, core);
    if (GetParam() == HostBehaviour::Refusing) {
        EXPECT_GT(outcome.refusedOperations, 0u) << "some refusals reached the host's calls";
    } else {
        EXPECT_EQ(outcome.refusedOperations, 0u);
    }
    if (GetParam() == HostBehaviour::Refusing) {
        // An entry whose second chance lands on a refused call too is dropped and reported.
        for (const std::string& report : mReports.messages()) {
            EXPECT_THAT(report, ::testing::HasSubstr("refused a gathered log entry a second time"));
        }
    } else {
        EXPECT_THAT(mReports.messages(), ::testing::IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(HostLoggers, ConcurrencyStress,
                         ::testing::Values(HostBehaviour::Slow, HostBehaviour::Refusing,
                                           HostBehaviour::CallingBack),
                         [](const ::testing::TestParamInfo<HostBehaviour>& info) {
                             return std::string(nameOf(info.param));
                         });

}  // namespace
