// Screen and character effects through the whole program: a small demo stage whose hero
// starts one effect (repeating, so it runs whatever the frame) and a screenshot part way
// through it, compared with its golden image.
#include "common/golden.h"
#include "common/temp_dir.h"
#include "gfx/png.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
#include "records/fixture_builder.h"
#include "records/stage_fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestrova::scenes {
namespace {

using kestrova::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr int kScreenEffectCommand = 31, kCharaEffectCommand = 30;
constexpr int kFrames = 70;  // the fade-in, then about fifty frames of play

constexpr const char* kDirectDraw16Ini =
    "Direct3D=0\r\nWindowMode=0\r\nBpp=16\r\nVSync=1\r\nD3D_FontCache=0\r\nDD_FontCache=1\r\n"
    "DD_VideoStretch=0\r\nShowFps=0\r\nFreeStage=\r\nEnglish=0\r\nExit\r\n";

struct EffectCase {
  const char* name;
  int command;  // 31 screen effect, 30 character effect
  int effect;   // entry of the demo's effect databases (entry k is kind k)
  bool directDraw16 = false;
};

class EffectProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
    defaultIni = dir.read("System.ini");
  }

  void saveStage(const EffectCase& c) {
    records::StageData stage = demo::demoStage(0, 30);
    stage.set(records::StageData::kStageCaption, 0);
    stage.set(records::StageData::kStartCaption, 0);
    records::CommandDef start = records::MakeCommand(c.command, {c.effect, 0, 1});
    start.set(records::CommandDef::kDuration, 0);
    records::CommandDef hold = records::MakeCommand(1);
    hold.set(records::CommandDef::kDuration, 9999);
    records::CharaDef& hero = stage.palette.charas[1];
    std::vector<records::FlowDef> flows = hero.flows.toFlows();
    flows.push_back(records::MakeFlow(0, 0, {start, hold}));
    hero.flows.assign(flows);
    records::ResolveInheritance(stage);
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
    dir.write("System.ini", c.directDraw16 ? kDirectDraw16Ini : defaultIni);
  }

  int play() {
    const fs::path script = dir / "input.txt";
    {
      std::ofstream out(script);
      for (int i = 0; i < kFrames; ++i) out << "2 0\n";  // the hero walks right
    }
    const std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + KESTROVA_EXE +
                                "' --headless --fast --seed 1 --frames " + std::to_string(kFrames) +
                                " --input '" + script.string() + "' --screenshot '" +
                                (dir / "shot.png").string() + "' -C '" + dir.path().string() +
                                "' data/stg4/test.stg4 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir;
  std::string defaultIni;
};

TEST_F(EffectProgram, GoldenFramePartWayThroughEachEffect) {
  const EffectCase cases[] = {
      {"move", kScreenEffectCommand, 1},
      {"shake_x", kScreenEffectCommand, 2},
      {"shake_y", kScreenEffectCommand, 3},
      {"strips_x", kScreenEffectCommand, 4},
      {"strips_y", kScreenEffectCommand, 5},
      {"wave_x", kScreenEffectCommand, 6},
      {"wave_y", kScreenEffectCommand, 7},
      {"blink", kScreenEffectCommand, 8},
      {"rotate", kScreenEffectCommand, 9},
      {"iris", kScreenEffectCommand, 10},
      {"zoom", kScreenEffectCommand, 11},
      {"lens", kScreenEffectCommand, 12},
      {"mosaic", kScreenEffectCommand, 13},
      {"rotate_dd16", kScreenEffectCommand, 9, true},
      {"lens_dd16", kScreenEffectCommand, 12, true},
      {"mosaic_dd16", kScreenEffectCommand, 13, true},
      {"burst", kCharaEffectCommand, 1},
      {"strips_x", kCharaEffectCommand, 2},
      {"strips_y", kCharaEffectCommand, 3},
      {"wave_x", kCharaEffectCommand, 4},
      {"wave_y", kCharaEffectCommand, 5},
      {"blink", kCharaEffectCommand, 6},
      {"rotate_a", kCharaEffectCommand, 7},
      {"rotate_b", kCharaEffectCommand, 8},
      {"flip", kCharaEffectCommand, 9},
      {"iris", kCharaEffectCommand, 10},
      {"zoom", kCharaEffectCommand, 11},
      {"lens", kCharaEffectCommand, 12},
      {"colour", kCharaEffectCommand, 13},
      {"translucent", kCharaEffectCommand, 14},
      {"mosaic", kCharaEffectCommand, 15},
      {"blur", kCharaEffectCommand, 16},
      {"colour_dd16", kCharaEffectCommand, 13, true},
      {"translucent_dd16", kCharaEffectCommand, 14, true},
      {"blur_dd16", kCharaEffectCommand, 16, true},
      {"mosaic_dd16", kCharaEffectCommand, 15, true},
  };
  for (const EffectCase& c : cases) {
    const std::string name =
        std::string(c.command == kScreenEffectCommand ? "effect_screen_" : "effect_chara_") + c.name;
    SCOPED_TRACE(name);
    saveStage(c);
    ASSERT_EQ(play(), 0) << dir.read("Report_Game.txt");
    auto shot = gfx::readPng(dir / "shot.png");
    ASSERT_TRUE(shot) << "no screenshot";
    kestrova::testing::expectGolden({shot->pixels.data(), shot->width, shot->height, shot->width}, name,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }
}

// Effect animations of the effect database and the pop-up of a taken item: the hero's flow
// waits, then runs its commands; the state dump and a screenshot show what the drawing made.
class AnimationProgram : public EffectProgram {
 protected:
  // The demo's effect entry 1 is a spark of four pictures, six frames each.
  static constexpr int kSparkFrames = 24;

  void saveFlow(int waitTenths, std::vector<records::CommandDef> commands) {
    records::StageData stage = demo::demoStage(0, 30);
    stage.set(records::StageData::kStageCaption, 0);
    stage.set(records::StageData::kStartCaption, 0);
    // The coin shows its picture when it is taken.
    stage.palette.items[1].set(records::ItemDef::kPickupPicture, 1);
    records::CommandDef wait = records::MakeCommand(1);
    wait.set(records::CommandDef::kDuration, waitTenths);
    records::CommandDef hold = records::MakeCommand(1);
    hold.set(records::CommandDef::kDuration, 9999);
    commands.insert(commands.begin(), wait);
    commands.push_back(hold);
    records::CharaDef& hero = stage.palette.charas[1];
    std::vector<records::FlowDef> flows = hero.flows.toFlows();
    flows.push_back(records::MakeFlow(0, 0, commands));
    hero.flows.assign(flows);
    records::ResolveInheritance(stage);
    ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
  }

  // Plays `frames` frames standing still (no key), with a state dump and a final screenshot.
  std::vector<json> run(int frames) {
    const fs::path script = dir / "input.txt";
    {
      std::ofstream out(script);
      for (int i = 0; i < frames; ++i) out << "0 0\n";
    }
    const std::string command =
        std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + KESTROVA_EXE +
        "' --headless --fast --seed 1 --frames " + std::to_string(frames) + " --input '" + script.string() +
        "' --dump-state '" + (dir / "dump.jsonl").string() + "' --screenshot '" +
        (dir / "shot.png").string() + "' -C '" + dir.path().string() + "' data/stg4/test.stg4 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("Report_Game.txt");
    std::istringstream in(dir.read("dump.jsonl"));
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static size_t firstWith(const std::vector<json>& d, const char* list) {
    for (size_t i = 0; i < d.size(); ++i)
      if (d[i].contains(list) && !d[i][list].empty()) return i;
    return d.size();
  }

  void expectGoldenShot(const std::string& name) {
    auto shot = gfx::readPng(dir / "shot.png");
    ASSERT_TRUE(shot) << "no screenshot";
    kestrova::testing::expectGolden({shot->pixels.data(), shot->width, shot->height, shot->width}, name,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }
};

// "エフェクトの実行": entry, position, X, Y, offset X, offset Y, size %, stop switch.
records::CommandDef runEffect(std::initializer_list<int32_t> p) {
  records::CommandDef c = records::MakeCommand(29, p);
  c.set(records::CommandDef::kDuration, 0);
  return c;
}

TEST_F(AnimationProgram, AnEffectAnimationIsPlacedPlaysItsFramesAndGoes) {
  // On the hero's centre at double size, moved 10 dots right and 4 up.
  saveFlow(1, {runEffect({1, 2, 0, 0, 10, -4, 200, 0})});
  const std::vector<json> d = run(120);
  const size_t first = firstWith(d, "effect_animations");
  ASSERT_LT(first + kSparkFrames + 2, d.size());
  const json& e = d[first]["effect_animations"][0];
  EXPECT_EQ(e["entry"], 1);
  EXPECT_EQ(e["w"], 64);
  EXPECT_EQ(e["h"], 64);
  // The centre of the hero's box (whole dots), less half the size, plus the offsets.
  const json& hero = d[first]["hero"];
  const double centreX = std::floor(hero["x"].get<double>()) + hero["width"].get<double>() / 2;
  const double centreY = std::floor(hero["y"].get<double>()) + hero["height"].get<double>() / 2;
  EXPECT_DOUBLE_EQ(e["x"].get<double>(), centreX - 32 + 10);
  EXPECT_DOUBLE_EQ(e["y"].get<double>(), centreY - 32 - 4);
  // It is drawn for the frames of its four pictures and then removed; the game went on.
  size_t last = first;
  while (last + 1 < d.size() && !d[last + 1]["effect_animations"].empty()) ++last;
  EXPECT_EQ(last - first + 1, static_cast<size_t>(kSparkFrames - 1));
  EXPECT_FALSE(d[first]["waiting"].get<bool>());
  EXPECT_GT(d[last]["stage_frame"].get<int>(), d[first]["stage_frame"].get<int>());
}

TEST_F(AnimationProgram, TheStopSwitchHoldsTheGameForTheWholeAnimation) {
  saveFlow(1, {runEffect({1, 0, 0, 0, 0, 0, 100, 1})});
  const std::vector<json> d = run(120);
  const size_t first = firstWith(d, "effect_animations");
  ASSERT_LT(first + kSparkFrames + 2, d.size());
  // Placed in the middle of the screen: scroll position + (320 - 16, 240 - 16).
  const json& e = d[first]["effect_animations"][0];
  EXPECT_DOUBLE_EQ(e["x"].get<double>(), d[first]["scroll"][0].get<double>() + 304);
  EXPECT_DOUBLE_EQ(e["y"].get<double>(), d[first]["scroll"][1].get<double>() + 224);
  const int frame = d[first]["stage_frame"].get<int>();
  size_t waited = 0;
  for (size_t i = first; i < d.size() && d[i]["waiting"].get<bool>(); ++i, ++waited)
    EXPECT_EQ(d[i]["stage_frame"].get<int>(), frame) << i;
  // The frame that started it, then the animation's frames.
  EXPECT_EQ(waited, static_cast<size_t>(kSparkFrames + 1));
  EXPECT_TRUE(d[first + waited]["effect_animations"].empty());
}

TEST_F(AnimationProgram, EntryZeroRemovesEveryEffectAnimation) {
  // Two sparks at stage cells, then (a tenth later) entry 0.
  records::CommandDef clear = runEffect({0, 0, 0, 0, 0, 0, 100, 0});
  records::CommandDef pause = records::MakeCommand(1);
  pause.set(records::CommandDef::kDuration, 1);
  saveFlow(1, {runEffect({1, 4, 2, 3, 0, 0, 100, 0}), runEffect({1, 3, 5, 6, 0, 0, 50, 0}), pause, clear});
  const std::vector<json> d = run(120);
  size_t first = 0;
  while (first < d.size() && d[first]["effect_animations"].size() < 2) ++first;
  ASSERT_LT(first + 1, d.size());
  const json& list = d[first]["effect_animations"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_DOUBLE_EQ(list[0]["x"].get<double>(), (2 + 10) * 32);
  EXPECT_DOUBLE_EQ(list[0]["y"].get<double>(), (3 + 10) * 32);
  EXPECT_DOUBLE_EQ(list[1]["x"].get<double>(), d[first]["scroll"][0].get<double>() + 5 * 32);
  EXPECT_EQ(list[1]["w"], 16);
  size_t gone = first;
  while (gone < d.size() && !d[gone]["effect_animations"].empty()) ++gone;
  EXPECT_LT(gone - first, static_cast<size_t>(kSparkFrames - 1));
}

TEST_F(AnimationProgram, GoldenFrameInTheMiddleOfAnEffectAnimation) {
  // The spark at double size on the hero; the shot is its twelfth frame: the third picture.
  saveFlow(4, {runEffect({1, 2, 0, 0, 0, 0, 200, 0})});
  std::vector<json> d = run(120);
  const size_t first = firstWith(d, "effect_animations");
  ASSERT_LT(first, d.size());
  d = run(static_cast<int>(first) + 12);
  ASSERT_EQ(d.back()["effect_animations"].size(), 1u);
  expectGoldenShot("effect_animation_spark");
}

TEST_F(AnimationProgram, ATakenItemsPictureRisesAboveTheHeroForThirtyFrames) {
  // "アイテムの取得" of the stage's coin, whose pick-up picture switch is on.
  records::CommandDef take = records::MakeCommand(25, {1, 1});
  take.set(records::CommandDef::kDuration, 0);
  saveFlow(1, {take});
  const std::vector<json> d = run(120);
  const size_t first = firstWith(d, "messages");
  ASSERT_LT(first + 31, d.size());
  std::vector<int> heights;
  for (size_t i = first; i < d.size() && !d[i]["messages"].empty(); ++i) {
    const json& m = d[i]["messages"][0];
    EXPECT_EQ(m["kind"], 1) << i;
    EXPECT_EQ(m["w"], 32) << i;
    heights.push_back(m["y"].get<int>());
  }
  ASSERT_EQ(heights.size(), 30u);
  // Above the hero, centred on it; one dot higher every four frames.
  const json& hero = d[first]["hero"];
  const double top = hero["y"].get<double>() - d[first]["scroll"][1].get<double>();
  EXPECT_EQ(heights[0], static_cast<int>(std::floor(top)) - 32);
  for (size_t k = 0; k < heights.size(); ++k)
    EXPECT_EQ(heights[k], heights[0] - static_cast<int>(k + 1) / 4) << k;
  // Its tenth frame: the coin two dots above where it started.
  run(static_cast<int>(first) + 10);
  expectGoldenShot("effect_pickup_popup");
}

TEST_F(AnimationProgram, ABodyHitShowsTheAttackersHitEffectBetweenTheTwo) {
  // The demo's slimes cost the hero points on touch; here their body attack also shows the
  // spark, and one stands on the hero's cell.
  records::StageData stage = demo::demoStage(0, 30);
  stage.set(records::StageData::kStageCaption, 0);
  stage.set(records::StageData::kStartCaption, 0);
  stage.palette.charas[2].set(records::CharaDef::kBodyHitEffect, 1);
  const records::CharaDef& hero = stage.charas[0];
  stage.charas.push_back(records::PlaceChara(hero.cellX, hero.cellY, 2, 2));
  records::ResolveInheritance(stage);
  ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
  const std::vector<json> d = run(120);
  const size_t first = firstWith(d, "effect_animations");
  ASSERT_LT(first + 1, d.size()) << "hero HP at the end: " << d.back()["hero"]["hp"];
  // It comes with the hit: the hero has just lost the slime's two points.
  ASSERT_GT(first, 0u);
  EXPECT_EQ(d[first]["hero"]["hp"].get<int>(), d[first - 1]["hero"]["hp"].get<int>() - 2);
  const json& e = d[first]["effect_animations"][0];
  EXPECT_EQ(e["entry"], 1);
  EXPECT_EQ(e["w"], 32);
  EXPECT_EQ(e["h"], 32);
  // Centred between the hero and the slime: within a cell of the hero's middle.
  const json& h = d[first]["hero"];
  const double heroCentreX = h["x"].get<double>() + h["width"].get<double>() / 2;
  EXPECT_NEAR(e["x"].get<double>() + 16, heroCentreX, 32.0);
  // It plays its pictures and goes.
  size_t last = first;
  while (last + 1 < d.size() && !d[last + 1]["effect_animations"].empty()) ++last;
  EXPECT_LT(last + 1, d.size());
}

}  // namespace
}  // namespace kestrova::scenes
