// The in-window dialogs as the scenes draw them (golden images over the demo project's window
// picture and fonts), and the title's file dialogs driven through the whole program by input
// scripts: the stage or replay they start, a cancel, and a file that cannot be read.
#include "common/golden.h"
#include "common/player_run.h"
#include "common/temp_dir.h"
#include "gfx/blit.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "gfx/startup.h"
#include "kestrova-demo/demo_project.h"
#include "kestrova-demo/project_data.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "records/data_io.h"
#include "records/fixture_builder.h"
#include "records/replay.h"
#include "records/stage_data.h"
#include "records/stage_fixtures.h"
#include "records/system_data.h"
#include "scenes/dialog_frame.h"
#include "scenes/title_scene.h"
#include "ui/name_entry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace kestrova::scenes {
namespace {

using kestrova::testing::TempDir;
using nlohmann::json;
namespace fs = std::filesystem;

// A demo project whose stage and replay folders hold only the test's own files: a stage under
// a UTF-8 name and one under a Shift-JIS name, a replay and a file the dialogs must not list.
void buildProject(const TempDir& dir) {
  records::InitSerialization();
  std::string error;
  ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
  std::error_code ec;
  fs::remove_all(dir / "data/stg4", ec);
  fs::remove_all(dir / "user_data/rpl4", ec);
  records::StageData stage = demo::demoStage(0, 30);
  ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/test.stg4_000", stage));
  ASSERT_TRUE(records::SaveStageFile(dir / "data/stg4/ステージ.stg4_000", stage));
  ASSERT_TRUE(records::SaveStageFile(dir / ("data/stg4/" + text::utf8ToSjis("森の面") + ".stg4_001"), stage));
  dir.write("data/stg4/readme.txt", "not a stage");
  records::PlayState state;
  state.set(records::PlayState::kLives, records::PlayState::kInfiniteLives);
  state.set(records::PlayState::kLivesLeft, records::PlayState::kInfiniteLives);
  const std::vector<std::pair<uint16_t, uint16_t>> input(40, {2, 0});
  records::ReplayFile replay = records::MakeReplay(stage, 3, input, state);
  ASSERT_TRUE(records::SaveFixture(dir / "user_data/rpl4/made.rpl4_814", replay));
}

class DialogPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    buildProject(dir);
    paths::setProjectRoot(dir.path());
    gfx::DDInitParams p;
    p.useDirect3D = true;
    p.depth = 32;
    ASSERT_TRUE(gfx::DDInit(p));
    ASSERT_TRUE(gfx::setupColours(true, std::nullopt));
    ASSERT_TRUE(gfx::createFonts(gfx::defaultFontDefs(), 0, 0));
    const int slots[] = {kSlotWindow};
    ASSERT_TRUE(gfx::loadSlots(slots));
  }
  void TearDown() override {
    gfx::shutdownGraphics();
    paths::setProjectRoot(".");
  }
  TempDir dir;
};

// Draws in the device as the program does.
class DeviceDrawing final : public DrawService {
 public:
  gfx::Surface& backBuffer() override { return gfx::device().backBuffer; }
  gfx::Surface& slot(int number) override { return gfx::slot(number); }
  bool loadSlots(std::span<const int> numbers) override { return gfx::loadSlots(numbers); }
  void releaseSlots(std::span<const int>) override {}
  void setSlotFile(int, std::string_view) override {}
  gfx::Font& font(int index) override { return gfx::font(index); }
  bool fadeIn(int) override { return true; }
  bool fadeOut(int) override { return true; }
  void fillBackBuffer(uint32_t colour) override { gfx::fillSurface(gfx::device().backBuffer, colour); }
  void paletteAnimationStep() override {}
  int colourDepth() const override { return 32; }
  bool direct3D() const override { return true; }
};

TEST_F(DialogPictures, EachDialogMatchesItsGolden) {
  DeviceDrawing drawing;
  const paths::PathResolver& resolver = paths::project();
  ui::DialogInput down;
  down.down = true;
  struct Case {
    const char* golden;
    std::function<void(const ui::DialogPainter&)> draw;
  };
  const Case cases[] = {
      {"dialog_free_stage",
       [&](const ui::DialogPainter& p) {
         ui::FileDialog d(freeStageDialog(resolver, false));
         d.step(down);
         d.step(down);
         ui::DialogInput hover;  // the pointer over the fourth row: a dotted mark
         ui::FileDialog::rowPoint(3, hover.pointerX, hover.pointerY);
         hover.pointerInside = hover.pointerMoved = true;
         d.step(hover);
         d.render(p);
       }},
      {"dialog_open_replay_english",
       [&](const ui::DialogPainter& p) {
         ui::FileDialog d(openReplayDialog(resolver, true));
         ui::DialogInput hover;  // the pointer over the cancel button
         ui::FileDialog::buttonPoint(ui::FileDialog::Spot::Cancel, hover.pointerX, hover.pointerY);
         hover.pointerInside = hover.pointerMoved = true;
         d.step(hover);
         d.render(p);
       }},
      {"dialog_save_replay",
       [&](const ui::DialogPainter& p) {
         ui::FileDialog(
             saveReplayDialog(resolver, false,
                              text::utf8ToSjis("user_data\\rpl4\\ステージ__2026__12_14__19_30.rpl4_814")))
             .render(p);
       }},
      {"dialog_name_entry",
       [&](const ui::DialogPainter& p) {
         ui::NameEntry e(text::utf8ToSjis("aaa"), false);
         ui::DialogInput pick;
         pick.accept = true;
         e.step(down);  // round to the first row: "A"
         e.step(pick);
         e.step(down);
         e.step(down);
         e.step(down);
         e.step(down);
         e.step(down);
         e.step(pick);  // "し" from the hiragana rows
         e.render(p);
       }},
      {"dialog_name_entry_english",
       [&](const ui::DialogPainter& p) { ui::NameEntry(text::utf8ToSjis("ぼく"), true).render(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    gfx::Surface& back = gfx::device().backBuffer;
    gfx::fillSurface(back, 16);
    c.draw(dialogPainter(drawing, kSlotWindow));
    kestrova::testing::expectGolden({back.pixels.data(), back.width, back.height, back.width}, c.golden,
                                    kestrova::testing::GoldenText::InstalledFonts);
  }
}

// The title's dialogs through the whole program.
class TitleDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    buildProject(dir);
    records::SystemData system;
    ASSERT_TRUE(records::LoadSystemData(system, dir.path()));
    for (auto& e : system.titleMenu) e.visible = 1;
    ASSERT_TRUE(system.SaveToPath(dir / "data/System.dat"));
  }
  // Runs the player headless on `lines` (one frame each), dumping every frame.
  int run(const std::vector<std::string>& lines) {
    return kestrova::testing::runPlayer(KESTROVA_EXE, dir.path(), lines,
                                        "--dump-state " + kestrova::testing::quoted(dir / "dump.jsonl"));
  }
  std::vector<json> dump() const { return kestrova::testing::readDump(dir / "dump.jsonl"); }
  // Idle frames until the menu is up, then the cursor to title entry `entry` and decide.
  static std::vector<std::string> choose(int entry) {
    std::vector<std::string> lines(20, "0 0");
    for (int i = 0; i < entry; ++i) {
      lines.push_back("8 0");
      lines.push_back("0 0");
    }
    lines.push_back("0 1");
    lines.push_back("0 0");
    return lines;
  }
  static void add(std::vector<std::string>& lines, std::initializer_list<const char*> more, int idle = 0) {
    lines.insert(lines.end(), more.begin(), more.end());
    lines.insert(lines.end(), static_cast<size_t>(idle), "0 0");
  }
  std::string log() const { return dir.read("Report_Game.txt"); }

  TempDir dir;
};

TEST_F(TitleDialogs, FreePlayPlaysTheStageChosenInTheDialog) {
  std::vector<std::string> lines = choose(kModeFreePlay);
  // The list: [..], [old_ver] (the player makes it), test.stg4_000, ステージ.stg4_000 and
  // 森の面.stg4_001 (Shift-JIS on disk).
  add(lines, {"8 0", "0 0", "8 0", "0 0", "8 0", "0 0", "8 0", "0 0", "0 0 return"}, 60);
  ASSERT_EQ(run(lines), 0) << log();
  const std::vector<json> frames = dump();
  ASSERT_EQ(frames.size(), lines.size());
  bool listed = false;
  for (const json& f : frames)
    if (f.value("dialog", "") == "free_stage") {
      EXPECT_EQ(f["dialog_files"], 5) << f;
      listed = true;
    }
  EXPECT_TRUE(listed);
  EXPECT_EQ(frames.back()["scene"], "stage") << frames.back();
  EXPECT_EQ(log().find("err "), std::string::npos) << log();
}

TEST_F(TitleDialogs, EscapeCancelsTheDialogAndTheTitleCarriesOn) {
  for (int entry : {kModeFreePlay, kModeReplay}) {
    SCOPED_TRACE(entry);
    std::vector<std::string> lines = choose(entry);
    add(lines, {"0 0 escape"}, 10);
    add(lines, {"0 1", "0 0", "0 2"}, 10);  // open it again: the cancel button does the same
    ASSERT_EQ(run(lines), 0) << log();
    const std::vector<json> frames = dump();
    // Escape did not close the program: every frame ran, and the title's menu is back.
    ASSERT_EQ(frames.size(), lines.size()) << log();
    EXPECT_EQ(frames.back()["scene"], "title");
    EXPECT_EQ(frames.back()["menu"], "main");
    EXPECT_FALSE(frames.back().contains("dialog"));
  }
}

TEST_F(TitleDialogs, TheReplayEntryWatchesTheChosenReplay) {
  std::vector<std::string> lines = choose(kModeReplay);
  add(lines, {"8 0", "0 0", "0 1"}, 60);  // [..], made.rpl4_814
  ASSERT_EQ(run(lines), 0) << log();
  const std::vector<json> frames = dump();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()["scene"], "stage") << frames.back();
  EXPECT_EQ(log().find("err "), std::string::npos) << log();
}

TEST_F(TitleDialogs, AChosenFileThatCannotBeReadEndsTheProgramWithItsMessage) {
  dir.write("data/stg4/broken.stg4_000", "not a stage file");
  std::vector<std::string> lines = choose(kModeFreePlay);
  add(lines, {"8 0", "0 0", "8 0", "0 0", "0 1"}, 60);  // [..], [old_ver], broken.stg4_000
  run(lines);
  EXPECT_LT(dump().size(), lines.size()) << "the program ended early";
  EXPECT_NE(log().find("broken.stg4_000"), std::string::npos) << log();
}

}  // namespace
}  // namespace kestrova::scenes
