#include "bindings/c/LastError.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace TamselFacade::Bindings {
namespace {

// What a thread may still do with the heap.
enum class HeapUse : unsigned char {
    unarmed,  // nothing allocated yet; the block's owner is not yet registered
    armed,    // the thread frees the block when it ends
    over,     // the thread's thread-local objects are gone: fixed buffers only
};

constexpr std::size_t fixedUnits = 256;
constexpr std::size_t fixedBytes = 3 * fixedUnits;

// One thread's message. Trivially destructible, so reading it is safe at any moment of the
// thread's life, its end included.
struct Slot {
    const char16_t* text16 = u"";
    std::size_t length16 = 0;
    const char* text8 = "";
    void* block = nullptr;  // the UTF-16 text, then the UTF-8 text, each with a NUL
    std::size_t blockSize = 0;
    HeapUse heap = HeapUse::unarmed;
    char16_t fixed16[fixedUnits] = {};
    char fixed8[fixedBytes] = {};
};
static_assert(std::is_trivially_destructible_v<Slot>);

constinit thread_local Slot slot;

// Frees the slot's block when the thread ends, and from then on keeps the slot off the heap.
struct BlockOwner {
    BlockOwner() noexcept = default;
    BlockOwner(const BlockOwner&) = delete;
    BlockOwner& operator=(const BlockOwner&) = delete;
    ~BlockOwner() {
        std::free(slot.block);  // NOLINT(cppcoreguidelines-no-malloc): the block's owner
        slot.block = nullptr;
        slot.blockSize = 0;
        slot.text16 = u"";
        slot.length16 = 0;
        slot.text8 = "";
        slot.heap = HeapUse::over;
    }
    void arm() noexcept { slot.heap = HeapUse::armed; }
};

// The longest start of `text` that fits in `room` units without splitting a surrogate pair.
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

// The longest start of `text` that fits in `room` bytes without splitting a sequence.
std::string_view fitUtf8(std::string_view text, std::size_t room) noexcept {
    if (text.size() <= room) {
        return text;
    }
    std::size_t size = room;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) {
        --size;
    }
    return text.substr(0, size);
}

bool keepOnHeap(std::u16string_view utf16, std::string_view utf8) noexcept {
    if (slot.heap == HeapUse::over) {
        return false;
    }
    if (slot.heap == HeapUse::unarmed) {
        // Constructed on the first use, so it is destroyed when this thread ends.
        thread_local BlockOwner owner;
        owner.arm();
    }
    const std::size_t units = (utf16.size() + 1) * sizeof(char16_t);
    const std::size_t needed = units + utf8.size() + 1;
    if (needed > slot.blockSize) {
        // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): the block's owner is BlockOwner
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
    char* const text8 = static_cast<char*>(slot.block) + units;
    std::copy(utf8.begin(), utf8.end(), text8);
    text8[utf8.size()] = '\0';
    slot.text16 = text16;
    slot.length16 = utf16.size();
    slot.text8 = text8;
    return true;
}

}  // namespace

void LastError::set(std::u16string_view utf16, std::string_view utf8) noexcept {
    if (keepOnHeap(utf16, utf8)) {
        return;
    }
    const std::u16string_view short16 = fitUtf16(utf16, fixedUnits - 1);
    std::copy(short16.begin(), short16.end(), slot.fixed16);
    slot.fixed16[short16.size()] = u'\0';
    const std::string_view short8 = fitUtf8(utf8, fixedBytes - 1);
    std::copy(short8.begin(), short8.end(), slot.fixed8);
    slot.fixed8[short8.size()] = '\0';
    slot.text16 = slot.fixed16;
    slot.length16 = short16.size();
    slot.text8 = slot.fixed8;
}

const char* LastError::utf8() noexcept { return slot.text8; }

const char16_t* LastError::utf16(std::size_t& length) noexcept {
    length = slot.length16;
    return slot.text16;
}

}  // namespace TamselFacade::Bindings
