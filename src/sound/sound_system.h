#pragma once
// Sound effects and music as the shell sees them: start-up, the two requests the game thread
// sends (play a sound-table entry, play or stop music), option changes and shutdown. Every call
// runs on the main thread; the device's callback pulls the mixer on the audio thread.
#include "sound/bgm_manager.h"
#include "sound/mixer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova {
class AudioDevice;
}
namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::sound {

class FluidSynthOutput;

// One sound-table entry as the shell fills it from the system settings and the sound database.
struct SoundDef {
  std::string fileName;  // stored (Shift-JIS) path
  int copies = 1;        // buffers that may sound at once
  int volume = 0;        // own volume in millibels
  int enabled = 1;
};

inline constexpr int kSystemSoundCount = 17;  // entries 0..16

// The table: entries 0..16 the system sounds (section 8 of the system file), entry 16 + n the
// project's sound n (n from 1; element 0 of the sound database is the empty entry).
std::vector<SoundDef> buildSoundTable(const std::vector<std::string>& systemSounds,
                                      const std::vector<std::string>& projectSounds);
// The table entry of project sound n (n >= 1); sound 0 means none and gives -1.
int projectSoundEntry(int soundNumber);

// Menus: whether a menu stepping along the horizontal and/or vertical axis plays its sound for
// the pressed direction bits (1 left, 2 right, 4 up, 8 down). Entry 0 is the cursor sound.
bool menuSoundDue(uint32_t pressedDirections, bool horizontal, bool vertical);

struct BgmTrack {  // one entry of the project's music database
  std::string fileName;
  int volume = 100;
};

struct MusicSettings {
  std::vector<BgmTrack> tracks;                            // the music database, element 0 empty
  std::array<int, 4> screenMusic{};                        // music number per screen entry 0..3
  std::array<bool, 4> screenEnabled{};                     // music on for that screen
  std::array<bool, 4> screenLoop{true, true, true, true};  // loop setting per screen
};

struct SoundSettings {
  int sampleRate = 44100;
  std::string soundfont;        // a soundfont file chosen by the player; empty: search
  bool useMidiLibrary = false;  // play MIDI through FluidSynth's own file player
};

class SoundSystem {
 public:
  explicit SoundSystem(const paths::PathResolver& resolver, SoundSettings settings = {});
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  // Start-up: the music manager with one slot and the five entries (first names
  // "bgm\Title.ogg" and "bgm\Title.mid"). Call only while the music option is on.
  bool startMusic();
  // Start-up: opens the device (trace "DS_Init失敗！" and a report-log line when there is none;
  // every later sound call is then silent) and loads every entry with the attenuation of the
  // volume option. Returns whether the device opened.
  bool startSound(AudioDevice& device, const std::vector<SoundDef>& table, int volumeLevel);
  bool soundStarted() const { return device_ != nullptr; }

  // Loads every entry not loaded yet; `attenuation` in millibels (0: each entry's own volume).
  void loadSoundTable(const std::vector<SoundDef>& table, int attenuation);
  // The volume option changed: every loaded copy takes the new attenuation.
  void setVolumeLevel(int level);
  int setVolume(int entry, int copy, int volume, bool relative);

  void setMusicSettings(MusicSettings settings) { music_ = std::move(settings); }
  // The loop flag for stage music, set by the requester before it asks for entry 4.
  void setStageMusicLoop(bool loop) { stageLoop_ = loop; }

  // WMU_PLAY_SE: plays a sound-table entry.
  void playSe(int entry);
  // WMU_PLAY_BGM: entry 0..3 plays the screen's music (or stops when it is off); entry 4 plays
  // music number `number` (0 stops). Returns whether music now plays.
  bool playBgm(int entry, int number);
  // WM_CLOSE: the music stops before the threads end.
  void stopMusic();
  // The music option was turned off.
  void shutDownMusic();
  // Shutdown: the device, the sound table, then the music manager.
  void shutDown();

  Mixer& mixer() { return mixer_; }
  BgmManager* music() { return bgm_ ? bgm_.get() : nullptr; }

 private:
  void applyAttenuation(int attenuation);

  const paths::PathResolver& resolver_;
  SoundSettings settings_;
  Mixer mixer_;
  AudioDevice* device_ = nullptr;
  std::vector<SoundDef> table_;
  int attenuation_ = 0;
  std::shared_ptr<FluidSynthOutput> synth_;
  std::unique_ptr<BgmManager> bgm_;
  MusicSettings music_;
  bool stageLoop_ = true;
};

}  // namespace kestrova::sound
