// The MIDI file reader, the stream packing and playback (looping) on any bytes.
#include "sound/midi_output.h"
#include "sound/midi_stream_player.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Plays one parsed input twice: first with play(true) over sixteen render calls, then, after a
// pause, with play(false) for one more. Input that create refuses ends the run before anything is
// rendered.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrova::sound;
  SilentMidiOutput output;
  MidiStreamPlayer player("fuzz.mid", 8000, output);
  if (!player.create({data, size})) return 0;
  player.play(true);
  std::vector<float> buffer(2 * 4096);
  MidiStreamPlayer* players[] = {&player};
  for (int i = 0; i < 16; ++i) renderMidi(output, players, 1, buffer.data(), 4096);
  player.pause();
  player.play(false);
  renderMidi(output, players, 1, buffer.data(), 4096);
  player.stop();
  return 0;
}
