#pragma once
// The demo's sound effects, synthesised, and its music, written as Standard MIDI Files from
// a small text score.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::demo {

// A PCM WAV file: 16-bit mono at `rate`.
std::vector<uint8_t> encodeWav16(const std::vector<int16_t>& samples, int rate);

// One synthesised effect.
struct Effect {
  enum class Wave { Square, Triangle, Noise, Sine };
  Wave wave = Wave::Square;
  double startHz = 440, endHz = 440;  // swept linearly
  double seconds = 0.1;
  double volume = 0.5;  // 0..1
  double vibratoHz = 0, vibratoDepth = 0;
  uint32_t seed = 1;
};
std::vector<int16_t> synthesize(const Effect& effect, int rate);

// An Ogg Vorbis file of mono 16-bit samples at `rate` (empty when the encoder refuses).
std::vector<uint8_t> encodeOggVorbis(const std::vector<int16_t>& samples, int rate);

// The fortress's music: eight bars of square-wave bass and arpeggios at `rate`, made to loop.
std::vector<int16_t> fortressLoop(int rate);

// A score: "tempo BPM", "loop" (the whole piece loops, a comment only for readers) and per
// track "track CHANNEL PROGRAM VELOCITY" followed by lines of notes. A note is a name and
// octave ("C4", "F#3", "Bb5") or "R" (rest) or "[C4 E4 G4]" (chord), then "/" and a length
// in sixteenths ("C4/4" is a quarter note). Channel 9 uses drum keys by number ("36/2").
// Returns a format-1 SMF, or an empty vector with `error` set.
std::vector<uint8_t> compileScore(std::string_view text, std::string& error);

}  // namespace kestrova::demo
