#include "app/game_services.h"
#include "common/temp_dir.h"
#include "records/data_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::app {
namespace {

TEST(GameSound, SendsEachRequestToTheMainThreadAndRemembersTheMusic) {
  RequestQueue requests;  // made on this thread, so requests sent here are served at once
  std::vector<std::string> served;
  for (RequestKind kind :
       {RequestKind::PlaySe, RequestKind::PlayBgm, RequestKind::StageMusicLoop, RequestKind::StopBgm}) {
    requests.setHandler(kind, [&served](const Request& r) {
      served.push_back(std::to_string(static_cast<int>(r.kind) - kWmUser) + ":" + std::to_string(r.wParam) +
                       "," + std::to_string(r.lParam));
      return 1;
    });
  }
  GameSound sound(requests);
  sound.playSound(17);
  sound.requestSceneMusic(3, 1, 0);
  sound.requestSceneMusic(3, 1, 0);  // the same music plays on
  EXPECT_TRUE(sound.playStageMusic(12, false));
  EXPECT_EQ(sound.musicNow().entry, 4);
  EXPECT_EQ(sound.musicNow().number, 12);
  EXPECT_TRUE(sound.musicNow().playing);
  sound.stopMusic();
  EXPECT_FALSE(sound.musicNow().playing);
  // The loop flag reaches the sound system before the stage music it is for.
  EXPECT_EQ(served, (std::vector<std::string>{"5:17,0", "6:0,0", "302:0,0", "6:4,12", "301:0,0"}));
}

TEST(ProjectFiles, AChallengeFileThatCannotBeReadGivesAFreshStateWithOneResultPerWorld) {
  records::InitSerialization();
  testing::TempDir dir;
  paths::PathResolver resolver(dir.path());
  ProjectData data;
  data.system.challengeWorlds = 3;
  ProjectFiles files(resolver, data);
  records::PlayState state;
  state.eventFlags.clear();
  files.loadOrResetChallenge(state);
  EXPECT_EQ(state.challengeResults.size(), 3u);
  ASSERT_EQ(state.eventFlags.size(), 1000u);  // reset as for a new story
  EXPECT_EQ(state.eventFlags[0], 1);

  // A saved challenge file is read as it is.
  state.set(records::PlayState::kTotalScore, 4321);
  ASSERT_TRUE(records::SaveUserFile(resolver, records::kChallengeFile, state.SaveToBytes()));
  records::PlayState loaded;
  files.loadOrResetChallenge(loaded);
  EXPECT_EQ(loaded.get(records::PlayState::kTotalScore), 4321);
}

}  // namespace
}  // namespace kestrova::app
