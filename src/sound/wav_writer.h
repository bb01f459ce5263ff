#pragma once
// A PCM WAV file written as it grows: samples go to a temporary file beside the target, and
// finish() fills in the sizes and renames it over the target, so a run that dies half-way
// never leaves a damaged file under the target's name.
#include "sound/wav.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kestrova::sound {

class WavFileWriter {
 public:
  // The largest data chunk a RIFF file can describe (its sizes are 32-bit); samples beyond it
  // are dropped with one report-log line. Six and a half hours of 44.1 kHz stereo.
  static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36 - 1;

  WavFileWriter() = default;
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Starts the temporary file for `target` with 16-bit samples of `format`. False (with a
  // report-log line) when it cannot be created.
  bool open(const std::filesystem::path& target, int sampleRate, int channels);
  bool isOpen() const { return file_ != nullptr; }
  // Appends `frames` interleaved frames. False once writing has failed.
  bool append(const int16_t* samples, size_t frames);
  // Fills in the sizes and renames the file over the target. False (with a report-log line)
  // when anything failed since open(); the target is then left as it was.
  bool finish();
  // Drops the temporary file; the target is left as it was.
  void abandon();

  uint64_t dataBytes() const { return dataBytes_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  PcmFormat format_;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  bool truncated_ = false;
};

}  // namespace kestrova::sound
