#include "bridge/EntryBuffer.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/AssertionRecorder.h"

namespace TamselFacade {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

EntryBuffer gathered(const std::vector<std::string>& lines) {
    EntryBuffer buffer;
    for (const std::string& line : lines) {
        buffer.append(line);
    }
    return buffer;
}

TEST(EntryBuffer, JoinsLinesCutAtTheirFirstNul) {
    const struct {
        std::vector<std::string> lines;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"", ""}, ""},
        {{"", "x"}, "x"},
        {{"x", "", "y"}, "x\n\ny"},
        {{"a\0b"s, "c"}, "a\nc"},
        {{"\0a"s, "b"}, "b"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.lines));
        EXPECT_EQ(gathered(test.lines).text(), test.text);
    }
}

TEST(EntryBuffer, KeepsOrdinaryStorageBetweenEventsAndLetsLargeStorageGo) {
    for (const std::size_t size : {std::size_t{100}, EntryBuffer::retainedCapacity + 1}) {
        SCOPED_TRACE(size);
        EntryBuffer buffer;
        buffer.append(std::string(size, 'x'));
        EntryBuffer::Entry entry = buffer.take();
        EXPECT_TRUE(buffer.empty());
        const std::size_t capacity = entry.text.capacity();
        buffer.giveBack(std::move(entry));
        EXPECT_TRUE(buffer.empty());
        buffer.append("next");
        EntryBuffer::Entry next = buffer.take();
        if (size <= EntryBuffer::retainedCapacity) {
            EXPECT_EQ(next.text.capacity(), capacity);
        } else {
            EXPECT_LT(next.text.capacity(), EntryBuffer::retainedCapacity);
        }
    }
}

// A refused entry goes back in front of what was gathered meanwhile and is offered once
// more; refused again, it is dropped and reported, and what came after it is kept.
TEST(EntryBuffer, ARefusedEntryHasOneSecondChance) {
    const Testing::AssertionRecorder reports;
    EntryBuffer buffer = gathered({"bad"});
    buffer.restore(buffer.take());  // refused once
    buffer.append("next");
    EXPECT_EQ(buffer.text(), "bad\nnext");
    EXPECT_THAT(reports.messages(), IsEmpty());

    buffer.restore(buffer.take());  // refused twice: "bad" goes, "next" is kept once
    EXPECT_EQ(buffer.text(), "next");
    EXPECT_THAT(reports.messages(), ElementsAre(HasSubstr("its 3 bytes are dropped")));

    buffer.append("last");
    buffer.restore(buffer.take());  // "next" refused twice, "last" once
    EXPECT_EQ(buffer.text(), "last");
    buffer.restore(buffer.take());
    EXPECT_TRUE(buffer.empty());
    EXPECT_THAT(reports.messages(),
                ElementsAre(HasSubstr("its 3 bytes are dropped"), HasSubstr("its 4 bytes"),
                            HasSubstr("its 4 bytes")));
}

// An always-refusing host: what is kept never holds more than two events' lines.
TEST(EntryBuffer, AnAlwaysRefusingHostCostsBoundedMemory) {
    const Testing::AssertionRecorder reports;
    EntryBuffer buffer;
    for (int event = 0; event < 1000; ++event) {
        buffer.append("line of event " + std::to_string(event));
        EntryBuffer::Entry entry = buffer.take();
        ASSERT_LE(entry.text.size(), 2 * std::string("line of event 999").size() + 1);
        buffer.restore(std::move(entry));
    }
    EXPECT_EQ(buffer.text(), "line of event 999");
    // The first ten of the burst, each; the diagnostic channel counts the others.
    EXPECT_EQ(reports.messages().size(), 10U);
}

TEST(EntryBuffer, RefusedTextStaysInFrontOfLaterAndNestedLines) {
    const Testing::AssertionRecorder reports;
    // An inner event kept an entry that its host refused; it joins the outer event's lines
    // in front, and counts as refused once.
    EntryBuffer inner = gathered({"inner"});
    inner.restore(inner.take());
    EntryBuffer outer = gathered({"outer"});
    outer.putInFront(std::move(inner));
    EXPECT_EQ(outer.text(), "inner\nouter");
    outer.restore(outer.take());
    EXPECT_EQ(outer.text(), "outer");
    EXPECT_THAT(reports.messages(), ElementsAre(HasSubstr("its 5 bytes are dropped")));

    // Two refused entries one after the other are both refused once.
    EntryBuffer first = gathered({"one"});
    first.restore(first.take());
    EntryBuffer second = gathered({"two"});
    second.restore(second.take());
    second.putInFront(std::move(first));
    EXPECT_EQ(second.text(), "one\ntwo");
    second.append("three");
    second.restore(second.take());
    EXPECT_EQ(second.text(), "three");
}

}  // namespace
}  // namespace TamselFacade
