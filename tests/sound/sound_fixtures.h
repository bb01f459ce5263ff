#pragma once
// Small builders shared by the sound tests.
#include "diag/report_log.h"
#include "sound/midi_output.h"
#include "sound/wav.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kestrova::sound::testing {

// Mono 16-bit PCM at `rate` holding `values`.
inline std::vector<uint8_t> monoWav(const std::vector<int16_t>& values, int rate = 44100) {
  std::vector<uint8_t> data;
  for (int16_t v : values) {
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return writeWav({1, rate, 16, 2}, data);
}

// A MIDI output that writes down every message with the frame it arrived on.
class RecordingOutput final : public MidiOutput {
 public:
  struct Message {
    int64_t frame;
    uint32_t word;  // short message, or 0xF0000000 | size for a long one
    bool operator==(const Message&) const = default;
    friend void PrintTo(const Message& m, std::ostream* os) {
      *os << "{" << m.frame << ", 0x" << std::hex << m.word << std::dec << "}";
    }
  };
  void shortMessage(uint32_t message) override { messages.push_back({frames, message}); }
  void longMessage(const uint8_t* bytes, size_t size) override {
    messages.push_back({frames, 0xF0000000u | static_cast<uint32_t>(size)});
    longs.emplace_back(bytes, bytes + size);
  }
  void allNotesOff() override { ++notesOff; }
  void reset() override { ++resets; }
  void render(float*, int n) override { frames += n; }

  std::vector<Message> messages;
  std::vector<std::vector<uint8_t>> longs;
  int64_t frames = 0;
  int notesOff = 0;
  int resets = 0;
};

}  // namespace kestrova::sound::testing
