/*
 * Renders MIDI messages to sound through FluidSynth. create finds a soundfont, builds the
 * settings, the synth and the loaded font in that order, and returns null if a step fails.
 * Afterwards short and long messages change the synth's state, and render advances it and adds its
 * sound to the caller's buffer. The synth's own locking is switched off, so messages and rendering
 * must be serialized by the caller.
 */
#include "sound/fluid_output.h"

#include "diag/report_log.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace kestrova::sound {
namespace {

constexpr const char* kSoundfontCandidates[] = {
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",
};
constexpr int kRenderChunk = 1024;

// FluidSynth prints its warnings to stderr; errors go to the report log, the rest is dropped.
void logToReport(int level, const char* message, void*) {
  if (level <= FLUID_ERR) diag::reportf("FluidSynth : %s", message);
}

void quietFluidLog() {
  // The log functions are global to FluidSynth, so they are set once per process, however many
  // outputs are created.
  static std::once_flag once;
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_PANIC, logToReport, nullptr);
    fluid_set_log_function(FLUID_ERR, logToReport, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

bool isFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes an unreadable path count as no file instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The first existing file wins: the setting, then the environment variable, then the fixed
// candidates. Existence is all that is checked; whether the font loads shows up in create.
std::string findSoundfont(const std::string& setting) {
  if (isFile(setting)) return setting;
  if (const char* env = std::getenv("KESTROVA_SOUNDFONT"); env && isFile(env)) return env;
  for (const char* candidate : kSoundfontCandidates)
    if (isFile(candidate)) return candidate;
  return {};
}

std::unique_ptr<FluidSynthOutput> FluidSynthOutput::create(int sampleRate,
                                                           const std::string& soundfontSetting) {
  quietFluidLog();
  std::string soundfont = findSoundfont(soundfontSetting);
  if (soundfont.empty()) {
    diag::report("サウンドフォントが見つかりません。MIDIの音楽は鳴りません");
    return nullptr;
  }
  // From here on an early return runs the destructor, which frees whatever was already built.
  std::unique_ptr<FluidSynthOutput> out(new FluidSynthOutput);
  out->settings_ = new_fluid_settings();
  if (!out->settings_) return nullptr;
  fluid_settings_setnum(out->settings_, "synth.sample-rate", sampleRate);
  // Every call reaches the synth under the mixer's lock already.
  fluid_settings_setint(out->settings_, "synth.threadsafe-api", 0);
  out->synth_ = new_fluid_synth(out->settings_);
  if (!out->synth_) {
    diag::report("FluidSynth を開始できません。MIDIの音楽は鳴りません");
    return nullptr;
  }
  if (fluid_synth_sfload(out->synth_, soundfont.c_str(), 1) == FLUID_FAILED) {
    diag::reportf("サウンドフォント %s を読めません。MIDIの音楽は鳴りません", soundfont.c_str());
    return nullptr;
  }
  out->soundfont_ = soundfont;
  return out;
}

FluidSynthOutput::~FluidSynthOutput() {
  // The synth uses the settings, so it has to go first.
  if (synth_) delete_fluid_synth(synth_);
  if (settings_) delete_fluid_settings(settings_);
}

void FluidSynthOutput::shortMessage(uint32_t message) {
  // The status is in the lowest byte and the data bytes follow: 0x403C90 is a note-on for channel
  // 0, key 60, velocity 64.
  int status = message & 0xFF;
  int channel = status & 0x0F;
  int d1 = (message >> 8) & 0x7F;
  int d2 = (message >> 16) & 0x7F;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth_, channel, d1);
      break;
    case 0x90:
      // By MIDI convention a note-on with velocity 0 is a note-off.
      if (d2 == 0)
        fluid_synth_noteoff(synth_, channel, d1);
      else
        fluid_synth_noteon(synth_, channel, d1, d2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth_, channel, d1, d2);
      break;
    case 0xB0:
      fluid_synth_cc(synth_, channel, d1, d2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth_, channel, d1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth_, channel, d1);
      break;
    case 0xE0:
      // Joins two 7-bit halves, low one first: d1 = 0 and d2 = 64 give 8192, the centre position.
      fluid_synth_pitch_bend(synth_, channel, d1 | d2 << 7);
      break;
    default:
      break;  // system messages mean nothing to the synth
  }
}

void FluidSynthOutput::longMessage(const uint8_t* bytes, size_t size) {
  // FluidSynth takes the body of an F0 message without its framing bytes.
  if (size < 2 || bytes[0] != 0xF0) return;
  // The six bytes F0 7E 7F 09 01 F7 pass on the four between the frame bytes. A message without
  // the closing F7 loses just its first byte.
  size_t n = size - 1;
  if (bytes[size - 1] == 0xF7) --n;
  fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(n), nullptr, nullptr,
                    nullptr, 0);
}

void FluidSynthOutput::allNotesOff() {
  // Channel -1 addresses every channel.
  fluid_synth_all_notes_off(synth_, -1);
}

void FluidSynthOutput::reset() {
  fluid_synth_system_reset(synth_);
}

void FluidSynthOutput::render(float* stereo, int frames) {
  scratch_.resize(kRenderChunk * 2);
  while (frames > 0) {
    int n = std::min(frames, kRenderChunk);
    // Both channels go to one buffer, left from offset 0 and right from offset 1 with a step of 2,
    // which interleaves them. A request for 2500 frames runs as 1024, 1024 and 452.
    fluid_synth_write_float(synth_, n, scratch_.data(), 0, 2, scratch_.data(), 1, 2);
    // Adds rather than overwrites, so sound already in the buffer is kept.
    for (int i = 0; i < n * 2; ++i) stereo[i] += scratch_[static_cast<size_t>(i)];
    stereo += n * 2;
    frames -= n;
  }
}

}  // namespace kestrova::sound
