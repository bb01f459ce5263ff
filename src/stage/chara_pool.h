#pragma once
// Where the world keeps its characters: one run of slots after another, so that the walks over
// the character list go through memory in one direction at a steady stride, whatever else is
// allocated between two characters (their script state, above all). Allocated one by one, a
// character and its script state came to about 4 KiB together, and the same field of every
// character fell into the same few cache sets.
//
//   CharaPool pool;                 // outlives every character it made
//   CharaPtr c = pool.make();       // a new character; freed back to the pool with `c`
#include <cstddef>
#include <memory>
#include <vector>

#include "stage/chara.h"

namespace kestrova::stage {

class CharaPool;

// Gives a character back to the pool that made it (or deletes it when none did).
struct CharaRelease {
  CharaPool* pool = nullptr;
  void operator()(Chara* c) const noexcept;
};
using CharaPtr = std::unique_ptr<Chara, CharaRelease>;

class CharaPool {
 public:
  CharaPool() = default;
  CharaPool(const CharaPool&) = delete;
  CharaPool& operator=(const CharaPool&) = delete;
  ~CharaPool() = default;  // every character must have been given back

  // A default character in the slot given back last, else the next slot of the newest run (a
  // new run when every slot is taken).
  CharaPtr make();
  void release(Chara* c) noexcept;

  size_t slots() const { return runs_.size() * kRun; }
  size_t inUse() const { return slots() - free_.size(); }

 private:
  static constexpr size_t kRun = 64;
  // Each character starts on a cache line, so that its fields fall on lines the same way in
  // every one of them (the object itself asks for no more than its members do).
  static constexpr size_t kSlot = (sizeof(Chara) + 63) / 64 * 64;
  std::vector<std::unique_ptr<std::byte[]>> runs_;  // each kRun slots, and a line's worth to align them
  std::vector<void*> free_;                         // the next slot to use at the back
};

inline void CharaRelease::operator()(Chara* c) const noexcept {
  if (pool)
    pool->release(c);
  else
    delete c;
}

}  // namespace kestrova::stage
