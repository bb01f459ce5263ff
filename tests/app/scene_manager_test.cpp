/*
 * Drives GameApp one frame() call at a time and checks which scene was created, entered, run or
 * destroyed in which frame. Scenes come from a function that each test may replace, and they and
 * the fake services write strings to logs that are compared as whole sequences, so the order of
 * calls is checked too. The fixture wires the app to itself as the scenes' game flow, so a
 * hand-over inside a scene acts on the app under test. Two tests use no app: one calls the fake
 * sound service directly, the other passes an incomplete set of services.
 */
#include "app/game_app.h"
#include "common/fake_services.h"
#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "scenes/menu_scene.h"
#include "scenes/scene_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::app {
namespace {

using namespace scenes;
using testing::FakeDrawService;
using testing::FakeFileService;
using testing::FakeInputService;
using testing::FakeSoundService;

// Time stands still until sleep() adds to it, so results do not depend on the speed of the
// machine.
class ManualClock final : public Clock {
 public:
  uint32_t milliseconds() override { return now; }
  void sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 0;
};

struct NoSink final : FrameSink {
  void present(const FrameView&) override { ++presented; }
  void postClose() override { ++closes; }
  // Once postClose() has been called the sink reports that it is closing, as a window that was
  // told to close would.
  bool closing() const override { return closes > 0; }
  int presented = 0;
  int closes = 0;
};

// Frame modules that make scenes with a function a test gives.
struct TestModules final : FrameModules {
  // Must hold a function before the first frame that needs a scene, since calling an empty
  // std::function throws. A test may replace it after SetUp().
  std::function<std::unique_ptr<Scene>(int32_t type)> make;
  void pollInput() override {}
  std::unique_ptr<Scene> createScene(int32_t type) override { return make(type); }
  void renderFrameSound(int) override {}
  void drawFrameRate(int, int, int) override {}
  FrameView finishedFrame() override { return {}; }
};

// A menu scene whose one own phase hands over to the next scene when `leave` is set.
class RecordingScene final : public MenuScene {
 public:
  // `leave` is taken by reference so that a test can flip it while the scene is already running.
  RecordingScene(const SceneServices& s, int32_t type, std::vector<std::string>& log, const bool& leave)
      : MenuScene(s, type, 3, 0, {}), log_(log) {
    // The lambda refers to the caller's flag, not to the constructor's parameter, so it stays
    // valid after the constructor returns. `this->type()` is spelled out because the parameter
    // `type` hides the method.
    setOwnPhases({[this, &leave] {
      log_.push_back("run " + std::to_string(this->type()));
      if (leave) phase = fadeOutPhase();
    }});
    log_.push_back("create " + std::to_string(type));
  }
  void destroy() override {
    log_.push_back("destroy " + std::to_string(type()));
    MenuScene::destroy();
  }
  void enter() override {
    log_.push_back("enter " + std::to_string(type()));
    MenuScene::enter();
  }

 private:
  std::vector<std::string>& log_;
};

struct SceneFixture : ::testing::Test {
  std::vector<std::string> log;  // outlives the scenes, which write to it when destroyed
  std::vector<std::string> serviceLog;
  ManualClock clock;
  NoSink sink;
  TestModules modules;
  // The services outlive the scenes GameApp destroys when it goes.
  FakeInputService input{serviceLog};
  FakeDrawService draw{serviceLog};
  FakeSoundService sound;
  FakeFileService files;
  GameApp app{clock, sink};
  SceneServices services{&input, &draw, &sound, &app, &files};
  bool leave = false;

  void SetUp() override {
    // Without pacing each frame() call runs one frame at once, so the tests can count frames by
    // counting calls.
    app.settings().pacing = false;
    app.settings().showFps = 0;
    app.attach(modules);
    modules.make = [this](int32_t type) -> std::unique_ptr<Scene> {
      return std::make_unique<RecordingScene>(services, type, log, leave);
    };
  }
};

// Five frames in all: create, enter and fade in; run; run and choose the fade-out; fade out and
// hand over; then the swap. The fake's fades finish on their first step, which keeps each fade to
// one frame.
TEST_F(SceneFixture, SwitchDestroysTheOldSceneBeforeCreatingTheNewOneWhichEntersInTheSameFrame) {
  app.frame();  // create, enter, fade-in (one step)
  app.frame();  // phase 1
  EXPECT_EQ(log, (std::vector<std::string>{"create 0", "enter 0", "run 0"}));
  log.clear();

  // This only stores the number. The title keeps running until its fade-out hands over.
  app.setNextScene(kSceneOptions);
  leave = true;
  app.frame();  // phase 1 goes to the fade-out
  app.frame();  // the fade-out hands over
  // The scene numbers change at the hand-over, but the title object lives on until the next frame,
  // which is why "destroy 0" appears only after the log is cleared again.
  EXPECT_EQ(app.currentSceneType(), kSceneOptions);
  EXPECT_EQ(app.previousSceneType(), kSceneTitle);
  log.clear();
  app.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"destroy 0", "create 5", "enter 5"}));
  EXPECT_EQ(app.scene(kSceneTitle), nullptr);
  ASSERT_NE(app.scene(kSceneOptions), nullptr);
  EXPECT_EQ(app.scene(kSceneOptions)->phase, 1);  // entered and faded in during that frame
  EXPECT_EQ(sink.presented, 5);
}

// Starting in a stage makes the stage scene the first one created and selects free play.
TEST_F(SceneFixture, AnOutOfRangeTypeRunsNoSceneAndTheStageSceneIsTheSceneOfType4) {
  app.startInStage("data/stg4/test.stg4_000");
  app.frame();
  ASSERT_NE(app.stageScene(), nullptr);
  EXPECT_EQ(app.stageScene(), app.scene(kSceneStage));
  EXPECT_EQ(app.state().gameMode, kModeFreePlay);
  // Type 9 is accepted as a number and becomes current at the hand-over; the next frame then
  // destroys the stage scene and fills no scene entry.
  app.setNextScene(9);
  app.handOver(kSceneStage);
  app.frame();
  EXPECT_EQ(app.stageScene(), nullptr);
  for (int t = 0; t < kSceneCount; ++t) EXPECT_EQ(app.scene(t), nullptr);
}

TEST_F(SceneFixture, AnExceptionWithATextIsShownAndTheGameGoesOn) {
  std::vector<std::string> shown;
  diag::setBoxHandler([&](std::string_view text, std::string_view, diag::BoxStyle) {
    shown.emplace_back(text);
    return diag::BoxAnswer::Ok;
  });
  // The scene is never made, so the second frame tries again and the same text is shown twice,
  // while frame() still returns true.
  modules.make = [](int32_t) -> std::unique_ptr<Scene> { throw std::runtime_error("シーンを作れません"); };
  EXPECT_TRUE(app.frame());
  EXPECT_TRUE(app.frame());
  // The handler holds a reference to the local `shown`, so it must be taken out before the test
  // ends.
  diag::setBoxHandler({});
  EXPECT_EQ(shown, (std::vector<std::string>{"シーンを作れません", "シーンを作れません"}));
}

TEST_F(SceneFixture, TheStateDumpNamesTheFrameTheSceneAndTheScenesOwnKeys) {
  app.frame();
  // Set after the frame because entering the scene puts the cursor back to row 0. The dump reports
  // frame 0 after one frame, as it names the frame just run, counted from 0.
  input.cursor.current().row = 2;
  diag::JsonWriter line;
  app.dumpState(line);
  EXPECT_EQ(line.finish(),
            R"({"frame":0,"scene":"title","phase":1,"cursor":{"column":0,"row":2,"depth":1}})");
}

TEST(SceneMusic, IsRequestedOnlyWhenItChanges) {
  FakeSoundService sound;
  sound.requestSceneMusic(3, 1, 0);
  sound.requestSceneMusic(3, 1, 0);  // same music playing: nothing
  sound.requestSceneMusic(4, 1, 1);
  sound.requestSceneMusic(0, 1, 1);  // number 0 is always sent
  sound.requestSceneMusic(0, 1, 1);
  sound.requestSceneMusic(4, 0, 2);  // play flag off: sent (stops the music)
  // The fake keeps the third argument of each request that gets through: 0 for the first, none for
  // the repeat, then 1, 1, 1 and 2.
  EXPECT_EQ(sound.music, (std::vector<int32_t>{0, 1, 1, 1, 2}));
  EXPECT_EQ(sound.musicNow().entry, 2);
}

TEST_F(SceneFixture, AMenuSceneFadesWithTheFadeStepLoadsItsSlotsAndHandsOverAfterTheFadeOut) {
  // The fade-in reports its end on the third call, so phase 1 is reached after exactly three
  // frames. The slots are loaded in the first of them only.
  draw.fadeInLength = 3;
  input.cursor.current().row = 4;
  modules.make = [this](int32_t type) -> std::unique_ptr<Scene> {
    return std::make_unique<MenuScene>(services, type, 3, 0, sceneSlots(type));
  };
  for (int i = 0; i < 3; ++i) app.frame();
  EXPECT_EQ(serviceLog, (std::vector<std::string>{"input 3", "load 4", "fade in 10", "input 3", "fade in 10",
                                                  "input 3", "fade in 10"}));
  EXPECT_EQ(input.cursor.current().row, 0);  // reset on enter
  EXPECT_EQ(sound.music, std::vector<int32_t>{0});
  EXPECT_EQ(app.currentScene()->phase, 1);
  serviceLog.clear();
  app.setNextScene(kSceneOptions);
  // The fake fade-out ends at once, so the fill and the hand-over happen in this same frame.
  app.currentScene()->phase = 2;  // the fade-out of a scene with no phases of its own
  app.frame();
  EXPECT_EQ(serviceLog, (std::vector<std::string>{"input 3", "fade out 10", "fill 16"}));
  EXPECT_EQ(app.currentSceneType(), kSceneOptions);
  serviceLog.clear();
  app.frame();
  EXPECT_EQ(serviceLog.front(), "release");  // the title gives back its slots before the options load theirs
  EXPECT_EQ(serviceLog[1], "input 3");
  EXPECT_EQ(serviceLog[2], "load 2");
}

TEST_F(SceneFixture, SlotsThatCannotBeLoadedCloseTheProgram) {
  // The refused load has to travel from the draw service through the scene and the app to the
  // sink, which must see one close request.
  draw.loadOk = false;
  modules.make = [this](int32_t type) -> std::unique_ptr<Scene> {
    return std::make_unique<MenuScene>(services, type, 3, 0, sceneSlots(type));
  };
  app.frame();
  EXPECT_EQ(sink.closes, 1);
}

TEST(SceneServicesCheck, NamesWhatIsMissing) {
  std::vector<std::string> log;
  FakeInputService input{log};
  FakeSoundService sound;
  // Input and sound are given, so the message must name just the three null services, and
  // createScene() must throw instead of building a scene on them.
  SceneServices partial{&input, nullptr, &sound, nullptr, nullptr};
  EXPECT_EQ(checkSceneServices(partial),
            "the scenes need the drawing, game flow, files service, which start-up did not provide");
  EXPECT_THROW(createScene(kSceneTitle, partial), std::runtime_error);
}

}  // namespace
}  // namespace kestrova::app
