#pragma once

#include <cstddef>

/// Counts what a benchmark binary takes from the heap. Linking HeapCounter.cpp into a
/// benchmark replaces the global operator new and delete with ones that count, so that a
/// benchmark can report allocations per call beside its time, and the peak of the bytes
/// alive on the heap.
///
/// Counting adds a few instructions to each allocation, and nothing to code that does not
/// allocate.
/// Thread-safety: every function may be called from any thread.
namespace TamselFacade::Benchmarks::HeapCounter {

/// The blocks that the calling thread has allocated so far.
[[nodiscard]] std::size_t threadAllocations() noexcept;

/// The bytes alive on the heap now, allocated through operator new, from every thread.
[[nodiscard]] std::size_t liveBytes() noexcept;

/// The most bytes alive at once since the last resetPeak().
[[nodiscard]] std::size_t peakBytes() noexcept;

/// Starts a new peak from the bytes alive now.
void resetPeak() noexcept;

}  // namespace TamselFacade::Benchmarks::HeapCounter
