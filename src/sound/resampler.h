#pragma once
// Linear resampling, one way for every sound: WAV effects converted when they load and Ogg
// music converted as it plays. The read position is a source frame plus a remainder counted in
// 1/destinationRate steps, so it advances exactly and no error builds up over a long track.
#include <cstddef>
#include <cstdint>

namespace kestrova::sound {

class LinearStep {
 public:
  LinearStep() = default;
  // Both rates must be positive.
  LinearStep(int sourceRate, int destinationRate)
      : source_(static_cast<uint64_t>(sourceRate)), destination_(static_cast<uint64_t>(destinationRate)) {}

  // The source frame at or before the read position, and how far the position is towards the
  // next one (0 <= fraction < 1).
  size_t frame() const { return frame_; }
  double fraction() const { return static_cast<double>(remainder_) / static_cast<double>(destination_); }

  // One destination frame on.
  void advance() {
    remainder_ += source_;
    frame_ += static_cast<size_t>(remainder_ / destination_);
    remainder_ %= destination_;
  }
  // The caller dropped `frames` source frames before the read position.
  void dropFrames(size_t frames) { frame_ -= frames; }
  void rewind() { frame_ = 0, remainder_ = 0; }

  // How many destination frames `sourceFrames` source frames become (rounded up).
  uint64_t outputFrames(uint64_t sourceFrames) const {
    return (sourceFrames * destination_ + source_ - 1) / source_;
  }

 private:
  uint64_t source_ = 1;
  uint64_t destination_ = 1;
  size_t frame_ = 0;
  uint64_t remainder_ = 0;
};

// The value `fraction` of the way from a to b.
inline double interpolate(double a, double b, double fraction) {
  return a + (b - a) * fraction;
}

}  // namespace kestrova::sound
