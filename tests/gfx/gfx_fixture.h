#pragma once
// Shared set-up of the graphics tests: a project folder with bitmaps written by our own BMP
// writer, the report log inside it, a device on the chosen behaviour set, golden images.
#include "common/golden.h"
#include "common/temp_dir.h"
#include "gfx/bmp.h"
#include "gfx/device.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrova::gfx::testing {

inline constexpr uint32_t kMagenta = 0xFFFF00FF;

Bitmap makeBitmap(int width, int height, const std::function<uint32_t(int, int)>& colour);
// An 8-bit bitmap whose colour table is `table` (padded to 256 entries with black).
Bitmap makeIndexed(int width, int height, std::vector<uint32_t> table,
                   const std::function<uint8_t(int, int)>& index);
// The palette bitmap: top-left pixel magenta; the 16 x 16 block at rows 8-23 holds entry n as
// paletteColour(n).
uint32_t paletteColour(int n);
Bitmap paletteBitmap();
// A 32 x 32 picture on magenta: an arrow pointing right over a blue-to-green ramp, so mirroring
// and scaling show.
Bitmap spriteBitmap();

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // DDInit on the chosen set, the palette and transparent colour from "bmp\plt\Palette.bmp".
  void start(bool direct3D = true, int depth = 32, bool windowed = true);
  void writeBmp(const std::string& relative, const Bitmap& bitmap, const BmpWriteOptions& options = {});
  std::string log() const;
  Surface& back() { return device().backBuffer; }

  kestrova::testing::TempDir dir;
  std::vector<std::string> boxes;
};

// Compares the surface with tests/golden/NAME.png (see common/golden.h).
inline void expectGolden(const Surface& surface, const std::string& name,
                         kestrova::testing::GoldenText text = kestrova::testing::GoldenText::None) {
  kestrova::testing::expectGolden({surface.pixels.data(), surface.width, surface.height, surface.width}, name,
                                  text);
}

}  // namespace kestrova::gfx::testing
