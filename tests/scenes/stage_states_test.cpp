// The stage scene's states with stand-in services: stage end, the death ending, lives and game
// over, which a stage without scripting cannot reach through the program.
#include "common/fake_services.h"
#include "common/golden.h"
#include "common/temp_dir.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "gfx/startup.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
#include "platform/paths.h"
#include "records/data_io.h"
#include "records/database.h"
#include "records/stage_fixtures.h"
#include "records/system_data.h"
#include "scenes/free_play.h"
#include "scenes/rankings.h"
#include "scenes/stage_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::scenes {
namespace {

using kestrova::testing::FakeDrawService;
using kestrova::testing::FakeFileService;
using kestrova::testing::FakeInputService;
using kestrova::testing::FakeSoundService;
using records::PlayState;
namespace fs = std::filesystem;

class FakeFlow final : public GameFlow {
 public:
  int32_t currentSceneType() const override { return kSceneStage; }
  int32_t previousSceneType() const override { return previous; }
  int32_t nextSceneType() const override { return next; }
  void setNextScene(int32_t type) override { next = type; }
  void handOver(int32_t from) override {
    previous = from;
    ++handOvers;
  }
  FlowState& state() override { return flowState; }
  PlayState& playState() override { return play; }
  bool directStart() const override { return direct; }
  bool launchedByEditor() const override { return false; }
  void requestClose() override { closeRequested = true; }
  bool closing() const override { return closeRequested; }
  int32_t frameRate() const override { return rate; }
  void setFrameRate(int32_t r) override { rate = r; }
  int32_t fadeStep() const override { return 16; }
  int framesPerSecond() const override { return 60; }
  // The scene doesn't advance this count; StageStates::frame() does, after each scene frame, so
  // the first frame sees index 0.
  uint64_t frameIndex() const override { return frames; }
  // Both seeds are the constant 1, so what the scene derives from them doesn't vary from run to
  // run.
  std::optional<uint32_t> seed() const override { return 1u; }
  uint32_t stageSeed() override { return 1u; }
  Random& random() override { return rng; }

  int32_t previous = kSceneTitle, next = kSceneTitle;
  int handOvers = 0;
  FlowState flowState;
  PlayState play;
  bool direct = false;
  bool closeRequested = false;
  int32_t rate = 60;
  uint64_t frames = 0;
  Random rng;
};

// Fixture that writes a demo stage to a temporary file, loads it as the free-play stage and drives
// a StageScene frame by frame. SetUp creates no scene: a test first adjusts files.system_ or flow,
// then calls make(), because the scene reads those settings through its services. Tests then set
// fields such as stageEndRequest directly in the running world, where stage scripting would
// otherwise do it.
class StageStates : public ::testing::Test {
 protected:
  void SetUp() override {
    records::InitSerialization();
    files.system_.initialLives = {3, 3, 3};  // free play: 3, two left at the start, one taken on entry
    files.system_.infiniteLives = {0, 0, 0};
    records::StageData stage = demo::demoStage(0, 30);
    ASSERT_TRUE(records::SaveStageFile(dir / "s.stg4_000", stage));
    std::string message;
    // The context is put into the stage before the load, which fills that same object. It points
    // at the palette inside files, so files has to stay alive as long as the stage is used.
    files.freeStage().context = {&files.commonPalette().palette, nullptr, records::SizesOf(files.database())};
    ASSERT_EQ(records::LoadStageFile(dir / "s.stg4_000", "s.stg4_000", files.freeStage(), true, &message),
              records::StageLoadResult::Ok)
        << message;
    flow.flowState.gameMode = kModeFreePlay;
    flow.flowState.playKind = kPlayFree;
    flow.flowState.stagePath = "s.stg4_000";
  }

  // The scene gets plain pointers to the fixture's members and owns none of them. Calling make()
  // again starts a fresh scene, while flow and files keep whatever the earlier run left in them.
  void make() { scene = std::make_unique<StageScene>(SceneServices{&input, &draw, &sound, &flow, &files}); }
  void frame() {
    scene->frame();
    ++flow.frames;
  }
  // Runs frames until the scene is in `state` (at most `limit` frames); false when it never is.
  bool runUntil(int32_t state, int limit = 1000) {
    // The state is tested before each frame, so a scene already in the wanted state runs no
    // further frame. The test after the loop covers a state reached by the last permitted frame.
    for (int i = 0; i < limit; ++i) {
      if (scene->state() == state) return true;
      frame();
    }
    return scene->state() == state;
  }
  // The buttons are down for exactly one frame. The release is stored here but the scene sees it
  // only in the next frame() call. In these tests 1 is decide and 2 is cancel.
  void press(uint16_t buttons) {
    input.device_.buttons = buttons;
    frame();
    input.device_.buttons = 0;
  }
  // Counts the lives in reserve, without the one being played: with three initial lives it reads 1
  // once the stage has been entered.
  int64_t livesLeft() const { return flow.play.get(PlayState::kLivesLeft); }

  kestrova::testing::TempDir dir;
  // Declared ahead of input and draw because both are constructed from it.
  std::vector<std::string> log;
  FakeInputService input{log};
  FakeDrawService draw{log};
  FakeSoundService sound;
  FakeFileService files;
  FakeFlow flow;
  // Declared last so that it is destroyed first, before the services it points to.
  std::unique_ptr<StageScene> scene;
};

TEST_F(StageStates, EnteringTakesALifeAndRunsFadeInCaptionsAndPlay) {
  make();
  frame();
  EXPECT_EQ(scene->state(), kStateCaptions);  // the fake fade completes at once
  EXPECT_EQ(livesLeft(), 1);
  ASSERT_TRUE(runUntil(kStatePlay));
  ASSERT_NE(scene->world(), nullptr);
  // runUntil stops as soon as the state changes, before any frame of play has run, so the world
  // still stands at 0 and the next frame makes it 1.
  EXPECT_EQ(scene->world()->frameCount, 0);
  frame();
  EXPECT_EQ(scene->world()->frameCount, 1);
  // Stage music 1 was started once, on entry.
  EXPECT_EQ(std::count(sound.music.begin(), sound.music.end(), 4), 1);
}

TEST_F(StageStates, AStageEndShowsTheClearCaptionThenTheDecideKeyStartsTheSameFreeStageAgain) {
  make();
  ASSERT_TRUE(runUntil(kStatePlay));
  // Request 1 ends the stage as cleared; request 2, used further down, kills the hero.
  scene->world()->stageEndRequest = 1;
  frame();
  ASSERT_EQ(scene->state(), kStateStageEnd);
  EXPECT_NE(std::find(sound.sounds.begin(), sound.sounds.end(), 14), sound.sounds.end());
  // The decide key counts only once the clear caption has faded in.
  press(1);
  EXPECT_EQ(scene->state(), kStateStageEnd);
  // Far more frames than the caption needs, so the same press that was ignored above is now
  // accepted.
  for (int i = 0; i < 200; ++i) frame();
  press(1);
  EXPECT_EQ(scene->state(), kStateFadeOut);
  EXPECT_EQ(flow.next, kSceneStage);  // free play without chaining: the same stage
}

TEST_F(StageStates, EachExtraLifeShowsItsIconAboveTheHeroOneAfterTheOther) {
  // Extra lives every 100 points: a stage ending with 250 gives two, one notice after the other.
  files.system_.extraLifeSwitch = 1;
  files.system_.extraLifeStep = 100;
  make();
  ASSERT_TRUE(runUntil(kStatePlay));
  // Read after entry, when the life for this play has already been taken, so the difference at the
  // end comes from the extra lives alone.
  const int64_t before = livesLeft();
  // 250 points hold two full steps of 100; the remaining 50 earn nothing.
  scene->world()->score = 250;
  scene->world()->stageEndRequest = 1;
  frame();
  ASSERT_EQ(scene->state(), kStateStageEnd);
  // A notice stays up for several frames under one serial, so a serial is added only when it
  // differs from the last. Two notices give two entries however long each is shown.
  std::vector<int> serials;
  for (int i = 0; i < 80; ++i) {
    const auto& messages = scene->world()->messages;
    // The second notice has to wait for the first to go: two windows at once would fail here.
    ASSERT_LE(messages.size(), 1u) << i;
    if (!messages.empty()) {
      const stage::MessageWindow& m = messages.front();
      EXPECT_EQ(m.kind, stage::MessageWindow::kIconPopUp);
      EXPECT_EQ(m.position, stage::kMessageAboveHero);
      EXPECT_EQ(m.anchor, scene->world()->hero().serial);
      EXPECT_EQ(m.width, 16);
      if (serials.empty() || serials.back() != m.serial) serials.push_back(m.serial);
    }
    frame();
  }
  EXPECT_EQ(serials.size(), 2u);
  EXPECT_EQ(livesLeft(), before + 2);
  EXPECT_EQ(std::count(sound.sounds.begin(), sound.sounds.end(), 15), 2);
}

TEST_F(StageStates, WithLivesLeftADeathRetriesFromTheCaptionsAndTheLastOneEndsInGameOver) {
  make();
  ASSERT_TRUE(runUntil(kStatePlay));
  ASSERT_EQ(livesLeft(), 1);
  // The first death finds one life in reserve, takes it and retries with 0 left. The second finds
  // none; -1 merely marks that turn as the game-over case, and the stored count stays at 0.
  for (int expectedLeft : {0, -1}) {
    scene->world()->stageEndRequest = 2;  // scripting kills the hero
    frame();
    ASSERT_FALSE(scene->world()->hero().alive());
    // The hero is already dead after one frame, but the scene stays in play while the death ending
    // runs. The loop waits for it to leave that state, with a bound so that a stuck scene fails
    // the checks below instead of hanging.
    for (int i = 0; i < 100 && scene->state() == kStatePlay; ++i) frame();
    if (expectedLeft >= 0) {
      EXPECT_EQ(scene->state(), kStateCaptions);
      EXPECT_EQ(livesLeft(), expectedLeft);
      // The retry kept the music: the same piece was not started again.
      EXPECT_EQ(std::count(sound.music.begin(), sound.music.end(), 4), 1);
      // The next turn writes its request into the running world, so play must have resumed first.
      ASSERT_TRUE(runUntil(kStatePlay));
    } else {
      EXPECT_EQ(scene->state(), kStateGameOver);
      EXPECT_EQ(livesLeft(), 0);
    }
  }
  press(1);
  EXPECT_EQ(scene->state(), kStateFadeOut);
  EXPECT_EQ(flow.next, kSceneTitle);
}

TEST_F(StageStates, InfiniteLivesNeverDecreaseAndADirectStartNeverReachesGameOver) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct start" : "infinite lives");
    // The third entry belongs to free play. In the direct-start case it is 0, so the endless lives
    // there can come only from flow.direct.
    files.system_.infiniteLives = {0, 0, direct ? 0 : 1};
    flow.direct = direct;
    make();
    ASSERT_TRUE(runUntil(kStatePlay));
    EXPECT_EQ(livesLeft(), PlayState::kInfiniteLives);
    // With three ordinary lives the second death would already reach game over, as in the test
    // before; three deaths go past that point.
    for (int death = 0; death < 3; ++death) {
      scene->world()->stageEndRequest = 2;
      frame();
      for (int i = 0; i < 100 && scene->state() == kStatePlay; ++i) frame();
      EXPECT_EQ(scene->state(), kStateCaptions);
      EXPECT_EQ(livesLeft(), PlayState::kInfiniteLives);
      ASSERT_TRUE(runUntil(kStatePlay));
    }
  }
}

TEST_F(StageStates, ThePauseMenuOffersRetryButNotGivingUpInFreePlay) {
  make();
  ASSERT_TRUE(runUntil(kStatePlay));
  // Space is held for a single frame, enough to open the pause menu.
  input.keys.held |= kKeySpace;
  frame();
  input.keys.held = 0;
  ASSERT_EQ(scene->state(), kStatePause);
  EXPECT_EQ(scene->cursor(), 1);
  EXPECT_TRUE(scene->pauseItemEnabled(0));
  EXPECT_TRUE(scene->pauseItemEnabled(1));
  EXPECT_TRUE(scene->pauseItemEnabled(2));
  EXPECT_FALSE(scene->pauseItemEnabled(3));
  // Giving up is refused: sound 3, and the menu stays.
  input.device_.direction = kDirDown;
  // Two frames with down held take the cursor from 1 to 3. A disabled item can therefore still be
  // selected; the refusal comes only when it is decided on.
  frame();
  frame();
  input.device_.direction = 0;
  ASSERT_EQ(scene->cursor(), 3);
  press(1);
  EXPECT_EQ(scene->state(), kStatePause);
  EXPECT_EQ(sound.sounds.back(), 3);
  press(2);  // cancel resumes
  EXPECT_EQ(scene->state(), kStatePlay);
}

// Drawing into the graphics device, as the program draws, with the demo project's pictures.
class DeviceDrawing final : public DrawService {
 public:
  // Holds no state of its own and forwards to the global graphics device, so gfx::DDInit has to
  // succeed before a scene draws through it.
  gfx::Surface& backBuffer() override { return gfx::device().backBuffer; }
  gfx::Surface& slot(int number) override { return gfx::slot(number); }
  bool loadSlots(std::span<const int> numbers) override { return gfx::loadSlots(numbers); }
  void releaseSlots(std::span<const int> numbers) override {
    for (int n : numbers) gfx::releaseSurface(gfx::slot(n));
  }
  void setSlotFile(int number, std::string_view file) override {
    // Stores just the file name and loads nothing. at() throws std::out_of_range for a number
    // without a slot definition.
    gfx::device().slotDefs.at(static_cast<size_t>(number)).fileName = std::string(file);
  }
  gfx::Font& font(int index) override { return gfx::font(index); }
  // Both fades report completion at once and draw nothing, so the pictures compared below contain
  // no partly faded screen.
  bool fadeIn(int) override { return true; }
  bool fadeOut(int) override { return true; }
  void fillBackBuffer(uint32_t colour) override { gfx::fillSurface(gfx::device().backBuffer, colour); }
  void paletteAnimationStep() override {}
  int colourDepth() const override { return 32; }
  bool direct3D() const override { return true; }
};

// The stand-in files with the demo project's system record and databases.
class DemoFiles final : public FileService {
 public:
  // Replaces only the system record and the database; the resolver, options, palette, world map
  // and free stage come from the base. A change made through files.options() or files.freeStage()
  // is therefore visible here too. The base is held by reference and must outlive this object.
  explicit DemoFiles(FakeFileService& base) : base_(base) {}
  const paths::PathResolver& resolver() const override { return base_.resolver(); }
  const records::SystemData& system() const override { return system_; }
  const records::ProjectDatabase& database() const override { return database_; }
  const records::WorldMap& worldMap() const override { return base_.worldMap(); }
  const records::CommonPalette& commonPalette() const override { return base_.commonPalette(); }
  records::OptionSettings& options() override { return base_.options(); }
  records::StageData& freeStage() override { return base_.freeStage(); }
  // Stories, challenges and replays are left empty or refused, which is enough for tests that stay
  // in free play.
  StoredStories storedStories() override { return {}; }
  bool loadStory(int, PlayState&) override { return false; }
  bool saveStory(int, PlayState&) override { return false; }
  void loadOrResetChallenge(PlayState&) override {}
  bool loadReplay(const std::filesystem::path&, std::string*) override { return false; }

  // Public and writable, although the interface hands them out as const, so that the fixture can
  // load them and tests can adjust them.
  records::SystemData system_;
  records::ProjectDatabase database_;

 private:
  FakeFileService& base_;
};

// Runs the same stage with real drawing and the demo project's data, for comparison with stored
// pictures. SetUp already creates the scene, so tests go straight to runUntil(); make() would
// connect the fake drawing and files instead. Settings in demoFiles.system_ can still be changed
// before the first frame.
class StageStatesDrawn : public StageStates {
 protected:
  void SetUp() override {
    StageStates::SetUp();
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(project.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error))
        << error;
    // The project root is global state, which is why TearDown sets it back to the current
    // directory for later tests.
    paths::setProjectRoot(project.path());
    gfx::DDInitParams p;
    // These two settings have to agree with what DeviceDrawing reports to the scene: Direct3D on
    // and a colour depth of 32.
    p.useDirect3D = true;
    p.depth = 32;
    ASSERT_TRUE(gfx::DDInit(p));
    ASSERT_TRUE(gfx::setupColours(true, std::nullopt));
    ASSERT_TRUE(gfx::createFonts(gfx::defaultFontDefs(), 0, 0));
    ASSERT_TRUE(records::LoadSystemData(demoFiles.system_, project.path()));
    ASSERT_TRUE(records::LoadProjectDatabase(demoFiles.database_, project.path()));
    // Free play with two lives; the stage read again against the demo's databases.
    demoFiles.system_.initialLives = files.system_.initialLives;
    demoFiles.system_.infiniteLives = files.system_.infiniteLives;
    // This is the object that demoFiles.freeStage() returns as well. Assigning an empty StageData
    // drops what the base SetUp loaded, and the context with it, so the context is set again, now
    // with the sizes of the demo databases.
    records::StageData& stage = files.freeStage();
    stage = records::StageData();
    stage.context = {&files.commonPalette().palette, nullptr, records::SizesOf(demoFiles.database_)};
    ASSERT_EQ(records::LoadStageFile(dir / "s.stg4_000", "s.stg4_000", stage, true),
              records::StageLoadResult::Ok);
    scene = std::make_unique<StageScene>(SceneServices{&input, &drawing, &sound, &flow, &demoFiles});
  }
  void TearDown() override {
    // The scene belongs to the base fixture and would outlive drawing and demoFiles, which are
    // members of this class. Resetting it here destroys it while they and the graphics device
    // still exist.
    scene.reset();
    gfx::shutdownGraphics();
    paths::setProjectRoot(".");
  }
  void expectGoldenBack(const std::string& name) {
    const gfx::Surface& back = gfx::device().backBuffer;
    kestrova::testing::expectGolden({back.pixels.data(), back.width, back.height, back.width}, name,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }

  kestrova::testing::TempDir project;
  DeviceDrawing drawing;
  DemoFiles demoFiles{files};
};

TEST_F(StageStatesDrawn, GoldenStageEndWithTheClearCaption) {
  ASSERT_TRUE(runUntil(kStatePlay));
  scene->world()->stageEndRequest = 1;
  frame();
  ASSERT_EQ(scene->state(), kStateStageEnd);
  for (int i = 0; i < 30; ++i) frame();  // the caption has faded in
  expectGoldenBack("stage_end_clear");
}

TEST_F(StageStatesDrawn, GoldenStageEndWithTheResultPanel) {
  // Ranks reached in every genre but the clear time.
  struct SomeRanks final : StageRankings {
    // -1 means that no rank was reached, so the clear time is listed without a mark; 0 is a
    // reached rank.
    int rank(int genre, int64_t) override { return genre == records::kGenreClearTime ? -1 : 0; }
  } ranks;
  scene->setRankings(&ranks);
  flow.flowState.rankingFlag = 1;
  // The play kind ranks score, time left, clear time and HP; the stage all but the time left.
  demoFiles.system_.rankings.resize(4);
  demoFiles.system_.rankings[kPlayFree].enabled = 1;
  // The order is score, time left, clear time, HP and a fifth genre that is off here.
  demoFiles.system_.rankings[kPlayFree].genres = {1, 1, 1, 1, 0};
  ASSERT_TRUE(runUntil(kStatePlay));
  // A genre is listed only if both the play kind and the stage switch it on: {1, 1, 1, 1, 0} with
  // {1, 0, 1, 1, 1} leaves score, clear time and HP. The switches are in the world's working data,
  // so they can be set only once play has begun.
  scene->world()->working.rankingSwitches = {1, 0, 1, 1, 1};
  scene->world()->score = 12345;
  scene->world()->stageEndRequest = 1;
  frame();
  ASSERT_EQ(scene->state(), kStateStageEnd);
  for (int i = 0; i < 200; ++i) frame();
  // Score, clear time and HP, with marks beside the score and the HP.
  expectGoldenBack("stage_end_result_panel");
}

TEST_F(StageStatesDrawn, GoldenGameOver) {
  ASSERT_TRUE(runUntil(kStatePlay));
  // Two turns are enough: the first death uses up the one life in reserve, the second ends the
  // game. runUntil at the top brings the scene back through the captions after the retry.
  for (int death = 0; death < 2 && scene->state() != kStateGameOver; ++death) {
    ASSERT_TRUE(runUntil(kStatePlay));
    scene->world()->stageEndRequest = 2;
    frame();
    for (int i = 0; i < 200 && scene->state() == kStatePlay; ++i) frame();
  }
  ASSERT_EQ(scene->state(), kStateGameOver);
  // One more frame, so that the picture is drawn with the scene already in the game-over state.
  frame();
  expectGoldenBack("stage_game_over");
}

// Replays that always have a set to save and keep the files the save dialog chose.
class SavingReplay final : public StageReplay {
 public:
  bool playback() const override { return false; }
  bool recording() const override { return true; }
  uint32_t seed() const override { return 0; }
  uint32_t version() const override { return 0; }
  void rewind() override {}
  bool readStage(records::StageData&) override { return false; }
  bool nextInput(uint16_t&, uint16_t&) override { return false; }
  void startRecording(uint32_t) override {}
  void record(uint16_t, uint16_t) override {}
  void close() override {}
  bool savesEnabled() const override { return true; }
  // Accepts any set number, so F1 and F2 both open the dialog.
  bool saveHotkey(int) override { return true; }
  // The suggestion carries its directories with backslashes; the dialog is expected to show only
  // the last part.
  std::string saveName() const override { return "user_data\\rpl4\\s__2026__12_14__19_30.rpl4_814"; }
  // Writes no file. It notes the set and path and reports success, so the test can check what the
  // dialog passed on.
  bool saveChosen(int set, const std::filesystem::path& path) override {
    saved.emplace_back(set, path);
    return true;
  }
  std::vector<std::pair<int, fs::path>> saved;
};

TEST_F(StageStatesDrawn, F1AndF2OpenTheSaveDialogOverTheStoppedPlay) {
  struct Case {
    // F1 stands for set 0 and F2 for set 1.
    uint16_t hotkey;
    uint16_t closeKey;
    int savedSet;  // -1: cancelled, nothing saved
  };
  for (const Case c :
       {Case{kKeyF1, kKeyReturn, 0}, Case{kKeyF2, kKeyReturn, 1}, Case{kKeyF1, kKeyEscape, -1}}) {
    SCOPED_TRACE(c.hotkey);
    files.setRoot(project.path());
    SavingReplay replay;
    // A new scene for each case, so the play and the dialog start afresh with that case's replay.
    scene = std::make_unique<StageScene>(SceneServices{&input, &drawing, &sound, &flow, &demoFiles});
    scene->setReplay(&replay);
    ASSERT_TRUE(runUntil(kStatePlay));
    const int64_t played = scene->world()->frameCount;
    // Both key fields get the hotkey for one frame and are cleared right after, so it can't act
    // again while the dialog is open.
    input.keys = {c.hotkey, c.hotkey};
    frame();
    input.keys = {};
    ASSERT_EQ(scene->modal(), StageScene::Modal::SaveReplay);
    ASSERT_NE(scene->saveDialog(), nullptr);
    EXPECT_EQ(scene->saveDialog()->name(), "s__2026__12_14__19_30.rpl4_814");
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(scene->world()->frameCount, played) << "the play stands still";
    input.keys = {c.closeKey, c.closeKey};
    frame();
    input.keys = {};
    EXPECT_EQ(scene->modal(), StageScene::Modal::None);
    // Escape closes the dialog without reaching saveChosen, so the list stays empty.
    if (c.savedSet < 0) {
      EXPECT_TRUE(replay.saved.empty());
    } else {
      ASSERT_EQ(replay.saved.size(), 1u);
      EXPECT_EQ(replay.saved[0].first, c.savedSet);
      EXPECT_EQ(replay.saved[0].second.filename(), "s__2026__12_14__19_30.rpl4_814");
      // Shows that the backslash path was split into real directories and not taken as one long
      // file name.
      EXPECT_EQ(replay.saved[0].second.parent_path().filename(), "rpl4");
    }
    // The frame that closed the dialog did not advance the play, so this one brings the count to
    // exactly one more than before.
    frame();
    EXPECT_EQ(scene->world()->frameCount, played + 1) << "the play goes on";
  }
}

TEST_F(StageStatesDrawn, RegistrationByEntryMode) {
  struct Case {
    int mode;
    uint16_t key;      // F3, or 0 for the decide button
    bool nameEntry;    // modes 0 and 2 ask for the name
    bool leaves;       // registration by decide ends the stage after the view
    const char* name;  // the name registered (UTF-8)
  };
  // Modes 0 and 1 register with F3 and stay in the stage end; 2 and 3 register with decide and
  // then leave. The even modes ask for a name, the odd ones take it from the options.
  const Case cases[] = {
      {0, kKeyF3, true, false, "L"},
      {1, kKeyF3, false, false, "opt"},
      {2, 0, true, true, "L"},
      {3, 0, false, true, "opt"},
  };
  files.setRoot(project.path());
  demoFiles.system_.rankings.resize(4);
  demoFiles.system_.rankings[kPlayFree].enabled = 1;
  // Only the score is ranked, so the result is looked up in the first table.
  demoFiles.system_.rankings[kPlayFree].genres = {1, 0, 0, 0, 0};
  flow.flowState.rankingFlag = 1;
  files.options().text(1) = "opt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::error_code ec;
    // Removes the ranking saved by the previous case; otherwise its entry could hold first place
    // and the file check below would pass without a new save.
    fs::remove_all(project / "user_data/free", ec);
    files.options().set(records::OptionSettings::kRankingEntryMode, c.mode);
    Rankings rankings(demoFiles, flow, sound, drawing);
    scene = std::make_unique<StageScene>(SceneServices{&input, &drawing, &sound, &flow, &demoFiles});
    scene->setRankings(&rankings);
    ASSERT_TRUE(runUntil(kStatePlay));
    // The stage allows all genres, which leaves the choice to the play kind's list above.
    scene->world()->working.rankingSwitches = {1, 1, 1, 1, 1};
    scene->world()->stageEndRequest = 1;
    frame();
    ASSERT_EQ(scene->state(), kStateStageEnd);
    for (int i = 0; i < 200; ++i) frame();
    if (c.key) {
      input.keys = {c.key, c.key};
      frame();
      input.keys = {};
    } else {
      press(1);
    }
    if (c.nameEntry) {
      ASSERT_EQ(scene->modal(), StageScene::Modal::NameEntry);
      EXPECT_EQ(scene->nameDialog()->name(), "aaa");  // the free play's entry name
      input.device_.direction = kDirDown;             // from "OK" round to the first row: "L"
      frame();
      input.device_.direction = 0;
      press(1);
      // Return confirms the dialog. The chosen letter has replaced the suggested name, so the
      // result is "L" and not "aaaL".
      input.keys = {kKeyReturn, kKeyReturn};
      frame();
      input.keys = {};
      EXPECT_EQ(flow.play.text(PlayState::kEntryName), c.name);
    }
    // With a name entry the view follows the confirmed dialog; without one it opens in the same
    // frame as the key or button.
    ASSERT_EQ(scene->modal(), StageScene::Modal::RankingView);
    const records::RankingEntry& first = rankings.ranking().tables[0].entries[0];
    EXPECT_EQ(first.used, 1);
    EXPECT_EQ(first.name, c.name);
    EXPECT_TRUE(fs::exists(project / "user_data/free")) << "the ranking was saved";
    if (c.mode == 2) expectGoldenBack("stage_ranking_view");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(scene->modal(), StageScene::Modal::RankingView) << "the view waits for decide";
    // Cleared so that the first sound found afterwards is the one made by the decide press.
    sound.sounds.clear();
    press(1);
    EXPECT_EQ(scene->modal(), StageScene::Modal::None);
    ASSERT_FALSE(sound.sounds.empty());
    EXPECT_EQ(sound.sounds.front(), 1);
    // Closing the view leads on to the fade-out only when decide did the registering; after F3 the
    // scene is still at the stage end.
    EXPECT_EQ(scene->state(), c.leaves ? kStateFadeOut : kStateStageEnd);
  }
}

}  // namespace
}  // namespace kestrova::scenes
