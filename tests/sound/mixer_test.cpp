/*
 * Runs SoundSystem and its mixer on small WAV files written to a temporary directory, and checks
 * volumes, overlapping copies, table order and log lines. SoundFixture holds the directory,
 * resolver, device and sound system. A test writes its files, calls startSound with a table,
 * triggers playSe and then pulls samples straight from the mixer with render. Later render calls
 * go on where the earlier ones stopped, which several expected values rely on.
 */
#include "common/temp_dir.h"
#include "diag/error_box.h"
#include "platform/audio_device.h"
#include "platform/paths.h"
#include "sound/sound_system.h"
#include "sound/volume.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;
using testing::monoWav;

// Its open fails, which sends startSound down its failure path; no format is ever agreed, so an
// empty one is returned.
class NoAudioDevice final : public AudioDevice {
 public:
  bool open(const AudioFormat&, Callback) override { return false; }
  void close() override {}
  AudioFormat format() const override { return {}; }
};

// Declaration order matters: the resolver needs the directory's path and the sound system needs
// the resolver. Destruction runs in reverse, so the sound system goes while the device and
// directory still exist.
struct SoundFixture {
  TempDir dir;
  paths::PathResolver resolver{dir.path()};
  NullAudioDevice device;
  SoundSystem sound{resolver};

  SoundFixture() { diag::startReportLog(dir / "Report_Game.txt"); }
  // Runs before the members are destroyed, so the log is closed before its directory goes away.
  ~SoundFixture() { diag::stopReportLog(); }

  std::vector<float> render(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    sound.mixer().renderFloat(out.data(), frames);
    return out;
  }
};

// Each frame's value is the start value plus its position, so a single rendered sample tells how
// far a copy has played.
std::vector<int16_t> ramp(int frames, int start) {
  std::vector<int16_t> v;
  for (int i = 0; i < frames; ++i) v.push_back(static_cast<int16_t>(start + i));
  return v;
}

TEST(SoundTable, VolumeLevelsGiveTheirAttenuation) {
  for (int level = 0; level <= 10; ++level) {
    SCOPED_TRACE(level);
    SoundFixture f;
    f.dir.write("wave/Tone.wav", monoWav(std::vector<int16_t>(64, 16384)));
    ASSERT_TRUE(f.sound.startSound(f.device, {{"wave\\Tone.wav", 1, -600, 1}}, level));
    int attenuation = kVolumeLevelAttenuation[static_cast<size_t>(level)];
    // Level 10 sets no master volume: the entry keeps its own.
    int expected = level == 10 ? -600 : attenuation;
    EXPECT_EQ(f.sound.mixer().volume(0, 0), expected);
    f.sound.playSe(0);
    auto out = f.render(8);
    // Volumes are hundredths of a decibel, so the gain is 10^(volume / 2000): -600 gives about
    // 0.501. The samples are 16384 / 32768 = 0.5, which makes about 0.251 at level 10. Level 0
    // must be exact silence, not just very quiet.
    float gain = level == 0 ? 0.0f : static_cast<float>(std::pow(10.0, expected / 2000.0));
    EXPECT_NEAR(out[0], 0.5f * gain, 1e-5f);
    EXPECT_NEAR(out[1], 0.5f * gain, 1e-5f);
  }
}

TEST(SoundTable, OneCopyRestartsAndTwoCopiesOverlap) {
  for (int copies : {1, 2}) {
    SCOPED_TRACE(copies);
    SoundFixture f;
    f.dir.write("wave/Ramp.wav", monoWav(ramp(1000, 100)));
    ASSERT_TRUE(f.sound.startSound(f.device, {{"wave\\Ramp.wav", copies, 0, 1}}, 10));
    f.sound.playSe(0);
    // The first copy has now played 300 frames, so its next value is 100 + 300 = 400. The second
    // playSe either moves it back to 100 or adds another copy, giving 100 + 400.
    f.render(300);
    f.sound.playSe(0);
    auto out = f.render(1);
    float restarted = 100.0f / 32768.0f;
    float stillSounding = 400.0f / 32768.0f;
    EXPECT_NEAR(out[0], copies == 1 ? restarted : restarted + stillSounding, 1e-6f);
    EXPECT_EQ(f.sound.mixer().soundingCopies(), copies);
    // The newest copy has 999 of its 1000 frames left, so this plays everything out.
    f.render(1000);
    EXPECT_EQ(f.sound.mixer().soundingCopies(), 0);
  }
}

TEST(SoundTable, ProjectSoundsFollowTheSystemSounds) {
  std::vector<std::string> system(kSystemSoundCount);
  system[0] = "wave\\Cursor.wav";
  auto table = buildSoundTable(system, {"", "wave\\Jump.wav", "wave\\Hit.wav"});
  // The 17 system entries keep their places even when blank, while the blank project sound 0 is
  // left out: 17 + 2 = 19. Project sound 1 therefore lands on entry 17, and sound 0 has no entry
  // (-1).
  ASSERT_EQ(table.size(), 19u);
  EXPECT_EQ(table[0].fileName, "wave\\Cursor.wav");
  EXPECT_EQ(table[17].fileName, "wave\\Jump.wav");
  EXPECT_EQ(table[18].fileName, "wave\\Hit.wav");
  EXPECT_EQ(projectSoundEntry(0), -1);
  EXPECT_EQ(projectSoundEntry(1), 17);
}

TEST(SoundTable, MenusSoundOnlyForTheAxesTheyUse) {
  struct Case {
    uint32_t pressed;
    bool horizontal, vertical, sounds;
  };
  // Bits 1 and 2 count only for a menu that uses the horizontal axis, bits 4 and 8 only for one
  // that uses the vertical axis. No key, or a menu using neither axis, gives no sound.
  const Case cases[] = {
      {1, true, false, true}, {2, true, false, true},  {4, true, false, false}, {8, false, true, true},
      {4, false, true, true}, {1, false, true, false}, {0, true, true, false},  {3, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pressed);
    EXPECT_EQ(menuSoundDue(c.pressed, c.horizontal, c.vertical), c.sounds);
  }
}

TEST(SoundTable, BadEntriesAreSilentAndAnEntryOutsideTheTablePlaysEntryZero) {
  SoundFixture f;
  f.dir.write("wave/Cursor.wav", monoWav(std::vector<int16_t>(64, 8192)));
  // A bare RIFF header without chunks. The length 12 must be given because the text contains zero
  // bytes, where a plain C string would end.
  f.dir.write("wave/Broken.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
  std::vector<SoundDef> table = {{"wave\\Cursor.wav"}, {"wave\\Broken.wav"}, {""}};
  ASSERT_TRUE(f.sound.startSound(f.device, table, 10));
  EXPECT_TRUE(f.sound.mixer().loaded(0));
  EXPECT_FALSE(f.sound.mixer().loaded(1));
  EXPECT_FALSE(f.sound.mixer().loaded(2));
  f.sound.playSe(1);
  f.sound.playSe(2);
  EXPECT_EQ(f.sound.mixer().soundingCopies(), 0);

  // Compared with the count from just before, so requests made by earlier tests do not matter.
  int closes = diag::closeRequests();
  f.sound.playSe(7);
  EXPECT_EQ(diag::closeRequests(), closes + 1);
  // 8192 / 32768 = 0.25 is entry 0's sample, sounding in place of the missing entry 7.
  EXPECT_NEAR(f.render(1)[0], 0.25f, 1e-6f);
  std::string log = f.dir.read("Report_Game.txt");
  EXPECT_NE(log.find("wave\\Broken.wav の読み込みに失敗しました！"), std::string::npos);
  EXPECT_NE(log.find("err L[7] ( 3 ,"), std::string::npos) << log;
}

TEST(SoundTable, WithoutADeviceEverySoundCallIsSilent) {
  SoundFixture f;
  f.dir.write("wave/Cursor.wav", monoWav(std::vector<int16_t>(64, 8192)));
  NoAudioDevice none;
  EXPECT_FALSE(f.sound.startSound(none, {{"wave\\Cursor.wav"}}, 10));
  EXPECT_FALSE(f.sound.soundStarted());
  f.sound.playSe(0);
  // The caller still gets the requested volume back although nothing can play.
  EXPECT_EQ(f.sound.setVolume(0, 0, -500, false), -500);
  EXPECT_EQ(f.render(1)[0], 0.0f);
  EXPECT_NE(f.dir.read("Report_Game.txt").find("音声デバイスを開けません"), std::string::npos);
}

TEST(SoundTable, SetVolumeClampsAndAddsWhenRelative) {
  SoundFixture f;
  f.dir.write("wave/Cursor.wav", monoWav(std::vector<int16_t>(64, 8192)));
  ASSERT_TRUE(f.sound.startSound(f.device, {{"wave\\Cursor.wav"}}, 5));
  // Level 5 has set -500, so adding -300 gives -800. The next step would reach -10300 and is held
  // at -10000, and the absolute 500 is held at 0.
  EXPECT_EQ(f.sound.setVolume(0, 0, -300, true), -800);
  EXPECT_EQ(f.sound.setVolume(0, 0, -9500, true), -10000);
  EXPECT_EQ(f.sound.setVolume(0, 0, 500, false), 0);
  // A new level replaces the volume set by hand instead of adding to it.
  f.sound.setVolumeLevel(1);
  EXPECT_EQ(f.sound.mixer().volume(0, 0), -3000);
}

}  // namespace
}  // namespace kestrova::sound
