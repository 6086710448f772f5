#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace CoreEngineTesting {
namespace {

// Several connectors, each on its own thread with its own logger, reading one file: the
// engine keeps no shared mutable state, so ThreadSanitizer finds nothing and each
// connector logs exactly its own story.
TEST(EngineThreads, ConnectorsOnSeveralThreadsAreIndependent) {
    CParameterMgrPlatformConnector::initForMultiThreading();
    const TempDirectory directory;
    const std::string path = directory.write("shared.conf",
                                             "domain Volume\n"
                                             "  configuration Quiet\n"
                                             "    rule Mode is Night\n"
                                             "    set /audio/volume 10\n"
                                             "  configuration Normal\n"
                                             "    set /audio/volume 60\n");

    constexpr std::size_t threadCount = 4;
    constexpr int toggles = 200;
    std::vector<std::vector<CoreLine>> logs(threadCount);
    {
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < threadCount; ++index) {
            threads.emplace_back([&path, &log = logs[index]] {
                CParameterMgrPlatformConnector::initForMultiThreading();
                CoreLogRecorder recorder;
                {
                    CParameterMgrPlatformConnector connector(path);
                    connector.setLogger(&recorder);
                    ISelectionCriterionTypeInterface* type =
                        connector.createSelectionCriterionType(false);
                    type->registerValue(0, "Day");
                    type->registerValue(1, "Night");
                    ISelectionCriterionInterface* mode =
                        connector.createSelectionCriterion("Mode", type);
                    std::string error;
                    if (!connector.start(error)) {
                        return;
                    }
                    for (int toggle = 1; toggle <= toggles; ++toggle) {
                        mode->setCurrentState(toggle % 2);
                        connector.applyConfigurations();
                    }
                }
                log = recorder.lines();
            });
        }
    }

    for (const auto& log : logs) {
        // Loaded + first apply (2 lines), 3 lines per toggle, the stop line; the last toggle
        // (an even one) is back to Day.
        ASSERT_EQ(log.size(), 1 + 2 + 3 * static_cast<std::size_t>(toggles) + 1);
        EXPECT_EQ(log.back(), info("Stopped engine for '" + path + "'"));
        EXPECT_EQ(log[log.size() - 2], info("Parameter '/audio/volume' changed from '10' to '60'"));
    }
}

}  // namespace
}  // namespace CoreEngineTesting
