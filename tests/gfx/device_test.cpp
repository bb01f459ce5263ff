/*
 * Checks how surfaces are created, loaded from files, locked, refilled and saved, under Direct3D
 * when start() gets true and under DirectDraw when it gets false. Bitmaps are written to disk
 * first and then loaded by their backslash paths. Results are read back from the surface's fields
 * and pixels, from the log text and from the message boxes that the fixture records. A test that
 * covers both kinds of device calls releaseAll() before it starts the second one.
 */
#include "diag/error_box.h"
#include "gfx/blit.h"
#include "gfx/palette.h"
#include "gfx/png.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

namespace kestrova::gfx {
namespace {

using testing::GfxTest;
using testing::makeBitmap;
using testing::spriteBitmap;

using Surfaces = GfxTest;

TEST_F(Surfaces, TextureSizeRuleRoundsTheStoreButNotThePicture) {
  writeBmp("bmp/Wide.bmp", makeBitmap(1000, 100, [](int x, int) { return static_cast<uint32_t>(x); }));
  start(true);
  device().caps.powerOfTwo = true;
  Surface s;
  ASSERT_EQ(DDCreateSurfaceFromFile(s, "bmp\\Wide.bmp", false, 32, 0, 0, false, false, 0, 0), 0);
  EXPECT_EQ(s.width, 1000);
  EXPECT_EQ(s.height, 100);
  // Without the square rule the two sides are rounded up separately, 1000 to 1024 and 100 to 128.
  EXPECT_EQ(s.allocWidth, 1024);
  EXPECT_EQ(s.allocHeight, 128);
  // Coordinates are fractions of the store, not of the picture, so the right edge is 1000/1024,
  // about 0.977; using 1.0 would draw the unused columns too.
  TexCoords t = textureCoords(s, 0, 0, s.width, s.height);
  EXPECT_FLOAT_EQ(t.u1, 1000.0f / 1024.0f);
  EXPECT_FLOAT_EQ(t.v1, 100.0f / 128.0f);
  // An aliased picture keeps the bitmap's size; a square device squares the rest.
  ASSERT_EQ(DDCreateSurfaceFromFile(s, "bmp\\Wide.bmp", false, 32, 0, 0, true, false, 0, 0), 0);
  EXPECT_EQ(s.allocWidth, 1000);
  // The power-of-two rule is still on, so 600 becomes 1024 and the square rule raises the height
  // of 10 to the same value. Exceeding the width limit of 512 adds warnings to the log but does
  // not stop the creation.
  device().caps.square = true;
  device().caps.maxWidth = 512;
  ASSERT_TRUE(createBlank(s, 600, 10, false, 0, 0, false));
  EXPECT_EQ(s.allocWidth, 1024);
  EXPECT_EQ(s.allocHeight, 1024);
  EXPECT_NE(log().find("このビデオカードでは横幅512を超える画像はサポートされていません！"),
            std::string::npos);
  EXPECT_NE(log().find("上記の理由でテクスチャの描画が失敗する可能性があります。((空))"), std::string::npos);
}

TEST_F(Surfaces, MirroredCellsAreFlippedInPlace) {
  writeBmp("bmp/Sprite.bmp", spriteBitmap());
  for (bool d3d : {true, false}) {
    start(d3d);
    Surface plain, mirrored;
    ASSERT_EQ(DDCreateSurfaceFromFile(plain, "bmp\\Sprite.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
    ASSERT_EQ(DDCreateSurfaceFromFile(mirrored, "bmp\\Sprite.bmp", true, 32, 0, 0, true, false, 10, 0), 0);
    for (int y = 0; y < 32; ++y) {
      // With cells 10 wide, column 13 must hold plain column 10 + 9 - 3 = 16, so cells keep their
      // places and just their contents turn round.
      for (int x = 0; x < 30; ++x) ASSERT_EQ(mirrored.pixel(x, y), plain.pixel(x / 10 * 10 + 9 - x % 10, y));
      // The two columns beyond the last whole cell are left transparent.
      ASSERT_EQ(mirrored.pixel(31, y), transparentValue(mirrored));
    }
    releaseAll();
  }
}

TEST_F(Surfaces, TransparentColourLoadsAsAlphaZeroUnderDirect3D) {
  writeBmp("bmp/Sprite.bmp", spriteBitmap());
  start(true);
  Surface keyed, opaque;
  ASSERT_EQ(DDCreateSurfaceFromFile(keyed, "bmp\\Sprite.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
  ASSERT_EQ(DDCreateSurfaceFromFile(opaque, "bmp\\Sprite.bmp", false, 32, 0, 0, false, false, 0, 0), 0);
  // The keyed pixel loses its colour as well as its alpha, while the same magenta in the opaque
  // load stays and gets alpha 255.
  EXPECT_EQ(keyed.pixel(0, 0), 0u);
  EXPECT_EQ(opaque.pixel(0, 0), 0xFFFF00FFu);
  EXPECT_EQ(keyed.pixel(31, 31) >> 24, 255u);
}

TEST_F(Surfaces, LoadingSlotListsReportsOnlyRequiredFailures) {
  writeBmp("bmp/Debug.bmp", makeBitmap(8, 8, [](int, int) { return 0x334455u; }));
  start(true);
  const int debug[] = {1};
  EXPECT_TRUE(loadSlots(debug));
  EXPECT_EQ(slot(1).width, 8);
  const int optional[] = {6, 7, 55, 63};  // Character2 and 背景その1 may be missing; 63 is blank
  EXPECT_TRUE(loadSlots(optional));
  EXPECT_FALSE(slot(6).hasStore());
  EXPECT_EQ(slot(63).width, 256);
  EXPECT_EQ(slot(63).height, 960);
  EXPECT_TRUE(boxes.empty());
  // No file was written for this slot and it is not optional, so the same kind of absence that
  // passed silently above must now fail, open one box and leave a log line.
  const int required[] = {2};
  EXPECT_FALSE(loadSlots(required));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "bmp\\Block.bmp の読み込みに失敗！");
  EXPECT_NE(log().find("LoadImage Err bmp\\Block.bmp"), std::string::npos);
}

TEST_F(Surfaces, SlotFilesWithJapaneseNamesResolve) {
  writeBmp("背景その1.bmp", makeBitmap(4, 4, [](int, int) { return 0x102030u; }));
  start(true);
  const int back1[] = {55};
  EXPECT_TRUE(loadSlots(back1));
  EXPECT_EQ(slot(55).width, 4);
}

TEST_F(Surfaces, TheStandardTableHasSeventyOneSlots) {
  auto table = surfaceSlotTable();
  // This has to stop the test on failure, because the checks below index up to entry 70.
  ASSERT_EQ(table.size(), 71u);
  EXPECT_EQ(table[0].fileName, "bmp\\plt\\Palette.bmp");
  EXPECT_EQ(table[5].mirrorCellWidth, 32);
  EXPECT_EQ(table[5].alias, 1);
  EXPECT_EQ(table[21].mirrorCellWidth, 16);
  EXPECT_EQ(table[35].optional, 1);
  EXPECT_EQ(table[41].fileName, "bmp\\Item.bmp");
  EXPECT_EQ(table[54].optional, 1);
  EXPECT_EQ(table[69].d3dMemoryType, DTMEMORYTYPE_VIDEO_NORT);
  EXPECT_EQ(table[70].blankWidth, 1024);
}

TEST_F(Surfaces, LockAndDirectDrawOnlyCallsLogUnderDirect3D) {
  start(true);
  uint32_t* pixels = nullptr;
  EXPECT_FALSE(DDLock(back(), &pixels));
  EXPECT_NE(log().find("D3DではDDLockは未対応"), std::string::npos);
  releaseAll();
  start(false);
  EXPECT_TRUE(DDLock(back(), &pixels));
  // The lock hands out the surface's own storage rather than a copy, so writes through the pointer
  // change the surface.
  EXPECT_EQ(pixels, back().pixels.data());
}

TEST_F(Surfaces, CopyBitmapRefillsADirectDrawSurface) {
  writeBmp("bmp/Sprite.bmp", spriteBitmap());
  writeBmp("bmp/Small.bmp", makeBitmap(8, 8, [](int, int) { return 0u; }));
  start(false);
  Surface s, fresh;
  ASSERT_EQ(DDCreateSurfaceFromFile(fresh, "bmp\\Sprite.bmp", true, 32, 0, 0, false, false, 16, 0), 0);
  ASSERT_TRUE(createBlank(s, 32, 32, true, 0, 0, false));
  // Set by hand so that the check below proves a successful copy clears it.
  s.bLost = 1;
  EXPECT_TRUE(CopyBitmap(s, "bmp\\Sprite.bmp", 32, 16, 0));
  EXPECT_EQ(s.pixels, fresh.pixels);
  EXPECT_EQ(s.bLost, 0);
  // An 8 x 8 bitmap does not fit the 32 x 32 surface, so the copy is refused and both sizes are
  // logged.
  EXPECT_FALSE(CopyBitmap(s, "bmp\\Small.bmp", 32, 0, 0));
  EXPECT_NE(log().find("CopyBitmap Err bmp\\Small.bmp Surface(32,32) Bmp(8,8)"), std::string::npos);
}

TEST_F(Surfaces, ScreenshotWritesTheFrame) {
  start(true);
  fillSurface(back(), 9);
  fillRect(back(), 10, 20, 1, 1, 3);
  ASSERT_TRUE(writePng(dir / "out.png", frameView()));
  auto image = readPng(dir / "out.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 640);
  EXPECT_EQ(image->pixels[20 * 640 + 10], fillColour(back(), 3));
  // The parent folders do not exist and the frame is empty; the failure must come back as false.
  EXPECT_FALSE(writePng(dir / "missing" / "dir" / "out.png", FrameView{}));
}

}  // namespace
}  // namespace kestrova::gfx
