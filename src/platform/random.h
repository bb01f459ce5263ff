#pragma once
// The game's random numbers: the linear congruential generator every random number of the
// stage and its scripts comes from. Each thread that needs random numbers owns one generator;
// the game thread reseeds its generator at every stage start with the seed a replay stores, so
// a replay draws the same numbers again.
#include <cstdint>

namespace kestrova {

class Random {
 public:
  Random() = default;
  explicit Random(uint32_t seed) : state_(seed) {}

  void seed(uint32_t seed) { state_ = seed; }
  uint32_t state() const { return state_; }

  // The next value, 0..0x7FFF.
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

  // lo..hi inclusive; the bounds are swapped when hi < lo. Computed in 64 bits so that any
  // pair of int bounds is safe.
  int range(int lo, int hi) {
    if (hi < lo) {
      const int t = lo;
      lo = hi;
      hi = t;
    }
    const int64_t span = static_cast<int64_t>(hi) - lo + 1;
    const int64_t r = next();
    return static_cast<int>(lo + r % span);
  }

 private:
  uint32_t state_ = 0;
};

}  // namespace kestrova
