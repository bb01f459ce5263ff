/*
 * Runs the whole graphics start-up from a GraphicsStart and checks what it leaves behind: slots,
 * fonts, digit sheets, log lines and message boxes. These tests do not call the fixture's start,
 * because startGraphics opens the device and loads the palette itself. It may also change the
 * settings passed in, as it does when Direct3D cannot open.
 */
#include "gfx/startup.h"
#include "gfx/blit.h"
#include "gfx_fixture.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace kestrova::gfx {
namespace {

using testing::GfxTest;
using testing::makeBitmap;

class Startup : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // startGraphics refuses to go on without this picture, so each test begins with it in place.
    writeBmp("bmp/Debug.bmp", makeBitmap(128, 128, [](int x, int y) {
               return x + y == 0 ? 0xFF00FFu : static_cast<uint32_t>(x * 2) << 8;
             }));
  }
};

struct StartCase {
  const char* name;
  bool direct3D;
  int depth;
};

class StartupSets : public Startup, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupSets, RunsTheGraphicsStepsInOrderWithoutErrors) {
  GraphicsStart s;
  s.useDirect3D = GetParam().direct3D;
  s.depth = GetParam().depth;
  // Mode 2 defers to the two settings below: with 1 for DirectDraw and 0 for Direct3D, font 1 has
  // a cache under DirectDraw alone.
  s.fonts[1].useCache = 2;
  s.ddFontCache = 1;
  s.d3dFontCache = 0;
  ASSERT_TRUE(startGraphics(s));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(slot(1).hasStore());
  EXPECT_TRUE(font(2).created());
  EXPECT_EQ(font(1).cacheCapacity() > 0, !GetParam().direct3D) << "cache mode 2 follows the backend setting";
  EXPECT_EQ(digitSheet(1).width, 160);
  const std::string text = log();
  EXPECT_EQ(text.find("Err"), std::string::npos) << text;
  EXPECT_NE(text.find("VSync : 1"), std::string::npos);
  // Called here because shutting down writes the font lines that the next check looks for;
  // TearDown will call it a second time.
  shutdownGraphics();
  EXPECT_NE(log().find("Font10 : 0\nFont16 : "), std::string::npos);
  EXPECT_FALSE(device().initialised);
}

INSTANTIATE_TEST_SUITE_P(Sets, StartupSets,
                         ::testing::Values(StartCase{"Direct3D32", true, 32},
                                           StartCase{"Direct3D16", true, 16},
                                           StartCase{"DirectDraw32", false, 32},
                                           StartCase{"DirectDraw8", false, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, Direct3DFailingFallsBackToDirectDraw) {
  GraphicsStart s;
  s.useDirect3D = true;
  s.depth = 8;  // not a Direct3D depth
  ASSERT_TRUE(startGraphics(s));
  EXPECT_FALSE(s.useDirect3D);
  EXPECT_FALSE(device().direct3D);
  EXPECT_EQ(s.ddVideoStretch, 0);
}

TEST_F(Startup, MissingPaletteOrDebugBitmapStops) {
  std::filesystem::remove(dir / "bmp" / "Debug.bmp");
  paths::project().invalidate();
  GraphicsStart s;
  EXPECT_FALSE(startGraphics(s));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "bmp\\Debug.bmp の読み込みに失敗！");
  shutdownGraphics();
  std::filesystem::remove(dir / "bmp" / "plt" / "Palette.bmp");
  paths::project().invalidate();
  // Both bitmaps are gone now, yet the box names the palette, which shows that it is loaded before
  // Debug.bmp.
  EXPECT_FALSE(startGraphics(s));
  EXPECT_NE(log().find("DDLoadPaletteFromFile失敗"), std::string::npos);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "bmp\\plt\\Palette.bmp の読み込みに失敗！");
}

TEST_F(Startup, FrameRateDisplayMatchesGolden) {
  GraphicsStart s;
  ASSERT_TRUE(startGraphics(s));
  fillSurface(back(), 200);
  drawFrameRate(59, 3, 1);
  drawFrameRate(60, 12, 2);
  Surface before = back();
  // Mode 0 draws nothing, so the buffer must still equal the copy.
  drawFrameRate(60, 12, 0);
  EXPECT_EQ(before.pixels, back().pixels);
  testing::expectGolden(back(), "frame_rate", kestrova::testing::GoldenText::InstalledFonts);
}

}  // namespace
}  // namespace kestrova::gfx
