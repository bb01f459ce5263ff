/*
 * Replaces the global operator new and delete with versions built on malloc, posix_memalign and
 * free, which also keep a running total of live bytes and its peak. Allocations and frees both go
 * by malloc_usable_size, so the two sides match without storing a size per block.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void count(void* p) {
  if (counting.load(std::memory_order_relaxed)) {
    auto usable = static_cast<int64_t>(malloc_usable_size(p));
    // fetch_add returns the old total, so this thread's own addition is added back.
    int64_t now = liveBytes.fetch_add(usable) + usable;
    int64_t peak = peakBytes.load();
    // A failed exchange reloads peak: with now 150 and peak 100, another thread storing 180 ends
    // the loop.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
  }
}

void* allocate(size_t size) {
  // new must return a non-null pointer even for size 0, which malloc(0) need not do.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  count(p);
  return p;
}

// Over-aligned objects (cache-line aligned shots, the pools of memory resources) come this way.
void* allocateAligned(size_t size, std::align_val_t alignment) {
  void* p = nullptr;
  // posix_memalign rejects alignments below the size of a pointer.
  const size_t a = std::max(sizeof(void*), static_cast<size_t>(alignment));
  if (posix_memalign(&p, a, size ? size : 1) != 0) throw std::bad_alloc();
  count(p);
  return p;
}

void release(void* p) noexcept {
  if (!p) return;
  // The size must be read before free.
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
void* operator new(size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return allocateAligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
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
// Negative when blocks allocated before the start are freed during counting.
int64_t liveHeapBytes() {
  return liveBytes.load();
}
int64_t peakHeapBytes() {
  return peakBytes.load();
}

}  // namespace kestrova::bench
