/*
 * Encodes a tone to Ogg Vorbis, loads it through OggPlayer and judges the output by its loudness,
 * since lossy coding and resampling rule out exact samples. The player renders at 48000 Hz while
 * the files are 22050 Hz, so played sound is resampled. The order of calls is load, loop count and
 * volume, play, then render.
 */
#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "kestrova-demo/audio.h"
#include "platform/paths.h"
#include "sound/ogg_player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;

// Encodes `seconds` of a 440 Hz tone at half scale, mono, as an Ogg Vorbis file.
std::vector<uint8_t> encodeTone(int rate, double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(rate * seconds));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate)));
  return demo::encodeOggVorbis(samples, rate);
}

// The bounds count floats in the interleaved buffer, so frame n is index 2 * n. The range must not
// be empty, because the sum is divided by its length.
double rms(const std::vector<float>& v, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += v[i] * v[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

struct OggFixture {
  TempDir dir;
  paths::PathResolver resolver{dir.path()};
  std::unique_ptr<OggPlayer> player = createVorbisOggPlayer(resolver, 48000);
  OggFixture() { dir.write("bgm/Tone.ogg", encodeTone(22050, 0.5)); }
  std::vector<float> render(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    player->render(out.data(), frames);
    return out;
  }
};

// A sine at half scale has an RMS of 0.5 / sqrt(2), about 0.354. Indices 2000 to 44000 are frames
// 1000 to 22000, clear of both ends of the tone.
TEST(OggPlayer, PlaysOnceResampledToTheMixerRate) {
  OggFixture f;
  ASSERT_TRUE(f.player->load("bgm\\Tone.ogg"));
  f.player->setLoopCount(0);
  f.player->play();
  auto out = f.render(48000);
  // Half a second of tone at 22050 Hz lasts 24000 frames at 48 kHz, on both channels.
  EXPECT_NEAR(rms(out, 2000, 44000), 0.5 / std::sqrt(2.0), 0.03);
  // Starts 100 frames after the tone's end, leaving room for the resampler to finish.
  EXPECT_EQ(rms(out, 2 * 24100, out.size()), 0.0);
  EXPECT_FALSE(f.player->playing());
}

TEST(OggPlayer, LoopsUntilStoppedAndTakesItsVolume) {
  OggFixture f;
  ASSERT_TRUE(f.player->load("bgm\\Tone.ogg"));
  f.player->setLoopCount(kLoopForever);
  f.player->setVolume(0.5f);
  f.player->play();
  auto out = f.render(48000 * 2);
  EXPECT_TRUE(f.player->playing());
  // Frames 90000 to 95000 lie in the fourth pass of the 24000-frame tone. Half volume halves the
  // RMS to about 0.177.
  EXPECT_NEAR(rms(out, 2 * 90000, 2 * 95000), 0.25 / std::sqrt(2.0), 0.03);
  f.player->stop();
  EXPECT_EQ(rms(f.render(1000), 0, 2000), 0.0);
}

TEST(OggPlayer, BrokenOrMissingFilesAreRefused) {
  OggFixture f;
  diag::startReportLog(f.dir / "Report_Game.txt");
  auto good = encodeTone(22050, 0.2);
  // Forty bytes are too few for a playable stream, yet the file exists, so this tests the format
  // check and not the file lookup.
  f.dir.write("bgm/Cut.ogg", std::vector<uint8_t>(good.begin(), good.begin() + 40));
  EXPECT_FALSE(f.player->load("bgm\\Cut.ogg"));
  EXPECT_FALSE(f.player->load("bgm\\Missing.ogg"));
  f.player->play();
  EXPECT_FALSE(f.player->playing());
  // Only the cut file leaves a line; the missing one is refused silently.
  EXPECT_EQ(f.dir.read("Report_Game.txt"), "Ogg bgm\\Cut.ogg は再生できない形式です\n");
  diag::stopReportLog();
}

}  // namespace
}  // namespace kestrova::sound
