// The story mode through the whole program: the title starts or continues a story, the world
// map walks and enters stages, the map menu saves. A test world map and stages that clear at
// once are written into the demo project; input scripts drive the player and the state dump
// shows what it did.
#include "scenes/world_map_scene.h"
#include "common/golden.h"
#include "common/player_run.h"
#include "common/temp_dir.h"
#include "gfx/png.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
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
using records::MapEntry;
using records::MapEvent;
using records::PlayState;
using records::WorldMap;
namespace fs = std::filesystem;

constexpr const char* kIdle = "0 0";
constexpr const char* kLeft = "1 0";
constexpr const char* kRight = "2 0";
constexpr const char* kUp = "4 0";
constexpr const char* kDown = "8 0";
constexpr const char* kDecide = "0 1";
constexpr const char* kCancel = "0 2";
// Frames enough for a scene to fade out and the next one to fade in.
constexpr int kSceneChange = 70;

// The test map: 20 x 15 passable cells, the hero starting at (5, 5). Right of it an
// impassable chip, below it a wall; left a stage point whose second entry holds first and asks
// at once; above a stage point that asks only on the decide key.
WorldMap testMap() {
  WorldMap map;
  map.terrains = WorldMap::DefaultTerrains();  // 0-4 impassable, 5-9 passable
  map.SetSize(20, 15);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) map.setCell(x, y, 5);
  map.setCell(6, 5, 0);
  map.set(WorldMap::kStartX, 5);
  map.set(WorldMap::kStartY, 5);
  auto entry = [](int kind, const char* stage, int clearFlag) {
    MapEntry e;
    e.set(MapEntry::kKind, kind);
    e.set(MapEntry::kClearFlag, clearFlag);
    e.set(MapEntry::kReenterable, 1);
    if (stage) e.text(2) = std::string("data\\stg4\\") + stage + ".stg4";
    return e;
  };
  auto point = [&map](int x, int y, std::vector<MapEntry> entries) {
    MapEvent p;
    p.set(MapEvent::kCellX, x);
    p.set(MapEvent::kCellY, y);
    p.entries = std::move(entries);
    map.events.push_back(std::move(p));
  };
  MapEntry locked = entry(0, "quick", 7);
  locked.set(MapEntry::kRequiredFlag, 7);
  MapEntry quick = entry(0, "quick", 1);
  quick.set(MapEntry::kConditionVar, 3);
  quick.set(MapEntry::kComparison, 2);  // variable 3 >= 0
  point(4, 5, {locked, quick, entry(0, "quick", 2)});
  point(5, 6, {entry(2, nullptr, 0)});
  MapEntry confirm = entry(0, "quick2", 2);
  confirm.set(MapEntry::kConfirm, 1);
  point(5, 4, {confirm});
  return map;
}

class StoryProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
    WorldMap map = testMap();
    ASSERT_TRUE(map.SaveToPath(dir / "data/WorldMap.dat"));
    for (const char* name : {"quick", "quick2"}) {
      // Only the hero, and the flag on its cell: the stage is cleared as the play begins; the
      // flag's stage clear puts the hero at map cell (8, 9).
      records::StageData stage = demo::demoStage(0, 20);
      const records::CharaDef hero = stage.charas[0];
      records::ItemDef flag = stage.items.back();
      flag.cellX = hero.cellX;
      flag.cellY = hero.cellY;
      stage.charas = {hero};
      stage.items = {flag};
      std::vector<records::CommandDef> commands = stage.palette.items[2].commands.toCommands();
      ASSERT_EQ(commands.size(), 1u);
      commands[0].parameters[2] = 1;
      commands[0].parameters[3] = 8;
      commands[0].parameters[4] = 9;
      stage.palette.items[2].commands.assign(commands);
      stage.set(records::StageData::kEndScreenCloses, 1);
      stage.set(records::StageData::kClearCaption, 0);
      stage.set(records::StageData::kStageCaption, 0);
      stage.set(records::StageData::kStartCaption, 0);
      ASSERT_TRUE(records::SaveStageFile(dir / (std::string("data/stg4/") + name + ".stg4_000"), stage));
    }
  }

  // Runs the player from the title with `lines`; returns the exit status.
  int run(const std::vector<std::string>& lines) {
    return kestrova::testing::runPlayer(
        KESTROVA_EXE, dir.path(), lines,
        "--seed 1 --dump-state " + kestrova::testing::quoted(dir / "dump.jsonl"));
  }
  std::vector<json> dump() const { return kestrova::testing::readDump(dir / "dump.jsonl"); }
  std::string log() const { return dir.read("Report_Game.txt"); }

  TempDir dir;
};

// An input script with marks: each step presses one input for a frame and then waits; the
// mark remembers the dump line of the step's last frame.
struct Script {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, size_t>> marks;
  Script& press(const char* input, int wait = 12, const std::string& mark = "") {
    lines.push_back(input);
    for (int i = 0; i < wait; ++i) lines.push_back(kIdle);
    if (!mark.empty()) marks.emplace_back(mark, lines.size() - 1);
    return *this;
  }
  size_t at(const std::string& mark) const {
    for (const auto& [name, line] : marks)
      if (name == mark) return line;
    ADD_FAILURE() << "no mark " << mark;
    return 0;
  }
  // From the title (cursor on "はじめから") into a new story on the map.
  static Script newStory() {
    Script s;
    s.press(kIdle, 40).press(kDecide, kSceneChange, "map");
    return s;
  }
};

std::vector<int> heroOf(const json& line) {
  return line.at("hero").get<std::vector<int>>();
}

TEST_F(StoryProgram, WalkingIsBlockedByChipsAndWallsAndStagePointsAsk) {
  Script s = Script::newStory();
  s.press(kRight, 12, "right: impassable chip")
      .press(kDown, 12, "down: wall")
      .press(kLeft, 12, "left: asks at once")
      .press(kCancel, 12, "declined: stepped back")
      .press(kUp, 12, "up: confirm-first, no question")
      .press(kDecide, 12, "decide: asks")
      .press(kCancel, 12, "declined: stays");
  ASSERT_EQ(run(s.lines), 0) << log();
  const auto lines = dump();
  ASSERT_EQ(lines.size(), s.lines.size());
  const json& map = lines[s.at("map")];
  EXPECT_EQ(map["scene"], "worldmap");
  EXPECT_EQ(map["phase"], 1);
  EXPECT_EQ(heroOf(map), (std::vector<int>{5, 5}));
  EXPECT_EQ(map["lives_left"], 2);
  EXPECT_EQ(map["clears"], json::array());

  struct Expect {
    const char* mark;
    std::vector<int> hero;
    bool question;
    int facing;
  } expected[] = {
      {"right: impassable chip", {5, 5}, false, 3},
      {"down: wall", {5, 5}, false, 0},
      {"left: asks at once", {4, 5}, true, 2},
      {"declined: stepped back", {5, 5}, false, 2},
      {"up: confirm-first, no question", {5, 4}, false, 1},
      {"decide: asks", {5, 4}, true, 1},
      {"declined: stays", {5, 4}, false, 1},
  };
  for (const Expect& e : expected) {
    const json& line = lines[s.at(e.mark)];
    EXPECT_EQ(line["scene"], "worldmap") << e.mark;
    EXPECT_EQ(heroOf(line), e.hero) << e.mark;
    EXPECT_EQ(line["question"], e.question) << e.mark;
    EXPECT_EQ(line["facing"], e.facing) << e.mark;
  }
  // The point left of the start: its first entry needs flag 7, the second holds and wins.
  const json& asked = lines[s.at("left: asks at once")];
  EXPECT_EQ(asked["point"], 0);
  EXPECT_EQ(asked["entry"], 1);
  EXPECT_EQ(lines[s.at("decide: asks")]["point"], 2);
}

TEST_F(StoryProgram, AClearIsRecordedSavedToSlot3AutoSavedAndContinued) {
  Script s = Script::newStory();
  // Into the point on the left: the question starts on "no"; up, decide plays the stage,
  // which clears at once and sends the hero to (8, 9).
  s.press(kLeft).press(kUp).press(kDecide, 3 * kSceneChange, "cleared");
  // Map menu, save, slot 3, yes.
  s.press(kCancel, kSceneChange, "menu").press(kDecide).press(kDown, 4).press(kDown, 4).press(kDecide);
  s.press(kUp, 4).press(kDecide, 12, "saved").press(kCancel, 12);
  // Auto-save on (saves at once), back to the map.
  s.press(kDown, 4).press(kDecide).press(kUp, 4).press(kDecide, 12, "auto-save on");
  s.press(kDown, 4).press(kDecide, kSceneChange, "back on the map");
  // From (8, 9) round the wall to the confirm-first point at (5, 4) and play it: coming back,
  // the map auto-saves into slot 3.
  for (const char* step : {kLeft, kLeft, kLeft, kLeft, kUp, kUp, kUp, kUp, kUp, kRight}) s.press(step, 4);
  s.press(kDecide).press(kUp, 4).press(kDecide, 3 * kSceneChange, "auto-saved");
  ASSERT_EQ(run(s.lines), 0) << log();
  auto lines = dump();
  ASSERT_EQ(lines.size(), s.lines.size());

  const json& cleared = lines[s.at("cleared")];
  EXPECT_EQ(cleared["scene"], "worldmap") << cleared;
  EXPECT_EQ(heroOf(cleared), (std::vector<int>{8, 9}));
  EXPECT_EQ(cleared["clears"], json::array({1}));
  EXPECT_EQ(cleared["entered"], "data\\stg4\\quick.stg4");
  EXPECT_EQ(lines[s.at("menu")]["scene"], "map_menu");
  EXPECT_EQ(lines[s.at("saved")]["auto_save_slot"], 2);
  EXPECT_EQ(lines[s.at("auto-save on")]["auto_save"], true);
  EXPECT_EQ(lines[s.at("back on the map")]["scene"], "worldmap");
  const json& autoSaved = lines[s.at("auto-saved")];
  EXPECT_EQ(autoSaved["scene"], "worldmap") << autoSaved;
  EXPECT_EQ(autoSaved["clears"], json::array({1, 2}));
  EXPECT_EQ(autoSaved["entered"], "data\\stg4\\quick2.stg4");

  records::InitSerialization();
  PlayState saved;
  ASSERT_TRUE(saved.LoadFromPath(dir / "user_data/story/Story03.dat"));
  EXPECT_EQ(saved.get(PlayState::kMapX), 8);
  EXPECT_EQ(saved.get(PlayState::kMapY), 9);
  EXPECT_EQ(saved.eventFlags[1], 1);
  EXPECT_EQ(saved.eventFlags[2], 1) << "the auto-save after the second stage";
  EXPECT_EQ(saved.get(PlayState::kAutoSaveOn), 1);
  EXPECT_EQ(saved.get(PlayState::kAutoSaveSlot), 2);

  // Continue from slot 3 on the title: the story comes back as it was saved.
  Script c;
  c.press(kIdle, 40).press(kDown, 4).press(kDecide, 12).press(kDown, 4).press(kDown, 4);
  c.press(kDecide, kSceneChange, "continued");
  ASSERT_EQ(run(c.lines), 0) << log();
  lines = dump();
  const json& continued = lines[c.at("continued")];
  EXPECT_EQ(continued["scene"], "worldmap") << continued;
  EXPECT_EQ(heroOf(continued), (std::vector<int>{8, 9}));
  EXPECT_EQ(continued["clears"], json::array({1, 2}));
  EXPECT_EQ(continued["auto_save_slot"], 2);
  EXPECT_EQ(continued["lives_left"], saved.get(PlayState::kLivesLeft));
}

// The demo's own map: three steps along the road onto the meadow, which asks at once. The
// picture shows the chips, the points (the cave's pass still a mountain), the hero, the
// lives, the stage's name and the question; with the third button the story's ranking panel
// of the meadow opens beside it.
TEST(DemoWorldMap, GoldenTheMeadowAsks) {
  struct Case {
    const char* golden;
    bool rankingPanel;
  } cases[] = {{"worldmap_demo_question", false}, {"worldmap_demo_ranking_panel", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
    Script s = Script::newStory();
    s.press(kRight, 4).press(kRight, 4).press(kRight, 20);
    if (c.rankingPanel) s.press("0 4", 4);
    ASSERT_EQ(kestrova::testing::runPlayer(KESTROVA_EXE, dir.path(), s.lines,
                                           "--screenshot " + kestrova::testing::quoted(dir / "shot.png")),
              0)
        << dir.read("Report_Game.txt");
    auto shot = gfx::readPng(dir / "shot.png");
    ASSERT_TRUE(shot) << "no screenshot";
    kestrova::testing::expectGolden({shot->pixels.data(), shot->width, shot->height, shot->width}, c.golden,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }
}

}  // namespace
}  // namespace kestrova::scenes
