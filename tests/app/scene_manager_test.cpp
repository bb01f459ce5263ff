#include "app/game_app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::app {
namespace {

class ManualClock final : public Clock {
 public:
  uint32_t milliseconds() override { return now; }
  void sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 0;
};

// A menu scene whose one own phase hands over to `next` when `leave` is set.
class RecordingScene final : public MenuScene {
 public:
  RecordingScene(GameApp& app, int32_t type, std::vector<std::string>& log)
      : MenuScene(app, type, 3, 0, {}), log_(log) {
    setOwnPhases({[this] {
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
  static bool leave;

 private:
  std::vector<std::string>& log_;
};
bool RecordingScene::leave = false;

struct SceneFixture : ::testing::Test {
  std::vector<std::string> log;  // outlives the scenes, which write to it when destroyed
  ManualClock clock;
  RequestQueue requests;
  GameApp app{clock, requests};
  void SetUp() override {
    RecordingScene::leave = false;
    app.pacing = false;
    app.showFps = 0;
    app.hooks.createScene = [this](int32_t type, GameApp& a) -> std::unique_ptr<Scene> {
      return std::make_unique<RecordingScene>(a, type, log);
    };
  }
};

TEST_F(SceneFixture, SwitchDestroysTheOldSceneBeforeCreatingTheNewOneWhichEntersInTheSameFrame) {
  app.frame();  // create, enter, fade-in (completes at once without a palette)
  app.frame();  // phase 1
  EXPECT_EQ(log, (std::vector<std::string>{"create 0", "enter 0", "run 0"}));
  log.clear();

  app.nextSceneType = kSceneOptions;
  RecordingScene::leave = true;
  app.frame();  // phase 1 goes to the fade-out
  app.frame();  // the fade-out hands over
  EXPECT_EQ(app.currentSceneType, kSceneOptions);
  EXPECT_EQ(app.previousSceneType, kSceneTitle);
  log.clear();
  app.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"destroy 0", "create 5", "enter 5"}));
  EXPECT_EQ(app.scene(kSceneTitle), nullptr);
  ASSERT_NE(app.scene(kSceneOptions), nullptr);
  EXPECT_EQ(app.scene(kSceneOptions)->phase, 1);  // entered and faded in during that frame
}

TEST_F(SceneFixture, AnOutOfRangeTypeRunsNoSceneAndTheStagePointerFollowsType4) {
  app.currentSceneType = kSceneStage;
  app.frame();
  EXPECT_EQ(app.stageScene, app.scene(kSceneStage));
  app.currentSceneType = 9;
  app.frame();
  EXPECT_EQ(app.stageScene, nullptr);
  for (int t = 0; t < kSceneCount; ++t) EXPECT_EQ(app.scene(t), nullptr);
}

TEST_F(SceneFixture, AnExceptionWithATextIsShownAndTheGameGoesOn) {
  std::vector<std::string> shown;
  app.hooks.showError = [&](const std::string& text) { shown.push_back(text); };
  app.hooks.createScene = [](int32_t, GameApp&) -> std::unique_ptr<Scene> {
    throw std::runtime_error("シーンを作れません");
  };
  EXPECT_TRUE(app.frame());
  EXPECT_TRUE(app.frame());
  EXPECT_EQ(shown, (std::vector<std::string>{"シーンを作れません", "シーンを作れません"}));
}

TEST_F(SceneFixture, SceneMusicIsRequestedOnlyWhenItChanges) {
  std::vector<intptr_t> entries;
  requests.setHandler(RequestKind::PlayBgm, [&](const Request& r) {
    entries.push_back(r.wParam);
    return 1;
  });
  app.requestSceneMusic(3, 1, 0);
  app.requestSceneMusic(3, 1, 0);  // same music playing: nothing
  app.requestSceneMusic(4, 1, 1);
  app.requestSceneMusic(0, 1, 1);  // number 0 is always sent
  app.requestSceneMusic(0, 1, 1);
  app.requestSceneMusic(4, 0, 2);  // play flag off: sent (stops the music)
  EXPECT_EQ(entries, (std::vector<intptr_t>{0, 1, 1, 1, 2}));
}

}  // namespace
}  // namespace kestrova::app

namespace kestrova::app {
namespace {

TEST(MenuScene, FadesWithTheFadeStepLoadsItsSlotsAndHandsOverAfterTheFadeOut) {
  std::vector<std::string> log;  // outlives the scenes, which write to it when destroyed
  int fadeFrames = 0;
  ManualClock clock;
  RequestQueue requests;
  GameApp app(clock, requests);
  app.pacing = false;
  app.showFps = 0;
  MenuSceneServices& s = app.sceneServices;
  s.fadeInStep = [&](int step) {
    log.push_back("fade in " + std::to_string(step));
    return ++fadeFrames == 3;
  };
  s.fadeOutStep = [&](int step) {
    log.push_back("fade out " + std::to_string(step));
    return true;
  };
  s.loadSlots = [&](const std::vector<int>& slots) {
    log.push_back("load " + std::to_string(slots.size()));
    return true;
  };
  s.releaseSlots = [&](const std::vector<int>&) { log.push_back("release"); };
  s.fillBackBuffer = [&](int colour) { log.push_back("fill " + std::to_string(colour)); };
  s.resetMenuCursor = [&] { log.push_back("cursor"); };
  s.updateMenuInput = [&](int mask) { log.push_back("input " + std::to_string(mask)); };
  app.hooks.createScene = [](int32_t type, GameApp& a) -> std::unique_ptr<Scene> {
    return std::make_unique<MenuScene>(a, type, 3, 0, sceneSlots(type));
  };
  for (int i = 0; i < 3; ++i) app.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"input 3", "load 4", "cursor", "fade in 10", "input 3",
                                           "fade in 10", "input 3", "fade in 10"}));
  EXPECT_EQ(app.currentScene()->phase, 1);
  log.clear();
  app.nextSceneType = kSceneOptions;
  app.currentScene()->phase = 2;  // the fade-out of a scene with no phases of its own
  app.frame();
  EXPECT_EQ(log, (std::vector<std::string>{"input 3", "fade out 10", "fill 16", "cursor"}));
  EXPECT_EQ(app.currentSceneType, kSceneOptions);
  log.clear();
  app.frame();
  EXPECT_EQ(log.front(), "release");  // the title gives back its slots before the options load theirs
  EXPECT_EQ(log[1], "input 3");
  EXPECT_EQ(log[2], "load 2");
}

}  // namespace
}  // namespace kestrova::app
