#pragma once
// AudioDevice over SDL audio: signed 16-bit at the rate and channel count asked for (SDL
// converts to whatever the hardware takes), and PCM conversion through SDL_AudioStream.
#include "platform/audio_device.h"

#include <cstdint>

namespace kestrova {

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice() = default;
  ~SdlAudioDevice() override;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  // Starts SDL's audio subsystem when needed. False (with a report-log line) when there is no
  // device.
  bool open(const AudioFormat& wanted, Callback callback) override;
  void close() override;
  AudioFormat format() const override { return format_; }
  bool convert(const PcmSource& source, std::vector<int16_t>& out) override;

 private:
  static void feed(void* self, uint8_t* stream, int bytes);

  uint32_t device_ = 0;
  bool startedSubsystem_ = false;
  AudioFormat format_;
  Callback callback_;
};

}  // namespace kestrova
