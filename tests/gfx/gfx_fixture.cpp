/*
 * Supplies computed test bitmaps and the set-up and clean-up around a graphics test. SetUp opens
 * the report log and sets the project root in the temporary folder, catches message boxes and
 * writes the palette bitmap; start then brings up a device that loads it. A test that needs
 * another palette bitmap must write it before calling start.
 */
#include "gfx_fixture.h"

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/palette.h"
#include "gfx/png.h"
#include "gfx/startup.h"
#include "platform/paths.h"

#include <cstdlib>
#include <fstream>

namespace kestrova::gfx::testing {

Bitmap makeBitmap(int width, int height, const std::function<uint32_t(int, int)>& colour) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.bitCount = 24;
  b.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | colour(x, y);
  return b;
}

Bitmap makeIndexed(int width, int height, std::vector<uint32_t> table,
                   const std::function<uint8_t(int, int)>& index) {
  Bitmap b;
  b.width = width;
  b.height = height;
  b.bitCount = 8;
  // Exactly 256 entries keep any uint8_t index inside the table.
  table.resize(256, 0);
  b.colourTable = table;
  b.indices.resize(static_cast<size_t>(width) * height);
  b.pixels.resize(b.indices.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      b.indices[i] = index(x, y);
      b.pixels[i] = 0xFF000000u | table[b.indices[i]];
    }
  return b;
}

uint32_t paletteColour(int n) {
  if (n == 0) return 0xFF00FF;
  // Entry 7 gives 0x03A5F8: 259 & 0xFF = 3, 677 & 0xFF = 165, 255 - 7 = 248. Blue alone differs
  // for each n from 0 to 255, so no two entries share a colour.
  const uint32_t r = (n * 37) & 0xFF, g = (n * 91 + 40) & 0xFF, b = (255 - n) & 0xFF;
  return r << 16 | g << 8 | b;
}

Bitmap paletteBitmap() {
  return makeBitmap(16, 24, [](int x, int y) -> uint32_t {
    if (y < 8) return (x == 0 && y == 0) ? 0xFF00FF : 0x000000;
    return paletteColour((y - 8) * 16 + x);
  });
}

Bitmap spriteBitmap() {
  return makeBitmap(32, 32, [](int x, int y) -> uint32_t {
    const int dy = y < 16 ? 15 - y : y - 16;
    // The shaft covers rows 12 to 19; the head narrows from rows 6 to 25 at x = 20 to rows 15 and
    // 16 at x = 29.
    const bool arrow = (x >= 4 && x < 20 && dy < 4) || (x >= 20 && x < 30 && dy < 30 - x);
    if (arrow) return 0xFFFF00 - static_cast<uint32_t>(x * 4) * 0x100;
    if (x + y < 12) return 0xFF00FF;
    return static_cast<uint32_t>(x * 8) << 8 | static_cast<uint32_t>(255 - y * 8);
  });
}

void GfxTest::SetUp() {
  ASSERT_TRUE(diag::startReportLog(dir / "Report_Game.txt"));
  paths::setProjectRoot(dir.path());
  // Boxes are recorded and answered at once. The handler holds this, so TearDown has to remove it
  // before the object goes.
  diag::setBoxHandler([this](std::string_view text, std::string_view, diag::BoxStyle) {
    boxes.emplace_back(text);
    return diag::BoxAnswer::Ok;
  });
  writeBmp("bmp/plt/Palette.bmp", paletteBitmap());
}

void GfxTest::TearDown() {
  // Runs while the log is still open, as shutting down writes to it.
  shutdownGraphics();
  diag::setBoxHandler({});
  paths::setProjectRoot(".");
  diag::stopReportLog();
}

void GfxTest::start(bool direct3D, int depth, bool windowed) {
  DDInitParams p;
  p.useDirect3D = direct3D;
  p.depth = depth;
  p.windowed = windowed;
  ASSERT_TRUE(DDInit(p));
  ASSERT_TRUE(DDLoadPaletteFromFile(device().palette, "bmp\\plt\\Palette.bmp", windowed));
  ASSERT_TRUE(setTransparentColour("bmp\\plt\\Palette.bmp", std::nullopt));
}

void GfxTest::writeBmp(const std::string& relative, const Bitmap& bitmap, const BmpWriteOptions& options) {
  dir.write(relative, encodeBmp(bitmap, options));
  paths::project().invalidate();
}

std::string GfxTest::log() const {
  return dir.read("Report_Game.txt");
}

}  // namespace kestrova::gfx::testing
