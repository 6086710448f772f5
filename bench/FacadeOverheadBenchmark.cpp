// What SetCriterionValue costs on top of the core, on the quiet core (bench/QuietCore.h),
// with a 16-character name, in three cases: no host logger; a host logger and a core that
// logs nothing; a host logger and a core that logs three information lines per apply.
//
// Each case runs three ways:
//   facade  ParameterManager::SetCriterionValue;
//   direct  the core driven directly with the name already in 8-bit form
//           (getSelectionCriterion, setCurrentState, applyConfigurations);
//   limit   direct plus, written inline as tightly as it goes, the work that the facade
//           cannot avoid: converting the name into a reused buffer; with a logger, one
//           round trip of a recursive mutex to open the event and one to close it; with
//           lines, a round trip per line that appends it to a reused buffer after a line
//           feed, and at the close the entry converted into a reused buffer and handed to
//           the host's logger in one virtual call.
// The facade is judged against limit; direct shows what the core itself costs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/FacadeText.h>
#include <TamselFacade/ILogger.h>
#include <TamselFacade/ParameterManager.h>

#include "bench/QuietCore.h"
#include "runtime/Utf.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;

// The criterion that every iteration sets, among a few others, so that the core's map is
// not trivially small.
const std::u16string name16 = u"MasterVolumeLeft";
const std::string name8 = "MasterVolumeLeft";
const std::vector<std::string> allNames{"ScreenBrightness", "OutputDeviceType", "MicrophoneMuting",
                                        "HeadsetConnected", "MasterVolumeLeft", "SpeakerProtected",
                                        "AmbientLightMode", "BluetoothProfile"};

enum class Case { noLogger, logger, threeLines };

bool hasLogger(Case c) { return c != Case::noLogger; }

std::size_t linesPerApply(Case c) { return c == Case::threeLines ? 3 : 0; }

// The host's logger: looks at each entry's length and keeps nothing.
class SizeOnlyLogger final : public TamselFacade::ILogger {
public:
    void Log(bool /*bIsWarning*/, const std::u16string& strLog) override {
        benchmark::DoNotOptimize(mUnits += strLog.size());
    }

private:
    std::size_t mUnits = 0;
};

// A core logger that drops every line: what the core's own logging costs, for direct.
class DroppingCoreLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    void log(bool /*isWarning*/, const std::string& logEntry) override {
        benchmark::DoNotOptimize(logEntry.data());
    }
};

// The least a bridge can do for limit: gathers under a recursive mutex, delivers from
// reused buffers.
class LimitCoreLogger final : public CParameterMgrPlatformConnector::ILogger {
public:
    explicit LimitCoreLogger(TamselFacade::ILogger& host) : mHost(host) {}

    void open() { const std::lock_guard guard(mLock); }

    void log(bool /*isWarning*/, const std::string& logEntry) override {
        const std::lock_guard guard(mLock);
        if (!mBuffer.empty()) {
            mBuffer.push_back('\n');
        }
        mBuffer.append(logEntry);
    }

    void close() {
        const std::lock_guard guard(mLock);
        if (!mBuffer.empty()) {
            TamselFacade::Runtime::utf8ToUtf16(mBuffer, mEntry);
            mHost.Log(false, mEntry);
            mBuffer.clear();
        }
    }

private:
    TamselFacade::ILogger& mHost;
    std::recursive_mutex mLock;
    std::string mBuffer;
    std::u16string mEntry;
};

std::unique_ptr<CParameterMgrPlatformConnector> startedCore(Case c) {
    QuietCore::setLinesPerApply(linesPerApply(c));
    auto core = std::make_unique<CParameterMgrPlatformConnector>("quiet");
    for (const std::string& name : allNames) {
        ISelectionCriterionTypeInterface* const type = core->createSelectionCriterionType(false);
        static_cast<void>(type->registerValue(0, "Off"));
        static_cast<void>(type->registerValue(1, "On"));
        core->createSelectionCriterion(name, type);
    }
    std::string error;
    if (!core->start(error)) {
        std::abort();
    }
    return core;
}

void setDirectly(CParameterMgrPlatformConnector& core) {
    ISelectionCriterionInterface* const criterion = core.getSelectionCriterion(name8);
    criterion->setCurrentState(1);
    core.applyConfigurations();
}

void BM_Facade(benchmark::State& state, Case c) {
    std::vector<CriterionDescription> criteria;
    for (const std::string& name : allNames) {
        CriterionDescription& description =
            criteria.emplace_back(std::u16string(name.begin(), name.end()), 0);
        description.AddValue(u"Off");
        description.AddValue(u"On");
    }
    QuietCore::setLinesPerApply(linesPerApply(c));
    std::shared_ptr<TamselFacade::ILogger> host;
    if (hasLogger(c)) {
        host = std::make_shared<SizeOnlyLogger>();
    }
    ParameterManager manager(FacadeText(u"quiet"), &criteria, host);
    const FacadeText name{name16};
    for (auto _ : state) {
        manager.SetCriterionValue(name, 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Direct(benchmark::State& state, Case c) {
    const auto core = startedCore(c);
    DroppingCoreLogger logger;
    if (linesPerApply(c) != 0) {
        core->setLogger(&logger);
    }
    for (auto _ : state) {
        setDirectly(*core);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Limit(benchmark::State& state, Case c) {
    const auto core = startedCore(c);
    SizeOnlyLogger host;
    LimitCoreLogger logger(host);
    if (hasLogger(c)) {
        core->setLogger(&logger);
    }
    std::string name;
    for (auto _ : state) {
        if (hasLogger(c)) {
            logger.open();
        }
        TamselFacade::Runtime::utf16ToUtf8(name16, name);
        ISelectionCriterionInterface* const criterion = core->getSelectionCriterion(name);
        criterion->setCurrentState(1);
        core->applyConfigurations();
        if (hasLogger(c)) {
            logger.close();
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    struct Named {
        const char* name;
        Case value;
    };
    using Function = void (*)(benchmark::State&, Case);
    struct Way {
        const char* name;
        Function function;
    };
    for (const Named c : {Named{"no_logger", Case::noLogger}, Named{"logger", Case::logger},
                          Named{"three_lines", Case::threeLines}}) {
        for (const Way way :
             {Way{"facade", BM_Facade}, Way{"limit", BM_Limit}, Way{"direct", BM_Direct}}) {
            benchmark::RegisterBenchmark(
                (std::string("SetCriterionValue/") + c.name + "/" + way.name).c_str(),
                [function = way.function, value = c.value](benchmark::State& state) {
                    function(state, value);
                });
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return EXIT_FAILURE;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
