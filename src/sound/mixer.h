#pragma once
// Our own mixer: the sound table's voices and one music source, rendered into interleaved
// stereo samples. No device inside: the audio callback, headless runs and tests all call
// render(). Every public call is safe from any thread; the music manager takes lock() while it
// changes what its source renders.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::sound {

// Something the mixer pulls music from. render() adds `frames` stereo frames into `stereo`
// at the mixer's rate; it runs with the mixer locked.
class MusicSource {
 public:
  virtual ~MusicSource() = default;
  virtual void render(float* stereo, int frames) = 0;
};

// Interleaved stereo int16 at the mixer's rate, shared by every copy of an entry.
using SampleBuffer = std::vector<int16_t>;

class Mixer {
 public:
  static constexpr int kChannels = 2;
  explicit Mixer(int sampleRate = 44100);

  int sampleRate() const { return sampleRate_; }

  // The sound table. Entries start empty; playing an empty entry does nothing.
  void resizeTable(size_t entries);
  size_t tableSize() const;
  void clearTable();
  // Installs loaded samples under `entry` with `copies` buffers, each at `volume` millibels.
  void setEntry(int entry, std::string name, std::shared_ptr<const SampleBuffer> samples, int copies,
                int volume);
  bool loaded(int entry) const;
  std::string entryName(int entry) const;
  // Plays the entry's next copy from the start, once. An entry outside the table is the
  // shared index error and plays entry 0.
  void play(int entry);
  // Sets (or, when relative, adds to) one copy's volume, clamped to -10000..0; returns it.
  int setVolume(int entry, int copy, int volume, bool relative);
  int volume(int entry, int copy) const;
  int copyCount(int entry) const;
  // How many copies are sounding (for tests and the frame-rate display).
  int soundingCopies() const;

  void setMusic(std::shared_ptr<MusicSource> music);
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

  // Mixes `frames` frames. `channels` 1 folds the stereo mix to mono.
  void render(int16_t* out, int frames, int channels = kChannels);
  // The same mix as floats (stereo, full scale 1.0), for tests and benchmarks.
  void renderFloat(float* stereo, int frames);

 private:
  struct Copy {
    size_t position = 0;  // frame of the next sample
    bool playing = false;
    int volume = 0;
  };
  struct Entry {
    std::string name;
    std::shared_ptr<const SampleBuffer> samples;
    std::vector<Copy> copies;
    int nextCopy = 0;
  };

  void mixLocked(float* stereo, int frames);

  const int sampleRate_;
  mutable std::mutex mutex_;
  std::vector<Entry> table_;
  std::shared_ptr<MusicSource> music_;
  std::vector<float> scratch_;
};

}  // namespace kestrova::sound
