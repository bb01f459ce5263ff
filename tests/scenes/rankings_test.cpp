// Rankings at the stage end, with stand-in services: the ranks the play reached are registered
// under the entry name and the ranking file of the stage is written.
#include "scenes/rankings.h"
#include "common/fake_services.h"
#include "common/temp_dir.h"
#include "kestrova-demo/project_data.h"
#include "records/data_io.h"
#include "records/stage_fixtures.h"
#include "scenes/stage_scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace kestrova::scenes {
namespace {

using records::Ranking;
using records::RankingTable;

class StageRanking : public ::testing::Test {
 protected:
  void SetUp() override {
    records::InitSerialization();
    files.setRoot(dir.path());
    files.system_.initialLives = {3, 3, 3};
    files.system_.infiniteLives = {0, 0, 1};
    files.system_.rankings.resize(4);
    files.system_.rankings[kPlayFree].enabled = 1;
    files.system_.rankings[kPlayFree].genres = {1, 0, 1, 0, 0};  // score and clear time
    records::StageData stage = demo::demoStage(0, 30);
    stage.rankingSwitches.assign(5, 1);
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
    files.freeStage().context = {&files.commonPalette().palette, nullptr, records::SizesOf(files.database())};
    ASSERT_EQ(records::LoadStageFile(dir / "data/stg4/test.stg4_000", "test", files.freeStage(), true),
              records::StageLoadResult::Ok);
    flow.current = flow.previous = kSceneTitle;
    flow.flowState.gameMode = kModeFreePlay;
    flow.flowState.playKind = kPlayFree;
    flow.flowState.rankingFlag = 1;
    flow.flowState.stagePath = "data/stg4/test.stg4";
    files.options().set(records::OptionSettings::kRankingEntryMode, 3);  // automatic, fixed name
    files.options().text(1) = "KEN";
  }

  // One play of the stage to its end with `score`, registered and left with the decide key.
  void playTo(int64_t score) {
    flow.previous = kSceneTitle;  // entered from the title each time
    StageScene scene(SceneServices{&input, &draw, &sound, &flow, &files});
    scene.setRankings(&rankings);
    for (int i = 0; i < 400 && scene.state() != kStatePlay; ++i) scene.frame();
    ASSERT_EQ(scene.state(), kStatePlay);
    scene.world()->score = score;
    scene.world()->stageEndRequest = 1;
    scene.frame();
    ASSERT_EQ(scene.state(), kStateStageEnd);
    for (int i = 0; i < 210; ++i) scene.frame();
    input.device_.buttons = 1;
    scene.frame();
    input.device_.buttons = 0;
    // Registered: the ranking is shown until the next decide, then the stage ends.
    EXPECT_EQ(scene.modal(), StageScene::Modal::RankingView);
    scene.frame();
    input.device_.buttons = 1;
    scene.frame();
    input.device_.buttons = 0;
    EXPECT_EQ(scene.state(), kStateFadeOut);
  }

  kestrova::testing::TempDir dir;
  std::vector<std::string> log;
  kestrova::testing::FakeInputService input{log};
  kestrova::testing::FakeDrawService draw{log};
  kestrova::testing::FakeSoundService sound;
  kestrova::testing::FakeFileService files;
  kestrova::testing::FakeGameFlow flow;
  Rankings rankings{files, flow, sound, draw};
};

TEST_F(StageRanking, AStageEndRegistersTheEnabledGenresUnderTheFixedNameAndSavesTheFile) {
  playTo(500);
  Ranking saved;
  ASSERT_TRUE(saved.LoadFromPath(dir / "user_data/free/test.rkg"));
  const RankingTable& score = saved.tables[records::kGenreScore];
  EXPECT_EQ(score.entries[0].used, 1);
  EXPECT_EQ(score.entries[0].name, "KEN");
  EXPECT_EQ(score.entries[0].value, 500);
  EXPECT_EQ(saved.tables[records::kGenreClearTime].entries[0].used, 1);
  EXPECT_EQ(saved.tables[records::kGenreTimeLeft].entries[0].used, 0);  // not enabled for free play
  EXPECT_NE(std::find(sound.sounds.begin(), sound.sounds.end(), 16), sound.sounds.end());

  // A better score goes first, the old one moves down.
  files.options().text(1) = "AMI";
  playTo(900);
  ASSERT_TRUE(saved.LoadFromPath(dir / "user_data/free/test.rkg"));
  EXPECT_EQ(saved.tables[records::kGenreScore].entries[0].name, "AMI");
  EXPECT_EQ(saved.tables[records::kGenreScore].entries[1].value, 500);
}

}  // namespace
}  // namespace kestrova::scenes
