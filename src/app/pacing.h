#pragma once
// Frame pacing and frame-rate measuring. Times are the millisecond clock's values; nothing
// here reads a clock itself, so tests drive them with any sequence of times.
#include <array>
#include <cstdint>

namespace kestrova::app {

// DirectDraw pacing: one frame every 1000 / rate milliseconds (integer division, 16 ms at 60).
// A late frame is not caught up.
class FrameTimer {
 public:
  bool due(uint32_t now, int rate);
  void reset() { started_ = false; }

 private:
  bool started_ = false;
  uint32_t nextDue_ = 0;
};

// Direct3D pacing with VSync off: `rate` frames per window that restarts every `rate` frames;
// frame i of a window is due at start + i * (1000 / rate) ms, so late frames are caught up.
class WindowPacer {
 public:
  bool due(uint32_t now, int rate);
  void reset() { started_ = false; }

 private:
  bool started_ = false;
  uint32_t windowStart_ = 0;
  int index_ = 0;
};

// Frames counted per second; the published value is the previous second's count.
class FpsCounter {
 public:
  int tick(uint32_t now);
  int value() const { return published_; }

 private:
  bool started_ = false;
  uint32_t secondStart_ = 0;
  int count_ = 0;
  int published_ = 0;
};

// The last 16 frame work times; the average is published on every 16th sample.
class WorkTimeRing {
 public:
  // Records one sample; when `publish` is set and this sample fills the ring, the average
  // (sum >> 4) becomes the published value.
  void record(uint32_t ms, bool publish);
  uint32_t average() const { return average_; }

 private:
  std::array<uint32_t, 16> samples_{};
  int index_ = 0;
  uint32_t average_ = 0;
};

}  // namespace kestrova::app
