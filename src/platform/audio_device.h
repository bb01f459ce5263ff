#pragma once
// What the game needs of the sound card: a device that pulls samples from a callback. The SDL
// implementation lives in platform/sdl; --headless and tests use NullAudioDevice and render
// the mixer directly.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrova {

struct AudioFormat {
  int sampleRate = 44100;
  int channels = 2;  // interleaved signed 16-bit samples
};

// Little-endian PCM as a WAV file holds it (8-bit unsigned, 16/24/32-bit signed).
struct PcmSource {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class AudioDevice {
 public:
  // Fills `frames` frames of interleaved int16 samples. Runs on the audio thread.
  using Callback = std::function<void(int16_t* out, int frames)>;
  virtual ~AudioDevice() = default;
  // Opens the device and starts pulling from `callback`. False when there is no device.
  virtual bool open(const AudioFormat& wanted, Callback callback) = 0;
  virtual void close() = 0;
  // The format actually obtained (valid after open succeeded).
  virtual AudioFormat format() const = 0;
  // Converts PCM to the opened format (interleaved int16). False when the device offers no
  // conversion for it; the caller then converts on its own.
  virtual bool convert(const PcmSource&, std::vector<int16_t>&) { return false; }
};

class NullAudioDevice final : public AudioDevice {
 public:
  bool open(const AudioFormat& wanted, Callback) override {
    format_ = wanted;
    return true;
  }
  void close() override {}
  AudioFormat format() const override { return format_; }

 private:
  AudioFormat format_;
};

}  // namespace kestrova
