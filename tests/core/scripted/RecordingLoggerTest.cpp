/*
 * Tests RecordingLogger, the logger double that stores what it is given and can be told to refuse
 * entries. An entry is stored first and refused afterwards by an exception, so refused entries
 * appear in records() too, and received() tells them apart. Refusals come from a call number, from
 * a hook that throws, or from refuseFromNowOn().
 */
#include <TamselFacade/RecordingLogger.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using TamselFacade::Testing::info;
using TamselFacade::Testing::LogRecord;
using TamselFacade::Testing::RecordingLogger;
using TamselFacade::Testing::RefusedEntry;
using TamselFacade::Testing::warning;
using ::testing::ElementsAre;

std::vector<bool> refusals(const RecordingLogger& logger) {
    std::vector<bool> refused;
    for (const RecordingLogger::Received& received : logger.received()) {
        refused.push_back(received.refused);
    }
    return refused;
}

TEST(RecordingLogger, KeepsEveryEntryAndMarksTheRefusedOnes) {
    RecordingLogger logger;
    logger.refuse(2);
    logger.Log(false, u"one");
    EXPECT_THROW(logger.Log(true, u"two"), RefusedEntry);
    // Runs during Log, and its own exception reaches the caller unchanged; the entry still counts
    // as refused.
    logger.onLog([](const LogRecord& record) {
        if (record.text == u"three") {
            throw std::runtime_error("the hook refuses");
        }
    });
    EXPECT_THROW(logger.Log(false, u"three"), std::runtime_error);
    logger.Log(false, u"four");
    logger.refuseFromNowOn();
    EXPECT_THROW(logger.Log(false, u"five"), RefusedEntry);
    EXPECT_THAT(logger.records(), ElementsAre(info(u"one"), warning(u"two"), info(u"three"),
                                              info(u"four"), info(u"five")));
    EXPECT_THAT(refusals(logger), ElementsAre(false, true, true, false, true));
}

TEST(RecordingLogger, CountsCallsAcrossAClearForRefusing) {
    RecordingLogger logger;
    logger.Log(false, u"one");
    logger.clear();
    // The number counts calls since the logger was made: "one" was call 1 and clear() does not
    // reset that, so "two" is call 2.
    logger.refuse(2);
    try {
        logger.Log(false, u"two");
        ADD_FAILURE() << "not refused";
    } catch (const RefusedEntry& error) {
        EXPECT_EQ(std::string(error.what()), "the host's logger refused entry 2");
    }
    EXPECT_EQ(logger.size(), 1U);
}

TEST(RecordingLogger, RunsAOnceHookOnTheFirstMatchingEntryOnly) {
    RecordingLogger logger;
    int runs = 0;
    // The first entry has the right text but not the warning level, so it must not use up the
    // hook.
    logger.onLog(RecordingLogger::once(warning(u"w"), [&] { ++runs; }));
    logger.Log(false, u"w");
    logger.Log(true, u"w");
    logger.Log(true, u"w");
    EXPECT_EQ(runs, 1);
}

TEST(RecordingLogger, TellsEntriesApartByThreadAndGivesUtf8) {
    RecordingLogger logger;
    logger.Log(false, u"here");
    std::thread other([&] { logger.Log(false, u"r\u00E9glage"); });
    // Taken before join, after which the thread object no longer has this id.
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_THAT(logger.recordsOf(std::this_thread::get_id()), ElementsAre(info(u"here")));
    const std::vector<LogRecord> fromOther = logger.recordsOf(otherId);
    ASSERT_EQ(fromOther.size(), 1U);
    EXPECT_EQ(fromOther[0].utf8(), "r\xC3\xA9glage");
}

}  // namespace
