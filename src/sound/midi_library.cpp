/*
 * Plays whole MIDI files with FluidSynth's file player on a synth that belongs to the caller.
 * Files are read and checked into a list by music number, and play starts a new player on the
 * stored bytes. One player exists at a time, and dropPlayer ends it on play, stop and closeDevice.
 * The synth and the resolver are held by reference and must outlive the library.
 */
#include "sound/midi_library.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sound/fluid_output.h"
#include "sound/smf.h"

#include <fluidsynth.h>

#include <algorithm>
#include <map>
#include <vector>

namespace kestrova::sound {
namespace {

constexpr uint64_t kMaxMidiBytes = 16ull << 20;
constexpr double kFullGain = 0.2;  // FluidSynth's own default gain

class FluidMidiLibrary final : public MidiLibrary {
 public:
  FluidMidiLibrary(const paths::PathResolver& resolver, FluidSynthOutput& out)
      : resolver_(resolver), out_(out) {}
  ~FluidMidiLibrary() override { closeDevice(); }

  int openDevice(int) override {
    open_ = true;
    return kLibraryOk;
  }
  void closeDevice() override {
    dropPlayer();
    list_.clear();
    open_ = false;
  }

  int addListFromFile(const std::string& storedName, int, int musicNumber) override {
    auto path = resolver_.find(storedName);
    auto bytes = path ? files::readAll(*path, kMaxMidiBytes) : std::nullopt;
    // The file player takes only files it can read; check before it is asked to play one.
    if (!bytes || !readSmf(*bytes, text::sjisToUtf8(storedName))) return 1;
    list_[musicNumber] = std::move(*bytes);
    return kLibraryOk;
  }

  int play(int option, int musicNumber, int, int, int) override {
    auto it = list_.find(musicNumber);
    if (!open_ || it == list_.end()) return 1;
    // Dropped only after the number was found, so a request for an unknown number leaves the
    // current music playing.
    dropPlayer();
    player_ = new_fluid_player(out_.synth());
    if (!player_) return 1;
    fluid_player_add_mem(player_, it->second.data(), it->second.size());
    fluid_player_set_loop(player_, (option & 1) ? -1 : 1);
    if (fluid_player_play(player_) != FLUID_OK) {
      dropPlayer();
      return 1;
    }
    return kLibraryOk;
  }

  void stop(int) override { dropPlayer(); }

  // Keeps the player, so its tick can still be queried; a later play builds a new one.
  void pause() override {
    if (player_) fluid_player_stop(player_);
    out_.allNotesOff();
  }

  void setMasterVolume(int volume) override {
    volume_ = std::clamp(volume, -127, 0);
    // Linear in the setting: 0 gives gain 0.2, -64 gives 0.2 * 63 / 127, about 0.099, and -127
    // gives 0.
    fluid_synth_set_gain(out_.synth(), static_cast<float>(kFullGain * (volume_ + 127) / 127.0));
  }

  void getPlayerStatus(MidiLibraryStatus& status) override {
    status = {};
    if (!player_) return;
    status.state = fluid_player_get_status(player_) == FLUID_PLAYER_PLAYING ? 1 : 0;
    status.tempo = fluid_player_get_midi_tempo(player_);
    status.tick = fluid_player_get_current_tick(player_);
  }

 private:
  // Notes still held need the final allNotesOff, since the deleted player can no longer send their
  // note-offs.
  void dropPlayer() {
    if (!player_) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
    out_.allNotesOff();
  }

  const paths::PathResolver& resolver_;
  FluidSynthOutput& out_;
  bool open_ = false;
  std::map<int, std::vector<uint8_t>> list_;
  fluid_player_t* player_ = nullptr;
  int volume_ = 0;
};

}  // namespace

std::unique_ptr<MidiLibrary> createFluidMidiLibrary(const paths::PathResolver& resolver,
                                                    FluidSynthOutput* synth) {
  if (!synth) return nullptr;
  return std::make_unique<FluidMidiLibrary>(resolver, *synth);
}

}  // namespace kestrova::sound
