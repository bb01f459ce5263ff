/*
 * Hands out characters from 64-byte-aligned runs of raw slots: a new run is added only when no
 * slot is free, and a released character is destroyed at once, its slot being the next one reused.
 */
#include "stage/chara_pool.h"

#include <cstdint>
#include <new>

namespace kestrova::stage {

CharaPtr CharaPool::make() {
  if (free_.empty()) {
    runs_.push_back(std::make_unique<std::byte[]>(kRun * kSlot + 63));
    const auto start = reinterpret_cast<uintptr_t>(runs_.back().get());
    std::byte* first = runs_.back().get() + ((64 - start % 64) % 64);
    free_.reserve(slots());  // so that giving a slot back never allocates
    for (size_t i = kRun; i-- > 0;) free_.push_back(first + i * kSlot);
  }
  Chara* c = new (free_.back()) Chara();
  free_.pop_back();
  return CharaPtr(c, CharaRelease{this});
}

void CharaPool::release(Chara* c) noexcept {
  if (!c) return;
  c->~Chara();
  free_.push_back(c);
}

}  // namespace kestrova::stage
