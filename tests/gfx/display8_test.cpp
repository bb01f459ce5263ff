// The 8-bit display: surfaces of palette numbers shown through the display palette, palette
// fades, cycling, colour variants and mixing through the table.
#include "gfx/blit.h"
#include "gfx/palette.h"
#include "gfx_fixture.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kestrova::gfx {
namespace {

using testing::GfxTest;
using testing::makeBitmap;
using testing::makeIndexed;
using testing::paletteColour;

// The colour table of the 8-bit palette bitmap: entry n is paletteColour(n).
std::vector<uint32_t> colourTable() {
  // Test bitmaps share this table with the palette bitmap, so a number stored in a picture file
  // means the same colour on the display.
  std::vector<uint32_t> table;
  for (int n = 0; n < 256; ++n) table.push_back(paletteColour(n));
  return table;
}

// The table every mixing test writes: a value that tells pixel and colour apart.
uint8_t mixed(int pixel, int colour) {
  // The unequal factors show up swapped arguments: mixed(33, 60) is 412 & 255 = 156, but mixed(60,
  // 33) is 520 & 255 = 8.
  return static_cast<uint8_t>((pixel * 7 + colour * 3 + 1) & 0xFF);
}

// Fixture for the 8-bit tests. The palette bitmap is on disk before a test starts its device, and
// the helpers then draw palette numbers and read back the colours they show as. Comparing back()
// with shown() separates a change of picture from a change of palette.
class Display8 : public GfxTest {
 protected:
  // Below the first eight rows the block counts through the numbers in reading order: pixel (3, 9)
  // holds (9 - 8) * 16 + 3 = 19.
  void SetUp() override {
    GfxTest::SetUp();
    // The palette bitmap as an 8-bit file: top-left pixel number 0, the 16 x 16 block too.
    writeBmp("bmp/plt/Palette.bmp",
             makeIndexed(16, 24, colourTable(),
                         [](int x, int y) { return static_cast<uint8_t>(y < 8 ? 0 : (y - 8) * 16 + x); }),
             {8});
  }
  // Full screen unless asked, so the system's twenty entries do not show.
  void start8(bool windowed = false) { start(false, 8, windowed); }
  // The table has one row of 256 bytes for each pixel number already on the surface, indexed by
  // the colour drawn over it: pixel 33 with colour 60 is byte 33 * 256 + 60 = 8508. The size is a
  // parameter so that tests can write files that are too short or too long.
  void writeTable(int variant, size_t size) {
    std::vector<uint8_t> table(size);
    for (size_t k = 0; k < size; ++k) table[k] = mixed(static_cast<int>(k / 256), static_cast<int>(k % 256));
    char name[32];
    std::snprintf(name, sizeof name, "bmp/hbt/hbt%02d.dat", variant);
    dir.write(name, table);
    // Tables are also written while a device is running, so the project paths are invalidated
    // before setPaletteVariant() looks for the file.
    paths::project().invalidate();
  }
  // The colour the presented frame shows at (x, y).
  static uint32_t shown(int x, int y) {
    // A new view is taken on each call, so palette changes show without redrawing. Rows are
    // stepped by the pitch, which need not equal the width, and the top byte is masked off because
    // paletteColour() values are compared without alpha.
    FrameView v = frameView();
    return v.pixels[static_cast<size_t>(y) * v.pitch + x] & 0xFFFFFF;
  }
  // A picture of the 256 palette numbers, a 40 x 30 cell each, as presented.
  void drawNumbers() {
    // The 16 x 16 cells fill the 640 x 480 frame. Number 200 is in column 8, row 12, so its corner
    // is at (320, 360).
    for (int n = 0; n < 256; ++n)
      fillRect(back(), n % 16 * 40, n / 16 * 30, 40, 30, static_cast<uint32_t>(n));
  }
};

TEST_F(Display8, PicturesKeepTheirNumbersAndShowThroughTheDisplayPalette) {
  // An 8-bit picture keeps its numbers; a 24-bit one takes the nearest colour, its magenta the
  // transparent number.
  writeBmp("bmp/Pic8.bmp", makeIndexed(3, 1, colourTable(), [](int x, int) { return uint8_t(x * 100); }),
           {8});
  // Flipping the lowest bit of each channel puts the third pixel slightly off entry 150, so the
  // load has to search for the nearest colour and not just an equal one.
  writeBmp("bmp/Pic24.bmp", makeBitmap(3, 1, [](int x, int) {
             return x == 0 ? 0xFF00FFu : x == 1 ? paletteColour(77) : (paletteColour(150) ^ 0x010101u);
           }));
  start8();
  EXPECT_EQ(back().format, PixelFormat::Indexed8);
  EXPECT_EQ(device().transmitIndex, 0);
  Surface pic8, pic24;
  ASSERT_EQ(DDCreateSurfaceFromFile(pic8, "bmp\\Pic8.bmp", true, 8, 1, 1, false, false, 0, 0), 0);
  ASSERT_EQ(DDCreateSurfaceFromFile(pic24, "bmp\\Pic24.bmp", true, 8, 1, 1, false, false, 0, 0), 0);
  EXPECT_EQ(pic8.pixel(1, 0), indexPixel(100));
  EXPECT_EQ(pic24.pixel(0, 0), indexPixel(0));
  EXPECT_EQ(pic24.pixel(1, 0), indexPixel(77));
  EXPECT_EQ(pic24.pixel(2, 0), indexPixel(150));

  fillSurface(back(), 9);
  blit(back(), 0, 0, 3, 1, pic8, 0, 0, true);
  blit(back(), 0, 1, 3, 1, pic24, 0, 0, true);
  EXPECT_EQ(back().pixel(0, 0), indexPixel(9)) << "number 0 is transparent";
  EXPECT_EQ(back().pixel(2, 0), indexPixel(200));
  EXPECT_EQ(back().pixel(0, 1), indexPixel(9));
  EXPECT_EQ(shown(2, 0), paletteColour(200));
  EXPECT_EQ(shown(1, 1), paletteColour(77));
  // In this mode the function gives back the palette number itself, not the colour behind it.
  EXPECT_EQ(PalNumToRGB(0), 0u);
  EXPECT_EQ(PalNumToRGB(45), 45u);
}

TEST_F(Display8, AWindowShowsTheSystemColoursInItsTwentyEntries) {
  start8(true);
  // Flag 2 marks the entries the system holds in a window, 0 to 9 and 246 to 255; flag 1 marks the
  // game's own.
  EXPECT_EQ(device().palette[5].flag, 2);
  EXPECT_EQ(device().palette[100].flag, 1);
  EXPECT_EQ(device().palette[250].flag, 2);
  const struct {
    int number;
    uint32_t colour;
  } cases[] = {
      {0, 0x000000},   {7, 0xC0C0C0},   {9, 0xA6CAF0},  {10, paletteColour(10)}, {245, paletteColour(245)},
      {246, 0xFFFBF0}, {249, 0xFF0000}, {255, 0xFFFFFF}};
  // The cases include both sides of each border: 9 and 10, then 245 and 246.
  for (const auto& c : cases) {
    fillRect(back(), 0, 0, 1, 1, static_cast<uint32_t>(c.number));
    EXPECT_EQ(shown(0, 0), c.colour) << c.number;
  }
  releaseAll();
  start8(false);
  fillRect(back(), 0, 0, 1, 1, 7);
  EXPECT_EQ(shown(0, 0), paletteColour(7)) << "full screen, every entry is the game's";
}

TEST_F(Display8, FadesDarkenThePaletteNotThePicture) {
  start8();
  drawNumbers();
  const std::vector<uint32_t> picture = back().pixels;
  SceneFade fade;
  // The fade reports its end on the tenth call and not before, so a caller can loop until it
  // returns true.
  for (int call = 1; call <= 10; ++call) EXPECT_EQ(fade.fadeOut(10), call == 10) << call;
  EXPECT_EQ(back().pixels, picture);
  EXPECT_EQ(shown(100, 100), 0u) << "the last call is fully black";
  EXPECT_EQ(device().palette[50], (PaletteEntry{static_cast<uint8_t>(paletteColour(50) >> 16),
                                                static_cast<uint8_t>(paletteColour(50) >> 8),
                                                static_cast<uint8_t>(paletteColour(50)), 1}))
      << "the current palette keeps its colours";
  for (int call = 1; call <= 10; ++call) EXPECT_EQ(fade.fadeIn(10), call == 10) << call;
  // Point (100, 100) lies in column 2, row 3 of the drawn cells, which is number 50.
  EXPECT_EQ(shown(100, 100), paletteColour(16 * 3 + 2));

  // One step of a fade: at 40 degrees every entry has weight trunc(256 sin 40) = 164.
  drawFadeLevel(40, nullptr);
  const uint32_t c = paletteColour(200);
  // The weight is out of 256 and the division truncates, so a channel of 255 becomes 163.
  auto dim = [](uint32_t v) { return v * 164 / 256; };
  EXPECT_EQ(shown(8 * 40, 12 * 30), dim(c >> 16 & 0xFF) << 16 | dim(c >> 8 & 0xFF) << 8 | dim(c & 0xFF));
  FrameView v = frameView();
  kestrova::testing::expectGolden({v.pixels, v.width, v.height, v.pitch}, "fade8_step");
}

TEST_F(Display8, CyclingTurnsFourEntryGroupsEverySixthFrameWhenSwitchedOn) {
  start8();
  drawNumbers();
  const Palette before = device().displayPalette;
  // Twelve calls would be two full turns if the setting were on, so a cycle that ignored it would
  // show here.
  for (int frame = 0; frame < 12; ++frame) paletteCycle();
  EXPECT_EQ(device().displayPalette, before) << "the setting is off";

  device().paletteAnimation = true;
  for (int frame = 1; frame <= 5; ++frame) paletteCycle();
  EXPECT_EQ(device().displayPalette, before) << "nothing before the sixth frame";
  paletteCycle();
  const Palette& after = device().displayPalette;
  for (int n = 0; n < 256; ++n) {
    const bool cycled = n >= 208 && n < 240;
    // Within a group each entry takes its right-hand neighbour's colour and the last wraps round:
    // 208 shows 209, and 211 shows 208.
    const int from = cycled ? (n - n % 4) + (n % 4 + 1) % 4 : n;
    EXPECT_EQ(after[static_cast<size_t>(n)].red, before[static_cast<size_t>(from)].red) << n;
    EXPECT_EQ(after[static_cast<size_t>(n)].blue, before[static_cast<size_t>(from)].blue) << n;
  }
  for (int frame = 0; frame < 6; ++frame) paletteCycle();
  FrameView v = frameView();
  kestrova::testing::expectGolden({v.pixels, v.width, v.height, v.pitch}, "palette_cycle8");

  // A fade rebuilds the working palette from the current one and keeps the cycle.
  drawFadeLevel(90, nullptr);
  // Two turns have been made, so 208 shows the colour that began at 210. At 90 degrees the sine is
  // 1, so the fade leaves the colours at full strength and a difference can come only from the
  // cycle.
  EXPECT_EQ(device().displayPalette[208].red, before[210].red);
}

TEST_F(Display8, ColourVariantsTurnOrRegroupEntriesSixteenTo207) {
  const struct {
    int variant;
    int entry;
    int source;  // the loaded entry it shows afterwards
  } cases[] = {{0, 16, 16},   {1, 16, 32},    {5, 16, 96},    {5, 200, 88},   {11, 207, 191},
               {12, 16, 192}, {12, 207, 207}, {15, 100, 244}, {15, 208, 208}, {3, 255, 255}};
  // Variants 1 to 11 here turn the 192 entries by 16 per step: for variant 5, entry 200 takes 16 +
  // (184 + 80) % 192 = 88. From 12 on, each block of 16 shows the one group that starts at variant
  // * 16, so entry 100 under variant 15 takes 240 + 4 = 244. Entries 208 and up stay as loaded.
  for (const auto& c : cases) {
    writeTable(c.variant, kMixingTableSize);
    start8();
    ASSERT_TRUE(setPaletteVariant(c.variant)) << c.variant;
    const uint32_t want = paletteColour(c.source);
    const PaletteEntry& e = device().palette[static_cast<size_t>(c.entry)];
    EXPECT_EQ(argb(0, e.red, e.green, e.blue), want) << c.variant << " " << c.entry;
    EXPECT_EQ(device().workingPalette, device().palette);
    EXPECT_EQ(device().mixingTable.size(), kMixingTableSize);
    releaseAll();
  }
}

TEST_F(Display8, MissingShortOrOutOfRangeVariants) {
  start8();
  EXPECT_FALSE(setPaletteVariant(7)) << "no table file";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("bmp\\hbt\\hbt07.dat の読み込みに失敗！"), std::string::npos) << boxes[0];

  writeTable(8, kMixingTableSize - 1);
  EXPECT_TRUE(setPaletteVariant(8)) << "a short table still changes the colours";
  // One byte too few and no table is kept, which leaves translucent drawing to fall back to plain
  // drawing.
  EXPECT_TRUE(device().mixingTable.empty());
  EXPECT_NE(log().find("hbt08.dat: 65535 bytes, a mixing table has 65536"), std::string::npos) << log();
  const PaletteEntry& e = device().palette[16];
  EXPECT_EQ(argb(0, e.red, e.green, e.blue), paletteColour(16 + 128));

  // Variant 20 would take its group from entries 320-335, which do not exist.
  writeTable(20, kMixingTableSize + 100);
  EXPECT_TRUE(setPaletteVariant(20));
  EXPECT_EQ(device().mixingTable.size(), kMixingTableSize) << "the first 65536 bytes are the table";
  EXPECT_NE(log().find("palette variant 20 has no colour group"), std::string::npos) << log();
  // Variant 8 had put colour 144 in this entry. Finding 16 again shows that a variant starts from
  // the loaded palette and not from the previous variant's result.
  EXPECT_EQ(argb(0, device().palette[16].red, device().palette[16].green, device().palette[16].blue),
            paletteColour(16));
}

TEST_F(Display8, TranslucencyMixesThroughTheTable) {
  writeBmp("bmp/Pic8.bmp", makeIndexed(4, 1, colourTable(), [](int x, int) { return uint8_t(x * 60); }), {8});
  start8();
  Surface pic;
  ASSERT_EQ(DDCreateSurfaceFromFile(pic, "bmp\\Pic8.bmp", true, 8, 1, 1, false, false, 0, 0), 0);

  // Without a table translucent pictures are drawn plainly.
  fillSurface(back(), 33);
  // The picture holds 0, 60, 120 and 180. No variant has been set yet, so there is no table to mix
  // through.
  mixBlit(back(), 10, 10, 4, 1, pic, 0, 0, true);
  EXPECT_EQ(back().pixel(11, 10), indexPixel(60));
  EXPECT_EQ(back().pixel(10, 10), indexPixel(33));

  writeTable(0, kMixingTableSize);
  ASSERT_TRUE(setPaletteVariant(0));
  fillSurface(back(), 33);
  mixBlit(back(), 10, 10, 4, 1, pic, 0, 0, true);
  EXPECT_EQ(back().pixel(10, 10), indexPixel(33)) << "the transparent number is skipped";
  for (int x = 1; x < 4; ++x) EXPECT_EQ(back().pixel(10 + x, 10), indexPixel(mixed(33, x * 60))) << x;
  EXPECT_EQ(back().pixel(14, 10), indexPixel(33));

  // Clipped at every edge, including a source rectangle partly outside the picture.
  fillSurface(back(), 33);
  // Two columns fall off the left edge, so source columns 2 and 3 land on x 0 and 1, and just the
  // first row is inside the frame.
  mixBlit(back(), -2, 479, 4, 5, pic, 0, 0, true);
  // Ten columns are asked for, but the picture has three left after column 1 and the frame has
  // room for two, which receive 60 and 120.
  mixBlit(back(), 638, 0, 10, 1, pic, 1, 0, false);
  EXPECT_EQ(back().pixel(1, 479), indexPixel(mixed(33, 180)));
  EXPECT_EQ(back().pixel(638, 0), indexPixel(mixed(33, 60)));
  EXPECT_EQ(back().pixel(639, 0), indexPixel(mixed(33, 120)));

  mixFill(back(), 100, 100, 2, 2, 7);
  EXPECT_EQ(back().pixel(101, 101), indexPixel(mixed(33, 7)));
  EXPECT_EQ(back().pixel(102, 101), indexPixel(33));
}

TEST_F(Display8, OtherDepthsIgnoreThePaletteTricks) {
  start(false, 32);
  device().paletteAnimation = true;
  drawNumbers();
  const std::vector<uint32_t> picture = back().pixels;
  for (int frame = 0; frame < 12; ++frame) paletteCycle();
  // No table file was written for variant 4, yet the call succeeds without a message box, unlike
  // the missing variant 7 at 8 bits.
  EXPECT_TRUE(setPaletteVariant(4)) << "the colour option changes nothing here";
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(back().pixels, picture);
  const PaletteEntry& e = device().palette[16];
  EXPECT_EQ(argb(0, e.red, e.green, e.blue), paletteColour(16));
}

}  // namespace
}  // namespace kestrova::gfx
