// Replays through the whole program: an attempt recorded while playing (with --input and
// --seed), saved with F2 and watched with --replay gives the same state, frame by frame; a
// replay file made by the fixture builder plays.
#include "common/temp_dir.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
#include "platform/files.h"
#include "records/stage_fixtures.h"
#include "scenes/replays.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestrova::scenes {
namespace {

using kestrova::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

class ReplayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    records::InitSerialization();
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
    stage = demo::demoStage(0, 30);
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
  }

  // Runs the player headless and unpaced with `arguments`; the state dump goes to `dump`.
  int run(const std::string& arguments, const std::string& dump) {
    const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + KESTROVA_EXE +
                                "' --headless --fast --dump-state '" + (dir / dump).string() + "' -C '" +
                                dir.path().string() + "' " + arguments + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Plays the test stage with one input line per frame and --seed 7.
  int record(const std::vector<std::string>& lines, const std::string& dump) {
    {
      std::ofstream out(dir / "input.txt");
      for (const std::string& l : lines) out << l << "\n";
    }
    return run("--seed 7 --frames " + std::to_string(lines.size()) + " --input '" +
                   (dir / "input.txt").string() + "' data/stg4/test.stg4",
               dump);
  }
  int watch(const fs::path& replay, const std::string& dump) {
    return run("--frames 5000 --replay '" + replay.string() + "'", dump);
  }

  std::vector<json> dumpLines(const std::string& name) const {
    std::istringstream in(dir.read(name));
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }
  // The lines of the first run of play frames, without the frame index.
  static std::vector<json> firstAttempt(const std::vector<json>& lines) {
    std::vector<json> play;
    for (const json& l : lines) {
      if (l["phase"] == "play") {
        json copy = l;
        copy.erase("frame");
        play.push_back(std::move(copy));
      } else if (!play.empty()) {
        break;
      }
    }
    return play;
  }
  std::vector<fs::path> savedReplays() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir / "user_data/rpl4", ec))
      if (entry.path().extension() == ".rpl4_814") found.push_back(entry.path());
    return found;
  }
  std::string log() const { return dir.read("Report_Game.txt"); }

  TempDir dir;
  records::StageData stage;
};

TEST_F(ReplayProgram, AnAttemptSavedWithF2PlaysBackIdenticallyUnderReplay) {
  std::vector<std::string> lines(200, "0 0");
  for (int i = 0; i < 150; ++i) lines.push_back(i % 9 == 0 ? "2 1" : i < 100 ? "2 0" : "1 0");
  for (const char* l : {"0 0 space", "0 0", "8 0", "0 0", "0 1"}) lines.push_back(l);  // pause, retry
  lines.insert(lines.end(), 200, "0 0");
  lines.push_back("0 0 f2");  // the save dialog for the attempt before this one
  lines.push_back("0 0");
  lines.push_back("0 0 return");  // saves it under the name offered
  lines.insert(lines.end(), 5, "0 0");
  ASSERT_EQ(record(lines, "recorded.jsonl"), 0) << log();
  const std::vector<fs::path> saved = savedReplays();
  ASSERT_EQ(saved.size(), 1u) << log();
  EXPECT_TRUE(saved[0].filename().string().starts_with("test__")) << saved[0];

  ASSERT_EQ(watch(saved[0], "watched.jsonl"), 0) << log();
  const std::vector<json> recorded = firstAttempt(dumpLines("recorded.jsonl"));
  const std::vector<json> watched = dumpLines("watched.jsonl");
  const std::vector<json> played = firstAttempt(watched);
  ASSERT_GT(recorded.size(), 100u);
  ASSERT_EQ(played.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(played[i], recorded[i]) << "play frame " << i;
  // The hero went somewhere, so the comparison compared something.
  EXPECT_NE(recorded.front()["hero"]["x"], recorded.back()["hero"]["x"]);
  // The program ended when the replay ran out, on the frame that restarted it.
  EXPECT_EQ(watched.back()["phase"], "captions");
}

TEST_F(ReplayProgram, AReplayWrittenByTheFixtureBuilderPlaysWithItsOwnStage) {
  // Ninety frames of walking right, then a jump; the stage on disk is not the one recorded.
  std::vector<std::pair<uint16_t, uint16_t>> input(90, {2, 0});
  input.insert(input.end(), 10, {0, 1});
  records::StageData wide = demo::demoStage(0, 40);
  records::PlayState state;
  state.set(records::PlayState::kLives, records::PlayState::kInfiniteLives);
  state.set(records::PlayState::kLivesLeft, records::PlayState::kInfiniteLives);
  records::ReplayFile replay = records::MakeReplay(wide, 3, input, state);
  ASSERT_TRUE(records::SaveFixture(dir / "user_data/rpl4/made.rpl4_814", replay));
  records::StageData other = demo::demoStage(0, 30);
  ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_001", other));

  ASSERT_EQ(watch(dir / "user_data/rpl4/made.rpl4_814", "made.jsonl"), 0) << log();
  const std::vector<json> lines = dumpLines("made.jsonl");
  const std::vector<json> played = firstAttempt(lines);
  // The first play line is the one that leaves the captions; each replayed frame follows.
  ASSERT_EQ(played.size(), input.size() + 1);
  EXPECT_GT(played[90]["hero"]["x"].get<double>(), played[0]["hero"]["x"].get<double>() + 200);
  EXPECT_LT(played.back()["hero"]["y"].get<double>(), played[90]["hero"]["y"].get<double>());
  EXPECT_EQ(lines.front()["scene"], "stage");
}

TEST_F(ReplayProgram, AReplayThatCannotBeReadEndsTheStartWithItsMessage) {
  ASSERT_TRUE(files::writeAtomic(dir / "broken.rpl4_814", std::vector<uint8_t>{0x2E, 0x03, 0, 0, 1}));
  EXPECT_EQ(watch(dir / "broken.rpl4_814", "broken.jsonl"), 1);
  EXPECT_NE(log().find("の読み込みに失敗しました！"), std::string::npos) << log();
}

}  // namespace
}  // namespace kestrova::scenes
