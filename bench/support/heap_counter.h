#pragma once
// Heap accounting for the memory figures of the benchmarks that link it. Every operator new and
// delete of the program (over-aligned ones too) goes through it, but it counts only inside
// `measureHeap`, so the timed benchmarks of the same program pay one relaxed load per
// allocation.
#include <cstdint>

namespace kestrova::bench {

// Starts counting from zero: allocations add their usable size, frees subtract it.
void startHeapCount();
// Stops counting.
void stopHeapCount();
// The change in live heap bytes since startHeapCount, and its highest value.
int64_t liveHeapBytes();
int64_t peakHeapBytes();

// The peak reached while running `work`, and the bytes it left live, both relative to the
// heap before it.
struct HeapUse {
  int64_t peak = 0;
  int64_t kept = 0;
  double peakOverKept() const { return kept > 0 ? double(peak) / double(kept) : 0; }
};

template <typename Work>
HeapUse measureHeap(Work&& work) {
  startHeapCount();
  work();
  HeapUse use{peakHeapBytes(), liveHeapBytes()};
  stopHeapCount();
  return use;
}

}  // namespace kestrova::bench
