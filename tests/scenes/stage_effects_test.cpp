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

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kestrova::scenes {
namespace {

using kestrova::testing::TempDir;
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

}  // namespace
}  // namespace kestrova::scenes
