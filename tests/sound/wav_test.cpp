/*
 * Builds WAV files byte by byte, both sound and damaged, and passes them to parseWav, loadWav and
 * convertPcm. The riff helper joins chunks into a file and fmtBody fills a format chunk; a test
 * spoils one field or length to reach a given refusal. A parse gives either a WAV or an error
 * reason, and loadWav turns that reason into log lines.
 */
#include "sound/wav.h"
#include "common/temp_dir.h"
#include "platform/paths.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;

struct Chunk {
  std::string id;
  std::vector<uint8_t> body;
  // A size that disagrees with the body makes a damaged file: 64 bytes declared as 1000 look like
  // data that was cut off.
  int64_t declaredSize = -1;  // -1: the body's size
};

// No pad byte is written after a chunk, so bodies need an even length to keep to the RIFF layout.
std::vector<uint8_t> riff(const std::string& form, const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  out.insert(out.end(), form.begin(), form.end());
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.id.begin(), c.id.end());
    put32(c.declaredSize < 0 ? static_cast<uint32_t>(c.body.size()) : static_cast<uint32_t>(c.declaredSize));
    out.insert(out.end(), c.body.begin(), c.body.end());
  }
  // The RIFF size leaves out the 8 bytes of the tag and the size itself, and is known only once
  // the chunks are in place.
  uint32_t size = static_cast<uint32_t>(out.size() - 8);
  std::memcpy(&out[4], &size, 4);
  return out;
}

std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                             size_t size = 16) {
  // Whole-number division: 16-bit stereo gives 4, 12-bit mono gives 1 and 4-bit mono gives 0.
  uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  uint32_t bytesPerSecond = rate * align;
  // At least 16 bytes are reserved so that the copies below stay inside the buffer even for a
  // shorter body. The resize at the end then cuts it: a size of 12 loses the alignment and bit
  // depth.
  std::vector<uint8_t> b(std::max<size_t>(size, 16), 0);
  std::memcpy(&b[0], &tag, 2);
  std::memcpy(&b[2], &channels, 2);
  std::memcpy(&b[4], &rate, 4);
  std::memcpy(&b[8], &bytesPerSecond, 4);
  std::memcpy(&b[12], &align, 2);
  std::memcpy(&b[14], &bits, 2);
  b.resize(size);
  return b;
}

const std::vector<uint8_t> kSomeData(64, 0x40);

// The LIST chunk between format and data must be stepped over, and the samples must come back
// unconverted.
TEST(Wav, StereoSixteenBitFileKeepsItsOwnFormat) {
  auto parse = parseWav(
      riff("WAVE", {{"fmt ", fmtBody(1, 2, 44100, 16)}, {"LIST", {1, 2, 3, 4}}, {"data", kSomeData}}));
  ASSERT_TRUE(parse.wav);
  EXPECT_EQ(parse.wav->format.channels, 2);
  EXPECT_EQ(parse.wav->format.sampleRate, 44100);
  EXPECT_EQ(parse.wav->format.bitsPerSample, 16);
  EXPECT_EQ(parse.wav->samples, kSomeData);
}

TEST(Wav, RefusalsGiveTheirReasons) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    WavError error;
  };
  std::vector<uint8_t> truncated =
      riff("WAVE", {{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", kSomeData, 1000}});
  // The 40-byte format chunk carries the plain PCM tag 1, so its size is what gets it refused.
  // ADPCM has an unusual bit depth as well, yet NotPcm is expected, so the tag must be judged
  // before the depth.
  const Case cases[] = {
      {"empty file", {}, WavError::NotWave},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, WavError::NotWave},
      {"RIFF of another form", riff("AVI ", {{"fmt ", fmtBody(1, 1, 22050, 8)}}), WavError::NotWave},
      {"no fmt chunk", riff("WAVE", {{"data", kSomeData}}), WavError::Unsupported},
      {"extensible 40-byte fmt", riff("WAVE", {{"fmt ", fmtBody(1, 2, 44100, 16, 40)}, {"data", kSomeData}}),
       WavError::Unsupported},
      {"fmt shorter than a PCM header",
       riff("WAVE", {{"fmt ", fmtBody(1, 1, 22050, 8, 12)}, {"data", kSomeData}}), WavError::Unsupported},
      {"fmt chunk cut off", riff("WAVE", {{"fmt ", fmtBody(1, 1, 22050, 8, 10), 16}}), WavError::Unsupported},
      {"sample rate of zero", riff("WAVE", {{"fmt ", fmtBody(1, 1, 0, 8)}, {"data", kSomeData}}),
       WavError::Unsupported},
      {"12-bit samples", riff("WAVE", {{"fmt ", fmtBody(1, 1, 22050, 12)}, {"data", kSomeData}}),
       WavError::Unsupported},
      {"ADPCM", riff("WAVE", {{"fmt ", fmtBody(2, 1, 22050, 4)}, {"data", kSomeData}}), WavError::NotPcm},
      {"IEEE float", riff("WAVE", {{"fmt ", fmtBody(3, 1, 44100, 32, 18)}, {"data", kSomeData}}),
       WavError::NotPcm},
      {"no data chunk", riff("WAVE", {{"fmt ", fmtBody(1, 1, 22050, 8)}}), WavError::NoData},
      {"empty data chunk", riff("WAVE", {{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", {}}}), WavError::NoData},
      {"data longer than the file", truncated, WavError::NoData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto parse = parseWav(c.bytes);
    EXPECT_FALSE(parse.wav);
    EXPECT_EQ(parse.error, c.error);
  }
}

TEST(Wav, LoadLogsTheReasonAndTheFailure) {
  TempDir dir;
  diag::startReportLog(dir / "Report_Game.txt");
  dir.write("wave/Float.wav", riff("WAVE", {{"fmt ", fmtBody(3, 1, 44100, 32, 18)}, {"data", kSomeData}}));
  paths::PathResolver resolver(dir.path());
  EXPECT_FALSE(loadWav(resolver, "wave\\Float.wav"));
  EXPECT_FALSE(loadWav(resolver, "wave\\Missing.wav"));
  // Each failure writes its reason and then a general line naming the file again. A missing file
  // gets the same reason as an invalid one.
  EXPECT_EQ(dir.read("Report_Game.txt"),
            "wave\\Float.wav "
            "の読み込みに失敗しました…\nPCM形式以外の形式です。\n本ソフトではPCM形式のみ再生できます。\n"
            "wave\\Float.wav の読み込みに失敗しました！\n"
            "wave\\Missing.wav の読み込みに失敗しました…\n不正なファイルです。\n"
            "wave\\Missing.wav の読み込みに失敗しました！\n");
  diag::stopReportLog();
}

TEST(Wav, ConversionResamplesAndSpreadsMonoToBothChannels) {
  // 8-bit unsigned mono at half the mixer's rate: each source frame becomes two, the
  // in-between one interpolated.
  std::vector<uint8_t> data = {128, 192, 64};
  auto out = convertPcm({1, 22050, 8, 1}, data, 44100, 2);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 8192);  // halfway to the next frame
  EXPECT_EQ(out[4], 16384);
  EXPECT_EQ(out[5], 16384);
  EXPECT_EQ(out[8], -16384);
  // Stereo 16-bit keeps its channels apart.
  std::vector<uint8_t> stereo = {0x10, 0x00, 0xF0, 0xFF};
  auto same = convertPcm({2, 44100, 16, 4}, stereo, 44100, 2);
  EXPECT_EQ(same, (std::vector<int16_t>{16, -16}));
}

}  // namespace
}  // namespace kestrova::sound
