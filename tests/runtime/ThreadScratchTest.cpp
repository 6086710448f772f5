#include "runtime/ThreadScratch.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <pthread.h>

namespace TamselFacade::Runtime {
namespace {

// Each test uses its own instantiation (its own retained capacity), so that what one test
// leaves on the thread does not reach another.
template <std::size_t retainedCapacity>
using Scratch = ThreadScratch<std::string, retainedCapacity>;

TEST(ThreadScratch, TheNextUseOnTheThreadGetsTheStringBack) {
    const char* grown = nullptr;
    {
        Scratch<1000> first;
        first.text().assign(200, 'x');
        grown = first.text().data();
    }
    Scratch<1000> second;
    EXPECT_EQ(second.text().data(), grown);
    EXPECT_GE(second.text().capacity(), 200U);
}

TEST(ThreadScratch, ANestedUseGetsAStringOfItsOwnAndLeavesTheOuterOneAlone) {
    {
        Scratch<1001> settle;
        settle.text().assign(100, 'k');
    }
    Scratch<1001> outer;
    outer.text().assign(100, 'o');
    {
        Scratch<1001> inner;
        EXPECT_NE(&inner.text(), &outer.text());
        EXPECT_TRUE(inner.text().empty());
        inner.text().assign(300, 'i');
    }
    EXPECT_EQ(outer.text(), std::string(100, 'o'));
}

TEST(ThreadScratch, AStringThatGrewBeyondTheRetainedCapacityIsNotKept) {
    {
        Scratch<64> settle;
        settle.text().assign(20, 'k');
    }
    {
        Scratch<64> large;
        large.text().assign(5000, 'x');
    }
    Scratch<64> next;
    EXPECT_LE(next.text().capacity(), 64U);
}

TEST(ThreadScratch, EachThreadHasItsOwnString) {
    const char* mainString = nullptr;
    {
        Scratch<1002> main;
        main.text().assign(500, 'm');
        mainString = main.text().data();
    }
    std::size_t otherCapacity = 0;
    const char* otherString = nullptr;
    std::thread([&] {
        Scratch<1002> other;
        otherCapacity = other.text().capacity();
        otherString = other.text().data();
    }).join();
    EXPECT_NE(otherString, mainString);
    EXPECT_LT(otherCapacity, 500U);
}

// A thread_local object made before the thread first keeps a string is destroyed after the
// string is released; its destructor may still use the scratch (as a manager released from
// such a destructor does).
struct UsesTheScratchWhenDestroyed {
    ~UsesTheScratchWhenDestroyed() {
        Scratch<1003> late;
        late.text().assign(400, 'l');
        finished.store(late.text() == std::string(400, 'l'));
    }
    void touch() noexcept {}

    static inline std::atomic<bool> finished{false};
};

TEST(ThreadScratch, IsUsableAfterTheThreadsObjectsAreGone) {
    std::thread([] {
        thread_local UsesTheScratchWhenDestroyed user;
        user.touch();
        Scratch<1003> early;
        early.text().assign(400, 'e');
    }).join();
    EXPECT_TRUE(UsesTheScratchWhenDestroyed::finished.load());
}

// A thread whose first use comes from a thread-specific data destructor, after its
// thread_local objects are gone (as a runtime's thread detaching itself may): the string it
// keeps is freed all the same (LeakSanitizer and valgrind see it otherwise).
TEST(ThreadScratch, AFirstUseFromAKeyDestructorLeavesNothingBehind) {
    static std::atomic<int> uses{0};
    pthread_key_t key{};
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void*) {
                                     Scratch<1005> late;
                                     late.text().assign(400, 'k');
                                     ++uses;
                                 }),
              0);
    std::thread([key] { pthread_setspecific(key, &uses); }).join();
    pthread_key_delete(key);
    EXPECT_EQ(uses.load(), 1);
}

}  // namespace
}  // namespace TamselFacade::Runtime
