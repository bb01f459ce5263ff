// Challenge worlds: the stage scene moves along a world's chain of stage files and, at its
// end, records the world cleared and saves Challenge.dat; the challenge list shows the worlds
// the play state opened.
#include "common/fake_services.h"
#include "common/temp_dir.h"
#include "kestrova-demo/project_data.h"
#include "records/data_io.h"
#include "records/stage_fixtures.h"
#include "scenes/challenge_scene.h"
#include "scenes/free_play.h"
#include "scenes/stage_scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::scenes {
namespace {

using kestrova::testing::FakeDrawService;
using kestrova::testing::FakeFileService;
using kestrova::testing::FakeInputService;
using kestrova::testing::FakeSoundService;
using records::PlayState;
namespace fs = std::filesystem;

class ChallengeChain : public ::testing::Test {
 protected:
  void SetUp() override {
    records::InitSerialization();
    flow.current = flow.previous = kSceneChallenge;
    files.setRoot(dir.path());
    files.system_.challengeWorlds = 3;
    files.system_.initialLives = {3, 3, 3};
    files.system_.infiniteLives = {0, 1, 0};
    // World 1 has two stages; stage 2 is wider, so the test can tell them apart.
    records::StageData first = demo::demoStage(0, 30), second = demo::demoStage(0, 34);
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/c01-1.stg4_000", first));
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/c01-2.stg4_000", second));
    flow.play.Reset();
    flow.play.challengeResults.resize(3);
    flow.flowState.gameMode = kModeChallenge;
    flow.flowState.playKind = kPlayChallenge;
  }

  void frame() {
    if (flow.current == kSceneChallenge) {
      if (!list) list = std::make_unique<ChallengeScene>(services());
      list->frame();
    } else {
      if (!stage) stage = std::make_unique<StageScene>(services());
      stage->frame();
    }
    ++flow.frames;
  }
  SceneServices services() { return SceneServices{&input, &draw, &sound, &flow, &files}; }
  void press(uint16_t buttons) {
    input.device_.buttons = buttons;
    frame();
    input.device_.buttons = 0;
  }
  // Plays the stage scene to its stage end and leaves it with the decide key.
  void clearStage(int64_t score) {
    frame();
    for (int i = 0; i < 400 && stage->state() != kStatePlay; ++i) frame();
    ASSERT_EQ(stage->state(), kStatePlay);
    stage->world()->score = score;
    stage->world()->stageEndRequest = 1;
    frame();
    ASSERT_EQ(stage->state(), kStateStageEnd);
    for (int i = 0; i < 210; ++i) frame();
    press(1);
    ASSERT_EQ(stage->state(), kStateFadeOut);
    for (int i = 0; i < 20 && stage->state() == kStateFadeOut; ++i) frame();
  }

  kestrova::testing::TempDir dir;
  std::vector<std::string> log;
  FakeInputService input{log};
  FakeDrawService draw{log};
  FakeSoundService sound;
  FakeFileService files;
  kestrova::testing::FakeGameFlow flow;
  std::unique_ptr<ChallengeScene> list;
  std::unique_ptr<StageScene> stage;
};

TEST_F(ChallengeChain, ClearingStageOneMovesToStageTwoAndTheLastReturnsToTheListWithTheWorldCleared) {
  // The list: decide on world 1 loads c01-1 and starts the stage with the challenge's lives.
  frame();
  for (int i = 0; i < 5 && list->phase != 1; ++i) frame();
  ASSERT_EQ(list->phase, 1);
  press(1);
  EXPECT_EQ(flow.next, kSceneStage);
  for (int i = 0; i < 20 && flow.current == kSceneChallenge; ++i) frame();
  ASSERT_EQ(flow.current, kSceneStage);
  EXPECT_EQ(files.freeStage().width(), 30);
  EXPECT_EQ(flow.play.get(PlayState::kLivesLeft), PlayState::kInfiniteLives);
  EXPECT_EQ(flow.play.get(PlayState::kStageNumber), 1);

  clearStage(120);
  EXPECT_EQ(flow.current, kSceneStage);  // the next stage of the chain
  EXPECT_EQ(files.freeStage().width(), 34);
  EXPECT_EQ(flow.play.get(PlayState::kChainPosition), 2);
  EXPECT_FALSE(flow.play.challengeResults[0].get(records::ChallengeResult::kCleared));

  clearStage(30);
  EXPECT_EQ(flow.current, kSceneChallenge);
  const records::ChallengeResult& world = flow.play.challengeResults[0];
  EXPECT_EQ(world.get(records::ChallengeResult::kCleared), 1);
  EXPECT_EQ(world.get(records::ChallengeResult::kBestScore), 150);  // the run's score over both stages
  EXPECT_EQ(flow.play.get(PlayState::kTotalScore), 150);
  EXPECT_EQ(flow.play.get(PlayState::kChallengeWorldsOpen), 2);

  // Challenge.dat holds the same progress.
  PlayState saved;
  ASSERT_TRUE(saved.LoadFromPath(dir / "user_data/challenge/Challenge.dat"));
  ASSERT_GE(saved.challengeResults.size(), 1u);
  EXPECT_EQ(saved.challengeResults[0].get(records::ChallengeResult::kBestScore), 150);
  EXPECT_EQ(saved.get(PlayState::kChallengeWorldsOpen), 2);

  // Back in the list the new world is listed and the cursor is where it was.
  list.reset();
  frame();
  EXPECT_EQ(list->worldsShown(), 2);
  EXPECT_EQ(input.menuCursor().current().row, 0);
}

TEST_F(ChallengeChain, AMissingWorldStageRefusesAndKeepsTheListOpen) {
  flow.play.set(PlayState::kChallengeWorldsOpen, 2);
  flow.flowState.challengeCursor = 1;  // world 2 has no stage file
  frame();
  for (int i = 0; i < 5 && list->phase != 1; ++i) frame();
  EXPECT_EQ(input.menuCursor().current().row, 1);
  press(1);
  EXPECT_EQ(list->phase, 1);
  EXPECT_EQ(flow.current, kSceneChallenge);
  EXPECT_NE(std::find(sound.sounds.begin(), sound.sounds.end(), 3), sound.sounds.end());
}

TEST_F(ChallengeChain, OnlyOpenedWorldsAreListedUnlessAllAreOpen) {
  frame();
  EXPECT_EQ(list->worldsShown(), 1);  // a fresh record opens world 1
  flow.play.set(PlayState::kChallengeWorldsOpen, 7);
  EXPECT_EQ(list->worldsShown(), 3);  // never more than there are
  files.system_.challengeAllOpen = 1;
  flow.play.set(PlayState::kChallengeWorldsOpen, 1);
  EXPECT_EQ(list->worldsShown(), 3);
}

}  // namespace
}  // namespace kestrova::scenes
