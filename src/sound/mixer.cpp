/*
 * Mixes a table of sound effects and one music source into stereo. The copies of an entry share
 * its samples but have their own position and volume; play restarts them in turn, and mixLocked
 * adds up those that sound before the music adds itself. Commands and rendering both take mutex_,
 * so they may come from different threads, while mixLocked expects the lock to be held already.
 */
#include "sound/mixer.h"

#include "diag/checked.h"
#include "sound/volume.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrova::sound {

Mixer::Mixer(int sampleRate) : sampleRate_(sampleRate > 0 ? sampleRate : 44100) {}

void Mixer::resizeTable(size_t entries) {
  std::lock_guard l(mutex_);
  table_.resize(entries);
}

size_t Mixer::tableSize() const {
  std::lock_guard l(mutex_);
  return table_.size();
}

void Mixer::clearTable() {
  std::lock_guard l(mutex_);
  table_.clear();
}

void Mixer::setEntry(int entry, std::string name, std::shared_ptr<const SampleBuffer> samples, int copies,
                     int volume) {
  std::lock_guard l(mutex_);
  Entry& e = diag::at(table_, entry);
  e.name = std::move(name);
  e.samples = std::move(samples);
  // At least one copy exists even when `copies` is zero or negative. Replacing them also cuts off
  // whatever the entry was playing.
  e.copies.assign(static_cast<size_t>(std::max(copies, 1)), Copy{0, false, clampMillibels(volume)});
  e.nextCopy = 0;
}

bool Mixer::loaded(int entry) const {
  std::lock_guard l(mutex_);
  return entry >= 0 && static_cast<size_t>(entry) < table_.size() &&
         table_[static_cast<size_t>(entry)].samples;
}

std::string Mixer::entryName(int entry) const {
  std::lock_guard l(mutex_);
  if (entry < 0 || static_cast<size_t>(entry) >= table_.size()) return {};
  return table_[static_cast<size_t>(entry)].name;
}

void Mixer::play(int entry) {
  std::lock_guard l(mutex_);
  if (table_.empty()) return;
  Entry& e = diag::at(table_, entry);
  if (!e.samples || e.copies.empty()) return;
  // Restarting the copy in turn: with one copy a sound played again while it sounds starts
  // over; with more, the next copy sounds alongside.
  Copy& c = e.copies[static_cast<size_t>(e.nextCopy)];
  c.position = 0;
  c.playing = true;
  // With two copies, the third play restarts the first one even if it still sounds.
  e.nextCopy = (e.nextCopy + 1) % static_cast<int>(e.copies.size());
}

int Mixer::setVolume(int entry, int copy, int volume, bool relative) {
  std::lock_guard l(mutex_);
  if (table_.empty()) return 0;
  Entry& e = diag::at(table_, entry);
  if (e.copies.empty()) return 0;
  Copy& c = diag::at(e.copies, copy);
  // The clamped value is what gets stored, so relative steps past a limit are not remembered.
  c.volume = clampMillibels(relative ? c.volume + volume : volume);
  return c.volume;
}

int Mixer::volume(int entry, int copy) const {
  std::lock_guard l(mutex_);
  if (entry < 0 || static_cast<size_t>(entry) >= table_.size()) return 0;
  const Entry& e = table_[static_cast<size_t>(entry)];
  if (copy < 0 || static_cast<size_t>(copy) >= e.copies.size()) return 0;
  return e.copies[static_cast<size_t>(copy)].volume;
}

int Mixer::copyCount(int entry) const {
  std::lock_guard l(mutex_);
  if (entry < 0 || static_cast<size_t>(entry) >= table_.size()) return 0;
  return static_cast<int>(table_[static_cast<size_t>(entry)].copies.size());
}

int Mixer::soundingCopies() const {
  std::lock_guard l(mutex_);
  int n = 0;
  for (const Entry& e : table_)
    for (const Copy& c : e.copies) n += c.playing;
  return n;
}

void Mixer::setMusic(std::shared_ptr<MusicSource> music) {
  std::shared_ptr<MusicSource> old;
  {
    // Rendering holds the same lock, so the source cannot be swapped in the middle of a mix.
    std::lock_guard l(mutex_);
    old = std::exchange(music_, std::move(music));
  }
  // The old source is released outside the lock: its destructor may take time.
}

void Mixer::mixLocked(float* stereo, int frames) {
  std::fill(stereo, stereo + static_cast<size_t>(frames) * kChannels, 0.0f);
  constexpr float kScale = 1.0f / 32768.0f;
  for (Entry& e : table_) {
    if (!e.samples) continue;
    const SampleBuffer& s = *e.samples;
    size_t total = s.size() / kChannels;
    for (Copy& c : e.copies) {
      if (!c.playing) continue;
      // The inner min keeps the unsigned subtraction from wrapping when the position lies past the
      // end. With 100 frames in total, position 80 and 64 wanted, n is 20.
      size_t n = std::min(static_cast<size_t>(frames), total - std::min(total, c.position));
      float gain = gainFromMillibels(c.volume) * kScale;
      if (gain > 0.0f) {
        const int16_t* src = s.data() + c.position * kChannels;
        for (size_t i = 0; i < n * kChannels; ++i) stereo[i] += src[i] * gain;
      }
      // Moves on even at zero gain, so a muted sound keeps its time and still ends.
      c.position += n;
      if (c.position >= total) c.playing = false;
    }
  }
  if (music_) music_->render(stereo, frames);
}

void Mixer::renderFloat(float* stereo, int frames) {
  if (frames <= 0) return;
  std::lock_guard l(mutex_);
  mixLocked(stereo, frames);
}

// One channel gets the average of left and right; any other count is written as interleaved
// stereo, so `out` must hold two samples per frame. The float sum may pass 1.0 and is limited only
// here: 1.5 becomes 32767 instead of wrapping.
void Mixer::render(int16_t* out, int frames, int channels) {
  if (frames <= 0) return;
  std::lock_guard l(mutex_);
  scratch_.resize(static_cast<size_t>(frames) * kChannels);
  mixLocked(scratch_.data(), frames);
  auto toInt = [](float v) { return static_cast<int16_t>(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)); };
  if (channels == 1) {
    for (int i = 0; i < frames; ++i) out[i] = toInt((scratch_[2 * i] + scratch_[2 * i + 1]) * 0.5f);
  } else {
    for (size_t i = 0; i < scratch_.size(); ++i) out[i] = toInt(scratch_[i]);
  }
}

}  // namespace kestrova::sound
