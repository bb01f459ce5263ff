/*
 * Chooses and starts the background music for a numbered entry, as an Ogg file or as MIDI, and
 * silences the other kind. start must succeed first: it builds the players, the name tables and
 * the Bus that the mixer pulls from. registerEntry then fixes the kind of an entry by its file
 * extension, and play tries the matching player, or Ogg and then MIDI while the kind is None. MIDI
 * goes through the library if its device opened at start, else through stream players that drive
 * the shared synthesizer. Work on the players is done under the mixer's lock, because the mixer
 * renders the same objects.
 */
#include "sound/bgm_manager.h"

#include "diag/checked.h"
#include "diag/error_box.h"
#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sound/midi_output.h"
#include "sound/midi_stream_player.h"

#include <cmath>

namespace kestrova::sound {
namespace {

constexpr uint64_t kMaxMidiBytes = 16ull << 20;
constexpr const char* kEntryBaseNames[kMusicEntryCount] = {"Title", "WorldMap", "Challenge", "Option",
                                                           "Stage"};

// The extension of a stored path: what follows the last '.' of the last component.
std::string_view extensionOf(std::string_view name, size_t* dot = nullptr) {
  // A dot inside a directory name does not count: "a.b\song" has no extension, and then the
  // caller's dot is left untouched.
  size_t slash = name.find_last_of("\\/");
  size_t d = name.rfind('.');
  if (d == std::string_view::npos || (slash != std::string_view::npos && d < slash)) return {};
  if (dot) *dot = d;
  return name.substr(d + 1);
}

// Differs from extensionOf for a name ending in a dot: "song." passes here, though its extension
// is empty.
bool hasExtension(std::string_view name) {
  size_t slash = name.find_last_of("\\/");
  size_t d = name.rfind('.');
  return d != std::string_view::npos && (slash == std::string_view::npos || d > slash);
}

}  // namespace

std::vector<MusicName> defaultMidiNames() {
  std::vector<MusicName> names;
  for (const char* base : kEntryBaseNames) names.push_back({std::string("bgm\\") + base + ".mid", 100});
  return names;
}

std::vector<MusicName> defaultOggNames() {
  std::vector<MusicName> names;
  for (const char* base : kEntryBaseNames) names.push_back({std::string("bgm\\") + base + ".ogg", 100});
  return names;
}

// What the mixer pulls: the synthesizer driven by the MIDI file players, and the Ogg players.
class BgmManager::Bus final : public MusicSource {
 public:
  // Holds a plain reference, so the manager's shared pointer must keep the synthesizer alive for
  // as long as the mixer can render this bus.
  explicit Bus(MidiOutput& output) : output_(output) {}

  void render(float* stereo, int frames) override {
    // The list is rebuilt per call because playMidi replaces the players; as a member it keeps its
    // storage between calls. A slot without a player goes in as a null pointer.
    raw_.clear();
    for (auto& p : streams) raw_.push_back(p.get());
    renderMidi(output_, raw_.data(), raw_.size(), stereo, frames);
    for (auto& ogg : oggs)
      if (ogg) ogg->render(stereo, frames);
  }

  std::vector<std::unique_ptr<MidiStreamPlayer>> streams;
  std::vector<std::unique_ptr<OggPlayer>> oggs;

 private:
  MidiOutput& output_;
  std::vector<MidiStreamPlayer*> raw_;
};

BgmManager::BgmManager(Mixer& mixer, const paths::PathResolver& resolver, std::shared_ptr<MidiOutput> output,
                       Backends backends)
    : mixer_(mixer),
      resolver_(resolver),
      output_(output ? std::move(output) : std::make_shared<SilentMidiOutput>()),
      backends_(std::move(backends)) {}

BgmManager::~BgmManager() {
  shutDown();
}

bool BgmManager::start(int slotCount, std::vector<MusicName> oggNames, std::vector<MusicName> midiNames,
                       int entryCount) {
  if (started_) shutDown();
  slotCount = std::max(slotCount, 1);
  entryCount = std::max(entryCount, 1);
  if (!backends_.createOggPlayer) {
    diag::errorBox("oggの初期化に失敗！");
    return false;
  }
  library_ = backends_.loadMidiLibrary ? backends_.loadMidiLibrary() : nullptr;
  if (!library_) diag::trace("dllがないテスト");
  // The choice between library and stream players is made once here and holds until shutDown. A
  // library whose device does not open is dropped, so a start that succeeds leaves library_ set
  // exactly when useLibrary_ is true.
  useLibrary_ = library_ && library_->openDevice(-1) == kLibraryOk;
  if (!useLibrary_) library_.reset();

  auto bus = std::make_shared<Bus>(*output_);
  bus->streams.resize(static_cast<size_t>(slotCount));
  for (int i = 0; i < slotCount; ++i) {
    auto ogg = backends_.createOggPlayer();
    if (!ogg) {
      diag::outOfMemory();
      return false;
    }
    bus->oggs.push_back(std::move(ogg));
  }
  oggNames_ = std::move(oggNames);
  midiNames_ = std::move(midiNames);
  // Pads short lists with empty names and cuts long ones, so that the name and kind tables share
  // the same index range. An empty name makes playOgg and playMidi fail without touching a file.
  oggNames_.resize(static_cast<size_t>(entryCount));
  midiNames_.resize(static_cast<size_t>(entryCount));
  // None does not mean silent: play tries both names of such an entry, which is how the default
  // lists work before anything is registered.
  entryKinds_.assign(static_cast<size_t>(entryCount), MusicKind::None);
  slotKinds_.assign(static_cast<size_t>(slotCount), MusicKind::None);
  currentEntry_ = -1;
  bus_ = bus;
  // Handed to the mixer last, once the bus has its players, so rendering never meets a half-built
  // one.
  mixer_.setMusic(bus);
  started_ = true;
  return true;
}

bool BgmManager::registerEntry(int entry, const std::string& fileName, int volume) {
  if (!started_) return false;
  MusicName& ogg = diag::at(oggNames_, entry);
  MusicName& midi = diag::at(midiNames_, entry);
  MusicKind& kind = diag::at(entryKinds_, entry);
  if (!hasExtension(fileName)) {
    ogg = {};
    midi = {};
    kind = MusicKind::None;
    return false;
  }
  size_t dot = 0;
  std::string_view ext = extensionOf(fileName, &dot);
  if (ext == "mid" || ext == "MID") {
    // The extension is rewritten in lower case because playMidi accepts exactly "mid": "bgm\a.MID"
    // is stored as "bgm\a.mid". The entry's Ogg name stays in its list, but the kind keeps play
    // from trying it.
    midi = {fileName.substr(0, dot + 1) + "mid", volume};
    kind = MusicKind::Midi;
    return true;
  }
  if (ext == "ogg" || ext == "OGG") {
    ogg = {fileName, volume};
    kind = MusicKind::Ogg;
    return true;
  }
  // An unknown or empty extension goes into both lists with kind None, so play still offers the
  // file to the Ogg player, although this returns false.
  ogg = {fileName, volume};
  midi = {fileName, volume};
  kind = MusicKind::None;
  return false;
}

bool BgmManager::play(int slot, int entry, bool loop, bool pauseOther, bool force) {
  if (!started_) return false;
  // Asking for the current entry again lets the music run on instead of restarting it; force
  // overrides that.
  if (entry == currentEntry_ && !force) return true;
  currentEntry_ = entry;
  MusicKind kind = diag::at(entryKinds_, entry);
  MusicKind& slotKind = diag::at(slotKinds_, slot);
  if (slot < 0 || slot >= static_cast<int>(slotKinds_.size())) slot = 0;
  // With kind None a failed Ogg falls through to MIDI: if "bgm\Stage.ogg" does not load,
  // "bgm\Stage.mid" is tried next.
  if (kind == MusicKind::None || kind == MusicKind::Ogg) {
    if (playOgg(slot, diag::at(oggNames_, entry), loop)) {
      slotKind = MusicKind::Ogg;
      stopMidi(pauseOther);
      return true;
    }
  }
  if (kind == MusicKind::None || kind == MusicKind::Midi) {
    if (playMidi(slot, diag::at(midiNames_, entry), loop)) {
      slotKind = MusicKind::Midi;
      stopOgg();
      return true;
    }
  }
  slotKind = MusicKind::None;
  // Forgetting the entry lets the next request for it try again rather than return early as
  // already playing.
  currentEntry_ = -1;
  stopMidi(false);
  stopOgg();
  return false;
}

bool BgmManager::playOgg(int slot, const MusicName& name, bool loop) {
  if (name.fileName.empty()) return false;
  auto lock = mixer_.lock();
  OggPlayer& player = *bus_->oggs[static_cast<size_t>(slot)];
  player.stop();
  player.unload();
  if (!player.load(name.fileName)) return false;
  if (name.volume < 100) player.setVolume(static_cast<float>(name.volume) / 100.0f);
  player.setLoopCount(loop ? kLoopForever : 0);
  player.play();
  return true;
}

bool BgmManager::playMidi(int slot, const MusicName& name, bool loop) {
  if (useLibrary_) {
    // Comes before the lock below, since stopMidi takes the mixer's lock itself.
    stopMidi(true);
    if (extensionOf(name.fileName) != "mid") return false;
    auto lock = mixer_.lock();
    if (library_->addListFromFile(name.fileName, 0, slot) != kLibraryOk) return false;
    // Turns a percentage into an offset from full volume: 100 gives 127 - 127 = 0, 50 gives 63 -
    // 127 = -64, and 0 gives -127.
    libraryMasterVolume_ = static_cast<int>(std::floor(1.27 * name.volume)) - 127;
    library_->setMasterVolume(libraryMasterVolume_);
    return library_->play(loop ? 1 : 0, slot, 0, 0, 0) == kLibraryOk;
  }
  if (extensionOf(name.fileName) != "mid") return false;
  std::string nameUtf8 = text::sjisToUtf8(name.fileName);
  // The file is read before taking the mixer's lock, so the music never stalls on the disk.
  auto path = resolver_.find(name.fileName);
  auto bytes = path ? files::readAll(*path, kMaxMidiBytes) : std::nullopt;
  auto lock = mixer_.lock();
  for (auto& p : bus_->streams)
    if (p) p->pause();
  // Players of all slots go, not just this one's, so at most one stream player exists at a time.
  // This happens even if the file could not be read.
  for (auto& p : bus_->streams) p.reset();
  if (!bytes) {
    diag::reportf("Midi %s Create ファイルが開けません", nameUtf8.c_str());
    return false;
  }
  auto player = std::make_unique<MidiStreamPlayer>(nameUtf8, mixer_.sampleRate(), *output_);
  if (!player->create(*bytes)) return false;
  player->play(loop);
  // The player enters its slot only after create accepted the data; on failure the slots stay
  // empty.
  bus_->streams[static_cast<size_t>(slot)] = std::move(player);
  return true;
}

void BgmManager::stopMidi(bool pause) {
  auto lock = mixer_.lock();
  if (useLibrary_) {
    MidiLibraryStatus status;
    library_->getPlayerStatus(status);
    if (status.state == 1) {
      libraryEntry_ = currentEntry_;
      // Position and volume are noted before the library is paused or stopped below.
      libraryPosition_ = status.tick;
      libraryVolume_ = libraryMasterVolume_;
    }
    if (pause)
      library_->pause();
    else
      library_->stop(0);
    return;
  }
  for (auto& p : bus_->streams) {
    if (!p) continue;
    if (pause)
      p->pause();
    else
      p->stop();
  }
}

void BgmManager::stopOgg() {
  auto lock = mixer_.lock();
  for (auto& ogg : bus_->oggs) ogg->stop();
}

void BgmManager::stop() {
  if (!started_) return;
  stopMidi(false);
  stopOgg();
}

void BgmManager::shutDown() {
  if (!started_) return;
  {
    // The mixer may still hold the bus here, so its players are removed under the lock. Until
    // setMusic(nullptr) it can at worst render a bus without players.
    auto lock = mixer_.lock();
    for (auto& ogg : bus_->oggs) ogg->unload();
    bus_->oggs.clear();
    if (library_) library_->closeDevice();
    library_.reset();
    bus_->streams.clear();
  }
  mixer_.setMusic(nullptr);
  bus_.reset();
  started_ = false;
  useLibrary_ = false;
  currentEntry_ = -1;
}

// These getters check the index themselves and answer None or an empty name when it is out of
// range, also before start.
MusicKind BgmManager::entryKind(int entry) const {
  return entry >= 0 && static_cast<size_t>(entry) < entryKinds_.size()
             ? entryKinds_[static_cast<size_t>(entry)]
             : MusicKind::None;
}

MusicKind BgmManager::slotKind(int slot) const {
  return slot >= 0 && static_cast<size_t>(slot) < slotKinds_.size() ? slotKinds_[static_cast<size_t>(slot)]
                                                                    : MusicKind::None;
}

MusicName BgmManager::oggName(int entry) const {
  return entry >= 0 && static_cast<size_t>(entry) < oggNames_.size() ? oggNames_[static_cast<size_t>(entry)]
                                                                     : MusicName{};
}

MusicName BgmManager::midiName(int entry) const {
  return entry >= 0 && static_cast<size_t>(entry) < midiNames_.size() ? midiNames_[static_cast<size_t>(entry)]
                                                                      : MusicName{};
}

// Stays null while the library plays the MIDI, since no stream player is made then. The bus owns
// the result, and the next playMidi on the stream path destroys it.
const MidiStreamPlayer* BgmManager::streamPlayer(int slot) const {
  if (!bus_ || slot < 0 || static_cast<size_t>(slot) >= bus_->streams.size()) return nullptr;
  return bus_->streams[static_cast<size_t>(slot)].get();
}

}  // namespace kestrova::sound
