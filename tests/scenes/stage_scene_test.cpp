// The stage scene, checked through the whole program: a stage file named on the command line
// plays as free play (a direct start), driven by an input script, and the state dump and
// screenshots show what it did.
#include "scenes/stage_scene.h"
#include "common/golden.h"
#include "common/temp_dir.h"
#include "gfx/png.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
#include "records/stage_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kestrova::scenes {
namespace {

using kestrova::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kIdle = "0 0";
constexpr const char* kDecide = "0 1";
constexpr const char* kDown = "8 0";
constexpr const char* kPause = "0 0 space";

std::vector<std::string> idle(int frames) {
  return std::vector<std::string>(static_cast<size_t>(frames), kIdle);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

class StageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
  }

  // A small stage of the demo's kind, 30 cells wide, saved as data/stg4/test.stg4_000.
  static records::StageData smallStage() {
    records::StageData stage = demo::demoStage(0, 30);
    stage.set(records::StageData::kBgm, 1);
    return stage;
  }
  void save(records::StageData& stage) {
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
  }

  // Plays `stageFile` with one input line per frame and --seed 1; the state dump goes to
  // dump.jsonl, the last frame's screenshot to shot.png. Returns the exit status.
  int play(const std::vector<std::string>& lines, const std::string& stageFile = "data/stg4/test.stg4",
           const std::string& dump = "dump.jsonl") {
    const fs::path script = dir / "input.txt";
    {
      std::ofstream out(script);
      for (const std::string& l : lines) out << l << "\n";
    }
    const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + KESTROVA_EXE +
                                "' --headless --fast --seed 1 --frames " + std::to_string(lines.size()) +
                                " --input '" + script.string() + "' --screenshot '" +
                                (dir / "shot.png").string() + "' --dump-state '" + (dir / dump).string() +
                                "' -C '" + dir.path().string() + "' " + stageFile + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<json> dumpLines(const std::string& name = "dump.jsonl") const {
    std::istringstream in(dir.read(name));
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  void expectGoldenShot(const std::string& name) {
    auto shot = gfx::readPng(dir / "shot.png");
    ASSERT_TRUE(shot) << "no screenshot";
    kestrova::testing::expectGolden({shot->pixels.data(), shot->width, shot->height, shot->width}, name,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }

  std::string log() const { return dir.read("Report_Game.txt"); }

  TempDir dir;
};

// The first frame of play: the frames of the fade-in and the two captions come first.
int firstPlayFrame(const std::vector<json>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i]["phase"] == "play") return static_cast<int>(i);
  return -1;
}

TEST_F(StageProgram, ADemoStagePlaysWithTheHeroStandingAndEveryLineCarriesTheStageKeys) {
  ASSERT_EQ(play(idle(600), "data/stg4/stage1.stg4"), 0) << log();
  std::vector<json> lines = dumpLines();
  ASSERT_EQ(lines.size(), 600u);
  const int first = firstPlayFrame(lines);
  ASSERT_GT(first, 0);
  // Fade-in, then the stage caption and the start caption, 80 frames each.
  EXPECT_EQ(lines[0]["phase"], "fade_in");
  EXPECT_EQ(lines[static_cast<size_t>(first) - 1]["phase"], "captions");
  for (size_t i = 0; i < lines.size(); ++i) {
    json& l = lines[i];
    ASSERT_EQ(l["frame"], i);
    ASSERT_EQ(l["scene"], "stage");
    for (const char* key : {"stage_frame", "phase", "substeps", "score", "time", "scroll", "hero",
                            "characters", "items", "shots", "variables", "hash"})
      ASSERT_TRUE(l.contains(key)) << "line " << i << " lacks " << key;
  }
  json& last = lines.back();
  EXPECT_EQ(last["phase"], "play");
  EXPECT_EQ(last["stage_frame"], 599 - first);  // the first play line switches from the captions
  EXPECT_TRUE(last["time"].is_null());          // the first demo stage has no time limit
  json& hero = last["hero"];
  for (const char* key : {"serial", "x", "y", "width", "height", "vy", "hp", "max_hp", "direction", "alive",
                          "flying", "jumping", "floor"})
    ASSERT_TRUE(hero.contains(key)) << "the hero lacks " << key;
  EXPECT_EQ(hero["alive"], true);
  EXPECT_EQ(hero["floor"], true);
  EXPECT_EQ(hero["jumping"], false);
  // The hero's feet rest on the grass at row 13, whose top is at world dot (13 + 10) x 32:
  // gravity pulls them at most into the first dot of the block.
  const double feet = hero["y"].get<double>() + hero["height"].get<double>();
  EXPECT_GE(feet, (13 + 10) * 32);
  EXPECT_LT(feet, (13 + 10) * 32 + 1);
  EXPECT_FALSE(last["characters"].empty());
  EXPECT_FALSE(last["items"].empty());
  EXPECT_EQ(last["hash"].get<std::string>().size(), 16u);
  EXPECT_EQ(log().find("err "), std::string::npos) << log();
}

TEST_F(StageProgram, TwoRunsWithTheSameStageInputAndSeedGiveIdenticalDumps) {
  records::StageData stage = smallStage();
  save(stage);
  std::vector<std::string> lines = idle(200);
  for (int i = 0; i < 100; ++i) lines.push_back(i % 7 == 0 ? "2 1" : "2 0");  // walking right, jumping
  append(lines, {kPause, kIdle, kDown, kIdle, kDecide});                      // pause, retry
  append(lines, idle(250));
  ASSERT_EQ(play(lines, "data/stg4/test.stg4", "a.jsonl"), 0) << log();
  ASSERT_EQ(play(lines, "data/stg4/test.stg4", "b.jsonl"), 0) << log();
  const std::string a = dir.read("a.jsonl"), b = dir.read("b.jsonl");
  EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), static_cast<long>(lines.size()));
  EXPECT_TRUE(a == b) << "the two runs' dumps differ";
}

TEST_F(StageProgram, ATimeLimitOfZeroEndsThePlayOnTheFirstCountedSecondAndADirectStartRetries) {
  records::StageData stage = smallStage();
  stage.set(records::StageData::kTimeLimitOn, 1);
  stage.set(records::StageData::kTimeLimit, 0);
  save(stage);
  ASSERT_EQ(play(idle(900)), 0) << log();
  std::vector<json> lines = dumpLines();
  const int first = firstPlayFrame(lines);
  ASSERT_GT(first, 0);
  // Alive through the first second of play, dead on the frame that counts it.
  const auto at = [&](int stageFrame) -> json {
    for (const json& l : lines)
      if (l["phase"] == "play" && l["stage_frame"] == stageFrame) return l;
    return json::object({{"hero", json::object()}});
  };

  EXPECT_EQ(at(59)["hero"]["alive"], true);
  EXPECT_EQ(at(59)["time"], 0);
  EXPECT_EQ(at(60)["hero"]["alive"], false);
  // The death ends in a retry from the captions: a direct start has lives without end.
  bool backToCaptions = false;
  for (size_t i = static_cast<size_t>(first); i < lines.size(); ++i) {
    EXPECT_NE(lines[i]["phase"], "game_over");
    EXPECT_NE(lines[i]["phase"], "continue");
    if (lines[i]["phase"] == "captions") backToCaptions = true;
    EXPECT_EQ(lines[i]["lives"], records::PlayState::kInfiniteLives);
  }
  EXPECT_TRUE(backToCaptions);
}

TEST_F(StageProgram, WithoutATimeLimitTheTimeIsNotCountedAndTheLimitedOneCountsDown) {
  records::StageData stage = smallStage();
  stage.set(records::StageData::kTimeLimitOn, 1);
  stage.set(records::StageData::kTimeLimit, 30);
  save(stage);
  ASSERT_EQ(play(idle(500)), 0) << log();
  json last = dumpLines().back();
  ASSERT_EQ(last["phase"], "play");
  EXPECT_EQ(last["time"], 30 - last["stage_frame"].get<int>() / 60);
  EXPECT_EQ(last["time_shown"], last["time"]);

  stage.set(records::StageData::kTimeLimitOn, 0);
  save(stage);
  ASSERT_EQ(play(idle(500)), 0) << log();
  last = dumpLines().back();
  EXPECT_TRUE(last["time"].is_null());
  EXPECT_EQ(last["time_shown"], 999);
}

TEST_F(StageProgram, RetryFromThePauseMenuRestartsFromTheCaptionsAndKeepsTheMusic) {
  records::StageData stage = smallStage();
  save(stage);
  std::vector<std::string> lines = idle(300);
  append(lines, {kPause, kIdle, kDown, kIdle, kDecide});  // the cursor starts on "resume"
  append(lines, idle(20));
  ASSERT_EQ(play(lines), 0) << log();
  std::vector<json> dump = dumpLines();
  json& paused = dump[301];
  EXPECT_EQ(paused["phase"], "pause");
  json& retried = dump[305];
  EXPECT_EQ(retried["phase"], "captions");
  EXPECT_EQ(retried["stage_frame"], 0);
  // The music started once, on entry; the retry found the same piece playing.
  EXPECT_EQ(dump[299]["music_starts"], 1);
  EXPECT_EQ(dump.back()["music_starts"], 1);
  EXPECT_EQ(dump.back()["lives"], records::PlayState::kInfiniteLives);
}

TEST_F(StageProgram, CancelInThePauseMenuResumesThePlayWhereItStopped) {
  records::StageData stage = smallStage();
  save(stage);
  std::vector<std::string> lines = idle(300);
  append(lines, {kPause, kIdle, kIdle, "0 2"});
  append(lines, idle(3));
  ASSERT_EQ(play(lines), 0) << log();
  std::vector<json> dump = dumpLines();
  const int stopped = dump[299]["stage_frame"].get<int>();
  EXPECT_EQ(dump[302]["phase"], "pause");
  EXPECT_EQ(dump[302]["stage_frame"], stopped);
  EXPECT_EQ(dump[303]["phase"], "play");
  EXPECT_EQ(dump.back()["phase"], "play");
  EXPECT_GT(dump.back()["stage_frame"].get<int>(), stopped);
}

// The demo's hero has no controls but its key flows: it walks while a direction is held and
// jumps on the first button; from the second stage on the slimes walk and turn at ledges.
TEST_F(StageProgram, TheDemoHeroWalksAndJumpsByItsKeyFlows) {
  constexpr const char* kRight = "2 0";
  constexpr const char* kJump = "0 1";
  std::vector<std::string> lines = idle(250);
  append(lines, std::vector<std::string>(60, kRight));
  append(lines, idle(10));
  append(lines, std::vector<std::string>(20, kJump));
  append(lines, idle(60));
  ASSERT_EQ(play(lines, "data/stg4/stage1.stg4"), 0) << log();
  const std::vector<json> dump = dumpLines();
  ASSERT_EQ(dump.size(), lines.size());
  const int first = firstPlayFrame(dump);
  ASSERT_GT(first, 0);
  ASSERT_LT(first, 250);
  auto hero = [&](size_t frame) { return dump[frame]["hero"]; };
  const double x0 = hero(249)["x"], y0 = hero(249)["y"];
  // Three dots a frame (a step of 6 dots a frame at hit level 2, once a frame) while held.
  EXPECT_NEAR(hero(309)["x"].get<double>() - x0, 180, 1e-6);
  EXPECT_EQ(hero(309)["direction"], 1);
  EXPECT_EQ(hero(319)["x"], hero(309)["x"]);  // stops on release
  double top = y0;
  bool jumped = false;
  for (size_t i = 320; i < dump.size(); ++i) {
    top = std::min(top, hero(i)["y"].get<double>());
    jumped = jumped || hero(i)["jumping"] == true;
  }
  EXPECT_TRUE(jumped);
  EXPECT_LT(top, y0 - 60);  // five half-blocks, less the hero's factor
  EXPECT_NEAR(hero(dump.size() - 1)["y"].get<double>(), y0, 1.0);
  EXPECT_EQ(hero(dump.size() - 1)["floor"], true);
}

// The second demo stage: slimes walk and turn at ledges, a flying one circles, another homes
// in on the hero, and a coin on the ground adds 50 points when the hero walks over it.
TEST_F(StageProgram, TheSecondDemoStagesEnemiesMoveAndACoinScores) {
  std::vector<std::string> lines = idle(300);
  append(lines, std::vector<std::string>(80, "2 0"));
  append(lines, idle(400));
  ASSERT_EQ(play(lines, "data/stg4/stage2.stg4"), 0) << log();
  const std::vector<json> dump = dumpLines();
  const int first = firstPlayFrame(dump);
  ASSERT_GT(first, 0);
  ASSERT_LT(first, 300);
  auto find = [&](size_t frame, const std::string& name) -> const json* {
    for (const json& c : dump[frame]["characters"])
      if (c["name"] == name) return &c;
    return nullptr;
  };
  // Walking slimes.
  const json& start = dump[static_cast<size_t>(first)]["characters"];
  int moved = 0, turned = 0;
  for (const json& a : start) {
    if (a["name"] != "スライム") continue;
    bool turns = false, moves = false;
    for (size_t i = static_cast<size_t>(first); i < dump.size(); ++i)
      for (const json& c : dump[i]["characters"])
        if (c["serial"] == a["serial"]) {
          turns = turns || c["direction"] != a["direction"];
          moves = moves || c["x"] != a["x"];
          EXPECT_NEAR(c["y"].get<double>(), a["y"].get<double>(), 1.0);  // on their floor
        }
    turned += turns;
    moved += moves;
  }
  EXPECT_GE(moved, 2);  // the slimes in view (the others wait, inactive, off the screen)
  EXPECT_GT(turned, 0);
  // The circling slime: a circle 64 dots across.
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(first) + 120; ++i) {
    const json* c = find(i, "まわりスライム");
    ASSERT_NE(c, nullptr);
    for (int k = 0; k < 2; ++k) {
      const double v = (*c)[k == 0 ? "x" : "y"].get<double>();
      lo[k] = std::min(lo[k], v);
      hi[k] = std::max(hi[k], v);
    }
  }
  EXPECT_NEAR(hi[0] - lo[0], 64, 2);
  EXPECT_NEAR(hi[1] - lo[1], 64, 2);
  // The homing slime closes in on the standing hero at a dot a frame.
  auto distance = [&](size_t i) {
    const json* c = find(i, "おいかけスライム");
    EXPECT_NE(c, nullptr);
    const json& h = dump[i]["hero"];
    return c ? std::hypot((*c)["x"].get<double>() - h["x"].get<double>(),
                          (*c)["y"].get<double>() - h["y"].get<double>())
             : 0.0;
  };
  EXPECT_LT(distance(static_cast<size_t>(first) + 120), distance(static_cast<size_t>(first)) - 100);
  // The coin.
  EXPECT_GE(dump.back()["score"].get<int>() - dump[299]["score"].get<int>(), 50);
  EXPECT_EQ(log().find("is not built yet"), std::string::npos) << log();
}

// The demo's hero fights: three shots of the second button bring the first slime's three
// points down, the sword of the third button takes the next one's, and touching the third
// costs the hero its points until it dies (the test gives it three).
TEST_F(StageProgram, TheDemoHeroShootsAndSwingsItsSwordSlimesDieAndTouchingThemKillsTheHero) {
  records::StageData stage = smallStage();
  stage.palette.charas[1].set(records::CharaDef::kMaxHp, 3);
  stage.charas[0].set(records::CharaDef::kMaxHp, 3);
  // Grass over the pit, so that the hero meets the third slime.
  stage.blocks.push_back(records::PlaceBlock(17, 13, records::kLinkStage, 4));
  save(stage);
  std::vector<std::string> lines = idle(250);
  append(lines, std::vector<std::string>(20, "2 0"));
  const size_t firstShot = lines.size();
  for (int k = 0; k < 3; ++k) {
    lines.push_back("0 2");
    append(lines, idle(9));
  }
  append(lines, idle(20));
  append(lines, std::vector<std::string>(98, "2 0"));
  const size_t swing = lines.size();
  lines.push_back("0 4");
  append(lines, idle(30));
  append(lines, std::vector<std::string>(100, "2 0"));  // into the third slime and past it
  append(lines, std::vector<std::string>(100, "1 0"));  // and back into it
  ASSERT_EQ(play(lines), 0) << log();
  const std::vector<json> dump = dumpLines();
  ASSERT_EQ(dump.size(), lines.size());
  ASSERT_GT(firstPlayFrame(dump), 0);
  ASSERT_LT(firstPlayFrame(dump), 250);

  // The slimes in the order they stand, left to right.
  std::vector<json> slimes;
  for (const json& c : dump[250]["characters"])
    if (c["name"] == "スライム") slimes.push_back(c);
  std::sort(slimes.begin(), slimes.end(), [](const json& a, const json& b) { return a["x"] < b["x"]; });
  ASSERT_GE(slimes.size(), 3u);
  auto hpOf = [&](size_t frame, const json& slime) -> int {
    for (const json& c : dump[frame]["characters"])
      if (c["serial"] == slime["serial"]) return c["hp"];
    return -1;  // gone
  };
  auto lastShot = [&](size_t frame) {
    return dump[frame]["shots"].empty() ? json() : dump[frame]["shots"].back();
  };

  // Each press fires one shot of the hero's side; three take the first slime's three points.
  EXPECT_EQ(lastShot(firstShot + 1)["side"], "hero");
  EXPECT_EQ(lastShot(firstShot + 1)["sword"], false);
  std::vector<int> hp;
  for (size_t i = firstShot; i < swing; ++i)
    if (hp.empty() || hp.back() != hpOf(i, slimes[0])) hp.push_back(hpOf(i, slimes[0]));
  EXPECT_EQ(hp, (std::vector<int>{3, 2, 1, -1}));  // the last hit kills it; it is gone after its death
  // The sword takes the second slime's three points at once, without a touch.
  EXPECT_EQ(lastShot(swing + 1)["sword"], true);
  EXPECT_EQ(hpOf(swing - 1, slimes[1]), 3);
  EXPECT_EQ(hpOf(swing + 30, slimes[1]), -1);
  EXPECT_EQ(dump[swing + 30]["hero"]["hp"], 3);
  // The third slime costs the hero two points a touch: the second touch kills it.
  size_t hurt = 0, dead = 0;
  for (size_t i = swing; i < dump.size() && !dead; ++i) {
    if (!hurt && dump[i]["hero"]["hp"] == 1) hurt = i;
    if (dump[i]["hero"]["alive"] == false) dead = i;
  }
  EXPECT_GT(hurt, 0u);
  EXPECT_GT(dead, hurt);
  EXPECT_EQ(log().find("is not built yet"), std::string::npos) << log();
}

// Goldens: what the stage looks like in its states.

TEST_F(StageProgram, GoldenFirstPlayFrame) {
  records::StageData stage = smallStage();
  save(stage);
  ASSERT_EQ(play(idle(400)), 0) << log();
  const int first = firstPlayFrame(dumpLines());
  ASSERT_GT(first, 0);
  ASSERT_EQ(play(idle(first + 1)), 0) << log();
  ASSERT_EQ(dumpLines().back()["phase"], "play");
  expectGoldenShot("stage_first_play_frame");
}

// The same frame on the 8-bit display (DirectDraw, full screen): the stage drawn in palette
// numbers and shown through the display palette.
TEST_F(StageProgram, GoldenFirstPlayFrameInEightBitColour) {
  dir.write("System.ini",
            "Direct3D=0\r\nWindowMode=0\r\nBpp=8\r\nVSync=1\r\nD3D_FontCache=0\r\nDD_FontCache=1\r\n"
            "DD_VideoStretch=0\r\nShowFps=0\r\nFreeStage=\r\nEnglish=0\r\nExit\r\n");
  records::StageData stage = smallStage();
  save(stage);
  ASSERT_EQ(play(idle(400)), 0) << log();
  const int first = firstPlayFrame(dumpLines());
  ASSERT_GT(first, 0);
  ASSERT_EQ(play(idle(first + 1)), 0) << log();
  ASSERT_EQ(dumpLines().back()["phase"], "play");
  EXPECT_NE(log().find("P8"), std::string::npos) << log();
  expectGoldenShot("stage_first_play_frame8");
}

TEST_F(StageProgram, GoldenTwoBackgroundLayersScrolled) {
  records::StageData stage = smallStage();
  // Both backgrounds scroll on their own, at different speeds.
  stage.backgrounds[0].set(7, 1);
  stage.backgrounds[0].setDouble(9, 1.5);
  stage.backgrounds[1].set(7, 1);
  stage.backgrounds[1].setDouble(9, 4.0);
  stage.backgrounds[1].set(8, 1);
  stage.backgrounds[1].setDouble(10, -1.0);
  save(stage);
  ASSERT_EQ(play(idle(300)), 0) << log();
  expectGoldenShot("stage_backgrounds_scrolled");
}

TEST_F(StageProgram, GoldenPauseMenu) {
  records::StageData stage = smallStage();
  save(stage);
  std::vector<std::string> lines = idle(300);
  append(lines, {kPause, kIdle, kDown, kIdle});
  ASSERT_EQ(play(lines), 0) << log();
  EXPECT_EQ(dumpLines().back()["phase"], "pause");
  expectGoldenShot("stage_pause_menu");
}

}  // namespace
}  // namespace kestrova::scenes
