#include "bench/HeapCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace TamselFacade::Benchmarks::HeapCounter {
namespace {

// Trivially constructible, so that allocations made before main (and after the thread's
// thread_local objects are gone) are counted safely.
thread_local std::size_t allocationsOfThisThread = 0;
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

// Room in front of each block for its size, kept at the alignment new must honour.
constexpr std::size_t headerSize = alignof(std::max_align_t);

void* allocate(std::size_t size) noexcept {
    // The replaced operator new cannot use itself: it takes its memory from malloc.
    void* const block = std::malloc(size + headerSize);  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(block) = size;
    ++allocationsOfThisThread;
    const std::size_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
    std::size_t highest = peak.load(std::memory_order_relaxed);
    while (now > highest && !peak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(block) + headerSize;
}

void* allocateOrThrow(std::size_t size) {
    void* const pointer = allocate(size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) {
        return;
    }
    void* const block = static_cast<char*>(pointer) - headerSize;
    live.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc): pairs with allocate
}

}  // namespace

std::size_t threadAllocations() noexcept { return allocationsOfThisThread; }

std::size_t liveBytes() noexcept { return live.load(std::memory_order_relaxed); }

std::size_t peakBytes() noexcept { return peak.load(std::memory_order_relaxed); }

void resetPeak() noexcept { peak.store(liveBytes(), std::memory_order_relaxed); }

}  // namespace TamselFacade::Benchmarks::HeapCounter

// The aligned forms are left to the standard library: they allocate and free on their own
// path, which these never see.
namespace Counted = TamselFacade::Benchmarks::HeapCounter;

void* operator new(std::size_t size) { return Counted::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return Counted::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return Counted::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    return Counted::allocate(size);
}
void operator delete(void* pointer) noexcept { Counted::release(pointer); }
void operator delete[](void* pointer) noexcept { Counted::release(pointer); }
void operator delete(void* pointer, std::size_t /*size*/) noexcept { Counted::release(pointer); }
void operator delete[](void* pointer, std::size_t /*size*/) noexcept { Counted::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t& /*tag*/) noexcept {
    Counted::release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t& /*tag*/) noexcept {
    Counted::release(pointer);
}
