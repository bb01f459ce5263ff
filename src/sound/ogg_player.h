#pragma once
// Ogg Vorbis music. OggPlayer is the player object the music manager drives (load, play, stop,
// unload, loop count, volume); VorbisOggPlayer decodes with libvorbisfile inside the mixer.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::sound {

inline constexpr int32_t kLoopForever = 0x7FFFFFFF;

class OggPlayer {
 public:
  virtual ~OggPlayer() = default;
  // Loads a file named by a stored (Shift-JIS) path; true when it can be played.
  virtual bool load(const std::string& storedName) = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual void unload() = 0;
  // How many more times to play after the first; kLoopForever repeats until stopped.
  virtual void setLoopCount(int32_t count) = 0;
  // Linear volume 0.0-1.0.
  virtual void setVolume(float volume) = 0;
  virtual bool playing() const = 0;
  // Adds `frames` stereo frames at the mixer's rate. Runs under the mixer's lock.
  virtual void render(float* stereo, int frames) = 0;
};

std::unique_ptr<OggPlayer> createVorbisOggPlayer(const paths::PathResolver& resolver, int sampleRate);

}  // namespace kestrova::sound
