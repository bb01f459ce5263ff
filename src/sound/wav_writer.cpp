/*
 * Streams 16-bit PCM to a temporary file and turns it into the target by a rename. open() writes a
 * header for empty data, append() adds frames and counts their bytes, and finish() goes back to
 * write the two sizes, flushes to disk and renames. A write error sets failed_, after which
 * append() refuses and finish() deletes the temporary file; abandon(), also run by open() and the
 * destructor, deletes an unfinished one.
 */
#include "sound/wav_writer.h"

#include "diag/report_log.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kestrova::sound {
namespace {

constexpr long kRiffSizeAt = 4;
constexpr long kDataSizeAt = 40;

void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

WavFileWriter::~WavFileWriter() {
  abandon();
}

bool WavFileWriter::open(const std::filesystem::path& target, int sampleRate, int channels) {
  abandon();
  target_ = target;
  temp_ = target;
  // The process id keeps two processes writing the same target out of each other's file.
  temp_ += ".tmp" + std::to_string(::getpid());
  format_ = {channels, sampleRate, 16, channels * 2};
  dataBytes_ = 0;
  failed_ = false;
  truncated_ = false;
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) {
    diag::reportf("%s cannot be written: %s", temp_.c_str(), std::strerror(errno));
    return false;
  }
  // The header of an empty file; finish() fills in the two sizes.
  const std::vector<uint8_t> header = writeWav(format_, {});
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) failed_ = true;
  return true;
}

bool WavFileWriter::append(const int16_t* samples, size_t frames) {
  if (!file_ || failed_) return false;
  uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(format_.blockAlign);
  if (dataBytes_ + bytes > kMaxDataBytes) {
    if (!truncated_)
      diag::reportf("%s : a WAV file holds no more than 4 GB; the rest of the sound is dropped",
                    target_.c_str());
    truncated_ = true;
    // Rounded down to whole frames: an empty stereo file with too much to add takes 4294967256 of
    // the 4294967258 bytes.
    bytes = (kMaxDataBytes - dataBytes_) / static_cast<uint64_t>(format_.blockAlign) *
            static_cast<uint64_t>(format_.blockAlign);
  }
  if (bytes == 0) return true;
  // The file is little-endian, as is every machine this program runs on.
  static_assert(std::endian::native == std::endian::little);
  if (std::fwrite(samples, 1, static_cast<size_t>(bytes), file_) != bytes) {
    failed_ = true;
    return false;
  }
  dataBytes_ += bytes;
  return true;
}

bool WavFileWriter::finish() {
  if (!file_) return false;
  uint8_t size[4];
  // 16-bit samples keep the data size even, so no pad byte is needed.
  put32(size, static_cast<uint32_t>(36 + dataBytes_));
  bool ok = !failed_ && std::fseek(file_, kRiffSizeAt, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  put32(size, static_cast<uint32_t>(dataBytes_));
  ok = ok && std::fseek(file_, kDataSizeAt, SEEK_SET) == 0 && std::fwrite(size, 1, 4, file_) == 4;
  // Data reaches the disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  ok = ok && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  // Saved here because fclose() may change errno.
  const int error = ok ? 0 : errno;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) {
    diag::reportf("%s cannot be written: %s", target_.c_str(), std::strerror(error != 0 ? error : errno));
    std::remove(temp_.c_str());
  }
  return ok;
}

void WavFileWriter::abandon() {
  if (!file_) return;
  std::fclose(file_);
  file_ = nullptr;
  std::remove(temp_.c_str());
}

}  // namespace kestrova::sound
