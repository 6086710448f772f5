/*
 * Drives the channel through reportAssertionFailure and watches where the message lands: in a
 * handler set by SetAssertionHandler, or on stderr when none is set. The installed handler is
 * shared by the whole process, so a test that installs its own puts another back before its locals
 * go. The last test does the same while other threads report.
 */
#include "runtime/AssertionChannel.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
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

// Messages quote the host's and the core's text, which may break lines; a report stays one.
TEST(AssertionChannel, EscapesLineBreaksSoThatEachReportIsOneLine) {
    const Testing::AssertionRecorder recorder;
    reportAssertionFailure("plain");
    // CR and LF are escaped separately: "\r\n" becomes four characters, a backslash and a letter
    // for each.
    reportAssertionFailure("host said: first\nsecond\r\nthird\n");
    EXPECT_EQ(recorder.messages(),
              (std::vector<std::string>{"plain", "host said: first\\nsecond\\r\\nthird\\n"}));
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

}  // namespace
}  // namespace TamselFacade::Runtime
