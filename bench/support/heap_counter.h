#pragma once
// Heap accounting for the memory figures of the benchmarks that link it: every operator new
// and delete of the program is counted, so a benchmark can ask how many bytes are live and
// what the highest value was since it last reset the peak.
#include <cstdint>

namespace kestrova::bench {

int64_t liveHeapBytes();
// The highest live value since the last resetHeapPeak().
int64_t peakHeapBytes();
void resetHeapPeak();

// The peak reached while running `work`, and the bytes it left live, both relative to the
// heap before it.
struct HeapUse {
  int64_t peak = 0;
  int64_t kept = 0;
  double peakOverKept() const { return kept > 0 ? double(peak) / double(kept) : 0; }
};

template <typename Work>
HeapUse measureHeap(Work&& work) {
  int64_t before = liveHeapBytes();
  resetHeapPeak();
  work();
  return {peakHeapBytes() - before, liveHeapBytes() - before};
}

}  // namespace kestrova::bench
