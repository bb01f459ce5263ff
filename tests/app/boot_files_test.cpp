/*
 * Saves boot settings and a window placement to a temporary folder, checks the bytes on disk and
 * loads them back. Damaged or edited files then pin down what the settings loader refuses, and
 * off-screen positions what the placement loader corrects. Expected bytes are put together by
 * hand, so a mistake shared by saver and loader would still show.
 */
#include "app/boot_files.h"
#include "common/temp_dir.h"
#include "diag/error_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::app {
namespace {

using testing::TempDir;

// Lowest byte first, whatever the host's own order: 814 is 0x032E and becomes 2E 03 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST(BootFiles, RoundTripByteForByte) {
  TempDir dir;
  ASSERT_TRUE(saveBootSettings(dir / "Boot.dat", BootSettings{0, 1}));
  // Version, field count, the two fields, then a closing zero: 20 bytes in all.
  EXPECT_EQ(dir.read("Boot.dat"), le32(814) + le32(2) + le32(0) + le32(1) + le32(0));
  BootSettings boot;
  ASSERT_TRUE(loadBootSettings(dir / "Boot.dat", boot));
  EXPECT_EQ(boot.drawMode, 0);
  EXPECT_EQ(boot.doNotShowAgain, 1);

  ASSERT_TRUE(saveWindowPlacement(dir / "Window.dat", WindowPlacement{10, 20, 640, 480, 1}));
  EXPECT_EQ(dir.read("Window.dat").size(), 32u);
  WindowPlacement w;
  ASSERT_TRUE(loadWindowPlacement(dir / "Window.dat", w, 1920, 1080));
  EXPECT_EQ(w.left, 10);
  EXPECT_EQ(w.top, 20);
  EXPECT_EQ(w.width, 640);
  EXPECT_EQ(w.maximised, 1);
}

TEST(BootFiles, BadFilesLeaveTheDefaults) {
  // The count of close requests outlives a single load, so the test compares the difference.
  int closesBefore = diag::closeRequests();
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    int drawMode;
  } cases[] = {
      {"missing version", "", false, 1},
      {"header only", le32(814), false, 1},
      {"newer than this program", le32(815) + le32(2) + le32(0) + le32(1) + le32(0), false, 1},
      {"truncated fields", le32(814) + le32(2) + le32(0), false, 1},
      {"fewer fields: the rest keep their values", le32(700) + le32(1) + le32(0), true, 0},
      {"a huge field count", le32(814) + le32(0x7FFFFFFF) + le32(0), false, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("Boot.dat", c.bytes);
    // The default draw mode is 1 while the files carry 0, so a refused file that was partly
    // applied, such as the truncated one, would be noticed.
    BootSettings boot;
    EXPECT_EQ(loadBootSettings(dir / "Boot.dat", boot), c.ok) << c.name;
    EXPECT_EQ(boot.drawMode, c.drawMode) << c.name;
    EXPECT_EQ(boot.doNotShowAgain, 0) << c.name;
  }
  // Only the field count beyond the record follows the index-error convention.
  EXPECT_EQ(diag::closeRequests(), closesBefore + 1);
  BootSettings boot;
  EXPECT_FALSE(loadBootSettings("/nonexistent/Boot.dat", boot));
}

TEST(BootFiles, AWindowOutsideTheDesktopComesBackToItsEdge) {
  TempDir dir;
  struct Case {
    int left, top, wantLeft, wantTop;
  } cases[] = {{-50, -10, 0, 0}, {5000, 4000, 1280, 1024}, {300, 200, 300, 200}};
  // The limit is the desktop size itself, without taking off the window's width: 5000 on a 1280
  // wide desktop gives 1280, not 640.
  for (const Case& c : cases) {
    ASSERT_TRUE(saveWindowPlacement(dir / "Window.dat", WindowPlacement{c.left, c.top, 640, 480, 0}));
    WindowPlacement w;
    ASSERT_TRUE(loadWindowPlacement(dir / "Window.dat", w, 1280, 1024));
    EXPECT_EQ(w.left, c.wantLeft);
    EXPECT_EQ(w.top, c.wantTop);
  }
}

}  // namespace
}  // namespace kestrova::app
