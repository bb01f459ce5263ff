/*
 * Decides when a frame may be shown and measures frame rate and work time from the times passed
 * in. A rate of 0 or less lets every call through and leaves the pacer's state alone.
 */
#include "app/pacing.h"

namespace kestrova::app {

// Time comparisons use the signed difference so that the clock wrapping after 49 days does
// not stop the game.
static bool before(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) < 0;
}

bool FrameTimer::due(uint32_t now, int rate) {
  if (rate <= 0) return true;
  if (!started_) {
    started_ = true;
    nextDue_ = now;
  }
  if (before(now, nextDue_)) return false;
  nextDue_ = now + static_cast<uint32_t>(1000 / rate);
  return true;
}

bool WindowPacer::due(uint32_t now, int rate) {
  if (rate <= 0) return true;
  if (!started_) {
    started_ = true;
    windowStart_ = now;
    index_ = 0;
  }
  double dueAt = static_cast<double>(index_) * (1000.0 / rate);
  // At rate 60, frame 30 is due 500 ms into the window; after a stall, successive calls return
  // true until the index catches up.
  if (static_cast<double>(static_cast<int32_t>(now - windowStart_)) < dueAt) return false;
  if (++index_ >= rate) {
    index_ = 0;
    windowStart_ = now;
  }
  return true;
}

int FpsCounter::tick(uint32_t now) {
  if (!started_) {
    started_ = true;
    secondStart_ = now;
  }
  if (static_cast<int32_t>(now - secondStart_) > 999) {
    published_ = count_;
    count_ = 0;
    secondStart_ = now;
  } else {
    ++count_;
  }
  return published_;
}

void WorkTimeRing::record(uint32_t ms, bool publish) {
  samples_[index_] = ms;
  index_ = (index_ + 1) % 16;
  // The index wraps to 0 once per 16 samples; a call at any other position leaves the average as
  // it was.
  if (publish && index_ == 0) {
    uint32_t sum = 0;
    for (uint32_t s : samples_) sum += s;
    average_ = sum >> 4;
  }
}

}  // namespace kestrova::app
