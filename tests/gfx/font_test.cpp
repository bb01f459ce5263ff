/*
 * Draws text, glyph caches, icon letters, text boxes and numbers and checks the pixels, on the
 * 32-bit Direct3D set that SetUp starts. A test builds a Font from a changed copy of a default
 * definition and draws Shift-JIS text with it. The result is held against a golden image of the
 * back buffer, or against a second surface drawn in a way that must give equal pixels. For the
 * second kind, screen() hands out surfaces that begin identical, so a difference comes from the
 * drawing.
 */
#include "gfx/font.h"
#include "gfx/blit.h"
#include "gfx_fixture.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestrova::gfx {
namespace {

using testing::GfxTest;

// Literals here are UTF-8 while drawText reads Shift-JIS, so text beyond ASCII must pass through
// this. Plain ASCII such as "AB" has the same bytes in both.
std::string sjis(const char* utf8) {
  return text::utf8ToSjis(utf8);
}

class Fonts : public GfxTest {
 protected:
  // The base step must run first, because start reads the palette bitmap that it writes.
  void SetUp() override {
    GfxTest::SetUp();
    start(true);
  }
  FontDef def(int index, int cache = 0) {
    FontDef d = defaultFontDefs()[static_cast<size_t>(index)];
    d.useCache = cache;
    d.colour = 20;
    return d;
  }
  // A scratch screen of the back buffer's format.
  Surface screen() {
    Surface s;
    createBlank(s, 640, 480, false, 1, 1, false);
    s.screen = true;
    s.format = back().format;
    fillSurface(s, 200);
    return s;
  }
};

TEST_F(Fonts, ThreeFontsAndBothLayoutsMatchGolden) {
  fillSurface(back(), 200);
  const char* line = "Kestrova ゲーム 漢字 123 ｶﾀｶﾅ";
  int y = 10;
  for (int i = 0; i < 3; ++i) {
    Font f;
    ASSERT_TRUE(f.create(def(i)));
    ASSERT_TRUE(f.hasFace());
    f.drawText(back(), 10, y, sjis(line));
    y += f.def().linePitch + 10;
  }
  for (int face = 0; face < 4; ++face) {
    Font f;
    FontDef d = def(1);
    d.faceName = fontFaceName(face);
    // Faces 0 and 1 take a fixed pitch of 16 and faces 2 and 3 take 0, which covers both layouts.
    d.pitch = face < 2 ? 16 : 0;
    ASSERT_TRUE(f.create(d));
    f.drawText(back(), 10, y, sjis("Mixed 幅 Width iii WWW\n二行目"));
    y += 40;
  }
  testing::expectGolden(back(), "text_fonts", kestrova::testing::GoldenText::InstalledFonts);
}

TEST_F(Fonts, GlyphCacheLayoutMatchesGolden) {
  Font f;
  ASSERT_TRUE(f.create(def(1, 1)));
  EXPECT_EQ(f.fullCache().width, 32 * 16);  // Direct3D: min(1024 / 16, 32) columns
  EXPECT_EQ(f.fullCache().height, 32 * 16);
  EXPECT_EQ(f.cacheCount(), 256);  // the fixed fill string is 256 characters
  fillSurface(back(), 200);
  blit(back(), 0, 0, 256, 256, f.halfCache(), 0, 0, true);
  blit(back(), 260, 0, 380, 480, f.fullCache(), 0, 0, true);
  testing::expectGolden(back(), "text_glyph_cache", kestrova::testing::GoldenText::InstalledFonts);
}

TEST_F(Fonts, CachedTextLooksLikeRenderedText) {
  Font plain, cached;
  ASSERT_TRUE(plain.create(def(1, 0)));
  ASSERT_TRUE(cached.create(def(1, 1)));
  const std::string s = sjis("Score: 1234\nあいう漢字ＡＢ");
  Surface a = screen(), b = screen();
  plain.drawText(a, 3, 5, s);
  cached.drawText(b, 3, 5, s);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(cached.cacheCount(), 258);  // 漢 and 字 took free cells; the others were there
}

TEST_F(Fonts, FullCacheOfCapacityFourRendersTheFifthDirectly) {
  Font plain, cached;
  ASSERT_TRUE(plain.create(def(1, 0)));
  ASSERT_TRUE(cached.create(def(1, 1)));
  // Swaps the big sheet for one of 2 x 2 cells, which the fill string uses up at once, so no cell
  // is left for 漢.
  ASSERT_TRUE(cached.makeFullWidthCache(2, 2));
  EXPECT_EQ(cached.cacheCapacity(), 4);
  EXPECT_EQ(cached.cacheCount(), 4);  // ０１２３ from the fill string
  Surface a = screen(), b = screen();
  const std::string s = sjis("０漢");
  // The second pass shows that a glyph drawn directly is not stored: 漢 is rendered once per pass,
  // giving 2, while ０ comes from its cell.
  for (int i = 0; i < 2; ++i) {
    cached.drawText(b, 0, i * 16, s);
    plain.drawText(a, 0, i * 16, s);
  }
  EXPECT_EQ(cached.directRenders(), 2);
  EXPECT_EQ(cached.cacheCount(), 4);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(Fonts, FixedPitchSixteenLayout) {
  Font f;
  ASSERT_TRUE(f.create(def(1, 1)));
  const std::string text = "AB\n" + sjis("Ｃ");
  TextSize size = f.blockSize(text);
  EXPECT_EQ(size.width, 32);
  EXPECT_EQ(size.height, 32);
  Surface a = screen(), b = screen();
  f.drawText(a, 100, 100, text);
  f.drawText(b, 100, 100, "AB");
  f.drawText(b, 100, 116, sjis("Ｃ"));
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(f.blockSize("A\n").height, 32) << "a trailing empty line counts";
}

TEST_F(Fonts, IconsReplaceLowerCaseLetters) {
  Surface icons;
  createBlank(icons, 26 * 16, 16, true, 0, 0, false);
  // Letter i gets a 12 x 12 square in colour 30 + i, inset by 2 in its 16-pixel cell. So the cell
  // centres (8, 8) and (24, 8) show 30 for a and 32 for c.
  for (int i = 0; i < 26; ++i) fillRect(icons, i * 16 + 2, 2, 12, 12, static_cast<uint32_t>(30 + i));
  FontDef d = def(1);
  d.icons = &icons;
  Font f;
  ASSERT_TRUE(f.create(d));
  Surface s = screen();
  f.drawText(s, 0, 0, "ac");
  EXPECT_EQ(s.pixel(8, 8), fillColour(s, 30));
  EXPECT_EQ(s.pixel(24, 8), fillColour(s, 32));
  Surface t = screen();
  // The last argument turns the icons off, so the result must equal that of a font without them.
  f.drawText(t, 0, 0, "ac", true);
  EXPECT_NE(t.pixel(8, 8), fillColour(s, 30));
  Font plain;
  ASSERT_TRUE(plain.create(def(1)));
  Surface u = screen();
  plain.drawText(u, 0, 0, "ac");
  EXPECT_EQ(t.pixels, u.pixels);
}

TEST_F(Fonts, TextBoxCentresAndMatchesGolden) {
  Surface boxPicture;
  createBlank(boxPicture, 640, 200, false, 0, 0, false);
  for (int y = 0; y < 200; y += 8) fillRect(boxPicture, 0, y, 640, 8, static_cast<uint32_t>(100 + y / 8));
  FontDef d = def(1);
  d.box = &boxPicture;
  d.borderWidth = 3;
  d.borderColour = 250;
  Font f;
  ASSERT_TRUE(f.create(d));
  fillSurface(back(), 200);
  // An x of 10000 asks for centring: (640 - 200) / 2 = 220, with the 3-pixel border at x = 217 to
  // 219.
  f.textBox(back(), 10000, 20, 200, 48, sjis("箱の中の文字\nText box"), 8);
  EXPECT_EQ(back().pixel(219, 30), fillColour(back(), 250)) << "border just left of x = 220";
  EXPECT_EQ(back().pixel(220, 20), fillColour(back(), 100));
  f.textBox(back(), 40, 10000, 0, 0, sjis("自動の大きさ"), 4);
  testing::expectGolden(back(), "text_box", kestrova::testing::GoldenText::InstalledFonts);
}

TEST_F(Fonts, NumbersFromDigitSheetsMatchGolden) {
  Font f;
  ASSERT_TRUE(f.create(def(1)));
  Surface sheet;
  ASSERT_TRUE(createDigitSheet(sheet, f));
  EXPECT_EQ(sheet.width, 160);
  fillSurface(back(), 200);
  drawNumber(back(), 10, 10, 16, 16, sheet, 0, 0, true, 1234567890, 0, false);
  drawNumber(back(), 10, 30, 16, 16, sheet, 0, 0, true, 7, 3, false);
  drawNumber(back(), 10, 50, 16, 16, sheet, 0, 0, true, 7, 3, true);
  drawNumber(back(), 10, 70, 16, 16, sheet, 0, 0, true, 0, 1, false);
  testing::expectGolden(back(), "text_numbers", kestrova::testing::GoldenText::InstalledFonts);
  // Half-pad: 7 with three digits moves one cell (two missing cells, halved).
  Surface a = screen(), b = screen();
  drawNumber(a, 0, 0, 16, 16, sheet, 0, 0, true, 7, 3, true);
  // Drawing the lone digit 16 pixels to the right must match, which also shows that the missing
  // cells leave the background untouched.
  drawNumber(b, 16, 0, 16, 16, sheet, 0, 0, true, 7, 1, false);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(Fonts, CacheWithoutPitchIsRefusedButTheFontWorks) {
  // Font 0 has no fixed pitch by default, and a cache is refused without one. create still
  // succeeds, logs the message and leaves the capacity at 0.
  FontDef d = def(0, 1);
  Font f;
  ASSERT_TRUE(f.create(d));
  EXPECT_NE(log().find("※フォントクラスで文字間が未設定！"), std::string::npos);
  EXPECT_EQ(f.cacheCapacity(), 0);
  Surface s = screen();
  f.drawText(s, 0, 0, "ok");
  EXPECT_NE(s.pixels, screen().pixels);
}

TEST_F(Fonts, MissingFaceFallsBackToAJapaneseFace) {
  FontDef d = def(1);
  d.faceName = "No Such Face Anywhere";
  Font f;
  ASSERT_TRUE(f.create(d));
  EXPECT_TRUE(f.hasFace());
  EXPECT_NE(log().find("font No Such Face Anywhere not found"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::gfx
