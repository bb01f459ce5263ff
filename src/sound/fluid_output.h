#pragma once
// The synthesizer behind the MIDI players: FluidSynth with a General MIDI soundfont, rendered
// inside the mixer (no audio driver of its own).
#include "sound/midi_output.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace kestrova::sound {

// The soundfont to use: `setting` when given, then $KESTROVA_SOUNDFONT, then the usual General
// MIDI soundfonts of the system. Empty when none exists.
std::string findSoundfont(const std::string& setting);

class FluidSynthOutput final : public MidiOutput {
 public:
  // A synth at `sampleRate` with the soundfont found by findSoundfont(setting). Null, with one
  // report-log line, when there is no soundfont or FluidSynth cannot start.
  static std::unique_ptr<FluidSynthOutput> create(int sampleRate, const std::string& soundfontSetting = {});
  ~FluidSynthOutput() override;

  void shortMessage(uint32_t message) override;
  void longMessage(const uint8_t* bytes, size_t size) override;
  void allNotesOff() override;
  void reset() override;
  void render(float* stereo, int frames) override;

  fluid_synth_t* synth() const { return synth_; }
  const std::string& soundfont() const { return soundfont_; }

 private:
  FluidSynthOutput() = default;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::string soundfont_;
  std::vector<float> scratch_;
};

}  // namespace kestrova::sound
