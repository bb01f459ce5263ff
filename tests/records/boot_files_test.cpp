// Boot.dat and Window.dat: the two small player files start-up reads and the shell writes.
#include "common/temp_dir.h"
#include "diag/error_box.h"
#include "platform/paths.h"
#include "records/data_io.h"
#include "records/user_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::records {
namespace {

using testing::TempDir;

// Spells out a 32-bit value lowest byte first, whatever the host's byte order. The cast keeps the
// low 8 bits of each shift: 814 is 0x32E and gives 2E 03 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

class BootFiles : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
  // Has to stay above resolver: members are initialised in declaration order, and the resolver is
  // built from this directory's path.
  TempDir dir;
  paths::PathResolver resolver{dir.path()};
};

TEST_F(BootFiles, RoundTripByteForByte) {
  BootSettings boot;
  boot.set(BootSettings::kDrawMode, 0);
  boot.set(BootSettings::kDoNotShowAgain, 1);
  ASSERT_TRUE(SaveUserFile(resolver, kBootFile, boot.SaveToBytes()));
  // Five integers, 20 bytes: the version, the number of fields, the two values in order, and a
  // closing zero.
  EXPECT_EQ(dir.read("user_data/Boot.dat"), le32(814) + le32(2) + le32(0) + le32(1) + le32(0));
  BootSettings loaded;
  ASSERT_TRUE(LoadUserFile(resolver, kBootFile, loaded));
  EXPECT_EQ(loaded.get(BootSettings::kDrawMode), 0);
  EXPECT_EQ(loaded.get(BootSettings::kDoNotShowAgain), 1);

  WindowPlacement window;
  window.set(WindowPlacement::kLeft, 10);
  window.set(WindowPlacement::kTop, 20);
  window.set(WindowPlacement::kWidth, 640);
  window.set(WindowPlacement::kHeight, 480);
  window.set(WindowPlacement::kMaximised, 1);
  ASSERT_TRUE(SaveUserFile(resolver, kWindowFile, window.SaveToBytes()));
  EXPECT_EQ(dir.read("user_data/Window.dat"),
            le32(814) + le32(5) + le32(10) + le32(20) + le32(640) + le32(480) + le32(1) + le32(0));
  WindowPlacement w;
  ASSERT_TRUE(LoadUserFile(resolver, kWindowFile, w));
  EXPECT_EQ(w.get(WindowPlacement::kLeft), 10);
  EXPECT_EQ(w.get(WindowPlacement::kTop), 20);
  EXPECT_EQ(w.get(WindowPlacement::kWidth), 640);
  EXPECT_EQ(w.get(WindowPlacement::kMaximised), 1);
}

TEST_F(BootFiles, BadFilesLeaveTheDefaults) {
  // Other tests in the same process may have raised this counter, so the check at the end compares
  // against a starting value.
  const int closesBefore = diag::closeRequests();
  // A refused file must leave draw mode at its default of 1. The 815 row has a complete body, so
  // the version alone refuses it. The 700 row holds one field: draw mode becomes 0 and the second
  // setting stays as constructed.
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
    int drawMode;
  } cases[] = {
      {"missing version", "", false, 1},
      {"header only", le32(814), false, 1},
      {"newer than this program", le32(815) + le32(2) + le32(0) + le32(1) + le32(0), false, 1},
      {"truncated fields", le32(814) + le32(2) + le32(0), false, 1},
      {"fewer fields: the rest keep their values", le32(700) + le32(1) + le32(0) + le32(0), true, 0},
      {"a huge field count", le32(814) + le32(0x7FFFFFFF) + le32(0), false, 1},
  };
  for (const auto& c : cases) {
    dir.write("user_data/Boot.dat", c.bytes);
    // The file was written without going through the resolver, so the resolver is reset before it
    // looks the path up again.
    resolver.invalidate();
    BootSettings boot;
    EXPECT_EQ(LoadUserFile(resolver, kBootFile, boot), c.ok) << c.name;
    EXPECT_EQ(boot.get(BootSettings::kDrawMode), c.drawMode) << c.name;
    // The 815 row stores 1 here, so a 0 also shows that nothing was taken from that body.
    EXPECT_EQ(boot.get(BootSettings::kDoNotShowAgain), 0) << c.name;
  }
  // A damaged player file is a failed load like any record file, not a reason to close.
  EXPECT_EQ(diag::closeRequests(), closesBefore);
}

TEST_F(BootFiles, AWindowOutsideTheDesktopComesBackToItsEdge) {
  const struct {
    int left, top, wantLeft, wantTop;
  } cases[] = {{-50, -10, 0, 0}, {5000, 4000, 1280, 1024}, {300, 200, 300, 200}};
  // Left is held to 0..1280 and top to 0..1024, both ends included: -50 becomes 0, 5000 becomes
  // 1280, and 300 passes unchanged.
  for (const auto& c : cases) {
    WindowPlacement w;
    w.set(WindowPlacement::kLeft, c.left);
    w.set(WindowPlacement::kTop, c.top);
    w.ClampToDesktop(1280, 1024);
    EXPECT_EQ(w.get(WindowPlacement::kLeft), c.wantLeft);
    EXPECT_EQ(w.get(WindowPlacement::kTop), c.wantTop);
  }
}

}  // namespace
}  // namespace kestrova::records
