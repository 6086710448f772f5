/*
 * Checks how UnmanagedLogger carries narrow log lines from the core library's logger interface to
 * a host logger that takes UTF-16. While an EventScope is open, information lines of its thread
 * are gathered and reach the host as one entry when the scope closes; warnings, lines of other
 * threads and lines outside an event go straight through. A recording host keeps what arrives, and
 * a hook on it lets a test throw, block or log again from inside a delivery. The later tests use
 * this to follow failed, nested and concurrent deliveries, and finish with many threads logging at
 * once.
 */
#include "bridge/UnmanagedLogger.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ParameterMgrPlatformConnector.h>

#include <TamselFacade/RecordingLogger.h>

#include "reliability/StressSupport.h"
#include "support/AssertionRecorder.h"

namespace TamselFacade {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Testing::info;
using ::testing::IsEmpty;
using Testing::LogRecord;
using Testing::warning;

using namespace std::string_literals;

// Joins before it returns, so the work is complete when the caller looks at the records. It also
// means that a lock still held by the calling thread would make the test hang here.
void runOnOtherThread(const std::function<void()>& work) {
    std::thread thread(work);
    thread.join();
}

// Members are built in the order they are declared: host has to stand before bridge, which is
// initialised from it.
class UnmanagedLoggerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs after each test of the fixture, so a test that provokes a diagnostic report has to
        // raise expectedAssertions itself; otherwise any report fails it.
        EXPECT_EQ(assertions.messages().size(), expectedAssertions)
            << "unexpected diagnostic reports";
    }

    // As the core library calls it: through its own logger interface.
    void coreLog(bool isWarning, const std::string& line) {
        CParameterMgrPlatformConnector::ILogger& coreLogger = bridge;
        coreLogger.log(isWarning, line);
    }
    void logInfo(const std::string& line) { coreLog(false, line); }
    void logWarning(const std::string& line) { coreLog(true, line); }

    [[nodiscard]] std::vector<LogRecord> records() const { return host->records(); }

    Testing::AssertionRecorder assertions;
    std::size_t expectedAssertions = 0;
    std::shared_ptr<Testing::RecordingLogger> host = std::make_shared<Testing::RecordingLogger>();
    UnmanagedLogger bridge{host};
};

// --- Gathering and passing through ------------------------------------------------------

TEST_F(UnmanagedLoggerTest, EventWithoutLinesMakesNoCall) {
    { const UnmanagedLogger::EventScope event(&bridge); }
    // An event that gathered nothing is not the same as an empty entry: the host is not called at
    // all.
    EXPECT_THAT(records(), IsEmpty());
}

TEST_F(UnmanagedLoggerTest, InformationLinesOfTheEventThreadArriveAsOneEntryAtClose) {
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("a");
        logInfo("b");
        logInfo("c");
        // Still inside the scope, so nothing may have arrived yet. The extra braces around the
        // event end it before the final check, because closing the scope is what delivers.
        EXPECT_THAT(records(), IsEmpty());
    }
    EXPECT_THAT(records(), ElementsAre(info(u"a\nb\nc")));
}

TEST_F(UnmanagedLoggerTest, WarningOnTheEventThreadArrivesAtOnceBeforeTheEntry) {
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("a");
        logWarning("w");
        // The warning overtakes "a", which was logged before it. It does not split the gathering
        // either: "a" and "b" still form one entry afterwards.
        EXPECT_THAT(records(), ElementsAre(warning(u"w")));
        logInfo("b");
    }
    EXPECT_THAT(records(), ElementsAre(warning(u"w"), info(u"a\nb")));
}

TEST_F(UnmanagedLoggerTest, LinesOfAnotherThreadArriveAtOnceAndAreNeverGathered) {
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("mine");
        // The event belongs to the thread that opened it. The other thread has been joined by the
        // time of the check below, while the event is still open and "mine" is still held back.
        runOnOtherThread([&] {
            logInfo("other info");
            logWarning("other warning");
        });
        EXPECT_THAT(records(), ElementsAre(info(u"other info"), warning(u"other warning")));
    }
    EXPECT_THAT(records(),
                ElementsAre(info(u"other info"), warning(u"other warning"), info(u"mine")));
}

TEST_F(UnmanagedLoggerTest, LinesWithoutAnEventArriveOneByOne) {
    logInfo("a");
    logWarning("b");
    logInfo("c");
    EXPECT_THAT(records(), ElementsAre(info(u"a"), warning(u"b"), info(u"c")));
}

TEST_F(UnmanagedLoggerTest, BufferIsEmptyAfterDelivery) {
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("a");
    }
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("b");
    }
    // With no event open this line must arrive alone and at once, which shows that closing a scope
    // ends the gathering as well as emptying the buffer.
    logInfo("after");
    EXPECT_THAT(records(), ElementsAre(info(u"a"), info(u"b"), info(u"after")));
}

TEST_F(UnmanagedLoggerTest, NullScopeDoesNothing) {
    {
        // A null bridge opens no event, so the line logged inside the scope is passed on directly.
        const UnmanagedLogger::EventScope event(nullptr);
        logInfo("passes through");
    }
    EXPECT_THAT(records(), ElementsAre(info(u"passes through")));
}

TEST_F(UnmanagedLoggerTest, PassThroughLineIsCutAtItsFirstNul) {
    // The s suffix builds a std::string that includes the NUL and what follows; a plain literal
    // converted to std::string would already end at the NUL.
    logWarning("shown\0hidden"s);
    // Cut to nothing, a line passed straight through still makes a call with empty text. The same
    // line gathered alone in an event makes no call.
    logInfo("\0hidden"s);
    EXPECT_THAT(records(), ElementsAre(warning(u"shown"), info(u"")));
}

// Each gathered line is cut at its own first NUL, as it would arrive alone, and an empty
// entry gets a separator only when the buffer already holds something.
TEST_F(UnmanagedLoggerTest, GatheredEntriesFollowTheSeparatorAndNulRules) {
    struct Case {
        std::vector<std::string> lines;
        std::optional<std::u16string> delivered;  // nullopt: no call at all
    };
    // In {"x", ""} the buffer holds "x" when the empty line comes, so a separator is added and
    // "x\n" results. In {"", "x"} the buffer is still empty at "x", so none is added. A line cut
    // to nothing by its NUL acts as an empty one: "x", "\0y", "z" gives "x\n\nz".
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{""}, std::nullopt},
        {{"", "", ""}, std::nullopt},
        {{"", "x"}, u"x"},
        {{"x", "", "y"}, u"x\n\ny"},
        {{"x", ""}, u"x\n"},
        {{"\0hidden"s}, std::nullopt},
        {{"\0hidden"s, "x"}, u"x"},
        {{"a\0b"s, "c"}, u"a\nc"},
        {{"x", "\0y"s, "z"}, u"x\n\nz"},
        {{"p\0q"s, "r\0s"s, "t"}, u"p\nr\nt"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // All cases share the fixture's host and bridge, so records of the case before must go
        // first.
        host->clear();
        {
            const UnmanagedLogger::EventScope event(&bridge);
            for (const std::string& line : cases[i].lines) {
                logInfo(line);
            }
        }
        if (cases[i].delivered) {
            EXPECT_THAT(records(), ElementsAre(info(*cases[i].delivered)));
        } else {
            EXPECT_THAT(records(), IsEmpty());
        }
    }
}

TEST_F(UnmanagedLoggerTest, NonAsciiLinesArriveAsUtf16) {
    // The literal is split after \x9F because the following e is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    logWarning(
        "gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC");
    {
        const UnmanagedLogger::EventScope event(&bridge);
        // One character of four UTF-8 bytes, outside the basic plane, so it has to arrive as a
        // surrogate pair of two UTF-16 units.
        logInfo("\xF0\x9D\x84\x9E");
        logInfo("\xE6\x97\xA5\xE6\x9C\xAC");
    }
    EXPECT_THAT(records(),
                ElementsAre(warning(u"gr\u00FC\u00DFe \u20AC"), info(u"\U0001D11E\n\u65E5\u672C")));
}

// --- Re-entry from the host's logger ----------------------------------------------------

TEST_F(UnmanagedLoggerTest, LineLoggedDuringDeliveryArrivesFromWithinIt) {
    std::vector<std::size_t> sizesSeenInside;
    host->onLog([&](const LogRecord& record) {
        // The hook also runs for the inner lines it causes. Matching only the gathered entry keeps
        // it from calling itself without end.
        if (record == info(u"a\nb")) {
            logInfo("inner info");
            logWarning("inner warning");
            sizesSeenInside.push_back(host->size());
        }
    });
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("a");
        logInfo("b");
    }
    // Three records seen inside the hook are the entry itself and the two inner lines: both
    // arrived before the outer delivery returned, not after it.
    EXPECT_THAT(sizesSeenInside, ElementsAre(3U));
    EXPECT_THAT(records(),
                ElementsAre(info(u"a\nb"), info(u"inner info"), warning(u"inner warning")));
}

// The nested scope closes while the host is still handling "a\nb". That entry must no longer be in
// the buffer by then, or the nested close would deliver it a second time together with "n1" and
// "n2".
TEST_F(UnmanagedLoggerTest, NestedEventDuringDeliveryDoesNotRepeatTheEntry) {
    host->onLog([&](const LogRecord& record) {
        if (record == info(u"a\nb")) {
            const UnmanagedLogger::EventScope nested(&bridge);
            logInfo("n1");
            logInfo("n2");
        }
    });
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("a");
        logInfo("b");
    }
    { const UnmanagedLogger::EventScope empty(&bridge); }
    // The empty event just before this would have delivered anything left behind, so two records
    // also prove that the buffer was empty.
    EXPECT_THAT(records(), ElementsAre(info(u"a\nb"), info(u"n1\nn2")));
}

// --- Waiting for the deliverer ---------------------------------------------------------

// A core thread's line is in the host's Log when this thread's event closes: the entry must
// reach the host before its operation returns, so it cannot be queued; it waits for that
// call to return, and never overlaps it.
TEST_F(UnmanagedLoggerTest, AnEntryClosedWhileAnotherThreadDeliversWaitsForIt) {
    const Testing::Watchdog watchdog("AnEntryClosedWhileAnotherThreadDelivers",
                                     Testing::stressTimeLimit());
    std::promise<void> inLog;
    std::promise<void> closing;
    host->onLog([&](const LogRecord& record) {
        // Only the warning may go on: the hook runs again for "m", and setting the same promise
        // twice would throw.
        if (record != warning(u"w")) {
            return;
        }
        inLog.set_value();
        closing.get_future().wait();
        // Gives the event thread time to reach the closing of its scope and block there. If that
        // thread is slower, the check below still holds, so timing cannot make it fail wrongly.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_THAT(records(), ElementsAre(warning(u"w")));  // the entry still waits
    });
    std::thread core;
    {
        const UnmanagedLogger::EventScope event(&bridge);
        logInfo("m");
        core = std::thread([&] { logWarning("w"); });
        inLog.get_future().wait();
        // Must come before the scope ends. Closing waits for the other thread's Log to return, and
        // that Log waits for this promise, so setting it afterwards would deadlock.
        closing.set_value();
    }
    core.join();
    EXPECT_THAT(records(), ElementsAre(warning(u"w"), info(u"m")));
}

// --- Errors from the host's logger ------------------------------------------------------

struct HostFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The error from the host comes out of the log call itself. The refused warning still appears in
// the records because the recording host stores a line before it runs the hook.
TEST_F(UnmanagedLoggerTest, PassThroughErrorPropagatesWithTheLockReleased) {
    host->onLog([](const LogRecord& record) {
        if (record.isWarning) {
            throw HostFailure("host failed");
        }
    });
    EXPECT_THROW(logWarning("w"), HostFailure);
    runOnOtherThread([&] { logInfo("other"); });  // would block if the lock were kept
    EXPECT_THAT(records(), ElementsAre(warning(u"w"), info(u"other")));
}

TEST_F(UnmanagedLoggerTest, FailedDeliveryPropagatesAndIsDeliveredWithTheNextEvent) {
    struct Case {
        std::vector<std::string> nextLines;
        std::u16string nextDelivered;
    };
    // An event without lines of its own still delivers the kept entry. In the last case the buffer
    // already holds "a\nb" when the empty line comes, so that line counts: "a\nb", a separator for
    // it, then a separator and "c" give "a\nb\n\nc".
    const std::vector<Case> cases = {
        {{}, u"a\nb"},
        {{"c", "d"}, u"a\nb\nc\nd"},
        {{"", "c"}, u"a\nb\n\nc"},
    };
    bool fail = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.nextLines));
        host->clear();
        fail = true;
        host->onLog([&](const LogRecord&) {
            // Throws on the first call only: exchange returns the old true and leaves false, so
            // the line of the other thread and the next event get through.
            if (std::exchange(fail, false)) {
                throw HostFailure("host failed");
            }
        });
        // The error leaves through the closing of the scope, so the scope has to lie inside the
        // checked statement.
        EXPECT_THROW(
            {
                const UnmanagedLogger::EventScope event(&bridge);
                logInfo("a");
                logInfo("b");
            },
            HostFailure);
        // The line arrives alone. The kept entry does not travel with a line that is passed
        // straight through; it waits for the next event to close.
        runOnOtherThread([&] { logInfo("other"); });  // the lock was released
        {
            const UnmanagedLogger::EventScope event(&bridge);
            for (const std::string& line : c.nextLines) {
                logInfo(line);
            }
        }
        EXPECT_THAT(records(), ElementsAre(info(u"a\nb"), info(u"other"), info(c.nextDelivered)));
    }
}

// A host that refuses every entry holding a word: the refused entry is offered once more,
// then dropped with a report, and the lines gathered after it are not lost with it. So one
// refused entry makes at most one later operation fail.
TEST_F(UnmanagedLoggerTest, AnEntryRefusedTwiceIsDroppedAndTheLinesAfterItArrive) {
    host->onLog([](const LogRecord& record) {
        if (record.text.find(u"bad") != std::u16string::npos) {
            throw HostFailure("refused");
        }
    });
    const auto event = [&](const std::string& line) {
        const UnmanagedLogger::EventScope scope(&bridge);
        logInfo(line);
    };
    EXPECT_THROW(event("bad"), HostFailure);
    EXPECT_THROW(event("second"), HostFailure);  // "bad\nsecond", its second chance
    // By now "bad" has been dropped and only "second" was kept. The joined entry "second\nthird"
    // no longer holds the refused word, so the host accepts it and nothing is left for "fourth".
    EXPECT_NO_THROW(event("third"));
    EXPECT_NO_THROW(event("fourth"));
    EXPECT_THAT(records(), ElementsAre(info(u"bad"), info(u"bad\nsecond"), info(u"second\nthird"),
                                       info(u"fourth")));
    expectedAssertions = 1;
    EXPECT_THAT(assertions.messages(), ElementsAre(HasSubstr("its 3 bytes are dropped")));
}

// A second exception that left a destructor during unwinding would end the program. So here,
// unlike after a normal close, the delivery error becomes a diagnostic report and the caller sees
// only the first exception.
TEST_F(UnmanagedLoggerTest, ClosingErrorDuringUnwindingIsReportedAndTheOriginalGoesOn) {
    struct Case {
        std::function<void()> fail;
        std::string reported;
    };
    // One case for each kind of error: a std::exception is reported with its own text, anything
    // else with a fixed phrase, as it has no text to give.
    const std::vector<Case> cases = {
        {[] { throw HostFailure("host failed"); }, "host failed"},
        {[] { throw 42; }, "not a std::exception"},
    };
    bool fail = true;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        host->clear();
        fail = true;
        host->onLog([&](const LogRecord&) {
            if (std::exchange(fail, false)) {
                cases[i].fail();
            }
        });
        try {
            const UnmanagedLogger::EventScope event(&bridge);
            logInfo("a");
            // Leaves the block by exception, so the scope closes, and "a" is delivered and
            // refused, while the stack is being unwound.
            throw std::logic_error("original");
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "original");
        }
        // Reports are not cleared between the cases, so the expected number grows by one each time
        // and matches the total that TearDown checks.
        ++expectedAssertions;
        const std::vector<std::string> reports = assertions.messages();
        ASSERT_EQ(reports.size(), expectedAssertions);
        EXPECT_THAT(reports.back(), HasSubstr(cases[i].reported));
        // The entry is kept, as for any failed delivery.
        { const UnmanagedLogger::EventScope next(&bridge); }
        EXPECT_THAT(records(), ElementsAre(info(u"a"), info(u"a")));
    }
}

TEST_F(UnmanagedLoggerTest, FailedDeliveryKeepsItsEntryAheadOfWhatANestedEventKept) {
    // The outer delivery of "a" opens a nested event whose own delivery fails and lets
    // the failure through: both entries are kept, in the order they were gathered.
    bool fail = true;
    // Closing the event delivers "a"; the hook gathers "n" in a nested event, whose close delivers
    // "n" and throws. The error passes out of the nested scope and the hook, so the delivery of
    // "a" fails too. "n" was put back first, so "a" has to go in front of it to give "a\nn".
    host->onLog([&](const LogRecord& record) {
        if (!fail) {
            return;
        }
        if (record == info(u"a")) {
            const UnmanagedLogger::EventScope nested(&bridge);
            logInfo("n");
        } else if (record == info(u"n")) {
            // Cleared before the throw, so that the next event is accepted.
            fail = false;
            throw HostFailure("host failed");
        }
    });
    EXPECT_THROW(
        {
            const UnmanagedLogger::EventScope event(&bridge);
            logInfo("a");
        },
        HostFailure);
    { const UnmanagedLogger::EventScope next(&bridge); }
    EXPECT_THAT(records(), ElementsAre(info(u"a"), info(u"n"), info(u"a\nn")));
}

// Entries reach the host from a string that the thread reuses: one that the host's logger
// causes from within a delivery (through another manager's bridge, say) must not overwrite
// the entry that the outer call is still reading.
TEST(UnmanagedLoggerReentry, ADeliveryFromWithinADeliveryLeavesTheOuterEntryIntact) {
    // Host that, once armed, delivers an entry through another bridge before it reads its own
    // argument.
    class ReenteringLogger final : public ILogger {
    public:
        void Log(bool /*bIsWarning*/, const std::u16string& strLog) override {
            if (mOther != nullptr) {
                // Clears the pointer before the nested event closes. The other bridge delivers to
                // this same object, so a pointer still set would start the re-entry again without
                // end.
                UnmanagedLogger* const other = std::exchange(mOther, nullptr);
                const UnmanagedLogger::EventScope nested(other);
                CParameterMgrPlatformConnector::ILogger& core = *other;
                core.log(false, "an entry of the other bridge, longer than the outer one");
            }
            // Copied only after the nested delivery has returned, so a string overwritten by it
            // would show up here. That is also why the inner entry comes before the outer one in
            // the expected list.
            received.push_back(strLog);
        }
        void reenterThrough(UnmanagedLogger& other) { mOther = &other; }

        std::vector<std::u16string> received;

    private:
        UnmanagedLogger* mOther = nullptr;
    };
    const auto host = std::make_shared<ReenteringLogger>();
    UnmanagedLogger outer(host);
    UnmanagedLogger other(host);
    CParameterMgrPlatformConnector::ILogger& core = outer;
    // The first delivery leaves the thread a string to reuse.
    {
        const UnmanagedLogger::EventScope event(&outer);
        core.log(false, "first");
    }
    // Armed only now, so that the first delivery runs without re-entry.
    host->reenterThrough(other);
    {
        const UnmanagedLogger::EventScope event(&outer);
        core.log(false, "the outer entry");
    }
    EXPECT_THAT(host->received,
                ElementsAre(u"first", u"an entry of the other bridge, longer than the outer one",
                            u"the outer entry"));
}

// --- Ownership --------------------------------------------------------------------------

TEST(UnmanagedLoggerOwnership, KeepsTheHostLoggerAliveUntilItGoes) {
    auto host = std::make_shared<Testing::RecordingLogger>();
    const std::weak_ptr<Testing::RecordingLogger> watch = host;
    // The shared pointer is moved in, which leaves the bridge as the only owner. The weak pointer
    // can then tell when the bridge lets go.
    auto bridge = std::make_unique<UnmanagedLogger>(std::move(host));
    EXPECT_FALSE(watch.expired());
    bridge->log(false, "still there");
    EXPECT_THAT(watch.lock()->records(), ElementsAre(info(u"still there")));
    bridge.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(UnmanagedLoggerOwnership, RefusesANullLogger) {
    // Written as try and catch, since the message is checked along with the type.
    try {
        const UnmanagedLogger bridge(nullptr);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "UnmanagedLogger needs a host logger");
    }
}

// --- Many threads -----------------------------------------------------------------------

// Logger threads log information and warnings while the event thread opens and closes
// events. Every line carries its thread and number, so the host's records show whether
// each arrived once, in order, and in the right place.
TEST(UnmanagedLoggerThreads, EveryLineArrivesOnceInOrderAndOnlyEventLinesAreGathered) {
    constexpr int loggerThreads = 4;
    const auto linesPerLogger = static_cast<int>(Testing::stressCount(50'000, 1'000));
    const auto events = static_cast<int>(Testing::stressCount(20'000, 400));
    constexpr int linesPerEvent = 3;

    auto host = std::make_shared<Testing::RecordingLogger>();
    UnmanagedLogger bridge(host);
    CParameterMgrPlatformConnector::ILogger& core = bridge;

    std::vector<std::thread> threads;
    threads.reserve(loggerThreads);
    for (int t = 0; t < loggerThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. core
        // may be a reference, as the bridge outlives the joins below.
        threads.emplace_back([&core, t, linesPerLogger] {
            for (int n = 0; n < linesPerLogger; ++n) {
                const bool isWarning = n % 3 == 0;
                core.log(isWarning, "t" + std::to_string(t) + ":" + std::to_string(n));
            }
        });
    }
    for (int e = 0; e < events; ++e) {
        const UnmanagedLogger::EventScope event(&bridge);
        for (int l = 0; l < linesPerEvent; ++l) {
            core.log(false, "e:" + std::to_string(e * linesPerEvent + l));
        }
        // Logged after the event's three lines but passed on at once, so it must arrive outside
        // the gathered entry. Only events 0, 10, 20 and so on send one.
        if (e % 10 == 0) {
            core.log(true, "ew:" + std::to_string(e));
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Reads decimal digits from the given position to the end of the text, so the caller must cut
    // off anything that follows the number. "e:12" from 2 gives 1, then 1 * 10 + 2 = 12.
    const auto number = [](std::u16string_view text, std::size_t from) {
        int value = 0;
        for (std::size_t i = from; i < text.size(); ++i) {
            value = value * 10 + (text[i] - u'0');
        }
        return value;
    };
    std::vector<int> nextOfLogger(loggerThreads, 0);
    int nextEventLine = 0;
    int nextEventWarning = 0;
    int entries = 0;
    for (const LogRecord& record : host->records()) {
        const std::u16string_view text = record.text;
        if (text.starts_with(u"t")) {
            const std::size_t colon = text.find(u':');
            const int t = number(text.substr(1, colon - 1), 0);
            const int n = number(text, colon + 1);
            ASSERT_GE(t, 0);
            ASSERT_LT(t, loggerThreads);
            // Equality with the next expected number catches a lost, repeated or reordered line
            // alike. Order is checked for each thread on its own, since the threads may interleave
            // freely.
            ASSERT_EQ(n, nextOfLogger[t]) << "thread " << t;
            ASSERT_EQ(record.isWarning, n % 3 == 0) << record;
            ++nextOfLogger[t];
        } else if (text.starts_with(u"ew:")) {
            ASSERT_TRUE(record.isWarning);
            ASSERT_EQ(number(text, 3), nextEventWarning);
            nextEventWarning += 10;
        } else {
            // A gathered entry: exactly one event's lines, nothing else.
            ASSERT_FALSE(record.isWarning) << record;
            std::size_t start = 0;
            for (int l = 0; l < linesPerEvent; ++l) {
                // After the last separator find returns npos, the largest value of its type, and
                // min turns it into the end of the text.
                const std::size_t end = std::min(text.find(u'\n', start), text.size());
                const std::u16string_view line = text.substr(start, end - start);
                ASSERT_TRUE(line.starts_with(u"e:")) << record;
                ASSERT_EQ(number(line, 2), nextEventLine) << record;
                ++nextEventLine;
                start = end + 1;
            }
            // "e:0\ne:1\ne:2" has 11 characters and start moves through 4, 8 and 12, one past the
            // size. A further line in the entry would leave start smaller.
            ASSERT_EQ(start, text.size() + 1) << record;
            ++entries;
        }
    }
    // The checks in the loop cannot notice lines missing at the very end; these totals do.
    EXPECT_EQ(nextOfLogger, std::vector<int>(loggerThreads, linesPerLogger));
    EXPECT_EQ(entries, events);
    EXPECT_EQ(nextEventLine, events * linesPerEvent);
    // Holds only if the number of events is a multiple of ten: with 400 events the last warning is
    // number 390, and the next expected one is 400.
    EXPECT_EQ(nextEventWarning, events);
}

}  // namespace
}  // namespace TamselFacade
