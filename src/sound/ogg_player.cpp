/*
 * Plays one Ogg Vorbis file held in memory, decoding it block by block and resampling it to the
 * mixer's rate while mixing. load() opens the decoder over the bytes through the mem* callbacks,
 * play() enables render(), and render() calls decodeMore() when the read position nears the end of
 * decoded_. step_ counts from the front of decoded_, so the two must change together. No lock is
 * taken here: render() runs under the mixer's, and callers changing state during playback need it
 * too.
 */
#include "sound/ogg_player.h"

#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sound/resampler.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace kestrova::sound {
namespace {

constexpr uint64_t kMaxOggBytes = 256ull << 20;
constexpr size_t kDecodeFrames = 4096;

// The decoder keeps a raw pointer to this, so it must stay put until ov_clear() has run. pos never
// passes bytes.size(); memRead's subtraction relies on that.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

// Copies whole items only, like fread: with 10 bytes left, size 4 and count 5, n is 2 and pos
// moves by 8.
size_t memRead(void* out, size_t size, size_t count, void* source) {
  auto* f = static_cast<MemoryFile*>(source);
  if (size == 0) return 0;
  size_t n = std::min(count, (f->bytes.size() - f->pos) / size);
  std::memcpy(out, f->bytes.data() + f->pos, n * size);
  f->pos += n * size;
  return n;
}

int memSeek(void* source, ogg_int64_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(source);
  ogg_int64_t base = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<ogg_int64_t>(f->pos)
                                          : static_cast<ogg_int64_t>(f->bytes.size());
  ogg_int64_t target = base + offset;
  // A target equal to the size is allowed, because libvorbisfile seeks to the end to learn the
  // length.
  if (target < 0 || target > static_cast<ogg_int64_t>(f->bytes.size())) return -1;
  f->pos = static_cast<size_t>(target);
  return 0;
}

long memTell(void* source) {
  return static_cast<long>(static_cast<MemoryFile*>(source)->pos);
}

class VorbisOggPlayer final : public OggPlayer {
 public:
  VorbisOggPlayer(const paths::PathResolver& resolver, int sampleRate)
      : resolver_(resolver), sampleRate_(sampleRate) {}
  ~VorbisOggPlayer() override { unload(); }

  bool load(const std::string& storedName) override {
    unload();
    auto path = resolver_.find(storedName);
    if (!path) return false;  // no such file: the manager falls back quietly
    auto bytes = files::readAll(*path, kMaxOggBytes);
    std::string name = text::sjisToUtf8(storedName);
    if (!bytes) {
      diag::reportf("Ogg %s を読めません", name.c_str());
      return false;
    }
    file_ = std::make_unique<MemoryFile>();
    file_->bytes = std::move(*bytes);
    // There is no close callback, since file_ owns the bytes and unload() frees them after
    // ov_clear().
    ov_callbacks callbacks{memRead, memSeek, nullptr, memTell};
    if (ov_open_callbacks(file_.get(), &vf_, nullptr, 0, callbacks) != 0) {
      diag::reportf("Ogg %s は再生できない形式です", name.c_str());
      file_.reset();
      return false;
    }
    vorbis_info* info = ov_info(&vf_, -1);
    if (!info || info->channels < 1 || info->rate < 1000 || info->rate > 384000) {
      diag::reportf("Ogg %s は再生できない形式です", name.c_str());
      ov_clear(&vf_);
      file_.reset();
      return false;
    }
    open_ = true;
    name_ = name;
    volume_ = 1.0f;  // each file starts at full volume unless told otherwise
    channels_ = info->channels;
    step_ = LinearStep(static_cast<int>(info->rate), sampleRate_);
    rewind();
    return true;
  }

  void play() override {
    if (open_) playing_ = true;
  }
  void stop() override {
    playing_ = false;
    if (open_) rewind();
  }
  void unload() override {
    playing_ = false;
    if (open_) ov_clear(&vf_);
    open_ = false;
    file_.reset();
  }
  // Unlike the volume, the count survives load(). A count of 2 gives three passes.
  void setLoopCount(int32_t count) override { loopCount_ = loopsLeft_ = std::max(count, 0); }
  void setVolume(float volume) override { volume_ = std::clamp(volume, 0.0f, 1.0f); }
  bool playing() const override { return playing_; }

  void render(float* stereo, int frames) override {
    for (int i = 0; i < frames && playing_; ++i) {
      // Interpolation also needs the frame after the read position. From 22050 to 44100 Hz the
      // position moves 0, 0.5, 1, so each source frame serves two output frames.
      while (step_.frame() + 1 >= frameCount()) {
        if (!decodeMore()) {
          playing_ = false;
          // Rewinding here lets a later play() start from the top with its loops restored.
          rewind();
          return;
        }
      }
      const size_t i0 = step_.frame();
      for (int c = 0; c < 2; ++c) {
        const double a = decoded_[i0 * 2 + static_cast<size_t>(c)];
        const double b = decoded_[(i0 + 1) * 2 + static_cast<size_t>(c)];
        stereo[i * 2 + c] += static_cast<float>(interpolate(a, b, step_.fraction())) * volume_;
      }
      step_.advance();
    }
  }

 private:
  size_t frameCount() const { return decoded_.size() / 2; }

  void rewind() {
    ov_pcm_seek(&vf_, 0);
    decoded_.clear();
    step_.rewind();
    loopsLeft_ = loopCount_;
    emptyPasses_ = 0;
  }

  // Appends decoded frames, keeping the frame under the read position for interpolation.
  bool decodeMore() {
    size_t keep = step_.frame();
    if (keep > 0) {
      // At frame 4095 of 4096, one frame stays to blend with the next block, even across a loop. A
      // high source rate can step past the end: at frame 4100, all 4096 go and the position
      // becomes 4.
      keep = std::min(keep, frameCount());
      decoded_.erase(decoded_.begin(), decoded_.begin() + static_cast<ptrdiff_t>(keep * 2));
      step_.dropFrames(keep);
    }
    for (;;) {
      float** pcm = nullptr;
      int section = 0;
      long n = ov_read_float(&vf_, &pcm, static_cast<int>(kDecodeFrames), &section);
      if (n > 0) {
        // Asked per block because chained streams may differ in channel count. Mono is doubled;
        // channels past the second are dropped.
        int channels = ov_info(&vf_, -1) ? ov_info(&vf_, -1)->channels : channels_;
        for (long f = 0; f < n; ++f) {
          decoded_.push_back(pcm[0][f]);
          decoded_.push_back(channels > 1 ? pcm[1][f] : pcm[0][f]);
        }
        emptyPasses_ = 0;
        return true;
      }
      if (n == OV_HOLE) continue;  // a gap in the data: go on after it
      if (n < 0) {
        diag::reportf("Ogg %s の再生中にエラーが起きました", name_.c_str());
        return false;
      }
      // End of the file: loop when asked, unless a whole pass gave no sound at all.
      if (loopsLeft_ <= 0 || ++emptyPasses_ > 1) return false;
      if (loopsLeft_ != kLoopForever) --loopsLeft_;
      if (ov_pcm_seek(&vf_, 0) != 0) return false;
    }
  }

  const paths::PathResolver& resolver_;
  int sampleRate_;
  std::unique_ptr<MemoryFile> file_;
  OggVorbis_File vf_{};
  bool open_ = false;
  bool playing_ = false;
  std::string name_;
  int channels_ = 2;
  LinearStep step_;
  int32_t loopCount_ = 0;
  int32_t loopsLeft_ = 0;
  int emptyPasses_ = 0;
  float volume_ = 1.0f;
  std::vector<float> decoded_;  // interleaved stereo
};

}  // namespace

// A rate of zero or less becomes 44100, so the resampler never divides by zero. The resolver is
// held by reference and must outlive the player.
std::unique_ptr<OggPlayer> createVorbisOggPlayer(const paths::PathResolver& resolver, int sampleRate) {
  return std::make_unique<VorbisOggPlayer>(resolver, sampleRate > 0 ? sampleRate : 44100);
}

}  // namespace kestrova::sound
