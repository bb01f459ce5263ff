/*
 * Replaces the global operator new and delete with malloc and free plus two shared atomic totals,
 * live and peak, which the functions at the end reset, switch on and off, and read.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void* allocate(size_t size) {
  // malloc(0) may return null, which the next line would take for a failure.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  if (counting.load(std::memory_order_relaxed)) {
    auto usable = static_cast<int64_t>(malloc_usable_size(p));
    int64_t now = liveBytes.fetch_add(usable) + usable;
    int64_t peak = peakBytes.load();
    // A failed exchange reloads peak, so the loop ends once another thread has stored a value at
    // least as high.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  }
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  // Blocks allocated before counting began are subtracted too, so the live total can go below
  // zero.
  if (counting.load(std::memory_order_relaxed))
    liveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(size_t size) {
  return allocate(size);
}
void* operator new[](size_t size) {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}

namespace kestrova::bench {

void startHeapCount() {
  liveBytes.store(0);
  peakBytes.store(0);
  counting.store(true);
}
void stopHeapCount() {
  counting.store(false);
}
int64_t liveHeapBytes() {
  return liveBytes.load();
}
int64_t peakHeapBytes() {
  return peakBytes.load();
}

}  // namespace kestrova::bench
