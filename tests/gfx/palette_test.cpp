/*
 * Checks how colours get from a palette bitmap into the device, how one of them becomes
 * transparent, and what blending, rotation and screen fades do. Apart from blending and rotation,
 * the tests start a device through the fixture, which loads Palette.bmp, and then read the
 * device's fields, the log or pixels. Where both sets run in one test, releaseAll ends the first
 * device before the next start. Expected palette colours come from paletteColour, the same
 * function that fills the bitmap.
 */
#include "gfx/palette.h"
#include "gfx/blit.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

namespace kestrova::gfx {
namespace {

using testing::GfxTest;
using testing::makeBitmap;
using testing::makeIndexed;
using testing::paletteColour;

using Palettes = GfxTest;

TEST_F(Palettes, TwentyFourBitBitmapGivesTheBlockAtRowsEightToTwentyThree) {
  for (bool d3d : {true, false}) {
    start(d3d, 32);
    for (int n = 1; n < 256; ++n) {
      const PaletteEntry& e = device().palette[static_cast<size_t>(n)];
      ASSERT_EQ(argb(0, e.red, e.green, e.blue), paletteColour(n)) << n;
    }
    releaseAll();
  }
}

TEST_F(Palettes, EightBitBitmapUnderDirect3DUsesItsColourTable) {
  std::vector<uint32_t> table;
  for (int i = 0; i < 256; ++i) table.push_back(static_cast<uint32_t>(i) << 16 | (255 - i));
  // The pixels all hold index 0, so entry 200 can come only from the colour table: red 200, green
  // 0, blue 255 - 200 = 55.
  writeBmp("bmp/plt/Palette8.bmp", makeIndexed(16, 24, table, [](int, int) { return uint8_t{0}; }), {8});
  start(true);
  Palette p{};
  ASSERT_TRUE(DDLoadPaletteFromFile(p, "bmp\\plt\\Palette8.bmp", true));
  EXPECT_EQ(p[200], (PaletteEntry{200, 0, 55, 255}));
}

TEST_F(Palettes, SmallOrMissingPaletteBitmapIsRefused) {
  writeBmp("bmp/plt/Small.bmp", makeBitmap(16, 20, [](int, int) { return 0u; }));
  start(true);
  Palette p{};
  EXPECT_FALSE(DDLoadPaletteFromFile(p, "bmp\\plt\\Small.bmp", true));
  EXPECT_NE(log().find("it needs 16x24"), std::string::npos);
  EXPECT_FALSE(DDLoadPaletteFromFile(p, "bmp\\plt\\Missing.bmp", true));
  EXPECT_NE(log().find("LoadImage Err bmp\\plt\\Missing.bmp"), std::string::npos);
}

TEST_F(Palettes, TopLeftMagentaBecomesTransparentInEveryPicture) {
  // The picture's own top-left pixel is not the magenta one, so the hole at x = 1 shows that the
  // transparent colour is taken from Palette.bmp and not from the picture.
  writeBmp("bmp/Pic.bmp", makeBitmap(4, 1, [](int x, int) { return x == 1 ? 0xFF00FFu : 0x123456u; }));
  for (bool d3d : {true, false}) {
    start(d3d);
    EXPECT_EQ(device().rgbTransmit, (Rgb{255, 0, 255}));
    Surface pic;
    ASSERT_EQ(DDCreateSurfaceFromFile(pic, "bmp\\Pic.bmp", true, 32, 0, 0, false, false, 0, 0), 0);
    fillSurface(back(), 3);
    blit(back(), 0, 0, 4, 1, pic, 0, 0, true);
    EXPECT_EQ(back().pixel(1, 0), fillColour(back(), 3)) << d3d;
    EXPECT_EQ(back().pixel(0, 0), 0xFF123456u) << d3d;
    releaseAll();
  }
}

TEST_F(Palettes, PureGreenIsTheFullGreenOf565UnderDirectDraw) {
  // Replaced before start, which reads the top-left pixel. Green 255 in 565 is 63 << 5 = 0x07E0.
  writeBmp("bmp/plt/Palette.bmp",
           makeBitmap(16, 24, [](int x, int y) { return x + y == 0 ? 0x00FF00u : 0x102030u; }));
  writeBmp("bmp/Pic.bmp", makeBitmap(2, 1, [](int x, int) { return x ? 0x00FF00u : 0x808080u; }));
  start(false, 16, false);
  EXPECT_EQ(device().wTransmit_16, 0x07E0);
  DDSetTransmit(0, 255, 0);
  EXPECT_EQ(device().wTransmit_16, 0x07E0);
  Surface pic;
  ASSERT_EQ(DDCreateSurfaceFromFile(pic, "bmp\\Pic.bmp", true, 16, 0, 0, false, false, 0, 0), 0);
  fillSurface(back(), 1);
  blit(back(), 0, 0, 2, 1, pic, 0, 0, true);
  EXPECT_EQ(back().pixel(1, 0), fillColour(back(), 1));
  EXPECT_EQ(back().pixel(0, 0), quantise(0xFF808080, PixelFormat::Rgb565));
}

TEST_F(Palettes, ExplicitSettingWinsOverTheBitmap) {
  start(true);
  ASSERT_TRUE(setTransparentColour("bmp\\plt\\Palette.bmp", Rgb{1, 2, 3}));
  EXPECT_EQ(device().rgbTransmit, (Rgb{1, 2, 3}));
  EXPECT_EQ(device().backTransmit, 0xFF010203u);
  EXPECT_NE(log().find("SetTrans lpDTCon->rgbTransmit.rgbtRed = 1,lpDTCon->rgbTransmit.rgbtGreen = 2"),
            std::string::npos);
}

TEST_F(Palettes, NumbersAsColours) {
  start(true);
  EXPECT_EQ(PalNumToRGB(0), 0u);
  EXPECT_EQ(PalNumToRGB(7), 0xFF000000u | paletteColour(7));
  // Numbers run from 0 to 255; 300 gives 0 and a log entry instead of reading past the table.
  EXPECT_EQ(PalNumToRGB(300), 0u);
  EXPECT_NE(log().find("PalNumToRGB(DWORD dwPalNum) Err dwPalNum = 300"), std::string::npos);
  EXPECT_EQ(DDPalToRGB16(device().palette[7]), 0);
  EXPECT_NE(log().find("DDPalToRGB16はDirect3Dでは未対応"), std::string::npos);
  releaseAll();
  start(false, 16, false);
  // 16-bit DirectDraw keeps the display's own channel values in the palette.
  const PaletteEntry& e = device().palette[7];
  const uint32_t c = paletteColour(7);
  EXPECT_EQ(e.red, (c >> 16 & 0xFF) >> 3);
  // Entry 7 has red 3, which becomes 3 >> 3 = 0. The channels are already 5, 6 and 5 bits wide, so
  // packing them needs shifts alone.
  EXPECT_EQ(PalNumToRGB(7), static_cast<uint32_t>(e.red << 11 | e.green << 5 | e.blue));
}

TEST_F(Palettes, BlendAndRotate) {
  Palette in{};
  for (int i = 0; i < 256; ++i) in[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), 100, 200, 0};
  Palette out{};
  // Weight 64 keeps about a quarter of each channel with the fraction dropped, so 10, 100 and 200
  // become 2, 25 and 50. Entries 9 and 13, just outside the range, are copied unchanged.
  blendPalette(out, 10, 12, 64, 0, 0, 0, in);
  EXPECT_EQ(out[9], in[9]);
  EXPECT_EQ(out[10], (PaletteEntry{2, 25, 50, 1}));
  EXPECT_EQ(out[13], in[13]);
  // Direction 1 moves entries down by one and wraps the first to the end; direction 0 does the
  // reverse. Both start from in, so the second call does not build on the first.
  rotatePalette(out, 208, 211, 1, 1, in);
  EXPECT_EQ(out[208].red, 209);
  EXPECT_EQ(out[211].red, 208);
  rotatePalette(out, 208, 211, 1, 0, in);
  EXPECT_EQ(out[208].red, 211);
  EXPECT_EQ(out[209].red, 208);
  rotatePalette(out, 100, 100, 5, 1, in);  // a single entry stays
  EXPECT_EQ(out, in);
}

TEST_F(Palettes, IndexMapFindsTheFirstMatchingNumber) {
  // 0x010101 is no palette colour, and a pixel without a match gets 0.
  writeBmp("bmp/Pic.bmp", makeBitmap(3, 1, [](int x, int) {
             return x == 0 ? paletteColour(9) : x == 1 ? paletteColour(40) : 0x010101u;
           }));
  start(true);
  Surface pic;
  ASSERT_EQ(DDCreateSurfaceFromFile(pic, "bmp\\Pic.bmp", false, 32, 0, 0, false, true, 0, 0), 0);
  ASSERT_EQ(pic.indexMap.size(), 3u);
  EXPECT_EQ(pic.indexMap[0], 9);
  EXPECT_EQ(pic.indexMap[1], 40);
  EXPECT_EQ(pic.indexMap[2], 0);
}

class Fades : public GfxTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Fades, FadeOutEndsOnTheTenthCallAndTheEleventhStartsAgain) {
  start(GetParam());
  SceneFade fade;
  for (int call = 1; call <= 10; ++call) {
    // The fade darkens what the buffer holds, so the picture is drawn afresh for each step.
    fillSurface(back(), 50);
    EXPECT_EQ(fade.fadeOut(10), call == 10) << call;
  }
  EXPECT_EQ(back().pixel(5, 5), 0xFF000000u) << "the last call is fully black";
  fillSurface(back(), 50);
  EXPECT_FALSE(fade.fadeOut(10));
  EXPECT_EQ(back().pixel(5, 5), fillColour(back(), 50)) << "a new fade starts at full brightness";
  // The fade-out above stopped after one call, yet fading in still takes its full ten, so a change
  // of direction starts a new count.
  for (int call = 1; call <= 10; ++call) {
    fillSurface(back(), 50);
    EXPECT_EQ(fade.fadeIn(10), call == 10) << call;
  }
  EXPECT_EQ(back().pixel(5, 5), fillColour(back(), 50));
}

TEST_P(Fades, ThreeAnglesMatchGolden) {
  start(GetParam());
  Surface strip;
  createBlank(strip, 640, 480, false, 1, 1, false);
  strip.screen = true;
  strip.format = back().format;
  const int angles[] = {70, 40, 10};
  for (int i = 0; i < 3; ++i) {
    for (int y = 0; y < 480; y += 16) fillRect(back(), 0, y, 640, 16, static_cast<uint32_t>(1 + y / 2));
    Surface save = back();
    drawFadeLevel(angles[i], &save);
    // One third of the screen is kept per angle; 3 x 213 = 639, so the last column stays blank.
    blit(strip, i * 213, 0, 213, 480, back(), i * 213, 0, false);
  }
  testing::expectGolden(strip, GetParam() ? "fade_d3d" : "fade_dd");
}

INSTANTIATE_TEST_SUITE_P(BothSets, Fades, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Direct3D" : "DirectDraw");
});

TEST_F(Palettes, FadeUnPalOnlyUnderDirectDraw) {
  start(true);
  Surface copy = back();
  DDFade_UnPal(back(), 128, 0, 0, 0, copy);
  EXPECT_NE(log().find("D3DではDDFade_UnPalは未対応"), std::string::npos);
  releaseAll();
  start(false);
  fillSurface(back(), 0);
  // Under the new device the source must be copied again, after the fill. 255 at weight 128 of 256
  // gives 127, or 0x7F.
  copy = back();
  DDFade_UnPal(back(), 128, 0, 0, 0, copy);
  EXPECT_EQ(back().pixel(0, 0), 0xFF7F007Fu);  // magenta at half weight
}

}  // namespace
}  // namespace kestrova::gfx
