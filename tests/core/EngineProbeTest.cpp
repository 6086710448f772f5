/*
 * Exercises CEngineProbe, which finds the engine that a ParameterManager or a bare connector makes
 * on the probe's own thread and hands out copies of its state and its explanation. The tests write
 * a small configuration to a temporary directory and construct the probe before the manager,
 * because a connector that already exists is not picked up. They then change criteria through
 * SetCriterionValue, and the two shown() overloads flatten the copies into strings that are
 * compared whole. Later tests cover nested probes, copying from within a logger, and copying on a
 * second thread while the manager changes the state and is destroyed.
 */
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ParameterMgrPlatformConnector.h>
#include <TamselFacade/ParameterManager.h>
#include <TamselFacade/RecordingLogger.h>

#include "TempDirectory.h"
#include "core/engine/CInspection.h"
#include "examples/audio/AudioCriteria.h"

namespace CoreEngineTesting {
namespace {

using CoreEngine::CEngineProbe;
using CoreEngine::CEngineState;
using TamselFacade::ParameterManager;

// Volume ends in a configuration without a rule, so one of its two applies at any time; Routing
// has no such fallback, so it can be left with none. Quiet sets no label, which lets a test see a
// value survive a change of configuration.
constexpr const char* volumeAndRouting =
    "domain Volume\n"
    "  configuration Quiet\n"
    "    rule Mode is Night\n"
    "    set /audio/volume 10\n"
    "  configuration Normal\n"
    "    set /audio/volume 60\n"
    "    set /audio/label normal\n"
    "domain Routing\n"
    "  configuration Headset\n"
    "    rule Output is Headset\n"
    "    set /audio/route headset\n";

// Widens char by char without decoding, so the text has to be ASCII.
std::u16string widen(const std::string& text) { return {text.begin(), text.end()}; }

using Criterion = CEngineState::Criterion;
using Parameter = CEngineState::Parameter;

// The values a test compares: the criteria as "name=value", and each domain as
// "name: configuration [none applies] param=value...".
std::vector<std::string> shown(const CEngineState& state) {
    std::vector<std::string> lines;
    for (const Criterion& criterion : state.criteria) {
        lines.push_back(criterion.name + "=" + criterion.value + " (" +
                        std::to_string(criterion.state) + ")");
    }
    for (const CEngineState::Domain& domain : state.domains) {
        // A dash stands for an absent optional: no configuration applied so far, or below, a
        // parameter not yet set.
        std::string line = domain.name + ": " + domain.configuration.value_or("-");
        if (domain.noneApplies) {
            line += " [none applies]";
        }
        for (const Parameter& parameter : domain.parameters) {
            line += " " + parameter.name + "=" + parameter.value.value_or("-");
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(EngineProbe, ShowsTheStateOfTheManagersEngineUntilItIsDisposed) {
    const TempDirectory directory;
    const std::string path = directory.write("engine.conf", volumeAndRouting);
    const auto criteria = AudioExample::audioCriteria();

    // Made ahead of the manager, as the probe attaches when a connector is constructed.
    CEngineProbe probe;
    EXPECT_FALSE(probe.attached());
    EXPECT_EQ(probe.state(), std::nullopt);

    ParameterManager manager(widen(path), &criteria, nullptr);
    ASSERT_TRUE(probe.attached());
    std::optional<CEngineState> state = probe.state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->path, path);
    EXPECT_TRUE(state->started);
    // Mode is Day, so Quiet's rule fails and Normal applies. Routing's one rule fails too, so it
    // has neither a configuration nor a value.
    EXPECT_EQ(shown(*state),
              (std::vector<std::string>{"Mode=Day (0)", "Output=Speaker (0)", "Call=Idle (0)",
                                        "Volume: Normal /audio/volume=60 /audio/label=normal",
                                        "Routing: - [none applies] /audio/route=-"}));

    manager.SetCriterionValue(u"Mode", 1);
    manager.SetCriterionValue(u"Output", 1);
    // Each set is applied at once, so Headset takes effect before Output goes back. Routing then
    // keeps its last configuration and value, and only the none-applies mark tells that the rule
    // no longer holds.
    manager.SetCriterionValue(u"Output", 0);
    EXPECT_EQ(shown(*probe.state()),
              (std::vector<std::string>{"Mode=Night (1)", "Output=Speaker (0)", "Call=Idle (0)",
                                        "Volume: Quiet /audio/volume=10 /audio/label=normal",
                                        "Routing: Headset [none applies] /audio/route=headset"}));

    manager.Dispose();
    EXPECT_FALSE(probe.attached());
    EXPECT_EQ(probe.state(), std::nullopt);
}

// Each domain as "name: tried(failed test)... -> applied [rule]", as the explanation has it.
std::vector<std::string> shown(const CoreEngine::CEngineExplanation& explanation) {
    std::vector<std::string> lines;
    for (const auto& domain : explanation.domains) {
        std::string line = domain.name + ":";
        for (const auto& configuration : domain.configurations) {
            // The number is the line of the configuration in the file, counted from 1.
            line += " " + configuration.name + "@" + std::to_string(configuration.line);
            // A failed test prints as "(Mode Night but Day)": the criterion, the wanted literal
            // and the actual state. Without one the configuration matched, and its rule is printed
            // instead.
            if (configuration.failed) {
                const auto& failed = *configuration.failed;
                line += "(" + failed.criterion + (failed.negated ? " not " : " ") + failed.literal +
                        " but " + failed.state + ")";
            } else {
                line += " [" + configuration.rule.value_or("no rule") + "]";
            }
        }
        lines.push_back(line + (domain.applies ? "" : " -> none"));
    }
    return lines;
}

TEST(EngineProbe, ExplainsWhyEachDomainAppliesWhatItDoesUntilItIsDisposed) {
    const TempDirectory directory;
    const std::string path =
        directory.write("engine.conf",
                        "domain Volume\n"
                        "  configuration Quiet\n"
                        "    rule all(Mode is Night, any(Output is Headset, Mode is not Night))\n"
                        "    set /volume 10\n"
                        "  configuration Normal\n"
                        "    set /volume 60\n"
                        "domain Routing\n"
                        "  configuration Headset\n"
                        "    rule any(Output is Headset)\n"
                        "    set /route headset\n");
    const auto criteria = AudioExample::audioCriteria();
    CEngineProbe probe;
    ParameterManager manager(widen(path), &criteria, nullptr);
    EXPECT_EQ(shown(*probe.explanation()),
              (std::vector<std::string>{"Volume: Quiet@2(Mode Night but Day) Normal@5 [no rule]",
                                        "Routing: Headset@8(Output Headset but Speaker) -> none"}));

    // Within all(), the first operand that fails; within a failed any(), its first test.
    manager.SetCriterionValue(u"Mode", 1);
    // Mode is now Night, so the first operand of all() holds and the failure lies in any(). Both
    // of its tests fail, and the one on Output comes first. Routing's rule does not name Mode, so
    // the front line is enough.
    EXPECT_EQ(shown(*probe.explanation()).front(),
              "Volume: Quiet@2(Output Headset but Speaker) Normal@5 [no rule]");
    manager.SetCriterionValue(u"Output", 1);
    // Normal is gone from the Volume line: the explanation ends at the configuration that applies.
    EXPECT_EQ(shown(*probe.explanation()),
              (std::vector<std::string>{
                  "Volume: Quiet@2 [all(Mode is Night, any(Output is Headset, Mode is not Night))]",
                  "Routing: Headset@8 [any(Output is Headset)]"}));

    manager.Dispose();
    EXPECT_FALSE(probe.explanation().has_value());
}

TEST(EngineProbe, SeesOnlyConnectorsMadeOnItsThreadWhileItLives) {
    const TempDirectory directory;
    const std::string path = directory.write("engine.conf", volumeAndRouting);
    // Stays alive for the whole test, yet the probe made after it does not attach to it.
    CParameterMgrPlatformConnector before(path);
    CEngineProbe outer;
    std::thread([&path] { CParameterMgrPlatformConnector elsewhere(path); }).join();
    EXPECT_FALSE(outer.attached());

    CParameterMgrPlatformConnector first(path);
    EXPECT_TRUE(outer.attached());
    EXPECT_FALSE(outer.state()->started);
    {
        CEngineProbe inner;
        // Goes to the innermost probe, while the outer one keeps the connector it had. The
        // suffixes only tell the connectors apart by path; none is started here.
        CParameterMgrPlatformConnector second(path + "/inner");
        EXPECT_EQ(inner.state()->path, path + "/inner");
        EXPECT_EQ(outer.state()->path, path);
    }
    {
        // A probe that ends before one made after it leaves the others linked.
        auto early = std::make_unique<CEngineProbe>();
        // Holding the earlier probe by pointer lets it end first, where plain locals would end in
        // reverse order.
        const CEngineProbe late;
        early.reset();
        CParameterMgrPlatformConnector seen(path + "/late");
        EXPECT_EQ(late.state()->path, path + "/late");
    }
    // The outer probe is the thread's again, and follows the most recent connector.
    auto third = std::make_unique<CParameterMgrPlatformConnector>(path + "/third");
    EXPECT_EQ(outer.state()->path, path + "/third");
    third.reset();
    // The connector named first is still alive, but the probe does not fall back to it.
    EXPECT_FALSE(outer.attached());
}

// A logger that copies the state from within the engine's own lines: the engine holds no
// lock while it logs.
class ProbingLogger final : public TamselFacade::ILogger {
public:
    explicit ProbingLogger(const CEngineProbe& probe) : mProbe(probe) {}
    void Log(bool /*bIsWarning*/, const std::u16string& /*strLog*/) override {
        mCopied.push_back(mProbe.state().has_value());
    }
    std::vector<bool> mCopied;

private:
    // Held by reference, so the probe must outlive the logger; the test declares it first.
    const CEngineProbe& mProbe;
};

TEST(EngineProbe, ALoggerMayCopyTheStateWhileTheEngineLogs) {
    const TempDirectory directory;
    const std::string path = directory.write("engine.conf", volumeAndRouting);
    const auto criteria = AudioExample::audioCriteria();
    CEngineProbe probe;
    const auto logger = std::make_shared<ProbingLogger>(probe);
    {
        // The inner scope destroys the manager before the comparison, so the stop line has been
        // delivered by then.
        ParameterManager manager(widen(path), &criteria, logger);
        manager.SetCriterionValue(u"Mode", 1);
    }
    // The start's entry, the set's, and the stop line: the facade delivers that one when
    // the connector is gone.
    EXPECT_EQ(logger->mCopied, (std::vector<bool>{true, true, false}));
}

TEST(EngineProbe, AnotherThreadCopiesTheStateWhileTheManagerChangesIt) {
    const TempDirectory directory;
    const std::string path = directory.write("engine.conf", volumeAndRouting);
    const auto criteria = AudioExample::audioCriteria();
    CEngineProbe probe;
    auto manager = std::make_unique<ParameterManager>(widen(path), &criteria, nullptr);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            // Empty once the manager is gone, which the reader can meet before it sees the flag.
            if (const auto state = probe.state()) {
                // Every copy is whole: a domain's configuration and its values agree.
                const CEngineState::Domain& volume = state->domains.at(0);
                // The first parameter is /audio/volume. The manager has started before the reader
                // runs, so Volume has a configuration, and anything but Quiet means Normal with
                // 60.
                EXPECT_EQ(volume.parameters.at(0).value,
                          volume.configuration == "Quiet" ? "10" : "60");
            }
        }
    });
    // Alternates Day and Night; round 0 sets the Day that already holds, and round 199 ends on
    // Night.
    for (int round = 0; round < 200; ++round) {
        manager->SetCriterionValue(u"Mode", static_cast<std::uint32_t>(round % 2));
    }
    // The flag is raised only after this, so the reader is still copying while the engine is torn
    // down.
    manager.reset();
    done = true;
    reader.join();
    EXPECT_FALSE(probe.attached());
}

}  // namespace
}  // namespace CoreEngineTesting
