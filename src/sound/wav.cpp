/*
 * Reads PCM WAV files into memory, converts their samples to 16-bit output at a requested rate and
 * channel count, and builds WAV files as byte vectors. loadWav() resolves a stored name, reads the
 * file and hands the bytes to parseWav(), which checks the RIFF header, then the format chunk,
 * then the data chunk, and gives either the samples or the first error met. The samples keep their
 * stored layout until convertPcm() decodes and resamples them. writeWav() goes the other way and
 * checks nothing in the format it is given.
 */
#include "sound/wav.h"

#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sound/resampler.h"

#include <algorithm>
#include <cstring>

namespace kestrova::sound {
namespace {

constexpr uint64_t kMaxWavBytes = 256ull << 20;
constexpr int kPcmTag = 1;
// A PCMWAVEFORMAT is 16 bytes and a WAVEFORMATEX 18; anything larger (the 40-byte extensible
// header) is a format the effect loader does not take.
constexpr uint32_t kMinFmtSize = 16;
constexpr uint32_t kMaxFmtSize = 18;

// The top byte is widened to uint32_t before the shift: as an int, 0x80 or more shifted by 24
// would reach the sign bit.
uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

struct Chunk {
  size_t body = 0;    // offset of the chunk's data
  uint32_t size = 0;  // size as declared
  bool found = false;
};

// Finds the first chunk with `id` among the chunks in [begin, end). Chunks are word-aligned.
Chunk findChunk(std::span<const uint8_t> bytes, size_t begin, size_t end, const char* id) {
  size_t pos = begin;
  while (pos + 8 <= end) {
    uint32_t size = le32(&bytes[pos + 4]);
    // The declared size is returned unchecked, so the caller must test that body + size fits
    // before reading.
    if (std::memcmp(&bytes[pos], id, 4) == 0) return {pos + 8, size, true};
    // The sum is 64-bit so a size near 4 GB cannot wrap, and an odd size has a pad byte after it:
    // a 5-byte chunk at 12 puts the next at 26.
    uint64_t next = static_cast<uint64_t>(pos) + 8 + size + (size & 1);
    if (next > end) break;
    pos = static_cast<size_t>(next);
  }
  return {};
}

// Brings a stored sample to the 16-bit range. 8-bit samples are unsigned around 128, so 0 gives
// -32768 and 255 gives 32512; 24-bit and 32-bit samples keep their top two bytes and lose the
// rest.
int sampleAt(const uint8_t* p, int bits) {
  switch (bits) {
    case 8:
      return (p[0] - 128) << 8;
    case 16:
      return static_cast<int16_t>(le16(p));
    case 24:
      return static_cast<int16_t>(le16(p + 1));
    default:
      return static_cast<int16_t>(le16(p + 2));
  }
}

}  // namespace

WavParse parseWav(std::span<const uint8_t> bytes) {
  WavParse result;
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    result.error = WavError::NotWave;
    return result;
  }
  // The RIFF size may overstate the file; never look past what was read.
  size_t end = static_cast<size_t>(std::min<uint64_t>(bytes.size(), 8ull + le32(bytes.data() + 4)));
  Chunk fmt = findChunk(bytes, 12, end, "fmt ");
  if (!fmt.found || fmt.size < kMinFmtSize || fmt.size > kMaxFmtSize || fmt.body + fmt.size > end) {
    result.error = WavError::Unsupported;
    return result;
  }
  const uint8_t* f = &bytes[fmt.body];
  if (le16(f) != kPcmTag) {
    result.error = WavError::NotPcm;
    return result;
  }
  WavData wav;
  wav.format.channels = le16(f + 2);
  // Capped before the cast, since a rate above INT_MAX would turn negative; the range check below
  // then refuses it.
  wav.format.sampleRate = static_cast<int>(std::min<uint32_t>(le32(f + 4), 1u << 30));
  wav.format.blockAlign = le16(f + 12);
  wav.format.bitsPerSample = le16(f + 14);
  const PcmFormat& pf = wav.format;
  // The mixer resamples and divides by these; a layout outside what PCM files use is refused
  // rather than guessed at.
  bool bitsOk =
      pf.bitsPerSample == 8 || pf.bitsPerSample == 16 || pf.bitsPerSample == 24 || pf.bitsPerSample == 32;
  // blockAlign must equal the packed frame size, such as 2 * 16 / 8 = 4 for 16-bit stereo, because
  // convertPcm() steps by blockAlign but finds channels by sample size.
  if (!bitsOk || pf.channels < 1 || pf.channels > 8 || pf.sampleRate < 1000 || pf.sampleRate > 384000 ||
      pf.blockAlign != pf.channels * pf.bitsPerSample / 8) {
    result.error = WavError::Unsupported;
    return result;
  }
  Chunk data = findChunk(bytes, 12, end, "data");
  // The limit is the end of the file here, not of the RIFF form: data running past an understated
  // RIFF size is taken if its bytes were read.
  if (!data.found || data.size == 0 || data.body + data.size > bytes.size()) {
    result.error = WavError::NoData;
    return result;
  }
  wav.samples.assign(bytes.begin() + static_cast<ptrdiff_t>(data.body),
                     bytes.begin() + static_cast<ptrdiff_t>(data.body + data.size));
  result.wav = std::move(wav);
  return result;
}

std::string wavErrorMessage(WavError error, std::string_view name) {
  std::string n(name);
  switch (error) {
    case WavError::NotWave:
      return diag::format("%s の読み込みに失敗しました…\n不正なファイルです。", n.c_str());
    case WavError::Unsupported:
      return diag::format(
          "%s "
          "の読み込みに失敗しました…\n対応していない形式か、不正なwavファイルです。\n本ソフトではPCM形式のみ"
          "再生できます。",
          n.c_str());
    case WavError::NotPcm:
      return diag::format(
          "%s の読み込みに失敗しました…\nPCM形式以外の形式です。\n本ソフトではPCM形式のみ再生できます。",
          n.c_str());
    default:
      return {};
  }
}

std::string wavLoadFailedMessage(std::string_view name) {
  return diag::format("%s の読み込みに失敗しました！", std::string(name).c_str());
}

std::optional<WavData> loadWav(const paths::PathResolver& resolver, std::string_view storedName) {
  std::string name = text::sjisToUtf8(storedName);
  WavParse parse;
  auto path = resolver.find(storedName);
  auto bytes = path ? files::readAll(*path, kMaxWavBytes) : std::nullopt;
  if (!bytes) {
    parse.error = WavError::NotWave;  // an unopenable file is refused at the first step
  } else {
    parse = parseWav(*bytes);
  }
  if (parse.wav) return std::move(parse.wav);
  std::string why = wavErrorMessage(parse.error, name);
  if (!why.empty()) diag::report(why);
  diag::report(wavLoadFailedMessage(name));
  return std::nullopt;
}

std::vector<uint8_t> writeWav(const PcmFormat& format, std::span<const uint8_t> samples) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto tag = [&](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
  };
  uint32_t dataSize = static_cast<uint32_t>(samples.size());
  out.reserve(44 + samples.size() + 1);
  tag("RIFF");
  // Form type 4, format chunk 24, data header 8, then the samples and their pad byte: 5 sample
  // bytes give 36 + 5 + 1 = 42.
  put32(4 + 24 + 8 + dataSize + (dataSize & 1));
  tag("WAVE");
  tag("fmt ");
  put32(16);
  put16(kPcmTag);
  put16(static_cast<uint32_t>(format.channels));
  put32(static_cast<uint32_t>(format.sampleRate));
  put32(static_cast<uint32_t>(format.sampleRate * format.blockAlign));
  put16(static_cast<uint32_t>(format.blockAlign));
  put16(static_cast<uint32_t>(format.bitsPerSample));
  tag("data");
  put32(dataSize);
  out.insert(out.end(), samples.begin(), samples.end());
  if (dataSize & 1) out.push_back(0);
  return out;
}

std::vector<int16_t> convertPcm(const PcmFormat& from, std::span<const uint8_t> data, int rate,
                                int channels) {
  std::vector<int16_t> out;
  if (from.blockAlign <= 0 || from.sampleRate <= 0 || rate <= 0 || channels < 1 || channels > 2) return out;
  // A partial frame at the end is dropped: 10 bytes with a blockAlign of 4 are 2 frames.
  size_t inFrames = data.size() / static_cast<size_t>(from.blockAlign);
  if (inFrames == 0) return out;
  int bytesPerSample = from.bitsPerSample / 8;
  auto frameSample = [&](size_t frame, int channel) {
    const uint8_t* p = data.data() + frame * static_cast<size_t>(from.blockAlign);
    // A mono source repeats its one channel for stereo output, and source channels past the second
    // are not used.
    int c = std::min(channel, from.channels - 1);
    return sampleAt(p + c * bytesPerSample, from.bitsPerSample);
  };
  auto frameMono = [&](size_t frame) {
    if (from.channels == 1) return frameSample(frame, 0);
    return (frameSample(frame, 0) + frameSample(frame, 1)) / 2;
  };
  LinearStep step(from.sampleRate, rate);
  const uint64_t outFrames = step.outputFrames(inFrames);
  out.resize(static_cast<size_t>(outFrames) * static_cast<size_t>(channels));
  for (uint64_t i = 0; i < outFrames; ++i, step.advance()) {
    const size_t f0 = step.frame();
    // The last input frame is its own neighbour, so interpolation holds its value rather than
    // reading past the data.
    const size_t f1 = std::min(f0 + 1, inFrames - 1);
    for (int c = 0; c < channels; ++c) {
      int a = channels == 1 ? frameMono(f0) : frameSample(f0, c);
      int b = channels == 1 ? frameMono(f1) : frameSample(f1, c);
      double v = interpolate(a, b, step.fraction());
      // Clamped before the cast, because converting a double outside the int16_t range is
      // undefined.
      out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  }
  return out;
}

}  // namespace kestrova::sound
