/*
 * Checks how BgmManager chooses between Ogg and MIDI for a music entry, and how SoundSystem turns
 * screen settings into audible music. The BgmManager tests mostly use fakes that append each
 * command to a list of strings, so a test compares the exact order of calls. BgmFixture owns those
 * lists, the temporary folder and the manager. The SoundSystem tests use the real players and a
 * soundfont, render from the mixer and measure the energy of the result; they are skipped where
 * the soundfont is not installed.
 */
#include "common/temp_dir.h"
#include "diag/error_box.h"
#include "diag/report_log.h"
#include "platform/audio_device.h"
#include "platform/paths.h"
#include "sound/bgm_manager.h"
#include "sound/midi_stream_player.h"
#include "sound/smf_writer.h"
#include "sound/sound_system.h"
#include "sound_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace kestrova::sound {
namespace {

using kestrova::testing::TempDir;
using Calls = std::vector<std::string>;

// Stands in for the Ogg library's player: writes down every call. Loads succeed for names
// in `playable`.
class FakeOggPlayer final : public OggPlayer {
 public:
  // The call list is borrowed and must outlive the player. Playable names are compared exactly,
  // including case and backslashes.
  FakeOggPlayer(Calls& calls, std::vector<std::string> playable)
      : calls_(calls), playable_(std::move(playable)) {}
  bool load(const std::string& name) override {
    calls_.push_back("load " + name);
    return std::find(playable_.begin(), playable_.end(), name) != playable_.end();
  }
  void play() override { calls_.push_back("play"); }
  void stop() override { calls_.push_back("stop"); }
  void unload() override { calls_.push_back("unload"); }
  void setLoopCount(int32_t n) override { calls_.push_back("loop " + std::to_string(n)); }
  // Written as a whole percentage with the fraction cut off, so 0.5 becomes "volume 50".
  void setVolume(float v) override {
    calls_.push_back("volume " + std::to_string(static_cast<int>(v * 100)));
  }
  bool playing() const override { return false; }
  void render(float*, int) override {}

 private:
  Calls& calls_;
  std::vector<std::string> playable_;
};

// Records calls like the Ogg fake. Opening, adding and playing report success even when the named
// file does not exist, so tests using it need no song on disk.
class FakeLibrary final : public MidiLibrary {
 public:
  explicit FakeLibrary(Calls& calls) : calls_(calls) {}
  int openDevice(int device) override {
    calls_.push_back("open " + std::to_string(device));
    return kLibraryOk;
  }
  void closeDevice() override { calls_.push_back("close"); }
  // The middle argument is left out of the record; only the name and list number can be checked.
  int addListFromFile(const std::string& name, int, int number) override {
    calls_.push_back("add " + name + " " + std::to_string(number));
    return kLibraryOk;
  }
  int play(int option, int number, int, int, int) override {
    calls_.push_back("play " + std::to_string(option) + " " + std::to_string(number));
    return kLibraryOk;
  }
  void stop(int) override { calls_.push_back("stop"); }
  void pause() override { calls_.push_back("pause"); }
  void setMasterVolume(int v) override { calls_.push_back("master " + std::to_string(v)); }
  void getPlayerStatus(MidiLibraryStatus& s) override { s = {}; }

 private:
  Calls& calls_;
};

// One track with a single note: key 60 goes down at once and up 96 ticks later, which is one
// quarter note at 96 ticks per quarter. With no tempo event the MIDI default of 120 beats a minute
// applies, so the note lasts half a second.
std::vector<uint8_t> shortSong() {
  SmfWriter w(0, 96);
  w.addTrack().event(0, {0xC0, 0}).event(0, {0x90, 60, 100}).event(96, {0x80, 60, 0}).end();
  return w.bytes();
}

// The fakes write into ogg and library through references, so both lists are declared before bgm
// and outlive it. The fixture must stay where it was built, because the back-end factories capture
// its address.
struct BgmFixture {
  TempDir dir;
  paths::PathResolver resolver{dir.path()};
  Mixer mixer{48000};
  Calls ogg;
  Calls library;
  std::unique_ptr<BgmManager> bgm;

  explicit BgmFixture(std::vector<std::string> playableOgg = {}, bool withLibrary = false) {
    diag::startReportLog(dir / "Report_Game.txt");
    BgmManager::Backends backends;
    // The playable names are captured by value, since the manager may call this factory after the
    // constructor's parameter is gone.
    backends.createOggPlayer = [this, playableOgg] {
      return std::make_unique<FakeOggPlayer>(ogg, playableOgg);
    };
    // Left unset otherwise, in which case MIDI entries play through the stream player.
    if (withLibrary) backends.loadMidiLibrary = [this] { return std::make_unique<FakeLibrary>(library); };
    bgm =
        std::make_unique<BgmManager>(mixer, resolver, std::make_shared<testing::RecordingOutput>(), backends);
    // An EXPECT is used because a fatal ASSERT returns from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(bgm->start(1, defaultOggNames(), defaultMidiNames(), kMusicEntryCount));
  }
  ~BgmFixture() {
    // The manager goes first, while the report log is still open for anything it writes on the way
    // out.
    bgm.reset();
    diag::stopReportLog();
  }
};

// The disk holds Boss.MID but the entry is stored as Boss.mid, so playing succeeds only if the
// path lookup ignores case.
TEST(BgmManager, UpperCaseMidIsStoredInLowerCaseAndPlaysThroughMidi) {
  BgmFixture f;
  f.dir.write("bgm/Boss.MID", shortSong());
  EXPECT_TRUE(f.bgm->registerEntry(kMusicStage, "bgm\\Boss.MID", 80));
  EXPECT_EQ(f.bgm->midiName(kMusicStage).fileName, "bgm\\Boss.mid");
  EXPECT_EQ(f.bgm->entryKind(kMusicStage), MusicKind::Midi);
  EXPECT_TRUE(f.bgm->play(0, kMusicStage, true, false, true));
  EXPECT_EQ(f.bgm->slotKind(0), MusicKind::Midi);
  ASSERT_NE(f.bgm->streamPlayer(0), nullptr);
  EXPECT_EQ(f.bgm->streamPlayer(0)->state(), MidiStreamPlayer::State::Playing);
  EXPECT_TRUE(f.bgm->streamPlayer(0)->loop());
  EXPECT_EQ(f.ogg, (Calls{"stop"}));  // the Ogg side is only stopped
}

// Registration returns false for this spelling, yet the name is kept on both the Ogg and the MIDI
// side. Playing therefore still tries the Ogg load, which the fake refuses, then MIDI, which
// cannot read the text. The last "stop" in the list comes from giving up.
TEST(BgmManager, MixedCaseOggTriesBothKindsAndStopsWhenNeitherPlays) {
  BgmFixture f;
  f.dir.write("bgm/Song.Ogg", "not really an ogg");
  EXPECT_FALSE(f.bgm->registerEntry(kMusicStage, "bgm\\Song.Ogg", 50));
  EXPECT_EQ(f.bgm->oggName(kMusicStage).fileName, "bgm\\Song.Ogg");
  EXPECT_EQ(f.bgm->midiName(kMusicStage).fileName, "bgm\\Song.Ogg");
  EXPECT_EQ(f.bgm->entryKind(kMusicStage), MusicKind::None);
  EXPECT_FALSE(f.bgm->play(0, kMusicStage, true, false, true));
  EXPECT_EQ(f.ogg, (Calls{"stop", "unload", "load bgm\\Song.Ogg", "stop"}));
  EXPECT_EQ(f.bgm->currentEntry(), -1);
  EXPECT_EQ(f.bgm->slotKind(0), MusicKind::None);
  EXPECT_EQ(f.bgm->streamPlayer(0), nullptr);
}

TEST(BgmManager, TheSameEntryWithoutForceLeavesTheMusicAlone) {
  BgmFixture f({"bgm\\Field.ogg"});
  EXPECT_TRUE(f.bgm->registerEntry(kMusicWorldMap, "bgm\\Field.ogg", 100));
  EXPECT_TRUE(f.bgm->play(0, kMusicWorldMap, true, false, true));
  // This has to be a copy, as f.ogg keeps growing. The last argument of play() is the force flag:
  // false leaves the list unchanged, true adds calls again.
  Calls before = f.ogg;
  EXPECT_TRUE(f.bgm->play(0, kMusicWorldMap, true, false, false));
  EXPECT_EQ(f.ogg, before);
  EXPECT_TRUE(f.bgm->play(0, kMusicWorldMap, true, false, true));
  EXPECT_GT(f.ogg.size(), before.size());
}

// Looping is passed as the largest 32-bit count and a single play as 0. Volume 100 must produce no
// volume call, while 50 sets it after loading and before playing.
TEST(BgmManager, OggCallsComeInOrderAndFullVolumeSetsNone) {
  struct Case {
    int volume;
    bool loop;
    Calls calls;
  };
  const Case cases[] = {
      {100, true, {"stop", "unload", "load bgm\\A.ogg", "loop 2147483647", "play"}},
      {50, false, {"stop", "unload", "load bgm\\A.ogg", "volume 50", "loop 0", "play"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    // A new fixture for each case starts with an empty call list and no current entry.
    BgmFixture f({"bgm\\A.ogg"});
    EXPECT_TRUE(f.bgm->registerEntry(kMusicTitle, "bgm\\A.ogg", c.volume));
    EXPECT_TRUE(f.bgm->play(0, kMusicTitle, c.loop, false, true));
    EXPECT_EQ(f.ogg, c.calls);
    EXPECT_EQ(f.bgm->slotKind(0), MusicKind::Ogg);
  }
}

// The expected master values fit 127 * volume / 100 in whole numbers, minus 127: volume 50 gives
// 63 - 127 = -64. In "play 1 0" the 1 is the loop option and the 0 is the list number used by
// "add".
TEST(BgmManager, TheMidiLibraryGetsTheListMasterVolumeAndLoopOption) {
  struct Case {
    int volume;
    const char* master;
  };
  for (const Case& c : {Case{100, "master 0"}, Case{50, "master -64"}, Case{0, "master -127"}}) {
    SCOPED_TRACE(c.volume);
    BgmFixture f({}, true);
    EXPECT_TRUE(f.bgm->useLibrary());
    EXPECT_TRUE(f.bgm->registerEntry(kMusicStage, "bgm\\Boss.MID", c.volume));
    EXPECT_TRUE(f.bgm->play(0, kMusicStage, true, false, true));
    EXPECT_EQ(f.library, (Calls{"open -1", "pause", "add bgm\\Boss.mid 0", c.master, "play 1 0"}));
  }
}

TEST(BgmManager, RegisteringWithoutAnExtensionClearsTheEntry) {
  BgmFixture f;
  EXPECT_TRUE(f.bgm->registerEntry(kMusicTitle, "bgm\\Title.ogg", 70));
  // The only dot belongs to the folder, so it must not count as an extension. The failed
  // registration also wipes the names left by the successful one before it.
  EXPECT_FALSE(f.bgm->registerEntry(kMusicTitle, "bgm.d\\Title", 70));
  EXPECT_EQ(f.bgm->oggName(kMusicTitle).fileName, "");
  EXPECT_EQ(f.bgm->midiName(kMusicTitle).fileName, "");
  EXPECT_EQ(f.bgm->entryKind(kMusicTitle), MusicKind::None);
  EXPECT_FALSE(f.bgm->play(0, kMusicTitle, true, false, true));
}

TEST(BgmManager, DefaultNamesTryOggThenMidiAndAMissingFileIsNotAnError) {
  BgmFixture f;
  EXPECT_FALSE(f.bgm->play(0, kMusicTitle, true, false, true));
  f.dir.write("bgm/title.mid", shortSong());
  // The first play looked for the file before it existed, so the resolver has to drop what it
  // remembers of the folder.
  f.resolver.invalidate();
  EXPECT_TRUE(f.bgm->play(0, kMusicTitle, true, false, true));
  EXPECT_EQ(f.bgm->slotKind(0), MusicKind::Midi);
  std::string log = f.dir.read("Report_Game.txt");
  EXPECT_EQ(log.find("Ogg"), std::string::npos) << log;
}

// Empty back-ends leave no way to create an Ogg player, so start() fails and shows a message.
// Later calls, including stop(), must still be harmless on the unstarted manager.
TEST(BgmManager, WithoutTheOggPlayerStartFailsAndEveryRequestIsIgnored) {
  Mixer mixer;
  TempDir dir;
  paths::PathResolver resolver(dir.path());
  std::string box;
  // Catches the message instead of opening a dialog. The handler refers to the local box, so it is
  // removed again right after start().
  diag::setBoxHandler([&](std::string_view text, std::string_view, diag::BoxStyle) {
    box = text;
    return diag::BoxAnswer::Ok;
  });
  BgmManager bgm(mixer, resolver, nullptr, {});
  EXPECT_FALSE(bgm.start(1, defaultOggNames(), defaultMidiNames(), kMusicEntryCount));
  diag::setBoxHandler({});
  EXPECT_EQ(box, "oggの初期化に失敗！");
  EXPECT_FALSE(bgm.started());
  EXPECT_FALSE(bgm.registerEntry(0, "bgm\\A.ogg", 100));
  EXPECT_FALSE(bgm.play(0, 0, true, false, true));
  bgm.stop();
}

// The whole road with the real back-ends: the title music sounds, a broken Ogg falls back,
// and turning the screen's music off stops it.
TEST(SoundSystemMusic, TitleMusicSoundsAndStops) {
  const std::string soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(soundfont)) GTEST_SKIP() << "no soundfont";
  TempDir dir;
  diag::startReportLog(dir / "Report_Game.txt");
  dir.write("bgm/Title.mid", shortSong());
  dir.write("bgm/Broken.ogg", std::string(300, 'x'));
  paths::PathResolver resolver(dir.path());
  NullAudioDevice device;
  {
    SoundSystem sound(resolver, {44100, soundfont, false});
    ASSERT_TRUE(sound.startMusic());
    ASSERT_TRUE(sound.startSound(device, {}, 10));
    MusicSettings music;
    // Track 0 is empty and means no music. screenMusic holds track numbers, so the title screen
    // gets Title.mid and the world map gets the broken Ogg.
    music.tracks = {{}, {"bgm\\Title.mid", 100}, {"bgm\\Broken.ogg", 100}};
    music.screenMusic = {1, 2, 0, 0};
    music.screenEnabled = {true, true, false, false};
    sound.setMusicSettings(music);

    EXPECT_TRUE(sound.playBgm(kMusicTitle, 0));
    // Half a second of stereo at 44100 Hz, with two floats per frame.
    std::vector<float> out(2 * 22050);
    sound.mixer().renderFloat(out.data(), 22050);
    double energy = 0;
    for (float v : out) energy += v * v;
    EXPECT_GT(energy, 0.0);

    EXPECT_FALSE(sound.playBgm(kMusicWorldMap, 0));  // the broken Ogg, and no MIDI of that name
    EXPECT_FALSE(sound.playBgm(kMusicChallenge, 0));
    // For the stage the second argument names the track. Asking for track 0 returns false but also
    // stops the song, and the stream player stays available to show its Stopped state.
    EXPECT_TRUE(sound.playBgm(kMusicStage, 1));
    EXPECT_FALSE(sound.playBgm(kMusicStage, 0));
    EXPECT_EQ(sound.music()->streamPlayer(0)->state(), MidiStreamPlayer::State::Stopped);
    sound.stopMusic();
    sound.shutDown();
  }
  // Read after the sound system is destroyed, so lines from shutdown would show up too. The exact
  // match proves that the broken Ogg is reported once and the missing MIDI not at all.
  std::string log = dir.read("Report_Game.txt");
  EXPECT_EQ(log, "Ogg bgm\\Broken.ogg は再生できない形式です\n");
  diag::stopReportLog();
}

}  // namespace
}  // namespace kestrova::sound

namespace kestrova::sound {
namespace {

// Sums the squared samples, which gives 0 for pure silence. Rendering moves the mixer forward, so
// each call measures the next stretch of sound.
double energyOf(Mixer& mixer, int frames) {
  std::vector<float> out(2 * static_cast<size_t>(frames));
  mixer.renderFloat(out.data(), frames);
  double energy = 0;
  for (float v : out) energy += v * v;
  return energy;
}

// FluidSynth's own file player stands in for the MIDI library when the setting asks for it.
TEST(SoundSystemMusic, TheMidiLibraryPlaysThroughTheSameSynth) {
  const std::string soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(soundfont)) GTEST_SKIP() << "no soundfont";
  TempDir dir;
  diag::startReportLog(dir / "Report_Game.txt");
  dir.write("bgm/Title.mid", shortSong());
  paths::PathResolver resolver(dir.path());
  NullAudioDevice device;
  // The last setting asks for the MIDI library in place of the stream player.
  SoundSystem sound(resolver, {44100, soundfont, true});
  ASSERT_TRUE(sound.startMusic());
  ASSERT_TRUE(sound.startSound(device, {}, 10));
  EXPECT_TRUE(sound.music()->useLibrary());
  MusicSettings music;
  music.tracks = {{}, {"bgm\\Title.mid", 100}, {"bgm\\Missing.mid", 100}};
  music.screenMusic = {1, 2, 0, 0};
  music.screenEnabled = {true, true, false, false};
  sound.setMusicSettings(music);
  EXPECT_TRUE(sound.playBgm(kMusicTitle, 0));
  EXPECT_GT(energyOf(sound.mixer(), 22050), 1.0);
  EXPECT_FALSE(sound.playBgm(kMusicWorldMap, 0));  // no such file: the music stops
  // One second is rendered and thrown away. The next tenth of a second is compared with a tiny
  // limit, not zero, because a reverb tail may never reach exact silence.
  energyOf(sound.mixer(), 44100);                  // let the released notes and the reverb fade
  EXPECT_LT(energyOf(sound.mixer(), 4410), 1e-6);
  sound.shutDown();
  diag::stopReportLog();
}

}  // namespace
}  // namespace kestrova::sound
