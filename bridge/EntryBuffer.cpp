#include "bridge/EntryBuffer.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "interop/Conversion.h"
#include "runtime/AssertionChannel.h"

namespace TamselFacade {
namespace {

void reportDropped(std::size_t bytes) noexcept {
    try {
        Runtime::reportNotice(Runtime::Notice::droppedEntry,
                              "the host's logger refused a gathered log entry a second time; "
                              "its " +
                                  std::to_string(bytes) + " bytes are dropped");
    } catch (...) {
        Runtime::reportNotice(
            Runtime::Notice::droppedEntry,
            "the host's logger refused a gathered log entry a second time; it is dropped");
    }
}

}  // namespace

void EntryBuffer::append(std::string_view line) {
    line = Interop::beforeNul(line);
    const std::size_t sizeBefore = mText.size();
    try {
        if (sizeBefore != 0) {
            mText.push_back('\n');
        }
        mText.append(line);
    } catch (...) {
        mText.resize(sizeBefore);
        throw;
    }
}

EntryBuffer::Entry EntryBuffer::take() noexcept {
    return Entry{std::exchange(mText, std::string{}), std::exchange(mRefusedOnce, 0)};
}

void EntryBuffer::giveBack(Entry&& delivered) noexcept {
    if (delivered.text.capacity() <= retainedCapacity && mText.empty()) {
        // Moved back before it is cleared: the other order has the move read the size that
        // clear() has only just written.
        mText = std::move(delivered.text);
        mText.clear();
    }
}

void EntryBuffer::restore(Entry&& refused) noexcept {
    std::string text = std::move(refused.text);
    if (refused.refusedOnce != 0) {
        // The front was offered twice and refused twice: drop it, with the line feed that
        // joins it to the lines gathered after it.
        reportDropped(refused.refusedOnce);
        const std::size_t rest = std::min(refused.refusedOnce + 1, text.size());
        text.erase(0, rest);
        if (text.empty()) {
            return;
        }
    }
    const std::size_t size = text.size();
    putInFront(std::move(text), size);
}

void EntryBuffer::putInFront(EntryBuffer&& earlier) noexcept {
    if (earlier.mText.empty()) {
        return;
    }
    putInFront(std::move(earlier.mText), earlier.mRefusedOnce);
}

void EntryBuffer::putInFront(std::string&& text, std::size_t refusedOnce) noexcept {
    if (mText.empty()) {
        mText = std::move(text);
        mRefusedOnce = refusedOnce;
        return;
    }
    try {
        // Refused text stays at the front: when both parts were refused once, so is the
        // whole front up to the end of the second one's refused part.
        const std::size_t front = mRefusedOnce != 0 && refusedOnce == text.size()
                                      ? text.size() + 1 + mRefusedOnce
                                      : refusedOnce;
        text.push_back('\n');
        text.append(mText);
        mText = std::move(text);
        mRefusedOnce = front;
    } catch (...) {
        // Called while the delivery's own error propagates; that one must win.
        Runtime::reportNotice(Runtime::Notice::droppedEntry,
                              "out of memory while keeping an undelivered log entry; it is lost");
    }
}

}  // namespace TamselFacade
