#include "runtime/AssertionChannel.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <TamselFacade/Diagnostics.h>

#include "support/AssertionRecorder.h"

namespace TamselFacade::Runtime {
namespace {

using Diagnostics::AssertionHandler;
using Diagnostics::SetAssertionHandler;

TEST(AssertionChannel, ReplacesAndRestoresTheHandler) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    // Kept so that the end of the test can reinstall it. The new handler holds a reference to a
    // local vector and must not stay installed after it.
    const AssertionHandler original =
        SetAssertionHandler([&first](std::string_view message) { first.emplace_back(message); });
    reportAssertionFailure("one");

    AssertionHandler previous =
        SetAssertionHandler([&second](std::string_view message) { second.emplace_back(message); });
    reportAssertionFailure("two");
    ASSERT_TRUE(previous);
    // This call bypasses the channel, so "direct" lands in `first` although the second handler is
    // the installed one.
    previous("direct");  // the handler handed back is the one that was installed

    SetAssertionHandler(original);
    EXPECT_EQ(first, (std::vector<std::string>{"one", "direct"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(AssertionChannel, EmptyHandlerRestoresTheDefault) {
    std::vector<std::string> seen;
    SetAssertionHandler([&seen](std::string_view message) { seen.emplace_back(message); });
    const AssertionHandler replaced = SetAssertionHandler({});
    EXPECT_TRUE(replaced);

    // Capture starts after the handler is gone, so the text can come from the default alone.
    testing::internal::CaptureStderr();
    reportAssertionFailure("event already open");
    const std::string written = testing::internal::GetCapturedStderr();

    EXPECT_EQ(written, "TamselFacade assertion failed: event already open\n");
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(SetAssertionHandler({}));  // the default is no handler at all
}

// Messages quote the host's and the core's text, which may break lines and need not be
// UTF-8; a report stays one line of well-formed UTF-8, which a C, Python or C# handler decodes.
TEST(AssertionChannel, ReportsEachMessageAsOneLineOfWellFormedUtf8) {
    const Testing::AssertionRecorder recorder;
    const std::string fffd = "\xEF\xBF\xBD";  // U+FFFD
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"host said: first\nsecond\r\nthird\n", R"(host said: first\nsecond\r\nthird\n)"},
        {"core said: \x0C\xEE\xFF\xFF_", "core said: \x0C" + fffd + fffd + fffd + "_"},
        {"cut: \xE2\x82", "cut: " + fffd},  // one maximal ill-formed subsequence, one U+FFFD
        {"kept: \xE2\x82\xAC " + fffd, "kept: \xE2\x82\xAC " + fffd},
        {"both: \xC0\n", "both: " + fffd + "\\n"},
    };
    std::vector<std::string> expected;
    for (const auto& [message, report] : cases) {
        reportAssertionFailure(message);
        reportNotice(Notice::releaseError, message);
        expected.insert(expected.end(), 2, report);
    }
    EXPECT_EQ(recorder.messages(), expected);
}

TEST(AssertionChannel, SwallowsWhatTheHandlerThrows) {
    int calls = 0;
    SetAssertionHandler([&calls](std::string_view) {
        ++calls;
        throw std::runtime_error("handler failed");
    });
    EXPECT_NO_THROW(reportAssertionFailure("first"));
    EXPECT_NO_THROW(reportAssertionFailure("second"));
    SetAssertionHandler({});
    // Two calls show that a handler which threw stays installed and gets the next report too.
    EXPECT_EQ(calls, 2);
}

// Threads replace the handler while others report: every report reaches exactly one
// handler, and tsan sees no race.
TEST(AssertionChannel, HandlerChangesWhileReporting) {
    const Testing::AssertionRecorder recorder;
    std::atomic<int> counted{0};
    constexpr int reporters = 4;
    constexpr int reportsEach = 500;
    constexpr int swaps = 500;
    {
        // The jthreads join when this block ends, so the sum below is read after the last report.
        std::vector<std::jthread> threads;
        threads.reserve(reporters + 1);
        for (int t = 0; t < reporters; ++t) {
            threads.emplace_back([] {
                for (int i = 0; i < reportsEach; ++i) {
                    reportAssertionFailure("report");
                }
            });
        }
        threads.emplace_back([&counted] {
            for (int i = 0; i < swaps; ++i) {
                // A single thread swaps, so `previous` is the recorder's handler in each round and
                // going back restores it.
                AssertionHandler previous =
                    SetAssertionHandler([&counted](std::string_view) { counted.fetch_add(1); });
                SetAssertionHandler(std::move(previous));
            }
        });
    }
    // How the 4 * 500 = 2000 reports split between the two handlers depends on timing; just the
    // sum is fixed.
    EXPECT_EQ(static_cast<int>(recorder.messages().size()) + counted.load(),
              reporters * reportsEach);
}

// Notices of one kind in a burst: the first ten each, then a count, which the handler that
// saw the burst gets when it is replaced. Another kind, and assertions, are not held back.
TEST(AssertionChannel, SummarisesABurstOfNoticesOfOneKind) {
    std::vector<std::string> seen;
    const AssertionHandler original =
        SetAssertionHandler([&seen](std::string_view message) { seen.emplace_back(message); });
    for (int index = 0; index < 25; ++index) {
        reportNotice(Notice::droppedEntry, "dropped " + std::to_string(index));
    }
    reportNotice(Notice::releaseError, "release failed");
    reportAssertionFailure("invariant");
    ASSERT_EQ(seen.size(), 12U);
    EXPECT_EQ(seen.front(), "dropped 0");
    EXPECT_EQ(seen.at(9), "dropped 9");
    EXPECT_EQ(seen.at(10), "release failed");
    EXPECT_EQ(seen.at(11), "invariant");
    SetAssertionHandler(original);
    ASSERT_EQ(seen.size(), 13U);
    EXPECT_EQ(seen.back(), "15 more like it: dropped 24");

    testing::internal::CaptureStderr();
    reportNotice(Notice::droppedEntry, "after");  // a new handler starts afresh
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "TamselFacade: after\n");
}

// Reports made where the facade holds a lock wait until it is let go; a report made from
// within the handler goes to standard error instead of into the handler again.
TEST(AssertionChannel, DefersReportsAndNeverReentersTheHandler) {
    std::vector<std::string> seen;
    bool deferring = false;
    const AssertionHandler original = SetAssertionHandler([&](std::string_view message) {
        EXPECT_FALSE(deferring) << message;
        seen.emplace_back(message);
        if (message == "outer") {
            reportAssertionFailure("from within");
        }
    });
    {
        const DeferredReports outer;
        deferring = true;
        reportAssertionFailure("outer");
        {
            const DeferredReports inner;
            reportNotice(Notice::releaseError, "inner");
        }
        EXPECT_TRUE(seen.empty());
        deferring = false;
        testing::internal::CaptureStderr();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TamselFacade assertion failed: from within\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
    SetAssertionHandler(original);
}

}  // namespace
}  // namespace TamselFacade::Runtime
