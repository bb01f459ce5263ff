/*
 * Exercises the surface drawing routines on small generated pictures and checks the pixels they
 * leave in the back buffer, by golden image, by a rule worked out per pixel, or by drawing the
 * same thing through two code paths. Each test starts a device first, since pictures are loaded
 * for its depth and behaviour set, then fills the target with a known colour so that untouched
 * pixels can be told from drawn ones. Draw colour, operations, batching and the vector path limit
 * are settings that outlast a call, so tests that change them put them back.
 */
#include "gfx/blit.h"
#include "diag/report_log.h"
#include "gfx/effects.h"
#include "gfx/palette.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::gfx {
namespace {

using testing::GfxTest;
using testing::kMagenta;
using testing::spriteBitmap;

// Fixture holding one test picture in two forms, loaded as it is and mirrored cell by cell. Both
// stay empty until a test calls load().
class Blits : public GfxTest {
 protected:
  Surface sprite;
  Surface mirrored;
  // Must follow start(), because the depth comes from the device. A failed assertion here returns
  // from load() alone, so the calling test still runs on.
  void load() {
    // Both surfaces come from one file; the mirrored one is flipped within cells 16 wide, so
    // sprite column 0 lands in column 15 and column 16 in column 31.
    writeBmp("bmp/Sprite.bmp", spriteBitmap());
    ASSERT_EQ(
        DDCreateSurfaceFromFile(sprite, "bmp\\Sprite.bmp", true, device().depth, 0, 0, false, false, 0, 0),
        0);
    ASSERT_EQ(
        DDCreateSurfaceFromFile(mirrored, "bmp\\Sprite.bmp", true, device().depth, 0, 0, true, false, 16, 0),
        0);
  }
  // A 128 x 128 glyph sheet of 8 x 8 cells: cell (c, r) is a block in palette colour 1 + c + r,
  // its size telling the column.
  Surface glyphSheet() {
    Surface sheet;
    createBlank(sheet, 128, 128, true, 1, DTMEMORYTYPE_VIDEO_RT, false);
    fillSurface(sheet, 0);
    // Block size and colour together tell the cells apart. Column 1, row 1 gives a 2 x 2 block in
    // number 1 + 1 + 3 = 5; column 8 has the width of column 1 again, but another colour.
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        fillRect(sheet, c * 8, r * 8, 1 + c % 7, 1 + r % 7, static_cast<uint32_t>(1 + c + r * 3));
    return sheet;
  }
};

// One picture that uses every drawing operation; drawn on each behaviour set and depth.
void drawScene(Surface& back, const Surface& sprite, const Surface& mirrored, const Surface& sheet) {
  fillSurface(back, 200);
  // Sixteen stripes of 40 fill the 640 columns, in numbers 3, 19, up to 243, so that translucent
  // drawing later has varied colours beneath it.
  for (int i = 0; i < 16; ++i) fillRect(back, i * 40, 400, 40, 80, static_cast<uint32_t>(i * 16 + 3));
  fillRect(back, 600, 300, 30, 30, 0);  // the transparent colour
  // Plain, opaque, clipped.
  blit(back, 10, 10, 32, 32, sprite, 0, 0, true);
  blit(back, 50, 10, 32, 32, sprite, 0, 0, false);
  // Loses 10 columns at the left edge and 12 rows at the bottom (460 + 32 = 492). The next call
  // loses 17 columns at the right and 8 rows at the top.
  blit(back, -10, 460, 32, 32, sprite, 0, 0, true);
  blit(back, 625, -8, 32, 32, sprite, 0, 0, true);
  blit(back, 90, 10, 16, 16, sprite, 8, 8, true);
  // Stretches and mirrors.
  stretchBlit(back, 120, 10, 64, 64, sprite, 0, 0, 32, 32, true);
  // A negative source size reads backwards from the given edge: x 32 with width -32 starts at
  // column 31 and ends at column 0. The next call does the same with rows.
  stretchBlit(back, 200, 10, 64, 32, sprite, 32, 0, -32, 32, true);
  stretchBlit(back, 280, 10, 32, 32, sprite, 0, 32, 32, -32, true);
  // Shrinks across and enlarges down by ratios that are not whole, so the picture depends on how
  // source positions are rounded.
  stretchBlit(back, 330, 10, 20, 45, sprite, 0, 0, 32, 32, true);
  stretchBlit(back, 360, 10, 96, 96, sprite, 8, 8, 16, 16, false);
  blit(back, 470, 10, 32, 32, mirrored, 0, 0, true);
  // Tint and translucency over the colour stripes.
  blitWithState(back, 10, 410, 32, 32, sprite, 0, 0, true, 0xFFFF8040, kOpModulate);
  blitWithState(back, 50, 410, 32, 32, sprite, 0, 0, true, 0x80FFFFFF, kOpModulate);
  blitWithState(back, 90, 410, 32, 32, sprite, 0, 0, true, 0xC000FF00, kOpDiffuse);
  // From here the draw colour applies to plain calls too. The same stretch is drawn before and
  // after the alpha operation is set, so the golden holds both results.
  setDrawColour(0x60FFFFFF);
  stretchBlit(back, 130, 400, 64, 64, sprite, 0, 0, 32, 32, true);
  setAlphaOp(kOpModulate);
  stretchBlit(back, 200, 400, 64, 64, sprite, 0, 0, 32, 32, true);
  setDrawColour(0xA0FF4040);
  blit(back, 270, 410, 32, 32, sprite, 0, 0, true);
  // Without these resets the colour and operation would carry over into the blits, text and batch
  // below.
  resetAlphaOp();
  resetDrawColour();
  // Fills, batches, circle, bitmap text, quarters.
  fillBatchBegin();
  for (int i = 0; i < 8; ++i) fillRect(back, 10 + i * 12, 120, 10, 30, static_cast<uint32_t>(i * 30 + 1));
  fillBatchEnd();
  circle(back, 200, 150, 30, 7);
  circle(back, 0, 150, 20, 9);
  bitmapText(back, 260, 120, 8, 8, sheet, "AB\n\x01\xB1\xC5 z");
  fourQuarterBlit(back, 400, 150, 32, 32, sprite, 0, 0, 6, true);
  // The two pictures overlap, but each is used once, so sorting by source keeps them in the order
  // of the calls.
  batchBegin(true);
  blit(back, 10, 200, 32, 32, sprite, 0, 0, true);
  blit(back, 20, 210, 32, 32, mirrored, 0, 0, true);
  batchEnd();
}

// One device setup. The name ends up in both the test name and the golden file name, so it must be
// unique and made of letters, digits or underscores.
struct SetCase {
  const char* name;
  bool direct3D;
  int depth;
  bool windowed;
};

// Blits already brings the test base class, so the parameter comes through WithParamInterface,
// which adds no second one.
class BlitScene : public Blits, public ::testing::WithParamInterface<SetCase> {};

TEST_P(BlitScene, MatchesGolden) {
  const SetCase& c = GetParam();
  // The device has to exist before the pictures and the sheet are made, and each case makes its
  // own set, as the depth differs.
  start(c.direct3D, c.depth, c.windowed);
  load();
  Surface sheet = glyphSheet();
  drawScene(back(), sprite, mirrored, sheet);
  testing::expectGolden(back(), std::string("blits_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(BehaviourSets, BlitScene,
                         ::testing::Values(SetCase{"d3d32", true, 32, true},
                                           SetCase{"d3d16", true, 16, false},
                                           SetCase{"dd32", false, 32, true},
                                           SetCase{"dd16", false, 16, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Blits, TintAndTranslucencyShortcutsMatchTheGeneralPath) {
  start();
  load();
  Surface general = sprite;
  // Clearing the flag on a copy sends the same texels down the slower path, while the sprite
  // itself keeps its shortcut.
  general.binaryAlpha = false;  // forces the per-texel operations
  const struct {
    uint32_t colour;
    int colourOp, alphaOp;
  } states[] = {{0xFFFF8040, kOpModulate, kOpTexture},
                {0x80FFFFFF, kOpModulate, kOpModulate},
                {0x40123456, kOpTexture, kOpModulate},
                {0x00FFFFFF, kOpModulate, kOpModulate}};
  for (const auto& st : states) {
    setDrawColour(st.colour);
    setColourOp(st.colourOp);
    setAlphaOp(st.alphaOp);
    fillSurface(back(), 77);
    stretchBlit(back(), 3, 5, 50, 40, sprite, 0, 0, 32, 32, true);
    // A full copy of the target, taken because the same buffer is refilled and reused for the
    // second drawing.
    Surface fast = back();
    fillSurface(back(), 77);
    stretchBlit(back(), 3, 5, 50, 40, general, 0, 0, 32, 32, true);
    EXPECT_EQ(fast.pixels, back().pixels) << std::hex << st.colour;
  }
  resetDrawColour();
  resetColourOp();
  resetAlphaOp();
}

TEST_F(Blits, NothingIsDrawnForEmptyOrOutsideRectangles) {
  start();
  load();
  fillSurface(back(), 5);
  const auto before = back().pixels;
  // The calls are opaque, so a stray transparent texel would show as well. In turn: no width,
  // negative height, a source right of the 32-wide sprite, one ending at -40 + 32 = -8, no source
  // width to scale by, and a target beyond column 639.
  blit(back(), 10, 10, 0, 32, sprite, 0, 0, false);
  blit(back(), 10, 10, 32, -1, sprite, 0, 0, false);
  blit(back(), 10, 10, 32, 32, sprite, 40, 0, false);
  blit(back(), 10, 10, 32, 32, sprite, -40, -40, false);
  stretchBlit(back(), 10, 10, 32, 32, sprite, 0, 0, 0, 32, false);
  blit(back(), 700, 10, 32, 32, sprite, 0, 0, false);
  // INT32_MIN + INT32_MAX is -1, so this huge rectangle ends just before the screen. In the next
  // call the source's x plus its width is below the 32-bit range, which a plain int sum could not
  // hold.
  blit(back(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, sprite, 0, 0, false);
  stretchBlit(back(), 0, 0, INT32_MAX, 10, sprite, INT32_MIN, 0, INT32_MIN, 10, false);
  EXPECT_EQ(back().pixels, before);
}

TEST_F(Blits, NegativeSourceWidthMirrorsAndDoubles) {
  start();
  load();
  fillSurface(back(), 5);
  stretchBlit(back(), 0, 0, 64, 32, sprite, 32, 0, -32, 32, false);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Source column 31 - x fills target columns 2x and 2x + 1: columns 0 and 1 show texel 31,
      // columns 62 and 63 show texel 0.
      uint32_t s = sprite.pixel(31 - x, y);
      // An opaque copy writes the device's transparent colour where the keyed texel is 0.
      uint32_t want = s == 0 ? device().backTransmit : s;
      ASSERT_EQ(back().pixel(2 * x, y), want) << x << "," << y;
      ASSERT_EQ(back().pixel(2 * x + 1, y), want) << x << "," << y;
    }
}

TEST_F(Blits, AliasDrawsMirroredCellsOfItsTarget) {
  start();
  load();
  Surface alias;
  // The alias has no pixels of its own and points at the mirrored surface, which must therefore
  // outlive it.
  alias.aliasOf = &mirrored;  // cells of 16: drawing the alias undoes the mirror
  fillSurface(back(), 5);
  blit(back(), 0, 0, 16, 32, alias, 16, 0, false);
  // Part of a cell is mirrored within that cell: columns 4 to 11 are held reversed in the target,
  // so texel 11 is read first and texel 4 last.
  blit(back(), 100, 0, 8, 8, alias, 4, 4, false);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(back().pixel(x, y),
                sprite.pixel(16 + x, y) ? sprite.pixel(16 + x, y) : device().backTransmit);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(back().pixel(100 + x, y),
                sprite.pixel(4 + x, 4 + y) ? sprite.pixel(4 + x, 4 + y) : device().backTransmit);
}

TEST_F(Blits, OpaqueCopyOfKeyedPictureShowsTheTransparentColourOnBothSets) {
  for (bool d3d : {true, false}) {
    start(d3d);
    load();
    fillSurface(back(), 5);
    blit(back(), 0, 0, 32, 32, sprite, 0, 0, false);
    // The top byte is masked off, so the check concerns the colour alone.
    EXPECT_EQ(back().pixel(0, 0) & 0xFFFFFF, kMagenta & 0xFFFFFF) << d3d;
    blit(back(), 100, 0, 32, 32, sprite, 0, 0, true);
    EXPECT_EQ(back().pixel(100, 0), fillColour(back(), 5)) << d3d;
    // Releases this set's device before the next turn starts the other one and loads the pictures
    // again.
    releaseAll();
  }
}

TEST_F(Blits, FillsOfNumberZeroAndBadNumbers) {
  start(true);
  Surface keyed;
  createBlank(keyed, 8, 8, true, 0, DTMEMORYTYPE_VIDEO_RT, false);
  fillSurface(keyed, 3);
  fillSurface(keyed, 0);
  EXPECT_EQ(keyed.pixel(3, 3), 0u);  // fully transparent
  fillSurface(keyed, 3);
  // Number 256 is one past the last palette entry. It is logged as an error and leaves the surface
  // as number 0 does; the fill with 3 before it proves that this call did the clearing.
  fillSurface(keyed, 256);
  EXPECT_EQ(keyed.pixel(3, 3), 0u);
  EXPECT_NE(log().find("PalNumToRGB(DWORD dwPalNum) Err dwPalNum = 256"), std::string::npos);
  releaseAll();

  start(false);
  createBlank(keyed, 8, 8, true, 0, 0, false);
  fillSurface(keyed, 3);
  fillSurface(keyed, 0);
  EXPECT_EQ(keyed.pixel(3, 3), kMagenta);  // DirectDraw paints the transparent colour
}

TEST_F(Blits, SortedBatchDrawsBySourceInFirstUseOrder) {
  start();
  Surface a, b;
  createBlank(a, 4, 4, false, 0, 0, false);
  createBlank(b, 4, 4, false, 0, 0, false);
  fillSurface(a, 1);
  fillSurface(b, 2);
  // Sorted, both draws of a come before both of b, so b ends on top in both places. Unsorted, the
  // calls keep their order: b is last at p1, but a is last at p2, which is why the two runs differ
  // there.
  for (bool sorted : {true, false}) {
    fillSurface(back(), 5);
    batchBegin(sorted);
    blit(back(), 0, 0, 4, 4, a, 0, 0, true);   // A at p1
    blit(back(), 10, 0, 4, 4, b, 0, 0, true);  // B at p2
    blit(back(), 10, 0, 4, 4, a, 0, 0, true);  // A at p2
    blit(back(), 0, 0, 4, 4, b, 0, 0, true);   // B at p1
    EXPECT_EQ(back().pixel(0, 0), fillColour(back(), 5)) << "queued, not drawn";
    batchEnd();
    EXPECT_EQ(back().pixel(0, 0), fillColour(back(), 2));
    EXPECT_EQ(back().pixel(10, 0), fillColour(back(), sorted ? 2 : 1)) << sorted;
  }
}

TEST_F(Blits, BitmapTextPacksHalfWidthKatakana) {
  start();
  Surface sheet = glyphSheet();
  fillSurface(back(), 0);
  // Byte 0xB1 would sit at row 11, column 1 of a 16-column sheet; the text routine takes it from
  // row 1 instead.
  bitmapText(back(), 0, 0, 8, 8, sheet, "\xB1");
  Surface expected;
  createBlank(expected, 640, 480, false, 0, 0, false);
  // Made to match the back buffer in kind and format, so that the two pixel arrays can be compared
  // whole.
  expected.screen = true;
  expected.format = back().format;
  fillSurface(expected, 0);
  blit(expected, 0, 0, 8, 8, sheet, 8, 8, true);  // column 1, row 11 - 10
  EXPECT_EQ(back().pixels, expected.pixels);
}

TEST_F(Blits, VirtualBackBufferTakesTheFrameUntilPresented) {
  start();
  fillSurface(back(), 4);
  // After the switch, drawing on back() lands in the virtual buffer and the real one keeps its
  // fill. The frame view then reads the virtual one.
  useVirtualBackBuffer(true);
  fillRect(back(), 0, 0, 10, 10, 9);
  EXPECT_EQ(device().backBuffer.pixel(0, 0), fillColour(back(), 4));
  EXPECT_EQ(device().virBackBuffer.pixel(0, 0), fillColour(back(), 9));
  FrameView view = frameView();
  EXPECT_EQ(view.pixels[0], fillColour(back(), 9));
  useVirtualBackBuffer(false);
}

TEST_F(Blits, ChangeColorTintsTheWholeSurface) {
  start(true);
  Surface s;
  createBlank(s, 4, 4, false, 0, 0, false);
  fillSurface(s, 0);
  fillRect(s, 0, 0, 2, 4, 3);
  // Tinting with 255, 0, 0 keeps the red channel and drops green and blue: a pixel of 0x804020
  // would become 0xFF800000. Pixel (3, 3) lies in the transparent half and stays 0.
  DDChangeColor(s, 0, 0, 1, 1, 0, 255, 0, 0);
  const uint32_t c = fillColour(s, 3);
  EXPECT_EQ(s.pixel(1, 1), argb(255, c >> 16 & 0xFF, 0, 0));
  EXPECT_EQ(s.pixel(3, 3), 0u);
  releaseAll();
  start(false);
  // The DirectDraw set answers this call with a log message, which is what is checked here.
  DDChangeColor(back(), 0, 0, 1, 1, 0, 255, 0, 0);
  EXPECT_NE(log().find("DDrawでは DDChangeColor"), std::string::npos);
}

// A 200 x 6 keyed picture whose rows cover what the opaque-run table has to handle: a clear
// row, a solid row, long runs with clear stretches, runs ending at both edges, and a row cut
// into single pixels (left to the per-pixel select).
Bitmap runsBitmap() {
  return testing::makeBitmap(200, 6, [](int x, int y) -> uint32_t {
    // Neighbouring pixels differ by 1237 and the largest sum is 285758, below the modulus, so no
    // two pixels share a value and a copy shifted by one column is noticed.
    const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(x * 1237 + y * 7919) % 0xFFFFFF;
    bool clear = false;
    switch (y) {
      case 0:
        clear = true;
        break;
      case 1:
        clear = false;
        break;
      case 2:
        // Stripes of 37: columns 0 to 36 opaque, 37 to 73 clear, and so on.
        clear = (x / 37) % 2 == 1;
        break;
      case 3:
        clear = x >= 20 && x < 180;
        break;
      case 4:
        clear = x % 2 == 0;
        break;
      default:
        // Leaves opaque runs at columns 3 to 90 and 93 to 198, parted by a gap of just two pixels.
        clear = x < 3 || (x > 90 && x < 93) || x == 199;
        break;
    }
    // A colour equal to the key would turn clear on loading, so it is swapped for another.
    return clear ? kMagenta : (colour == kMagenta ? 0xFF000001u : colour);
  });
}

TEST_F(Blits, CopiesThroughOpaqueRunsMatchThePerPixelSelect) {
  start();
  writeBmp("bmp/Runs.bmp", runsBitmap());
  Surface picture;
  ASSERT_EQ(DDCreateSurfaceFromFile(picture, "bmp\\Runs.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
  ASSERT_NE(picture.runs, nullptr);
  // Dropping the table from the copy leaves the picture's own in place, so the two surfaces differ
  // in path but not in pixels.
  Surface plain = picture;
  plain.runs.reset();  // the select, pixel by pixel
  // Whole and partial source rectangles, wide and narrow, starting and ending inside runs and
  // clear stretches, clipped by every screen edge; with and without transparency. Rows opaque
  // throughout (row 1) are copied straight, alone or among others.
  struct Case {
    int x, y, w, h, sx, sy;
  };
  // For example, x -50 makes the copy begin at source column 50, inside a clear stripe of row 2,
  // and source x 170 with width 32 asks for two columns beyond the picture's 200.
  const Case cases[] = {{0, 0, 200, 6, 0, 0},    {13, 7, 150, 4, 21, 1},   {-50, 3, 200, 6, 0, 0},
                        {520, 0, 200, 6, 0, 0},  {100, -3, 90, 6, 95, 0},  {40, 476, 120, 6, 5, 0},
                        {0, 0, 64, 6, 136, 0},   {300, 300, 70, 2, 90, 4}, {5, 5, 16, 6, 30, 0},
                        {9, 9, 32, 6, 170, 0},   {600, 9, 32, 6, 0, 0},    {7, 20, 150, 1, 30, 1},
                        {-20, 30, 200, 1, 0, 1}, {560, 40, 200, 2, 0, 0},  {3, 50, 100, 2, 80, 1}};
  for (bool transparent : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " from " + std::to_string(c.sx) + "," +
                   std::to_string(c.sy) + (transparent ? " transparent" : " opaque"));
      fillSurface(back(), 77);
      blit(back(), c.x, c.y, c.w, c.h, picture, c.sx, c.sy, transparent);
      const std::vector<uint32_t> fast = back().pixels;
      fillSurface(back(), 77);
      blit(back(), c.x, c.y, c.w, c.h, plain, c.sx, c.sy, transparent);
      EXPECT_EQ(fast, back().pixels);
    }
  }
}

TEST_F(Blits, ATransparentCopyTakesExactlyTheOpaqueTexels) {
  // The per-pixel select, on each vector path the processor has (lanes with a partial last
  // group): widths around the lane counts, starting inside runs and clear stretches, clipped,
  // and mirrored rows, against the rule itself.
  start();
  writeBmp("bmp/Runs.bmp", runsBitmap());
  Surface picture;
  ASSERT_EQ(DDCreateSurfaceFromFile(picture, "bmp\\Runs.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
  picture.runs.reset();
  // The source width sw has the same size as w, so nothing is scaled; a negative one mirrors.
  struct Case {
    int x, w, sx, sw;
  };
  // A 512-bit register holds 16 pixels and a 256-bit one 8, so widths such as 15, 16, 17 and 31,
  // 32, 33 leave a nearly full, an empty or a one-pixel last group.
  const Case cases[] = {{10, 1, 2, 1},     {10, 7, 0, 7},     {10, 15, 30, 15}, {10, 16, 33, 16},
                        {10, 17, 70, 17},  {10, 31, 88, 31},  {10, 32, 1, 32},  {10, 33, 150, 33},
                        {10, 47, 19, 47},  {10, 63, 100, 63}, {-5, 40, 0, 40},  {620, 33, 10, 33},
                        {10, 200, 0, 200}, {10, 37, 40, -37}, {10, 16, 16, -16}};
  for (const VectorPath path : {VectorPath::Avx512, VectorPath::Avx2, VectorPath::Plain})
    for (const Case& c : cases) {
      limitVectorPath(path);
      SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + ", " + std::to_string(c.x) + " width " +
                   std::to_string(c.w) + " from " + std::to_string(c.sx) + (c.sw < 0 ? " mirrored" : ""));
      fillSurface(back(), 77);
      stretchBlit(back(), c.x, 20, c.w, 6, picture, c.sx, 0, c.sw, 6, true);
      const uint32_t under = fillColour(back(), 77);
      // Looks at one row above and one below the six drawn, and at the full screen width, so a
      // write outside the rectangle is caught too.
      for (int y = 19; y < 27; ++y)
        for (int x = 0; x < 640; ++x) {
          const int i = x - c.x;
          uint32_t want = under;
          if (y >= 20 && y < 26 && i >= 0 && i < c.w) {
            // Mirrored, sx is the edge just right of the first texel: from 40 with width -37, i =
            // 0 reads column 39 and i = 36 reads column 3.
            const uint32_t p = picture.pixel(c.sw > 0 ? c.sx + i : c.sx - 1 - i, y - 20);
            // The top alpha bit decides: loaded texels are either 0 or fully opaque.
            if (p >> 31) want = p;
          }
          ASSERT_EQ(back().pixel(x, y), want) << x << "," << y;
        }
    }
  // The limit stays in force after the test, so it is raised to the widest path again.
  limitVectorPath(VectorPath::Avx512);
}

TEST_F(Blits, DrawingOnAPictureForgetsItsOpaqueRuns) {
  // Whatever writes into a loaded picture changes where it is opaque; a copy of it afterwards
  // must show the new pixels.
  start();
  writeBmp("bmp/Runs.bmp", runsBitmap());
  Surface stamp;
  ASSERT_TRUE(createBlank(stamp, 8, 8, true, 0, DTMEMORYTYPE_VIDEO_RT, false));
  fillSurface(stamp, 9);
  // One writer for each way of changing a picture: clearing columns 30 to 129, stamping a small
  // block, and covering it entirely.
  const std::pair<const char*, std::function<void(Surface&)>> writers[] = {
      {"fill", [](Surface& s) { fillRect(s, 30, 0, 100, 6, 0); }},
      {"blit", [&](Surface& s) { blit(s, 25, 0, 8, 8, stamp, 0, 0, true); }},
      {"stretch", [&](Surface& s) { stretchBlit(s, 0, 0, 200, 6, stamp, 0, 0, 8, 8, false); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    // Loaded anew for each writer, since the one before has already lost its table.
    Surface picture;
    ASSERT_EQ(DDCreateSurfaceFromFile(picture, "bmp\\Runs.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
    write(picture);
    EXPECT_EQ(picture.runs, nullptr);
    fillSurface(back(), 77);
    blit(back(), 0, 0, 200, 6, picture, 0, 0, true);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 200; ++x) {
        // The expected pixels come from the picture as it is now. A stale table would skip texels
        // that became opaque and copy ones that were cleared.
        const uint32_t p = picture.pixel(x, y);
        ASSERT_EQ(back().pixel(x, y), p >> 31 ? p : fillColour(back(), 77)) << x << "," << y;
      }
  }
}

TEST_F(Blits, ARowHidesWhatIsUnderItOnlyWhereEveryTexelIsOpaqueAndDrawnAsItIs) {
  // Drawing under such a row may be left out: copying the row over anything must give the
  // same pixels. The runs picture's row 0 is clear, row 1 opaque throughout, row 2 striped.
  start();
  writeBmp("bmp/Runs.bmp", runsBitmap());
  Surface picture, opaque;
  ASSERT_EQ(DDCreateSurfaceFromFile(picture, "bmp\\Runs.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
  ASSERT_EQ(DDCreateSurfaceFromFile(opaque, "bmp\\Runs.bmp", false, 32, 0, 0, false, false, 0, 0), 0);
  // The answers are kept now because the drawing further down changes them.
  const bool rows[] = {replacesRow(back(), picture, 0), replacesRow(back(), picture, 1),
                       replacesRow(back(), picture, 2)};
  EXPECT_FALSE(rows[0]);
  EXPECT_TRUE(rows[1]);
  EXPECT_FALSE(rows[2]);
  EXPECT_FALSE(replacesRow(back(), picture, -1));
  EXPECT_FALSE(replacesRow(back(), picture, picture.height));
  // Each row said to hide what is under it is copied over two different fills; equal results show
  // that nothing beneath comes through.
  for (int row = 0; row < 3; ++row) {
    if (!rows[row]) continue;
    fillSurface(back(), 77);
    blit(back(), 0, 10, picture.width, 1, picture, 0, row, true);
    const std::vector<uint32_t> once = back().pixels;
    fillSurface(back(), 78);
    blit(back(), 0, 10, picture.width, 1, picture, 0, row, true);
    EXPECT_TRUE(std::equal(once.begin() + 10 * 640, once.begin() + 10 * 640 + picture.width,
                           back().pixels.begin() + 10 * 640))
        << row;
  }
  // The table's count of rows opaque throughout: row 1 only, among a clear row, striped rows
  // and scattered ones.
  const OpaqueRuns& table = *picture.runs;
  // The range is from the first row up to, not including, the second: (1, 2) is row 1 alone, while
  // (1, 3) also takes in striped row 2.
  EXPECT_FALSE(table.whole(0, 1));
  EXPECT_TRUE(table.whole(1, 2));
  EXPECT_FALSE(table.whole(1, 3));
  EXPECT_FALSE(table.whole(3, 4));
  EXPECT_FALSE(table.whole(4, 5));
  EXPECT_FALSE(table.whole(5, 6));
  EXPECT_TRUE(replacesUnderOpaque(back(), picture));
  // A picture loaded without transparency hides everything; nothing does when it is tinted,
  // batched (a sorted batch may move it before what it covers) or drawn on since.
  EXPECT_TRUE(replacesRow(back(), opaque, 0));
  setDrawColour(0x80FFFFFF);
  EXPECT_FALSE(replacesRow(back(), picture, 1));
  resetDrawColour();
  batchBegin(true);
  EXPECT_FALSE(replacesRow(back(), picture, 1));
  batchEnd();
  // One pixel in row 0 is enough to lose the answer for row 1 too, because the table is dropped as
  // a whole.
  fillRect(picture, 0, 0, 1, 1, 9);
  EXPECT_FALSE(replacesRow(back(), picture, 1));
  EXPECT_FALSE(replacesUnderOpaque(back(), picture));
  // The DirectDraw set keys by colour, which the table does not describe.
  start(false);
  Surface keyed;
  ASSERT_EQ(DDCreateSurfaceFromFile(keyed, "bmp\\Runs.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
  // Row 1 is opaque throughout here as well, yet the answer is no on this set.
  EXPECT_FALSE(replacesRow(back(), keyed, 1));
}

}  // namespace
}  // namespace kestrova::gfx
