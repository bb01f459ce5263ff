/*
 * Plays a song as packed stream events against a clock counted in audio frames. fill packs events
 * from the song's image into two buffers in turn and queues them; dispatchDue sends the due ones
 * to the output. The callback flag on a buffer's last event leads through positionCallback to the
 * next fill, or at the end marker to a stop or another pass. renderMidi drives this for several
 * players on one output: dispatch, render up to the next event, advance the clocks.
 */
#include "sound/midi_stream_player.h"

#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sound/midi_output.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrova::sound {
namespace {

constexpr uint64_t kMaxMidiBytes = 16ull << 20;
constexpr size_t kBufferWords = kStreamBufferBytes / 4;
constexpr uint32_t kEventTypeMask = 0xFF000000;

}  // namespace

MidiStreamPlayer::MidiStreamPlayer(std::string nameUtf8, int sampleRate, MidiOutput& output)
    : name_(std::move(nameUtf8)), sampleRate_(sampleRate > 0 ? sampleRate : 44100), output_(output) {}

MidiStreamPlayer::~MidiStreamPlayer() {
  destroy();
}

bool MidiStreamPlayer::create(const paths::PathResolver& resolver, std::string_view storedName) {
  auto path = resolver.find(storedName);
  auto bytes = path ? files::readAll(*path, kMaxMidiBytes) : std::nullopt;
  if (!bytes) {
    diag::reportf("Midi %s Create ファイルが開けません", name_.c_str());
    return false;
  }
  return create(*bytes);
}

bool MidiStreamPlayer::create(std::span<const uint8_t> fileBytes) {
  destroy();
  song_ = readSmf(fileBytes, name_);
  if (!song_) return false;
  // pack writes at most kBufferWords and clearing keeps the capacity, so refills during rendering
  // do not grow these vectors.
  for (Buffer& b : buffers_) b.words.reserve(kBufferWords);
  readPos_ = kSmfFirstEvent;
  state_ = State::Stopped;
  // Clears the clock and tempo left by an earlier song before the first buffer is queued.
  streamStop();
  fill();
  return true;
}

size_t MidiStreamPlayer::imageEnd() const {
  return song_ ? song_->image.size() : 0;
}

double MidiStreamPlayer::framesPerTick() const {
  return secondsPerTick(song_ ? song_->division : 0, tempo_) * sampleRate_;
}

// Each event takes three words: delta, zero, and the event with its type in the top byte; a system
// exclusive adds its bytes, padded to whole words. Packing ends at the end marker, at a truncated
// event or at the first event that does not fit.
size_t MidiStreamPlayer::pack(size_t readPos, std::vector<uint32_t>& words) {
  words.clear();
  if (!song_) return readPos;
  std::span<const uint8_t> img(song_->image);
  size_t pos = readPos;
  // Stays behind `pos` while meta events are skipped. If the buffer ends there, the next call
  // reads them again and rebuilds the same carry, so no time is lost.
  size_t consumed = readPos;  // just after the last event written
  uint32_t carry = 0;         // delta of skipped meta events, owed to the next written event
  size_t lastEvent = std::numeric_limits<size_t>::max();
  auto room = [&](size_t n) { return words.size() + n <= kBufferWords; };
  while (pos < img.size()) {
    size_t p = pos;
    uint32_t delta = 0;
    if (!readVlq(img, p, delta) || p >= img.size()) break;
    // Capped instead of wrapping, so a huge gap cannot turn into a short one.
    uint32_t due = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{delta} + carry, 0xFFFFFFFFu));
    uint8_t status = img[p++];
    uint32_t length = 0;
    if (status == 0xF0 || status == 0xF7) {
      if (!readVlq(img, p, length) || length > img.size() - p) break;
      // The file's length leaves out the status byte, hence the + 1. A length of 5 gives 6 bytes,
      // two payload words and a need of 5 words.
      size_t bytes = size_t{length} + 1;
      size_t need = 3 + (bytes + 3) / 4;
      if (need > kBufferWords) {
        // Larger than a whole buffer: it could never be sent and would stall the music.
        if (!oversizedLogged_) {
          diag::reportf("Midi %s Out 長すぎるシステムエクスクルーシブを飛ばしました (%zu)", name_.c_str(),
                        bytes);
          oversizedLogged_ = true;
        }
        carry = due;
        pos = p + length;
        continue;
      }
      // Left for the next buffer, where it is sure to fit: larger events were skipped above.
      if (!room(need)) break;
      lastEvent = words.size();
      words.push_back(due);
      words.push_back(0);
      words.push_back(kEventLong | static_cast<uint32_t>(bytes));
      std::vector<uint8_t> block(((bytes + 3) / 4) * 4, 0);
      block[0] = status;
      std::copy_n(img.begin() + static_cast<ptrdiff_t>(p), length, block.begin() + 1);
      for (size_t i = 0; i < block.size(); i += 4)
        words.push_back(block[i] | block[i + 1] << 8 | block[i + 2] << 16 |
                        static_cast<uint32_t>(block[i + 3]) << 24);
      pos = p + length;
    } else if (status == 0xFF) {
      if (p >= img.size()) break;
      uint8_t type = img[p++];
      if (!readVlq(img, p, length) || length > img.size() - p) break;
      size_t after = p + length;
      if (type == 0x2F) {
        if (!room(3)) break;
        lastEvent = words.size();
        words.push_back(due);
        words.push_back(0);
        words.push_back(kEventEndMarker);
        consumed = after;
        break;
      }
      if (type == 0x51 && length >= 3) {
        if (!room(3)) break;
        lastEvent = words.size();
        words.push_back(due);
        words.push_back(0);
        // The tempo bytes 07 A1 20 become 0x07A120, 500000 microseconds per quarter note, below
        // the type byte.
        words.push_back(kEventTempo | static_cast<uint32_t>(img[p]) << 16 | img[p + 1] << 8 | img[p + 2]);
      } else {
        carry = due;
        pos = after;
        continue;
      }
      pos = after;
    } else {
      // Program change (Cx) and channel pressure (Dx) carry one data byte, the others two. The
      // image must spell out the status of every event, as running status is not handled here.
      size_t n = (status >= 0xC0 && status <= 0xDF) ? 1 : 2;
      if (n > img.size() - p) break;
      if (!room(3)) break;
      uint32_t word = status | static_cast<uint32_t>(img[p]) << 8;
      if (n == 2) word |= static_cast<uint32_t>(img[p + 1]) << 16;
      lastEvent = words.size();
      words.push_back(due);
      words.push_back(0);
      words.push_back(word);
      pos = p + n;
    }
    carry = 0;
    consumed = pos;
  }
  // The stream tells us when the buffer's last event has been played.
  if (lastEvent != std::numeric_limits<size_t>::max()) words[lastEvent + 2] |= kEventCallback;
  return consumed;
}

void MidiStreamPlayer::fill() {
  if (!song_ || readPos_ >= imageEnd()) return;
  Buffer& b = buffers_[static_cast<size_t>(nextBuffer_)];
  // A queued buffer still has events to play, and packing into it would overwrite them.
  if (b.queued) return;
  readPos_ = pack(readPos_, b.words);
  if (b.words.empty()) {
    readPos_ = imageEnd();  // nothing left that can be sent
    return;
  }
  b.queued = true;
  queue_.push_back(nextBuffer_);
  nextBuffer_ = (nextBuffer_ + 1) % 2;
}

// Leaves readPos_ and state_ to the caller. nextBuffer_ may stay as it is, because queue_ alone
// decides the play order.
void MidiStreamPlayer::streamStop() {
  for (Buffer& b : buffers_) b.queued = false;
  queue_.clear();
  cursor_ = 0;
  clock_ = 0;
  lastEventTime_ = 0.0;
  // Each play from the start begins at the default tempo, as the play length assumes.
  tempo_ = kDefaultTempo;
  output_.allNotesOff();
}

void MidiStreamPlayer::play(bool loop) {
  if (!song_) return;
  loop_ = loop;
  // While playing, only the loop flag changes. After a pause the stream goes on where it stood;
  // from a stop, one buffer is already queued and the fill below adds the second.
  if (state_ == State::Playing) return;
  bool wasPaused = state_ == State::Paused;
  state_ = State::Playing;
  if (wasPaused) return;
  if (readPos_ < imageEnd()) fill();
}

// Rewinds and queues the first buffer at once, so the next play has events ready.
void MidiStreamPlayer::stop() {
  if (!song_) return;
  streamStop();
  state_ = State::Stopped;
  readPos_ = kSmfFirstEvent;
  fill();
}

void MidiStreamPlayer::pause() {
  if (!song_ || state_ != State::Playing) return;
  // Held notes would ring on through the pause.
  output_.allNotesOff();
  // advance counts frames only while playing, so the remaining delays are unchanged on resume.
  state_ = State::Paused;
}

void MidiStreamPlayer::destroy() {
  // A player without a song leaves the output alone, so a second call does not reset it under
  // other players that share it.
  if (!song_) return;
  output_.reset();
  queue_.clear();
  for (Buffer& b : buffers_) {
    b.queued = false;
    b.words.clear();
  }
  song_.reset();
  state_ = State::Stopped;
}

void MidiStreamPlayer::positionCallback(bool endMarker) {
  if (!endMarker) {
    if (readPos_ < imageEnd()) fill();
    return;
  }
  // A song with no length would loop forever within one frame; it plays once.
  bool again = loop_ && clock_ > 0;
  // Clears clock_, so `again` has to be worked out before this call. After a restart, events at
  // time 0 go out within the same dispatchDue.
  stop();
  if (again) play(true);
}

int64_t MidiStreamPlayer::framesToNextEvent() const {
  constexpr int64_t kNever = std::numeric_limits<int64_t>::max() / 2;
  if (state_ != State::Playing || queue_.empty()) return kNever;
  const Buffer& b = buffers_[static_cast<size_t>(queue_.front())];
  if (cursor_ >= b.words.size()) return 0;
  // The due time keeps its fraction and is rounded only for comparison. With 45.9375 frames a
  // tick, sixteen ticks end at frame 735; adding a rounded 46 each time would drift to 736.
  double due = lastEventTime_ + b.words[cursor_] * framesPerTick();
  double frames = std::llround(due) - static_cast<double>(clock_);
  return frames <= 0 ? 0 : static_cast<int64_t>(std::min(frames, static_cast<double>(kNever)));
}

// The state is tested again for each event, since an end marker can stop the player in the middle
// of the loop.
void MidiStreamPlayer::dispatchDue() {
  while (state_ == State::Playing && !queue_.empty()) {
    int index = queue_.front();
    Buffer& b = buffers_[static_cast<size_t>(index)];
    if (cursor_ + 3 > b.words.size()) {
      b.queued = false;
      queue_.pop_front();
      cursor_ = 0;
      continue;
    }
    double due = lastEventTime_ + b.words[cursor_] * framesPerTick();
    if (std::llround(due) > clock_) return;
    // Takes the exact due time, not clock_, so late or rounded dispatch does not shift later
    // events.
    lastEventTime_ = due;
    uint32_t word = b.words[cursor_ + 2];
    cursor_ += 3;
    bool endMarker = false;
    if (word & kEventLong) {
      size_t bytes = word & 0x00FFFFFF;
      size_t padded = (bytes + 3) / 4;
      if (cursor_ + padded <= b.words.size()) {
        std::vector<uint8_t> data(padded * 4);
        for (size_t i = 0; i < padded; ++i) {
          uint32_t w = b.words[cursor_ + i];
          // Undoes the byte order used by pack, lowest byte first; `bytes` then leaves the padding
          // out of the message.
          data[i * 4] = static_cast<uint8_t>(w);
          data[i * 4 + 1] = static_cast<uint8_t>(w >> 8);
          data[i * 4 + 2] = static_cast<uint8_t>(w >> 16);
          data[i * 4 + 3] = static_cast<uint8_t>(w >> 24);
        }
        output_.longMessage(data.data(), bytes);
      }
      cursor_ += padded;
    } else if ((word & kEventTypeMask & ~kEventCallback) == kEventTempo) {
      // Affects only the deltas that follow, since lastEventTime_ already holds the time of this
      // event.
      tempo_ = word & 0x00FFFFFF;
    } else if ((word & 0x00FFFFFF) == (kEventEndMarker & 0x00FFFFFF)) {
      endMarker = true;
    } else {
      output_.shortMessage(word & 0x00FFFFFF);
    }
    // The last event of a buffer returns the buffer before the callback asks for a refill.
    if (cursor_ >= b.words.size()) {
      b.queued = false;
      queue_.pop_front();
      cursor_ = 0;
    }
    // Comes last and uses the copied word, because the refill may repack the buffer that `b`
    // refers to.
    if (word & kEventCallback) positionCallback(endMarker);
  }
}

void MidiStreamPlayer::advance(int frames) {
  if (state_ == State::Playing && frames > 0) clock_ += frames;
}

// With events at frames 0 and 46, a call for 512 frames renders 46 and then 466. The shared output
// is rendered once per step, however many players feed it.
void renderMidi(MidiOutput& output, MidiStreamPlayer* const* players, size_t count, float* stereo,
                int frames) {
  while (frames > 0) {
    int64_t step = frames;
    for (size_t i = 0; i < count; ++i) {
      if (!players[i]) continue;
      players[i]->dispatchDue();
      // A step of at least one frame keeps the loop moving even when a player reports 0.
      step = std::min(step, std::max<int64_t>(players[i]->framesToNextEvent(), 1));
    }
    int n = static_cast<int>(step);
    output.render(stereo, n);
    for (size_t i = 0; i < count; ++i)
      if (players[i]) players[i]->advance(n);
    stereo += static_cast<size_t>(n) * 2;
    frames -= n;
  }
}

}  // namespace kestrova::sound
