#pragma once
// A sound device without a sound card, for --audio-out: the game pulls the mixer once per
// frame, exactly the samples that frame lasts, and the samples go to a WAV file. Nothing
// depends on the wall clock or on a device's buffer size, so the same project, input and seed
// give the same file, whether a window is open or not and however fast the frames run.
#include "platform/audio_device.h"
#include "sound/wav_writer.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kestrova::sound {

// How many samples each frame lasts: sample rate / frame rate, the remainder carried to the
// next frame, so any number of frames at one rate lasts exactly as long as it should (735 a
// frame at 44100 Hz and 60 frames per second).
class FrameSampleClock {
 public:
  explicit FrameSampleClock(int sampleRate) : sampleRate_(sampleRate) {}
  // The samples of the next frame at `frameRate` frames per second (60 when it is not
  // positive).
  int next(int frameRate);

 private:
  int64_t sampleRate_;
  int64_t carried_ = 0;  // sample-rate units not yet given out, always below one frame rate
};

class LockstepAudio final : public AudioDevice {
 public:
  explicit LockstepAudio(std::filesystem::path wavFile) : path_(std::move(wavFile)) {}
  ~LockstepAudio() override;

  // Starts the WAV file (in the format asked for) and keeps the callback. False when the file
  // cannot be created.
  bool open(const AudioFormat& wanted, Callback callback) override;
  // Finishes the file: it appears under its name only now.
  void close() override;
  AudioFormat format() const override { return format_; }
  // No conversion of its own: sound effects are converted by the program, the same way with
  // or without a window.

  // One game frame at `frameRate` frames per second: renders its samples into the file.
  void renderFrame(int frameRate);

  bool isOpen() const { return writer_.isOpen(); }
  const std::filesystem::path& path() const { return path_; }
  // False when the file could not be created or finished.
  bool ok() const { return ok_; }

 private:
  std::filesystem::path path_;
  AudioFormat format_;
  Callback callback_;
  WavFileWriter writer_;
  FrameSampleClock clock_{44100};
  std::vector<int16_t> buffer_;
  bool ok_ = true;
};

}  // namespace kestrova::sound
