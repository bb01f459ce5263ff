#pragma once
// PCM WAV files: our own RIFF reader, refusing what the sound-effect loader cannot play, and
// the conversion of the samples to the mixer's format.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::sound {

struct PcmFormat {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  int blockAlign = 0;
};

struct WavData {
  PcmFormat format;
  std::vector<uint8_t> samples;  // the data chunk as stored
};

enum class WavError {
  None,
  NotWave,      // no RIFF "WAVE" form
  Unsupported,  // missing, short or oversized "fmt " chunk, or a layout we cannot play
  NotPcm,       // a format tag other than 1
  NoData,       // missing, empty or truncated "data" chunk
};

struct WavParse {
  std::optional<WavData> wav;
  WavError error = WavError::None;
};

WavParse parseWav(std::span<const uint8_t> bytes);

// The log line for a refusal, with the file name (UTF-8) in it; empty for None and NoData,
// which only get the final "could not load" line.
std::string wavErrorMessage(WavError error, std::string_view nameUtf8);
std::string wavLoadFailedMessage(std::string_view nameUtf8);

// Reads a WAV named by a stored (Shift-JIS) path through the resolver. Every refusal is
// written to the report log; nothing is returned then.
std::optional<WavData> loadWav(const paths::PathResolver& resolver, std::string_view storedName);

// Converts PCM samples to interleaved signed 16-bit at `rate` with `channels` (1 or 2).
std::vector<int16_t> convertPcm(const PcmFormat& from, std::span<const uint8_t> data, int rate, int channels);

// A canonical PCM WAV file (16-byte "fmt " chunk) holding `samples`.
std::vector<uint8_t> writeWav(const PcmFormat& format, std::span<const uint8_t> samples);

}  // namespace kestrova::sound
