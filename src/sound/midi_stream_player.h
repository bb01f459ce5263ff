#pragma once
// The MIDI file player: the whole file is read and rebuilt as one track at creation, then fed
// as packed stream events, 24000 bytes at a time into two alternating buffers, to a stream
// output that plays them against the mixer's sample clock. Refills happen when a buffer's last
// event has been played, exactly where a stream's position callback would ask for them.
//
// Commands (play, stop, pause) come from the music manager and rendering from the audio
// thread; the caller serialises them (the mixer's lock).
#include "sound/smf.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::sound {

class MidiOutput;

// Stream event words.
inline constexpr uint32_t kEventCallback = 0x40000000;
inline constexpr uint32_t kEventLong = 0x80000000;
inline constexpr uint32_t kEventTempo = 0x01000000;
inline constexpr uint32_t kEventEndMarker = kEventCallback | 0x2F << 8 | 0xFF;
inline constexpr size_t kStreamBufferBytes = 24000;

class MidiStreamPlayer {
 public:
  enum class State { Stopped, Playing, Paused };

  MidiStreamPlayer(std::string nameUtf8, int sampleRate, MidiOutput& output);
  ~MidiStreamPlayer();
  MidiStreamPlayer(const MidiStreamPlayer&) = delete;
  MidiStreamPlayer& operator=(const MidiStreamPlayer&) = delete;

  // Loads a file named by a stored (Shift-JIS) path ("Midi %s Create ファイルが開けません" when
  // it cannot be read), or bytes already in memory. True when the player has an image.
  bool create(const paths::PathResolver& resolver, std::string_view storedName);
  bool create(std::span<const uint8_t> fileBytes);
  bool hasImage() const { return song_.has_value(); }
  const SmfSong* song() const { return song_ ? &*song_ : nullptr; }

  void play(bool loop);
  void stop();
  void pause();
  // Resets the output and frees everything; the player has no image afterwards.
  void destroy();

  State state() const { return state_; }
  bool loop() const { return loop_; }
  double playLength() const { return song_ ? song_->playLength : 0.0; }

  // Rendering side. Frames until the next event is due (a large number when none is).
  int64_t framesToNextEvent() const;
  // Sends every event that is due now, refilling buffers and looping as the events ask.
  void dispatchDue();
  void advance(int frames);

  // Packs stream events from `image` starting at `readPos` into `words` (at most
  // kStreamBufferBytes); returns the read position after the last event packed. Exposed for
  // tests of the packing.
  size_t pack(size_t readPos, std::vector<uint32_t>& words);

 private:
  struct Buffer {
    std::vector<uint32_t> words;
    bool queued = false;
  };

  size_t imageEnd() const;
  void fill();
  void streamStop();
  void positionCallback(bool endMarker);
  double framesPerTick() const;

  std::string name_;
  int sampleRate_;
  MidiOutput& output_;
  std::optional<SmfSong> song_;
  std::array<Buffer, 2> buffers_;
  int nextBuffer_ = 0;
  size_t readPos_ = kSmfFirstEvent;
  State state_ = State::Stopped;
  bool loop_ = false;
  bool oversizedLogged_ = false;

  // The stream output.
  std::deque<int> queue_;  // buffers in play order
  size_t cursor_ = 0;      // word index in the buffer at the front of the queue
  uint32_t tempo_ = kDefaultTempo;
  int64_t clock_ = 0;           // frames played since the stream started
  double lastEventTime_ = 0.0;  // exact frame time of the last event sent
};

// Renders `frames` stereo frames of `output` into `stereo` (added), sending each player's
// events on the frame they fall on. `players` may hold null entries.
void renderMidi(MidiOutput& output, MidiStreamPlayer* const* players, size_t count, float* stereo,
                int frames);

}  // namespace kestrova::sound
