/*
 * Turns game frames into a WAV file: renderFrame asks the clock how many samples the frame lasts,
 * lets the callback fill a zeroed buffer and appends it to the writer. A failed append or finish
 * leaves ok_ false until the next open.
 */
#include "sound/lockstep_audio.h"

#include <algorithm>

namespace kestrova::sound {

int FrameSampleClock::next(int frameRate) {
  const int64_t rate = frameRate > 0 ? frameRate : 60;
  // At 44100 Hz and 64 frames per second a frame gets 689 samples and carries 4, so the sixteenth
  // gets 690.
  carried_ += sampleRate_;
  const int64_t samples = carried_ / rate;
  carried_ -= samples * rate;
  return static_cast<int>(samples);
}

LockstepAudio::~LockstepAudio() {
  close();
}

bool LockstepAudio::open(const AudioFormat& wanted, Callback callback) {
  close();
  format_ = wanted;
  format_.channels = std::clamp(format_.channels, 1, 8);
  clock_ = FrameSampleClock(format_.sampleRate);
  ok_ = writer_.open(path_, format_.sampleRate, format_.channels);
  if (!ok_) return false;
  callback_ = std::move(callback);
  return true;
}

void LockstepAudio::close() {
  callback_ = nullptr;
  if (writer_.isOpen() && !writer_.finish()) ok_ = false;
}

void LockstepAudio::renderFrame(int frameRate) {
  if (!writer_.isOpen()) return;
  const int frames = clock_.next(frameRate);
  buffer_.assign(static_cast<size_t>(frames) * static_cast<size_t>(format_.channels), 0);
  if (callback_ && frames > 0) callback_(buffer_.data(), frames);
  if (!writer_.append(buffer_.data(), static_cast<size_t>(frames))) ok_ = false;
}

}  // namespace kestrova::sound
