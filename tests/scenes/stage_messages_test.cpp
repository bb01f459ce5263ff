// Message windows and the modal wait through the whole program: a stage whose hero opens a
// window that stops the game, until the decide key or until its time has run out.
#include "common/golden.h"
#include "common/player_run.h"
#include "common/temp_dir.h"
#include "gfx/png.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
#include "records/fixture_builder.h"
#include "records/stage_fixtures.h"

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

class MessageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
  }

  // The demo's small stage whose hero opens one message window with the given parameters,
  // then waits a long time.
  void saveStage(std::initializer_list<std::pair<int, int32_t>> set) {
    records::StageData stage = demo::demoStage(0, 30);
    records::CommandDef message = records::MakeCommand(19);
    message.set(records::CommandDef::kDuration, 0);
    message.parameters.assign(18, 0);
    for (auto [index, value] : set) message.parameters[static_cast<size_t>(index)] = value;
    message.text(1) = records::Sjis("ようこそ");
    records::CommandDef hold = records::MakeCommand(1);
    hold.set(records::CommandDef::kDuration, 9999);
    records::CharaDef& hero = stage.palette.charas[1];
    std::vector<records::FlowDef> flows = hero.flows.toFlows();
    flows.push_back(records::MakeFlow(0, 0, {message, hold}));
    hero.flows.assign(flows);
    records::ResolveInheritance(stage);
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
  }

  int play(const std::vector<std::string>& lines, const std::string& stageFile = "data/stg4/test.stg4") {
    using kestrova::testing::quoted;
    return kestrova::testing::runPlayer(KESTROVA_EXE, dir.path(), lines,
                                        "--seed 1 --dump-state " + quoted(dir / "dump.jsonl") +
                                            " --screenshot " + quoted(dir / "shot.png") + " " + stageFile);
  }

  std::vector<json> dump() const { return kestrova::testing::readDump(dir / "dump.jsonl"); }

  static size_t firstWaiting(const std::vector<json>& lines) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].value("waiting", false)) return i;
    return lines.size();
  }

  void expectGoldenShot(const std::string& name) {
    auto shot = gfx::readPng(dir / "shot.png");
    ASSERT_TRUE(shot) << "no screenshot";
    kestrova::testing::expectGolden({shot->pixels.data(), shot->width, shot->height, shot->width}, name,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }

  TempDir dir;
};

constexpr const char* kRight = "2 0";
constexpr const char* kRightDecide = "2 1";

TEST_F(MessageProgram, AWindowThatStopsTheGameHoldsTheWorldStillUntilTheDecideKey) {
  saveStage({{6, 0}, {8, 1}});  // until the decide key, stopping the game
  std::vector<std::string> lines(400, kRight);
  lines[320] = kRightDecide;
  ASSERT_EQ(play(lines), 0) << dir.read("Report_Game.txt");
  const std::vector<json> d = dump();
  const size_t first = firstWaiting(d);
  ASSERT_LT(first, 320u);
  const double x = d[first]["hero"]["x"].get<double>();
  const int frame = d[first]["stage_frame"].get<int>();
  for (size_t i = first; i < 320; ++i) {
    ASSERT_TRUE(d[i]["waiting"].get<bool>()) << i;
    ASSERT_EQ(d[i]["hero"]["x"].get<double>(), x) << i;
    ASSERT_EQ(d[i]["stage_frame"].get<int>(), frame) << i;
    ASSERT_EQ(d[i]["messages"].size(), 1u) << i;
  }
  // "ようこそ": four characters of 16 dots and the 1-dot margins, centred on the screen.
  const json& window = d[319]["messages"][0];
  EXPECT_EQ(window["text"], "ようこそ");
  EXPECT_EQ(window["w"], 66);
  EXPECT_EQ(window["h"], 18);
  EXPECT_EQ(window["x"], 320 - 33);
  EXPECT_EQ(window["y"], 240 - 9);
  // The decide key ends the wait and closes the window; the hero walks on.
  EXPECT_FALSE(d[320]["waiting"].get<bool>());
  EXPECT_TRUE(d[320]["messages"].empty());
  EXPECT_GT(d[330]["hero"]["x"].get<double>(), x);
  EXPECT_GT(d[330]["stage_frame"].get<int>(), frame);
}

TEST_F(MessageProgram, AWindowShownForATimeStopsTheGameForThatTime) {
  saveStage({{6, 2}, {7, 5}, {8, 1}});  // 5 tenths: 30 frames
  ASSERT_EQ(play(std::vector<std::string>(400, kRight)), 0) << dir.read("Report_Game.txt");
  const std::vector<json> d = dump();
  const size_t first = firstWaiting(d);
  ASSERT_LT(first, 300u);
  const double x = d[first]["hero"]["x"].get<double>();
  size_t waiting = 0;
  for (size_t i = first; i < d.size() && d[i]["waiting"].get<bool>(); ++i, ++waiting)
    ASSERT_EQ(d[i]["hero"]["x"].get<double>(), x) << i;
  // The frame that opened it, then 30 stopped frames; the 31st ends the wait and plays on.
  EXPECT_EQ(waiting, 31u);
  EXPECT_GT(d[first + waiting + 5]["hero"]["x"].get<double>(), x);
}

// The demo's castle stage greets the hero with a signboard and a window that waits for the
// decide key; then the screen waves.
TEST_F(MessageProgram, GoldenTheDemoCastleWelcomeAndTheWaveAfterIt) {
  std::vector<std::string> lines(260, "0 0");
  ASSERT_EQ(play(lines, "data/stg4/stage3.stg4"), 0) << dir.read("Report_Game.txt");
  std::vector<json> d = dump();
  ASSERT_TRUE(d.back()["waiting"].get<bool>());
  ASSERT_EQ(d.back()["messages"].size(), 1u);
  ASSERT_EQ(d.back()["pictures"].size(), 1u);
  expectGoldenShot("stage_demo_welcome");

  lines.push_back("0 1");
  lines.resize(lines.size() + 20, "0 0");
  ASSERT_EQ(play(lines, "data/stg4/stage3.stg4"), 0) << dir.read("Report_Game.txt");
  d = dump();
  EXPECT_FALSE(d.back()["waiting"].get<bool>());
  EXPECT_TRUE(d.back()["messages"].empty());
  EXPECT_EQ(d.back()["pictures"].size(), 1u);
  EXPECT_EQ(d.back()["screen_effect"], 6);
  expectGoldenShot("stage_demo_wave");
}

}  // namespace
}  // namespace kestrova::scenes
