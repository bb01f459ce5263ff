// One stage frame on the 8-bit display: the back picture, blocks, sprites and translucent
// sprites mixed through the mixing table, then the frame converted through the display
// palette for presenting. Measured against memcpy of the same number of pixels in the same run.
#include "against_memcpy.h"
#include "gfx/blit.h"
#include "gfx/bmp.h"
#include "gfx/device.h"
#include "gfx/palette.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

using namespace kestrova::gfx;
// The constructor prepares everything an 8-bit frame needs: the palettes, a mixing table, an
// indexed back picture and two sheets whose index 0 is the hole. draw() then layers them into the
// back buffer, steps the palette and asks for the converted view, adding up pixels on the way. The
// conversion comes last because it works on the finished frame.
struct Frame8 {
  Surface background, blocks, sprites;
  long long pixels = 0;

  Frame8() {
    DDInitParams p;
    p.useDirect3D = false;
    p.depth = 8;
    p.windowed = false;
    DDInit(p);
    Device& d = device();
    // All three palettes start out equal, entry 0 included.
    for (int i = 0; i < 256; ++i)
      d.palette[static_cast<size_t>(i)] = d.workingPalette[static_cast<size_t>(i)] =
          d.displayPalette[static_cast<size_t>(i)] = {
              static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91), static_cast<uint8_t>(255 - i), 1};
    d.mixingTable.resize(kMixingTableSize);
    // Entry k is the mean of k / 256 and k % 256: k = 5220 splits into 20 and 100 and gives 60.
    // The mean is the same with the two swapped.
    for (size_t k = 0; k < d.mixingTable.size(); ++k)
      d.mixingTable[k] = static_cast<uint8_t>((k / 256 + k % 256) / 2);
    // The background is an 8-bit picture loaded without transparency.
    Bitmap back;
    back.width = 640;
    back.height = 480;
    back.bitCount = 8;
    for (int i = 0; i < 256; ++i) back.colourTable.push_back(static_cast<uint32_t>(i) * 0x010101u);
    // Indices stay between 16 and 207, so 0 never occurs in the picture. The last pixel has 79 +
    // 119 = 198, which wraps to 6 and gives 22.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) back.indices.push_back(static_cast<uint8_t>(16 + (x / 8 + y / 4) % 192));
    const auto folder = std::filesystem::temp_directory_path() / "kestrova_bench_gfx8";
    std::filesystem::create_directories(folder);
    kestrova::files::writeAtomic(folder / "Back.bmp", encodeBmp(back, {8}));
    kestrova::paths::setProjectRoot(folder);
    DDCreateSurfaceFromFile(background, "Back.bmp", false, 8, 1, 1, false, false, 0, 0);
    std::filesystem::remove_all(folder);
    createBlank(blocks, 320, 320, true, 1, 1, false);
    createBlank(sprites, 320, 320, true, 1, 1, false);
    fillSurface(blocks, 0);
    fillSurface(sprites, 0);
    // Blocks use indices 20 to 119 and sprites 120 to 219, so the two sheets share no colour but
    // the hole.
    for (int c = 0; c < 100; ++c) {
      const int x = (c % 10) * 32, y = (c / 10) * 32;
      fillRect(blocks, x, y, 32, 32, static_cast<uint32_t>(20 + c));
      fillRect(blocks, x + 4, y + 4, 8, 8, 0);  // a hole, so blocks are keyed too
      fillRect(sprites, x + 6, y + 2, 20, 28, static_cast<uint32_t>(120 + c));
    }
  }

  void draw() {
    Surface& back = device().backBuffer;
    pixels = 0;
    blit(back, 0, 0, 640, 480, background, 0, 0, false);
    pixels += 640 * 480;
    for (int i = 0; i < 300; ++i)
      blit(back, (i % 20) * 32, (i / 20) * 32, 32, 32, blocks, (i % 10) * 32, ((i / 10) % 10) * 32, true);
    for (int i = 0; i < 200; ++i)
      blit(back, (i * 37) % 600, (i * 53) % 440, 32, 32, sprites, (i % 10) * 32, ((i / 10) % 10) * 32, true);
    pixels += 500 * 1024;
    // These come after the plain blits so that they have a complete picture beneath them to mix
    // with.
    for (int i = 0; i < 25; ++i)
      mixBlit(back, (i * 43) % 600, (i * 61) % 440, 32, 32, sprites, (i % 10) * 32, 32, true);
    pixels += 25 * 1024;
    // The palette is stepped before the view is taken, so the conversion belongs to the same frame
    // as the step.
    paletteCycle();
    benchmark::DoNotOptimize(frameView().pixels);
    // The conversion counts as a second full screen, which brings the frame to 1152000 pixels.
    pixels += 640 * 480;
  }
};

void BM_StageFrame8(benchmark::State& state) {
  static Frame8 frame;
  // Set once the constructor has run DDInit, and before the first draw.
  device().paletteAnimation = true;
  frame.draw();
  drawAgainstMemcpy(state, static_cast<size_t>(frame.pixels), [&] { frame.draw(); });
  state.counters["pixels"] = static_cast<double>(frame.pixels);
}
BENCHMARK(BM_StageFrame8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
