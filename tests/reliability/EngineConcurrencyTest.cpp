// Several managers on several threads, on the bundled engine, after InitForMultiThreading:
// every thread builds, drives and disposes of its own managers over and over, all of them
// logging into one shared host logger, and each thread's entries must be exactly those of
// the same life lived alone. No deadlock: a watchdog ends the process. Sizes scale with
// TAMSEL_STRESS_SCALE.

#include <TamselFacade/ParameterManager.h>

#include <cstddef>
#include <cstdint>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TamselFacade/CriterionDescription.h>
#include <TamselFacade/RecordingLogger.h>

#include "StressSupport.h"
#include "support/AssertionRecorder.h"
#include "support/Criteria.h"

namespace {

using TamselFacade::CriterionDescription;
using TamselFacade::FacadeText;
using TamselFacade::ParameterManager;
using TamselFacade::Testing::AssertionRecorder;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::stressCount;
using TamselFacade::Testing::stressTimeLimit;
using TamselFacade::Testing::Watchdog;

const std::u16string examplePath = [] {
    const std::string path = TAMSEL_EXAMPLES_DIR "/audio/audio.conf";
    return std::u16string(path.begin(), path.end());  // ASCII
}();

std::vector<CriterionDescription> audioCriteria() {
    using TamselFacade::Testing::describe;
    return {describe(u"Mode", 0, {u"Day", u"Night"}),
            describe(u"Output", 0, {u"Speaker", u"Headset"}),
            describe(u"Call", 0, {u"Idle", u"Ringing", u"Active"})};
}

// The lives of thread `seed`: `lives` managers one after the other, each set `settings`
// times with a walk through the criteria that differs from thread to thread.
void liveOn(std::size_t seed, std::size_t lives, std::size_t settings,
            const std::shared_ptr<TamselFacade::ILogger>& logger) {
    static const char16_t* const names[] = {u"Mode", u"Output", u"Call"};
    static const std::uint32_t sizes[] = {2, 2, 3};
    const std::vector<CriterionDescription> criteria = audioCriteria();
    std::uint32_t walk = static_cast<std::uint32_t>(seed) * 7919U + 1;
    for (std::size_t life = 0; life < lives; ++life) {
        ParameterManager manager(examplePath, &criteria, logger);
        for (std::size_t setting = 0; setting < settings; ++setting) {
            walk = walk * 1103515245U + 12345U;
            const std::size_t criterion = (walk >> 16) % 3;
            manager.SetCriterionValue(FacadeText{names[criterion]},
                                      (walk >> 20) % sizes[criterion]);
        }
        manager.Dispose();
    }
}

TEST(EngineConcurrency, ManagersOnSeveralThreadsLogAsIfEachWereAlone) {
    const Watchdog watchdog("EngineConcurrency", stressTimeLimit());
    const AssertionRecorder reports;
    ParameterManager::InitForMultiThreading();

    constexpr std::size_t threadCount = 6;
    const std::size_t lives = stressCount(4, 1);
    const std::size_t settings = stressCount(1'000, 20);

    const auto shared = std::make_shared<RecordingLogger>();
    std::vector<std::thread::id> ids(threadCount);
    {
        std::latch ready(threadCount);
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < threadCount; ++index) {
            threads.emplace_back([&, index] {
                ids[index] = std::this_thread::get_id();
                ready.arrive_and_wait();  // start together, for the most overlap
                liveOn(index, lives, settings, shared);
            });
        }
    }

    for (std::size_t index = 0; index < threadCount; ++index) {
        SCOPED_TRACE("thread " + std::to_string(index));
        const auto alone = std::make_shared<TamselFacade::Testing::RecordingLogger>();
        liveOn(index, lives, settings, alone);
        const std::vector<LogRecord> expected = alone->records();
        ASSERT_GT(expected.size(), lives * 2) << "each life logs its start and its stop";
        EXPECT_EQ(shared->recordsOf(ids[index]), expected);
    }
    EXPECT_THAT(reports.messages(), ::testing::IsEmpty());
}

}  // namespace
