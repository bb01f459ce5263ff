#pragma once
// Writes Standard MIDI Files event by event, bytes exactly as given (running status and all),
// for the demo project, tests and benchmarks.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kestrova::sound {

class SmfTrackWriter {
 public:
  // One event: the delta time, then `bytes` as they are (a status byte may be left out).
  SmfTrackWriter& event(uint32_t delta, std::initializer_list<uint8_t> bytes);
  SmfTrackWriter& event(uint32_t delta, const std::vector<uint8_t>& bytes);
  SmfTrackWriter& tempo(uint32_t delta, uint32_t microsecondsPerQuarter);
  SmfTrackWriter& sysex(uint32_t delta, const std::vector<uint8_t>& body);  // F0, length, body
  SmfTrackWriter& end(uint32_t delta = 0);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class SmfWriter {
 public:
  SmfWriter(uint16_t format, uint16_t division) : format_(format), division_(division) {}
  SmfTrackWriter& addTrack();
  // The file; each track chunk's length is its bytes' size.
  std::vector<uint8_t> bytes() const;

 private:
  uint16_t format_;
  uint16_t division_;
  std::vector<SmfTrackWriter> tracks_;
};

}  // namespace kestrova::sound
