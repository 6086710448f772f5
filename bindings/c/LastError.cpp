#include "bindings/c/LastError.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <type_traits>

namespace TamselFacade::Bindings {
namespace {

// What a thread may still do with the heap.
enum class HeapUse : unsigned char {
    unarmed,  // no block yet; its owner is not constructed
    armed,    // the owner frees the block when the thread's thread-local objects end
    over,     // they have ended: the fixed buffers only
};

// One thread's message: in the fixed buffers when it fits them, else in a block of the heap
// (its UTF-16 form, then its UTF-8 form, each with a NUL). Trivially destructible and
// constant-initialised, so it is usable at any moment of the thread's life, its end included.
struct Slot {
    std::size_t length16 = 0;
    bool onHeap = false;
    HeapUse heap = HeapUse::unarmed;
    void* block = nullptr;
    std::size_t blockSize = 0;
    const char* block8 = nullptr;  // the UTF-8 form within block
    std::array<char16_t, LastError::maxUnits + 1> fixed16{};
    std::array<char, LastError::maxBytes + 1> fixed8{};
};
static_assert(std::is_trivially_destructible_v<Slot>);

constinit thread_local Slot slot;

// The longest start of `text` of at most `room` units that does not split a surrogate pair.
std::u16string_view fitUtf16(std::u16string_view text, std::size_t room) noexcept {
    if (text.size() <= room) {
        return text;
    }
    std::size_t size = room;
    if (size > 0 && (text[size - 1] & 0xFC00U) == 0xD800U) {
        --size;
    }
    return text.substr(0, size);
}

// The UTF-8 length of `text` up to its first NUL: where the UTF-8 form of a message whose
// UTF-16 form was cut to `text` ends. At most three bytes for each unit.
std::size_t utf8Length(std::u16string_view text) noexcept {
    std::size_t bytes = 0;
    for (std::size_t index = 0; index < text.size() && text[index] != u'\0'; ++index) {
        const char16_t unit = text[index];
        if (unit < 0x80U) {
            bytes += 1;
        } else if (unit < 0x800U) {
            bytes += 2;
        } else if ((unit & 0xFC00U) == 0xD800U && index + 1 < text.size() &&
                   (text[index + 1] & 0xFC00U) == 0xDC00U) {
            bytes += 4;  // a surrogate pair
            ++index;
        } else {
            bytes += 3;  // a lone surrogate becomes U+FFFD, three bytes too
        }
    }
    return bytes;
}

// Keeps the message in the fixed buffers: its start when it is longer, the same characters
// in both forms.
void keepFixed(std::u16string_view utf16, std::string_view utf8) noexcept {
    const std::u16string_view kept16 = fitUtf16(utf16, LastError::maxUnits);
    std::copy(kept16.begin(), kept16.end(), slot.fixed16.begin());
    slot.fixed16[kept16.size()] = u'\0';
    slot.length16 = kept16.size();
    const std::string_view kept8 =
        utf8.substr(0, std::min(kept16.size() == utf16.size() ? utf8.size() : utf8Length(kept16),
                                LastError::maxBytes));
    std::copy(kept8.begin(), kept8.end(), slot.fixed8.begin());
    slot.fixed8[kept8.size()] = '\0';
    slot.onHeap = false;
}

// Frees the thread's block when its thread-local objects end, keeping the start of a
// message held there in the fixed buffers; from then on the thread uses only those.
class BlockOwner {
public:
    BlockOwner() noexcept = default;
    BlockOwner(const BlockOwner&) = delete;
    BlockOwner& operator=(const BlockOwner&) = delete;
    BlockOwner(BlockOwner&&) = delete;
    BlockOwner& operator=(BlockOwner&&) = delete;
    ~BlockOwner() {
        if (slot.onHeap) {
            keepFixed({static_cast<const char16_t*>(slot.block), slot.length16}, slot.block8);
        }
        std::free(slot.block);  // NOLINT(cppcoreguidelines-no-malloc): the block's owner
        slot.block = nullptr;
        slot.blockSize = 0;
        slot.block8 = nullptr;
        slot.heap = HeapUse::over;
    }
};

// Keeps the whole message in the thread's block, grown as needed; false when the heap
// fails or the thread's thread-local objects have ended.
bool keepOnHeap(std::u16string_view utf16, std::string_view utf8) noexcept {
    if (slot.heap == HeapUse::over) {
        return false;
    }
    if (slot.heap == HeapUse::unarmed) {
        // Constructed on the first long message, so destroyed with the thread's other
        // thread-local objects; a thread that never has one registers nothing.
        thread_local BlockOwner owner;
        slot.heap = HeapUse::armed;
    }
    const std::size_t bytes16 = (utf16.size() + 1) * sizeof(char16_t);
    const std::size_t needed = bytes16 + utf8.size() + 1;
    if (needed > slot.blockSize) {
        // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): owned by BlockOwner
        void* const grown = std::malloc(needed);
        if (grown == nullptr) {
            return false;
        }
        std::free(slot.block);  // NOLINT(cppcoreguidelines-no-malloc)
        slot.block = grown;
        slot.blockSize = needed;
    }
    auto* const text16 = static_cast<char16_t*>(slot.block);
    std::copy(utf16.begin(), utf16.end(), text16);
    text16[utf16.size()] = u'\0';
    char* const text8 = static_cast<char*>(slot.block) + bytes16;
    std::copy(utf8.begin(), utf8.end(), text8);
    text8[utf8.size()] = '\0';
    slot.block8 = text8;
    slot.length16 = utf16.size();
    slot.onHeap = true;
    return true;
}

}  // namespace

void LastError::set(std::u16string_view utf16, std::string_view utf8) noexcept {
    if ((utf16.size() > maxUnits || utf8.size() > maxBytes) && keepOnHeap(utf16, utf8)) {
        return;
    }
    keepFixed(utf16, utf8);
}

const char* LastError::utf8() noexcept { return slot.onHeap ? slot.block8 : slot.fixed8.data(); }

const char16_t* LastError::utf16(std::size_t& length) noexcept {
    length = slot.length16;
    return slot.onHeap ? static_cast<const char16_t*>(slot.block) : slot.fixed16.data();
}

}  // namespace TamselFacade::Bindings
