/*
 * Checks that currentThreadId gives a positive number that stays the same within a thread and
 * differs between threads.
 */
#include "runtime/ThreadIdentity.h"

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace TamselFacade::Runtime {
namespace {

TEST(ThreadIdentity, IsPositiveAndStableWithinAThread) {
    const std::int32_t id = currentThreadId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(currentThreadId(), id);
}

TEST(ThreadIdentity, DiffersBetweenThreads) {
    constexpr int threadCount = 8;
    std::vector<std::int32_t> first(threadCount);
    std::vector<std::int32_t> second(threadCount);
    {
        // Each thread writes its own elements of vectors sized beforehand, so no lock is needed;
        // leaving the block joins them before the results are read.
        std::vector<std::jthread> threads;
        threads.reserve(threadCount);
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&first, &second, i] {
                first[i] = currentThreadId();
                second[i] = currentThreadId();
            });
        }
    }
    std::set<std::int32_t> distinct{currentThreadId()};
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_GT(first[i], 0);
        EXPECT_EQ(second[i], first[i]);
        distinct.insert(first[i]);
    }
    // The set drops duplicates, so 8 workers and the main thread must leave 9 entries.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threadCount + 1));
}

}  // namespace
}  // namespace TamselFacade::Runtime
