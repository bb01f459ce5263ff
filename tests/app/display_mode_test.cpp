/*
 * Resolves requested display settings into a concrete mode and compares the outcome with a table
 * of cases. Each row packs its settings through one helper and runs as a separate named test. Two
 * plain tests cover the resizable border and the older-system rule, which the table leaves out.
 */
#include "app/display_mode.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

struct ModeCase {
  const char* name;
  DisplayModeInput in;
  bool valid;
  bool windowed;
  int bpp;
  int vSync;
  const char* message;
};

// GoogleTest finds this by argument type and prints the case name on failure instead of raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

// Eight ints in a row, so a swapped pair still compiles. modernSystem keeps its default, and a
// test that needs another value sets it afterwards.
DisplayModeInput input(int d3d, int windowMode, int bpp, int vSync, int cm, int fd3, int fdd, int desktop) {
  DisplayModeInput in;
  in.direct3D = d3d;
  in.windowMode = windowMode;
  in.bpp = bpp;
  in.vSync = vSync;
  in.colourMode = cm;
  in.fullScreenDepthD3D = fd3;
  in.fullScreenDepthDD = fdd;
  in.desktopBpp = desktop;
  return in;
}

class DisplayModeRules : public ::testing::TestWithParam<ModeCase> {};

// Refused modes are checked in full as well: depth, window flag and vSync are still filled in when
// valid is false.
TEST_P(DisplayModeRules, Resolve) {
  const ModeCase& c = GetParam();
  DisplayMode m = resolveDisplayMode(c.in);
  EXPECT_EQ(m.valid, c.valid);
  EXPECT_EQ(m.windowed, c.windowed);
  EXPECT_EQ(m.bpp, c.bpp);
  EXPECT_EQ(m.vSync, c.vSync);
  EXPECT_EQ(m.message, c.message);
}

// A bpp of 0 leaves the depth to be chosen: a window takes the desktop's, full screen follows fd3
// under Direct3D or fdd under DirectDraw. With fdd 2, colour mode 0 gives 8 bits and 1 gives 32. A
// vSync of 2 resolves to 1 in the Direct3D rows and 0 in the DirectDraw one. The 8-bit window
// matches its desktop yet gets the full-screen message, unlike the 32-bit window on a 16-bit
// desktop.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplayModeRules,
    ::testing::Values(
        ModeCase{"d3d_window_desktop_depth", input(1, 1, 0, 2, 0, 0, 0, 32), true, true, 32, 1, ""},
        ModeCase{"d3d_full_fd3_1_gives_16", input(1, 0, 0, 2, 0, 1, 0, 32), true, false, 16, 1, ""},
        ModeCase{"d3d_full_fd3_other_gives_32", input(1, 0, 0, 0, 0, 2, 0, 16), true, false, 32, 0, ""},
        ModeCase{"d3d_never_8", input(1, 0, 8, 1, 0, 0, 0, 32), false, false, 8, 1, kBadModeFullScreen},
        ModeCase{"dd_window_vsync_off", input(0, 1, 0, 1, 0, 0, 0, 16), true, true, 16, 0, ""},
        ModeCase{"dd_full_vsync_auto_is_off", input(0, 0, 0, 2, 0, 0, 0, 32), true, false, 32, 0, ""},
        ModeCase{"dd_full_fdd_1", input(0, 0, 0, 1, 0, 0, 1, 32), true, false, 16, 1, ""},
        ModeCase{"dd_full_fdd_2_palette", input(0, 0, 0, 0, 0, 0, 2, 32), true, false, 8, 0, ""},
        ModeCase{"dd_full_fdd_2_full_colour", input(0, 0, 0, 0, 1, 0, 2, 32), true, false, 32, 0, ""},
        ModeCase{"dd_full_8_needs_palette_mode", input(0, 0, 8, 0, 1, 0, 0, 32), false, false, 8, 0,
                 kBadModeFullScreen},
        ModeCase{"window_32_on_16_desktop", input(1, 1, 32, 2, 0, 0, 0, 16), false, true, 32, 1,
                 kBadModeWindow},
        ModeCase{"window_8_gives_first_message", input(0, 1, 8, 0, 0, 0, 0, 8), false, true, 8, 0,
                 kBadModeFullScreen},
        ModeCase{"odd_depth_full_screen", input(0, 0, 24, 0, 0, 0, 0, 32), false, false, 24, 0,
                 kBadModeFullScreen}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The second and third calls each change one input of the first, showing that both conditions are
// needed.
TEST(DisplayModeRules, ResizableBorderOnlyForDirect3DWindowMode2) {
  EXPECT_TRUE(resolveDisplayMode(input(1, 2, 0, 2, 0, 0, 0, 32)).sizingBorder);
  EXPECT_FALSE(resolveDisplayMode(input(0, 2, 0, 2, 0, 0, 0, 32)).sizingBorder);
  EXPECT_FALSE(resolveDisplayMode(input(1, 1, 0, 2, 0, 0, 0, 32)).sizingBorder);
}

TEST(DisplayModeRules, OlderSystemsDefaultDirectDrawFullScreenVSyncOn) {
  // Same input as the row dd_full_vsync_auto_is_off, which gives 0, so modernSystem alone turns
  // vSync on.
  DisplayModeInput in = input(0, 0, 0, 2, 0, 0, 0, 32);
  in.modernSystem = false;
  EXPECT_EQ(resolveDisplayMode(in).vSync, 1);
}

}  // namespace
}  // namespace kestrova::app
