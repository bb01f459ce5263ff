/*
 * Builds a Standard MIDI File in memory. Each track collects its encoded events in its own byte
 * list, and SmfWriter::bytes() wraps those lists in the header and track chunks. Nothing is
 * checked or added: without a caller's end(), readSmf() reports the track as damaged.
 */
#include "sound/smf_writer.h"

#include "sound/smf.h"

namespace kestrova::sound {
namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v >> 16));
  put16(out, static_cast<uint16_t>(v));
}

}  // namespace

// A delta of 480 is written as 83 60 (3 * 128 + 96); writeVlq() caps it at 0x0FFFFFFF.
SmfTrackWriter& SmfTrackWriter::event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  writeVlq(bytes_, delta);
  bytes_.insert(bytes_.end(), bytes);
  return *this;
}

SmfTrackWriter& SmfTrackWriter::event(uint32_t delta, const std::vector<uint8_t>& bytes) {
  writeVlq(bytes_, delta);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// The value must fit in 24 bits: 500000 gives 07 A1 20.
SmfTrackWriter& SmfTrackWriter::tempo(uint32_t delta, uint32_t us) {
  return event(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                       static_cast<uint8_t>(us)});
}

SmfTrackWriter& SmfTrackWriter::sysex(uint32_t delta, const std::vector<uint8_t>& body) {
  writeVlq(bytes_, delta);
  bytes_.push_back(0xF0);
  // The length excludes F0 and the delta; a closing F7 has to be part of body.
  writeVlq(bytes_, static_cast<uint32_t>(body.size()));
  bytes_.insert(bytes_.end(), body.begin(), body.end());
  return *this;
}

SmfTrackWriter& SmfTrackWriter::end(uint32_t delta) {
  return event(delta, {0xFF, 0x2F, 0x00});
}

// The reference holds only until the next addTrack(), which may move the elements.
SmfTrackWriter& SmfWriter::addTrack() {
  return tracks_.emplace_back();
}

std::vector<uint8_t> SmfWriter::bytes() const {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  put16(out, format_);
  put16(out, static_cast<uint16_t>(tracks_.size()));
  put16(out, division_);
  for (const SmfTrackWriter& t : tracks_) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    put32(out, static_cast<uint32_t>(t.bytes().size()));
    out.insert(out.end(), t.bytes().begin(), t.bytes().end());
  }
  return out;
}

}  // namespace kestrova::sound
