#pragma once
// Where the world keeps its characters and its shots: one run of slots after another, so that
// the walks over the character and shot lists go through memory in one direction at a steady
// stride, whatever else is allocated between two of them (their script state, hit lists and
// sword frames). Allocated one by one, a character and its script state came to about 4 KiB
// together, and the same field of every character fell into the same few cache sets.
//
//   CharaPool pool;                 // outlives every character it made
//   CharaPtr c = pool.make();       // a new character; freed back to the pool with `c`
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "stage/chara.h"

namespace kestrova::stage {

template <typename T>
class SlotPool;

// Gives an object back to the pool that made it (or deletes it when none did).
template <typename T>
struct SlotRelease {
  SlotPool<T>* pool = nullptr;
  void operator()(T* object) const noexcept;
};
template <typename T>
using SlotPtr = std::unique_ptr<T, SlotRelease<T>>;

template <typename T>
class SlotPool {
 public:
  SlotPool() = default;
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;
  ~SlotPool() = default;  // every object must have been given back

  // A default object in the slot given back last, else the next slot of the newest run (a new
  // run when every slot is taken).
  SlotPtr<T> make() {
    if (free_.empty()) {
      runs_.push_back(std::make_unique<std::byte[]>(kRun * kSlot + 63));
      const auto start = reinterpret_cast<uintptr_t>(runs_.back().get());
      std::byte* first = runs_.back().get() + ((64 - start % 64) % 64);
      free_.reserve(slots());  // so that giving a slot back never allocates
      for (size_t i = kRun; i-- > 0;) free_.push_back(first + i * kSlot);
    }
    T* object = new (free_.back()) T();
    free_.pop_back();
    return SlotPtr<T>(object, SlotRelease<T>{this});
  }
  void release(T* object) noexcept {
    if (!object) return;
    object->~T();
    free_.push_back(object);
  }

  size_t slots() const { return runs_.size() * kRun; }
  size_t inUse() const { return slots() - free_.size(); }

 private:
  static constexpr size_t kRun = 64;
  // Each object starts on a cache line, so that its fields fall on lines the same way in every
  // one of them (the object itself asks for no more than its members do).
  static constexpr size_t kSlot = (sizeof(T) + 63) / 64 * 64;
  static_assert(alignof(T) <= 64);
  std::vector<std::unique_ptr<std::byte[]>> runs_;  // each kRun slots, and a line's worth to align them
  std::vector<void*> free_;                         // the next slot to use at the back
};

template <typename T>
void SlotRelease<T>::operator()(T* object) const noexcept {
  if (pool)
    pool->release(object);
  else
    delete object;
}

using CharaPool = SlotPool<Chara>;
using CharaRelease = SlotRelease<Chara>;
using CharaPtr = SlotPtr<Chara>;
using ShotPool = SlotPool<Shot>;
using ShotPtr = SlotPtr<Shot>;

}  // namespace kestrova::stage
