/*
 * Joins the mixer, the audio device and the music manager into the game's sound calls.
 * startSound() opens the device, whose callback pulls the mixer, and then loads the effects table;
 * startMusic() builds the music side separately. device_ is set only after a successful open, and
 * while it is null the effect calls do nothing. Music calls depend on bgm_ instead. shutDown()
 * takes everything apart in an order that keeps the raw pointers held by callbacks valid.
 */
#include "sound/sound_system.h"

#include "diag/checked.h"
#include "diag/report_log.h"
#include "platform/audio_device.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sound/fluid_output.h"
#include "sound/volume.h"
#include "sound/wav.h"

#include <algorithm>

namespace kestrova::sound {
namespace {

constexpr int kMaxCopies = 32;

}  // namespace

// System sounds fill the first kSystemSoundCount entries and project sounds follow.
// projectSounds[0] is skipped because sound numbers start at 1: a list of three names adds two
// entries, with number 1 at index kSystemSoundCount. Surplus system names are ignored.
std::vector<SoundDef> buildSoundTable(const std::vector<std::string>& systemSounds,
                                      const std::vector<std::string>& projectSounds) {
  size_t projectCount = projectSounds.empty() ? 0 : projectSounds.size() - 1;
  std::vector<SoundDef> table(kSystemSoundCount + projectCount);
  for (size_t i = 0; i < systemSounds.size() && i < kSystemSoundCount; ++i)
    table[i].fileName = systemSounds[i];
  for (size_t n = 1; n < projectSounds.size(); ++n)
    table[static_cast<size_t>(projectSoundEntry(static_cast<int>(n)))].fileName = projectSounds[n];
  return table;
}

// Bits 0-1 count only for a horizontal menu and bits 2-3 only for a vertical one, so 0x4 with
// horizontal alone gives false.
bool menuSoundDue(uint32_t pressed, bool horizontal, bool vertical) {
  return (horizontal && (pressed & 0x3)) || (vertical && (pressed & 0xC));
}

int projectSoundEntry(int soundNumber) {
  return soundNumber <= 0 ? -1 : kSystemSoundCount - 1 + soundNumber;
}

// The rate is read from settings_, since the parameter has been moved from; settings_ must
// therefore be declared before mixer_.
SoundSystem::SoundSystem(const paths::PathResolver& resolver, SoundSettings settings)
    : resolver_(resolver), settings_(std::move(settings)), mixer_(settings_.sampleRate) {}

SoundSystem::~SoundSystem() {
  shutDown();
}

bool SoundSystem::startMusic() {
  if (bgm_ && bgm_->started()) return true;
  // The synthesizer outlives shutDownMusic(), so a later start reuses it.
  if (!synth_) synth_ = FluidSynthOutput::create(mixer_.sampleRate(), settings_.soundfont);
  std::shared_ptr<MidiOutput> output = synth_;
  BgmManager::Backends backends;
  int rate = mixer_.sampleRate();
  const paths::PathResolver& resolver = resolver_;
  backends.createOggPlayer = [&resolver, rate] { return createVorbisOggPlayer(resolver, rate); };
  if (settings_.useMidiLibrary) {
    // This backend captures a bare pointer, so synth_ must not be released while bgm_ can still
    // call it.
    FluidSynthOutput* synth = synth_.get();
    backends.loadMidiLibrary = [&resolver, synth] { return createFluidMidiLibrary(resolver, synth); };
  }
  bgm_ = std::make_unique<BgmManager>(mixer_, resolver_, output, std::move(backends));
  return bgm_->start(1, defaultOggNames(), defaultMidiNames(), kMusicEntryCount);
}

bool SoundSystem::startSound(AudioDevice& device, const std::vector<SoundDef>& table, int volumeLevel) {
  AudioFormat wanted{mixer_.sampleRate(), Mixer::kChannels};
  AudioDevice* self = &device;
  Mixer* mixer = &mixer_;
  // The callback holds plain pointers to the mixer and the device, so both must live until
  // close(). The channel count is read on each call because the device may have opened with
  // another format than the one wanted.
  bool opened = device.open(wanted, [mixer, self](int16_t* out, int frames) {
    mixer->render(out, frames, self->format().channels);
  });
  if (!opened) {
    diag::trace("DS_Init失敗！");
    diag::report("音声デバイスを開けません。効果音と音楽なしで続けます");
    return false;
  }
  device_ = &device;
  diag::trace("DSCreate");
  loadSoundTable(table, attenuationForVolumeLevel(volumeLevel));
  return true;
}

void SoundSystem::loadSoundTable(const std::vector<SoundDef>& table, int attenuation) {
  if (!device_) return;  // no device: every sound call is silent
  table_ = table;
  attenuation_ = attenuation;
  if (mixer_.tableSize() < table_.size()) mixer_.resizeTable(table_.size());
  for (size_t i = 0; i < table_.size(); ++i) {
    const SoundDef& def = table_[i];
    // Skipping loaded entries lets a repeated call fill only the gaps.
    int entry = static_cast<int>(i);
    // An entry the author left empty is no sound, not a broken file.
    if (def.enabled == 0 || def.fileName.empty() || mixer_.loaded(entry)) continue;
    auto wav = loadWav(resolver_, def.fileName);
    if (!wav) continue;
    auto samples = std::make_shared<SampleBuffer>();
    // Drops a trailing partial sample block: 1003 bytes with a blockAlign of 4 become 1000.
    size_t whole = wav->samples.size() / static_cast<size_t>(wav->format.blockAlign) *
                   static_cast<size_t>(wav->format.blockAlign);
    PcmSource source{wav->format.channels, wav->format.sampleRate, wav->format.bitsPerSample,
                     wav->samples.data(), whole};
    // The device may convert only into the mixer's own format.
    AudioFormat obtained = device_->format();
    bool deviceConverts = obtained.channels == Mixer::kChannels && obtained.sampleRate == mixer_.sampleRate();
    // If the device's format differs from the mixer's, or its conversion fails, convertPcm() does
    // the work.
    if (!deviceConverts || !device_->convert(source, *samples))
      *samples = convertPcm(wav->format, wav->samples, mixer_.sampleRate(), Mixer::kChannels);
    if (samples->empty()) {
      diag::report(wavLoadFailedMessage(text::sjisToUtf8(def.fileName)));
      continue;
    }
    // Zero or negative copies become 1, and 100 becomes 32.
    int copies = std::clamp(def.copies, 1, kMaxCopies);
    mixer_.setEntry(entry, text::sjisToUtf8(def.fileName), std::move(samples), copies,
                    attenuation != 0 ? attenuation : def.volume);
  }
}

void SoundSystem::applyAttenuation(int attenuation) {
  attenuation_ = attenuation;
  for (size_t i = 0; i < table_.size(); ++i) {
    int entry = static_cast<int>(i);
    // Same rule as at loading: a nonzero attenuation replaces each entry's own volume rather than
    // adding to it, and 0 brings the table's volume back.
    int volume = attenuation != 0 ? attenuation : table_[i].volume;
    for (int c = 0; c < mixer_.copyCount(entry); ++c) mixer_.setVolume(entry, c, volume, false);
  }
}

void SoundSystem::setVolumeLevel(int level) {
  if (!device_) return;
  applyAttenuation(attenuationForVolumeLevel(level));
}

int SoundSystem::setVolume(int entry, int copy, int volume, bool relative) {
  if (!device_) return volume;
  return mixer_.setVolume(entry, copy, volume, relative);
}

void SoundSystem::playSe(int entry) {
  if (!device_) return;
  mixer_.play(entry);
}

// Looks up the track, registers its file under the entry and then plays that entry, because play()
// is given only the entry. Screen entries take their number from music_ and ignore the argument;
// the stage entry uses it. False also covers the cases where music is stopped on purpose: a
// disabled screen or stage number 0.
bool SoundSystem::playBgm(int entry, int number) {
  if (!bgm_ || !bgm_->started()) return false;
  auto track = [&](int n) -> BgmTrack {
    if (n >= 0 && static_cast<size_t>(n) < music_.tracks.size()) return music_.tracks[static_cast<size_t>(n)];
    // A number the music database does not have: no music rather than a crash.
    if (n != 0) diag::reportf("BGM %d がありません", n);
    return {};
  };
  if (entry >= kMusicTitle && entry <= kMusicOption) {
    size_t screen = static_cast<size_t>(entry);
    if (!music_.screenEnabled[screen]) {
      bgm_->stop();
      return false;
    }
    BgmTrack t = track(music_.screenMusic[screen]);
    bgm_->registerEntry(entry, t.fileName, t.volume);
    return bgm_->play(0, entry, music_.screenLoop[screen], false, true);
  }
  if (entry == kMusicStage) {
    BgmTrack t = track(number);
    bgm_->registerEntry(entry, t.fileName, t.volume);
    if (number == 0) {
      bgm_->stop();
      return false;
    }
    return bgm_->play(0, entry, stageLoop_, false, true);
  }
  diag::indexError('V', entry, kMusicEntryCount, sizeof(int));
  return false;
}

void SoundSystem::stopMusic() {
  if (bgm_) bgm_->stop();
}

void SoundSystem::shutDownMusic() {
  if (bgm_) bgm_->shutDown();
  bgm_.reset();
}

void SoundSystem::shutDown() {
  // The device first, so nothing pulls the mixer while the rest goes.
  if (device_) device_->close();
  device_ = nullptr;
  mixer_.clearTable();
  table_.clear();
  // The music manager goes before synth_, which its backends point to. Each step tolerates being
  // already done, so the destructor may follow an explicit call.
  shutDownMusic();
  synth_.reset();
}

}  // namespace kestrova::sound
