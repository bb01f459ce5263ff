// The title menu, checked through the whole program: the demo project, an input script, and
// golden screenshots of what the menu shows.
#include "scenes/title_scene.h"
#include "common/golden.h"
#include "common/player_run.h"
#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "gfx/png.h"
#include "kestrova-demo/demo_project.h"
#include "records/data_io.h"
#include "records/fixture_builder.h"
#include "records/system_data.h"
#include "ui/name_entry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kestrova::scenes {
namespace {

using kestrova::testing::TempDir;
namespace fs = std::filesystem;

TEST(TitleMenu, VisibleEntriesKeepOrderAndFallBackToTheFirst) {
  records::SystemData system;
  system.titleMenu.resize(7);
  EXPECT_EQ(visibleEntries(system), std::vector<int>{0});
  system.titleMenu[2].visible = 1;
  system.titleMenu[6].visible = 1;
  EXPECT_EQ(visibleEntries(system), (std::vector<int>{2, 6}));
  system.titleMenu.resize(3);  // a short list never reads past its end
  EXPECT_EQ(visibleEntries(system), std::vector<int>{2});
}

TEST(TitleMenu, LabelLengthCountsDoubleByteCharactersOnce) {
  EXPECT_EQ(labelLength(records::Sjis("はじめから")), 5);
  EXPECT_EQ(labelLength("Quit"), 4);
  EXPECT_EQ(labelLength(records::Sjis("BGMの音量")), 6);
  EXPECT_EQ(labelLength(std::string("\x82", 1)), 1);  // a lone lead byte at the end
}

// Runs the player headless in `project` with the input script `lines` (one frame each) and
// returns its exit status; the screenshot of the last frame goes to `shot`.
int runPlayer(const fs::path& project, const std::vector<std::string>& lines, const fs::path& shot,
              const std::string& extra = "") {
  fs::path script = project / "input.txt";
  std::ofstream(script) << [&] {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }();
  std::string command = std::string("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy '") + KESTROVA_EXE +
                        "' --headless --fast --frames " + std::to_string(lines.size()) + " --input '" +
                        script.string() + "' --screenshot '" + shot.string() + "' -C '" + project.string() +
                        "' " + extra + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The screenshot the player wrote, compared with its golden (the menu texts are drawn with the
// installed fonts).
void expectGoldenPng(const fs::path& shotFile, const std::string& name) {
  auto shot = gfx::readPng(shotFile);
  ASSERT_TRUE(shot) << "no screenshot at " << shotFile;
  kestrova::testing::expectGolden({shot->pixels.data(), shot->width, shot->height, shot->width}, name,
                                  kestrova::testing::GoldenText::InstalledFonts);
}

class TitleProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(demo::buildDemoProject(dir.path(), fs::path(KESTROVA_SOURCE_DIR) / "demo", error)) << error;
  }
  // Makes every title entry visible, so there is a menu to walk.
  void showAllEntries() {
    records::InitSerialization();
    records::SystemData system;
    ASSERT_TRUE(records::LoadSystemData(system, dir.path()));
    for (auto& e : system.titleMenu) e.visible = 1;
    ASSERT_TRUE(system.SaveToPath(dir / "data/System.dat"));
  }
  std::string log() const { return dir.read("Report_Game.txt"); }

  TempDir dir;
};

constexpr const char* kIdle = "0 0";
constexpr const char* kDown = "8 0";
constexpr const char* kUp = "4 0";
constexpr const char* kDecide = "0 1";

std::vector<std::string> idle(int frames) {
  return std::vector<std::string>(static_cast<size_t>(frames), kIdle);
}

TEST_F(TitleProgram, TheDemoTitleFadesInWithItsMenu) {
  ASSERT_EQ(runPlayer(dir.path(), idle(30), dir / "shot.png"), 0) << log();
  expectGoldenPng(dir / "shot.png", "title_demo");
  EXPECT_EQ(log().find("err "), std::string::npos) << log();
}

TEST_F(TitleProgram, TheCursorWalksTheMenuAndWraps) {
  showAllEntries();
  std::vector<std::string> frames = idle(20);
  // Down twice, then up three times: from the first entry to the third, then round the top to
  // the last one.
  for (const char* step : {kDown, kDown, kUp, kUp, kUp}) {
    frames.push_back(step);
    frames.push_back(kIdle);
  }
  ASSERT_EQ(runPlayer(dir.path(), frames, dir / "shot.png"), 0) << log();
  expectGoldenPng(dir / "shot.png", "title_cursor_last");
}

TEST_F(TitleProgram, DecidingOnQuitEndsTheProgramInOrder) {
  std::vector<std::string> frames = idle(20);
  frames.push_back(kUp);  // from the first entry round the top to the last one, Quit
  frames.push_back(kDecide);
  auto more = idle(200);
  frames.insert(frames.end(), more.begin(), more.end());
  ASSERT_EQ(runPlayer(dir.path(), frames, dir / "shot.png"), 0) << log();
  // The program closed on the frame that chose Quit, however busy the machine was.
  EXPECT_NE(log().find("Exit : 22 frames"), std::string::npos) << log();
}

TEST_F(TitleProgram, TheOptionsEntryNameIsTypedAndClickedInTheNameDialog) {
  showAllEntries();
  std::vector<std::string> frames = idle(20);
  for (int i = 0; i < kModeOptions; ++i) {
    frames.push_back(kDown);
    frames.push_back(kIdle);
  }
  frames.push_back(kDecide);
  auto more = idle(40);  // the title fades out, the options fade in
  frames.insert(frames.end(), more.begin(), more.end());
  for (int i = 0; i < 4; ++i) {  // down to the entry name
    frames.push_back(kDown);
    frames.push_back(kIdle);
  }
  frames.push_back(kDecide);
  frames.push_back(kIdle);
  // Typed text replaces the name; then the mouse clicks "m" and OK.
  ui::NameEntry layout("", false);
  int x = 0, y = 0;
  layout.cellPoint(2, 12, x, y);
  ASSERT_EQ(layout.cell(2, 12), "m");
  frames.push_back("0 0 text:Ki");
  frames.push_back("0 0 @" + std::to_string(x) + "," + std::to_string(y));
  frames.push_back("0 0 click");
  layout.okPoint(x, y);
  frames.push_back("0 0 @" + std::to_string(x) + "," + std::to_string(y) + " click");
  frames.push_back(kIdle);
  ASSERT_EQ(runPlayer(dir.path(), frames, dir / "shot.png",
                      "--dump-state " + kestrova::testing::quoted(dir / "dump.jsonl")),
            0)
      << log();
  const auto dump = kestrova::testing::readDump(dir / "dump.jsonl");
  ASSERT_EQ(dump.size(), frames.size());
  bool dialogSeen = false;
  for (const auto& f : dump) dialogSeen = dialogSeen || f.contains("dialog_name");
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(dump.back()["scene"], "options") << dump.back();
  EXPECT_EQ(dump.back()["entry_name"], "Kim") << dump.back();
  EXPECT_FALSE(dump.back().contains("dialog_name"));
  expectGoldenPng(dir / "shot.png", "options_entry_name");
}

// The demo on the 8-bit display: DirectDraw, full screen (a window needs an 8-bit desktop).
constexpr const char* kEightBitIni =
    "Direct3D=0\r\nWindowMode=0\r\nBpp=8\r\nVSync=1\r\nD3D_FontCache=0\r\nDD_FontCache=1\r\n"
    "DD_VideoStretch=0\r\nShowFps=0\r\nFreeStage=\r\nEnglish=0\r\nExit\r\n";

TEST_F(TitleProgram, TheDemoTitleInEightBitColourFadesInThroughThePalette) {
  dir.write("System.ini", kEightBitIni);
  // Part way through the fade-in the picture is darker than when it has ended.
  ASSERT_EQ(runPlayer(dir.path(), idle(4), dir / "fading.png"), 0) << log();
  ASSERT_EQ(runPlayer(dir.path(), idle(30), dir / "shot.png"), 0) << log();
  EXPECT_NE(log().find("P8"), std::string::npos) << log();
  EXPECT_EQ(log().find("err "), std::string::npos) << log();
  expectGoldenPng(dir / "shot.png", "title_demo8");
  auto fading = gfx::readPng(dir / "fading.png");
  auto shot = gfx::readPng(dir / "shot.png");
  ASSERT_TRUE(fading && shot);
  auto brightness = [](const auto& picture) {
    uint64_t sum = 0;
    for (uint32_t p : picture->pixels) sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
    return sum;
  };
  EXPECT_LT(brightness(fading), brightness(shot));
}

TEST_F(TitleProgram, EightBitColourWithoutItsMixingTableNamesTheFileAndStops) {
  dir.write("System.ini", kEightBitIni);
  fs::remove(dir / "bmp/hbt/hbt00.dat");
  EXPECT_NE(runPlayer(dir.path(), idle(5), dir / "shot.png"), 0);
  EXPECT_NE(log().find("bmp\\hbt\\hbt00.dat の読み込みに失敗！"), std::string::npos) << log();
}

TEST_F(TitleProgram, EscapeFromTheScriptClosesOnItsFrameAndEveryFrameIsDumped) {
  std::vector<std::string> frames = idle(10);
  frames.push_back("0 0 escape");
  auto more = idle(50);
  frames.insert(frames.end(), more.begin(), more.end());
  ASSERT_EQ(
      runPlayer(dir.path(), frames, dir / "shot.png", "--dump-state '" + (dir / "dump.jsonl").string() + "'"),
      0)
      << log();
  EXPECT_NE(log().find("Exit : 11 frames"), std::string::npos) << log();
  std::istringstream dump(dir.read("dump.jsonl"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(dump, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0].rfind(R"({"frame":0,"scene":"title","phase":0,)", 0), 0u) << lines[0];
  EXPECT_EQ(
      lines[10].rfind(R"({"frame":10,"scene":"title","phase":1,"cursor":{"column":0,"row":0,"depth":1},)"
                      R"("menu":"main","visible":[)",
                      0),
      0u)
      << lines[10];
}

}  // namespace
}  // namespace kestrova::scenes
