// --audio-out through the whole program: the demo project played headless from an input
// script, its sound written frame by frame and read back from the WAV file.
#include "common/temp_dir.h"
#include "kestrova-demo/demo_project.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/data_io.h"
#include "records/system_data.h"
#include "records/user_data.h"
#include "sound/fluid_output.h"
#include "sound/volume.h"
#include "sound/wav.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace kestrova::app {
namespace {

using kestrova::testing::TempDir;
namespace fs = std::filesystem;

constexpr size_t kSamplesPerFrame = 735 * 2;  // 44100 Hz stereo at 60 frames per second
constexpr int16_t kTone = 12000;

class AudioOut : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
    records::InitSerialization();
  }

  // Runs the player in the project with one input line per frame; `window` runs it with a
  // (dummy) window instead of --headless. Returns the exit status.
  int run(const std::vector<std::string>& lines, const fs::path& wav, bool window = false) {
    std::string script;
    for (const std::string& l : lines) script += l + "\n";
    dir.write("input.txt", script);
    std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + KESTROVA_EXE + "' " +
                          (window ? "" : "--headless ") + "--fast --frames " + std::to_string(lines.size()) +
                          " --input '" + (dir / "input.txt").string() + "' --audio-out '" + wav.string() +
                          "' -C '" + dir.path().string() + "' 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<int16_t> samples(const fs::path& wav) {
    auto bytes = files::readAll(wav);
    if (!bytes) return {};
    sound::WavParse parsed = sound::parseWav(*bytes);
    if (!parsed.wav) return {};
    EXPECT_EQ(parsed.wav->format.channels, 2);
    EXPECT_EQ(parsed.wav->format.sampleRate, 44100);
    EXPECT_EQ(parsed.wav->format.bitsPerSample, 16);
    const std::vector<uint8_t>& raw = parsed.wav->samples;
    std::vector<int16_t> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return out;
  }

  void setOptions(bool musicOn, int volumeLevel) {
    records::OptionSettings options;
    options.set(records::OptionSettings::kMusicOn, musicOn ? 1 : 0);
    options.set(records::OptionSettings::kVolume, volumeLevel);
    ASSERT_TRUE(
        records::SaveUserFile(paths::PathResolver(dir.path()), records::kOptionFile, options.SaveToBytes()));
  }

  // The cursor sound becomes a steady tone already in the mixer's format, so the file shows
  // its samples exactly; every title entry is shown, so there is a menu to walk.
  void steadyCursorSoundAndFullMenu() {
    std::vector<uint8_t> data;
    for (int i = 0; i < 4410 * 2; ++i) {
      data.push_back(static_cast<uint8_t>(kTone & 0xFF));
      data.push_back(static_cast<uint8_t>(kTone >> 8));
    }
    dir.write("wave/Cursor.wav", sound::writeWav({2, 44100, 16, 4}, data));
    records::SystemData system;
    ASSERT_TRUE(records::LoadSystemData(system, dir.path()));
    for (auto& e : system.titleMenu) e.visible = 1;
    ASSERT_TRUE(system.SaveToPath(dir / "data/System.dat"));
  }

  std::string log() const { return dir.read("Report_Game.txt"); }

  TempDir dir;
};

std::vector<std::string> idle(int frames) {
  return std::vector<std::string>(static_cast<size_t>(frames), "0 0");
}

size_t firstSound(const std::vector<int16_t>& s) {
  return static_cast<size_t>(std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; }) - s.begin());
}

TEST_F(AudioOut, TheTitleMusicStartsWithTheTitleAndEveryRunWritesTheSameFile) {
  setOptions(true, 10);
  ASSERT_EQ(run(idle(600), dir / "first.wav"), 0) << log();
  // The second run has a window (which stays silent): the file does not depend on it, nor on
  // how fast either run went.
  ASSERT_EQ(run(idle(600), dir / "second.wav", true), 0) << log();
  auto first = files::readAll(dir / "first.wav");
  auto second = files::readAll(dir / "second.wav");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first == *second);

  std::vector<int16_t> s = samples(dir / "first.wav");
  ASSERT_EQ(s.size(), 600 * kSamplesPerFrame);
  if (sound::findSoundfont({}).empty()) GTEST_SKIP() << "no General MIDI soundfont: the music is silent";
  // The title asks for its music on its first frame, and the song starts at once.
  EXPECT_LT(firstSound(s), kSamplesPerFrame);
  // It goes on playing: every second of the ten has sound in it.
  for (size_t second = 0; second < 10; ++second) {
    auto begin = s.begin() + static_cast<ptrdiff_t>(second * 60 * kSamplesPerFrame);
    EXPECT_TRUE(
        std::any_of(begin, begin + 60 * kSamplesPerFrame, [](int16_t v) { return std::abs(v) > 300; }))
        << "second " << second;
  }
}

TEST_F(AudioOut, AnEffectStartsOnTheFrameThatPlaysItAtTheOptionsVolume) {
  steadyCursorSoundAndFullMenu();
  constexpr int kPressFrame = 60;  // the menu has faded in by then
  std::vector<std::string> lines = idle(kPressFrame - 1);
  lines.push_back("8 0");  // down: the cursor moves and its sound plays
  for (const std::string& l : idle(40)) lines.push_back(l);

  const struct {
    int level;
    int16_t expected;
  } cases[] = {
      {10, kTone},
      {5, static_cast<int16_t>(kTone * sound::gainFromMillibels(-500))},
      {1, static_cast<int16_t>(kTone * sound::gainFromMillibels(-3000))},
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.level);
    setOptions(false, c.level);  // no music: the effect alone
    ASSERT_EQ(run(lines, dir / "out.wav"), 0) << log();
    std::vector<int16_t> s = samples(dir / "out.wav");
    ASSERT_EQ(s.size(), lines.size() * kSamplesPerFrame);
    if (c.expected == 0) {
      EXPECT_EQ(firstSound(s), s.size());
      continue;
    }
    const size_t start = (kPressFrame - 1) * kSamplesPerFrame;
    ASSERT_EQ(firstSound(s), start);
    // The tenth of a second of the effect, at the option's volume, then silence.
    const size_t length = 4410 * 2;
    EXPECT_TRUE(std::all_of(s.begin() + start, s.begin() + start + length, [&](int16_t v) {
      return std::abs(v - c.expected) <= 1;
    })) << s[start];
    EXPECT_EQ(firstSound({s.begin() + start + length, s.end()}), s.size() - start - length);
  }
}

TEST_F(AudioOut, AFileThatCannotBeWrittenEndsTheRunAsAFailure) {
  setOptions(false, 10);
  EXPECT_EQ(run(idle(5), dir / "no such folder" / "out.wav"), 1);
  EXPECT_NE(log().find("--audio-out: "), std::string::npos) << log();
  EXPECT_EQ(log().find("Exit : 5 frames"), std::string::npos) << log();
}

}  // namespace
}  // namespace kestrova::app
