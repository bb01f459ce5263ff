#pragma once
// Where the MIDI players send their messages: a synthesizer rendered inside the mixer.
#include <cstddef>
#include <cstdint>

namespace kestrova::sound {

class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // A channel message packed as status | data1 << 8 | data2 << 16.
  virtual void shortMessage(uint32_t message) = 0;
  // A system-exclusive message, status byte first.
  virtual void longMessage(const uint8_t* bytes, size_t size) = 0;
  // Silences every sounding note (stop and pause).
  virtual void allNotesOff() = 0;
  // Back to the power-on state (controllers, programs), as when the output is closed.
  virtual void reset() = 0;
  // Adds `frames` stereo frames of the synthesizer's output into `stereo`.
  virtual void render(float* stereo, int frames) = 0;
};

// The output when there is no synthesizer: messages are dropped, nothing sounds.
class SilentMidiOutput final : public MidiOutput {
 public:
  void shortMessage(uint32_t) override {}
  void longMessage(const uint8_t*, size_t) override {}
  void allNotesOff() override {}
  void reset() override {}
  void render(float*, int) override {}
};

}  // namespace kestrova::sound
