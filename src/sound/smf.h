#pragma once
// Standard MIDI Files of format 0 and 1: read, merge every track into one time-ordered list
// and rebuild it as a single-track (format 0) image with every status byte written out.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sound {

struct SmfEvent {
  uint64_t tick = 0;
  uint8_t status = 0;
  uint32_t offset = 0;  // data bytes in SmfSong::data (for F0/F7/FF including the length quantity)
  uint32_t size = 0;
};

struct SmfSong {
  uint16_t division = 0;         // copied from the source header
  double playLength = 0.0;       // seconds, from the tempo map
  std::vector<SmfEvent> events;  // merged, in play order, ending with FF 2F 00
  std::vector<uint8_t> data;     // pool of the events' data bytes
  std::vector<uint8_t> image;    // the rebuilt format-0 file; events start at kSmfFirstEvent
};

inline constexpr size_t kSmfFirstEvent = 22;
inline constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note
inline constexpr uint32_t kMaxVlq = 0x0FFFFFFF;

// Reads and rebuilds a file's bytes. Refusals and damage are written to the report log as
// "Midi <name> Init ..." lines; nothing is returned when the file is refused.
std::optional<SmfSong> readSmf(std::span<const uint8_t> bytes, std::string_view nameUtf8);

// Seconds per tick under `tempo` for a header division (ticks per quarter note, or SMPTE
// frames and ticks per frame when the top bit is set). Zero for a zero division.
double secondsPerTick(uint16_t division, uint32_t tempo);

// A variable-length quantity of at most four bytes at `pos` (advanced). False when the bytes
// run out before it ends.
bool readVlq(std::span<const uint8_t> bytes, size_t& pos, uint32_t& value);
void writeVlq(std::vector<uint8_t>& out, uint32_t value);

}  // namespace kestrova::sound
