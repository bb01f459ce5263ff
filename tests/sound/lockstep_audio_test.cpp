/*
 * Checks that sound recorded in step with game frames depends on the frames alone and not on real
 * time. FrameSampleClock decides how many samples a frame gets, WavFileWriter collects them in a
 * temporary file that takes its final name on finish, and LockstepAudio joins the two behind
 * SoundSystem. The tests follow that path: first the counts, then the file, then effects played
 * through the whole system and read back sample by sample.
 */
#include "sound/lockstep_audio.h"

#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "sound/sound_system.h"
#include "sound/wav.h"
#include "sound/wav_writer.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <numeric>
#include <thread>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;
namespace fs = std::filesystem;

// At 61 frames a second 44100 does not divide evenly: 58 frames get 723 samples and 3 get 722,
// which adds up to exactly 44100. At 22050 Hz and 60 frames the share is 367.5, so half the frames
// get 367 and half 368.
TEST(FrameSampleClock, FramesLastExactlyTheirShareOfASecond) {
  const struct {
    int sampleRate;
    int frameRate;
    int frames;
    int smallest, largest;  // samples of one frame
    int64_t total;
  } cases[] = {
      {44100, 60, 600, 735, 735, 441000},
      {44100, 61, 61, 722, 723, 44100},  // the fraction is carried, nothing is lost
      {44100, 70, 140, 630, 630, 88200},
      {22050, 60, 120, 367, 368, 44100},
      {44100, 0, 60, 735, 735, 44100},  // no rate: 60
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sampleRate << " Hz at " << c.frameRate);
    FrameSampleClock clock(c.sampleRate);
    std::vector<int> got;
    for (int i = 0; i < c.frames; ++i) got.push_back(clock.next(c.frameRate));
    EXPECT_EQ(*std::min_element(got.begin(), got.end()), c.smallest);
    EXPECT_EQ(*std::max_element(got.begin(), got.end()), c.largest);
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), int64_t{0}), c.total);
  }
}

TEST(FrameSampleClock, ARateChangeTakesEffectOnTheNextFrame) {
  FrameSampleClock clock(44100);
  EXPECT_EQ(clock.next(60), 735);
  EXPECT_EQ(clock.next(50), 882);
  EXPECT_EQ(clock.next(60), 735);
}

// The report log lives in the same folder as the output, so files() leaves it out. The names are
// sorted because directory iteration has no fixed order.
struct WriterFixture : ::testing::Test {
  TempDir dir;
  void SetUp() override { diag::startReportLog(dir / "Report_Game.txt"); }
  void TearDown() override { diag::stopReportLog(); }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "Report_Game.txt") out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WriterFixture, TheFileAppearsWholeUnderItsNameOnlyWhenFinished) {
  dir.write("out.wav", "the previous file");
  WavFileWriter writer;
  ASSERT_TRUE(writer.open(dir / "out.wav", 44100, 2));
  const std::vector<int16_t> first = {1, -1, 2, -2, 32767, -32768};
  const std::vector<int16_t> second = {7, 8};
  // The count is in stereo frames, not values: six values make three frames.
  ASSERT_TRUE(writer.append(first.data(), 3));
  ASSERT_TRUE(writer.append(second.data(), 1));
  // Until then the old file stays as it was, beside the growing temporary one.
  EXPECT_EQ(dir.read("out.wav"), "the previous file");
  EXPECT_EQ(files().size(), 2u);
  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(files(), std::vector<fs::path>{"out.wav"});

  auto bytes = files::readAll(dir / "out.wav");
  ASSERT_TRUE(bytes);
  // A 44-byte header, then four frames of two 16-bit channels, 4 bytes each.
  EXPECT_EQ(bytes->size(), 44u + 16u);
  // The same layout as every other WAV the program writes, sizes filled in.
  std::vector<uint8_t> samples;
  for (const auto* part : {&first, &second})
    for (int16_t v : *part) {
      // Low byte first, as WAV requires. For example -2 is 0xFFFE and is stored as FE FF.
      samples.push_back(static_cast<uint8_t>(v));
      samples.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  EXPECT_EQ(*bytes, writeWav({2, 44100, 16, 4}, samples));
  WavParse parsed = parseWav(*bytes);
  ASSERT_TRUE(parsed.wav);
  EXPECT_EQ(parsed.wav->format.channels, 2);
  EXPECT_EQ(parsed.wav->format.sampleRate, 44100);
  EXPECT_EQ(parsed.wav->format.bitsPerSample, 16);
}

TEST_F(WriterFixture, AnAbandonedOrUnwritableFileLeavesTheTargetAlone) {
  dir.write("out.wav", "the previous file");
  {
    // The inner scope destroys the writer without finish(), which must remove the temporary file
    // and keep the old one.
    WavFileWriter writer;
    ASSERT_TRUE(writer.open(dir / "out.wav", 44100, 2));
    const int16_t frame[2] = {1, 2};
    writer.append(frame, 1);
  }  // never finished: a run that ended badly
  EXPECT_EQ(files(), std::vector<fs::path>{"out.wav"});
  EXPECT_EQ(dir.read("out.wav"), "the previous file");

  WavFileWriter nowhere;
  EXPECT_FALSE(nowhere.open(dir / "no such folder" / "out.wav", 44100, 2));
  // Finishing a writer that never opened reports failure too.
  EXPECT_FALSE(nowhere.finish());
  EXPECT_NE(dir.read("Report_Game.txt").find("cannot be written"), std::string::npos);
}

// The sound system on the lockstep device, as --audio-out runs it.
struct LockstepFixture : WriterFixture {
  // The sound system refers to the resolver, so the resolver is declared first and destroyed last.
  paths::PathResolver resolver{dir.path()};
  SoundSystem sound{resolver};
  LockstepAudio device{dir / "out.wav"};

  std::vector<int16_t> finishAndRead() {
    // Shutting the sound down completes the output file, so it has to come before the read. On
    // failure an empty list is returned and the caller's size check fails.
    sound.shutDown();
    EXPECT_TRUE(device.ok());
    auto bytes = files::readAll(dir / "out.wav");
    if (!bytes) return {};
    WavParse parsed = parseWav(*bytes);
    if (!parsed.wav) return {};
    std::vector<int16_t> out(parsed.wav->samples.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<int16_t>(parsed.wav->samples[2 * i] | parsed.wav->samples[2 * i + 1] << 8);
    return out;
  }
};

TEST_F(LockstepFixture, AnEffectPlayedOnAFrameStartsOnThatFramesFirstSample) {
  dir.write("wave/Tone.wav", testing::monoWav(std::vector<int16_t>(1000, 8000)));
  ASSERT_TRUE(sound.startSound(device, {{"wave\\Tone.wav", 1, 0, 1}}, 10));
  for (int frame = 1; frame <= 10; ++frame) {
    // Requested before frame 4 is rendered, so three frames of silence come first: 3 * 735 samples
    // in two channels, or 4410 values. The tone has 1000 samples, more than one frame's 735, so it
    // also has to continue into frame 5 without a gap.
    if (frame == 4) sound.playSe(0);  // what the game thread asked during frame 4
    device.renderFrame(60);
  }
  std::vector<int16_t> samples = finishAndRead();
  ASSERT_EQ(samples.size(), 10u * 735u * 2u);
  auto firstSound = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
  EXPECT_EQ(firstSound - samples.begin(), 3 * 735 * 2);
  // The whole effect, in both channels, then silence again.
  EXPECT_TRUE(std::all_of(firstSound, firstSound + 2000, [](int16_t v) { return v == 8000; }));
  EXPECT_TRUE(std::all_of(firstSound + 2000, samples.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(LockstepFixture, NothingIsRenderedBetweenFramesHoweverLongTheyTake) {
  // The tone's 2000 samples outlast the two frames, which need 1470. In real time the 50 ms pause
  // would take 2205 more samples and use up the tone, so a full second frame shows that nothing
  // was rendered meanwhile.
  dir.write("wave/Tone.wav", testing::monoWav(std::vector<int16_t>(2000, 8000)));
  ASSERT_TRUE(sound.startSound(device, {{"wave\\Tone.wav", 1, 0, 1}}, 10));
  sound.playSe(0);
  device.renderFrame(60);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a slow frame
  device.renderFrame(60);
  std::vector<int16_t> samples = finishAndRead();
  ASSERT_EQ(samples.size(), 2u * 735u * 2u);
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](int16_t v) { return v == 8000; }));
}

}  // namespace
}  // namespace kestrova::sound
