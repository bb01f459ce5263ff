#pragma once
// The background-music manager: per request it decides which player sounds. Ogg files go to
// the Ogg players; MIDI files go to the MIDI library when it is in use, else to the MIDI file
// players. Runs on the main thread; what the players render is mixed by the Mixer.
#include "sound/midi_library.h"
#include "sound/mixer.h"
#include "sound/ogg_player.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::sound {

class MidiOutput;
class MidiStreamPlayer;

struct MusicName {
  std::string fileName;  // stored (Shift-JIS) path
  int volume = 0;
};

enum class MusicKind { None = 0, Ogg = 1, Midi = 2 };

// The five music entries.
enum MusicEntry {
  kMusicTitle = 0,
  kMusicWorldMap = 1,
  kMusicChallenge = 2,
  kMusicOption = 3,
  kMusicStage = 4
};
inline constexpr int kMusicEntryCount = 5;

// The names every entry starts with, for the MIDI and the Ogg list.
std::vector<MusicName> defaultMidiNames();
std::vector<MusicName> defaultOggNames();

class BgmManager {
 public:
  struct Backends {
    std::function<std::unique_ptr<OggPlayer>()> createOggPlayer;
    // Null result: the library is absent and the MIDI file players are used.
    std::function<std::unique_ptr<MidiLibrary>()> loadMidiLibrary;
  };

  // `output` is the synthesizer the MIDI file players play on (a silent one when there is none).
  BgmManager(Mixer& mixer, const paths::PathResolver& resolver, std::shared_ptr<MidiOutput> output,
             Backends backends);
  ~BgmManager();
  BgmManager(const BgmManager&) = delete;
  BgmManager& operator=(const BgmManager&) = delete;

  bool start(int slotCount, std::vector<MusicName> oggNames, std::vector<MusicName> midiNames,
             int entryCount);
  // Sorts the file into the lists by its extension; false when the extension was not "mid",
  // "MID", "ogg" or "OGG".
  bool registerEntry(int entry, const std::string& fileName, int volume);
  bool play(int slot, int entry, bool loop, bool pauseOther, bool force);
  void stop();
  void shutDown();

  bool started() const { return started_; }
  bool useLibrary() const { return useLibrary_; }
  int currentEntry() const { return currentEntry_; }
  MusicKind entryKind(int entry) const;
  MusicKind slotKind(int slot) const;
  MusicName oggName(int entry) const;
  MusicName midiName(int entry) const;
  // The MIDI file player of a slot (for tests).
  const MidiStreamPlayer* streamPlayer(int slot) const;

 private:
  class Bus;

  bool playOgg(int slot, const MusicName& name, bool loop);
  bool playMidi(int slot, const MusicName& name, bool loop);
  void stopOgg();
  void stopMidi(bool pause);

  Mixer& mixer_;
  const paths::PathResolver& resolver_;
  std::shared_ptr<MidiOutput> output_;
  Backends backends_;
  std::shared_ptr<Bus> bus_;
  std::unique_ptr<MidiLibrary> library_;

  bool started_ = false;
  bool useLibrary_ = false;
  std::vector<MusicName> oggNames_;
  std::vector<MusicName> midiNames_;
  std::vector<MusicKind> entryKinds_;
  std::vector<MusicKind> slotKinds_;
  int currentEntry_ = -1;
  // What the library was playing when last stopped.
  int libraryEntry_ = -1;
  int libraryPosition_ = 0;
  int libraryVolume_ = 0;
  int libraryMasterVolume_ = 0;
};

}  // namespace kestrova::sound
