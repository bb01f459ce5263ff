// One typical stage frame drawn into the 640 x 480 back buffer, against memcpy of the same
// number of pixels measured in the same run; and a real frame of the demo's busiest stage (the
// fortress) drawn by the stage drawer, against memcpy of the frame's pixels.
#include "against_memcpy.h"
#include "gfx/blit.h"
#include "gfx/bmp.h"
#include "gfx/device.h"
#include "gfx/font.h"
#include "gfx/startup.h"
#include "kestrova-demo/demo_project.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/data_io.h"
#include "records/database.h"
#include "records/definitions.h"
#include "records/stage_data.h"
#include "records/system_data.h"
#include "scenes/stage_draw.h"
#include "scenes/stage_overlays.h"
#include "stage/stage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrova::gfx;
// Two fixtures feed the benchmarks. Frame prepares the device, a back picture, two tile sheets and
// a font once, and its draw() composes a synthetic frame while adding up the pixels written.
// DemoStageFrame builds the demo project on disk, loads it and plays it in, and its draw() then
// shows the world as it stands. One DemoStageFrame is shared by the three demo benchmarks, so
// whatever one of them leaves in its world or drawer is what the next one starts from.
struct Frame {
  Surface background, blocks, sprites;
  Font font;
  long long pixels = 0;

  Frame() {
    DDInitParams p;
    p.useDirect3D = true;
    p.depth = 32;
    DDInit(p);
    Device& d = device();
    // Entry 0 is left alone, because 0 is the value the sheets use for their holes. The casts wrap
    // to a byte: entry 10 becomes 114, 142, 245.
    for (int i = 1; i < 256; ++i)
      d.palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91),
                                           static_cast<uint8_t>(255 - i), 255};
    d.backTransmit = 0xFFFF00FF;
    // The background is a picture loaded without transparency, as the title and map backs are.
    Bitmap back;
    back.width = 640;
    back.height = 480;
    back.bitCount = 24;
    // Pixels are appended row by row, giving 307200 entries. At x 300, y 100 the parts are 0x64,
    // 0x32 and 0x48, so the pixel is 0xFF643248. The red and green terms stay below 256 and cannot
    // spill into their neighbours.
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        back.pixels.push_back(0xFF000000u | static_cast<uint32_t>(x / 3) << 16 | (y / 2) << 8 |
                              ((x ^ y) & 0xFF));
    const auto folder = std::filesystem::temp_directory_path() / "kestrova_bench_gfx";
    std::filesystem::create_directories(folder);
    kestrova::files::writeAtomic(folder / "Back.bmp", encodeBmp(back));
    // The loader is given a bare file name, so the root has to point at the folder before the
    // load, and the folder can go only after it.
    kestrova::paths::setProjectRoot(folder);
    DDCreateSurfaceFromFile(background, "Back.bmp", false, 32, 0, 0, false, false, 0, 0);
    std::filesystem::remove_all(folder);
    createBlank(blocks, 320, 320, true, 0, 0, false);
    createBlank(sprites, 320, 320, true, 0, 0, false);
    fillSurface(blocks, 0);
    fillSurface(sprites, 0);
    // A hundred cells of 32 fill the 320 x 320 sheets, ten to a row. Cell 37 lies at 224, 96 and
    // gets 57 in blocks and 157 in sprites; no cell is painted with 0, which would make it vanish
    // when keyed.
    for (int c = 0; c < 100; ++c) {
      const int x = (c % 10) * 32, y = (c / 10) * 32;
      fillRect(blocks, x, y, 32, 32, static_cast<uint32_t>(20 + c));
      fillRect(blocks, x + 4, y + 4, 8, 8, 0);  // a hole, so blocks are keyed too
      fillRect(sprites, x + 6, y + 2, 20, 28, static_cast<uint32_t>(120 + c));
    }
    FontDef def = defaultFontDefs()[1];
    def.useCache = 1;
    def.colour = 250;
    font.create(def);
  }

  // The count restarts on each call, so every frame reports the same total of 963584 pixels.
  // Overdraw is counted in full.
  void draw() {
    Surface& back = device().backBuffer;
    pixels = 0;
    // Drawn without a key over the whole buffer, so nothing of the previous frame survives and no
    // clear is needed.
    blit(back, 0, 0, 640, 480, background, 0, 0, false);
    pixels += 640 * 480;
    batchBegin(true);
    // Twenty columns by fifteen rows cover the screen exactly. Block 123 goes to 96, 192 and is
    // taken from 96, 64 in the sheet.
    for (int i = 0; i < 300; ++i)
      blit(back, (i % 20) * 32, (i / 20) * 32, 32, 32, blocks, (i % 10) * 32, ((i / 10) % 10) * 32, true);
    // The remainders scatter the sprites yet keep them on screen: x ends at 631 at most and y at
    // 471, so none is clipped.
    for (int i = 0; i < 200; ++i)
      blit(back, (i * 37) % 600, (i * 53) % 440, 32, 32, sprites, (i % 10) * 32, ((i / 10) % 10) * 32, true);
    batchEnd();
    // Each of the 500 cells counts as 32 x 32, keyed-out pixels included.
    pixels += 500 * 1024;
    for (int i = 0; i < 25; ++i) {
      // The source starts at the right edge of a cell and has a negative width, which mirrors it
      // while it is doubled in size. For i = 3 it starts at 128 and runs back to 96.
      stretchBlit(back, (i * 71) % 560, (i * 29) % 400, 64, 64, sprites, (i % 10) * 32 + 32, 0, -32, 32,
                  true);
      blitWithState(back, (i * 43) % 600, (i * 61) % 440, 32, 32, sprites, (i % 10) * 32, 32, true,
                    0x80FF8080, kOpModulate);
    }
    // Stretched sprites count by their 64 x 64 destination, not by their source.
    pixels += 25 * 4096 + 25 * 1024;
    font.drawText(back, 16, 16, "SCORE 00123456  TIME 300  LIFE 3");
    font.drawText(back, 16, 440, "STAGE 1-2  KESTROVA PLAYER  x 05");
    // Both strings are 32 characters long, and each character counts as a 16 x 16 cell.
    pixels += 2 * 32 * 16 * 16;
  }
};

void BM_StageFrame(benchmark::State& state) {
  static Frame frame;
  // One draw before measuring fills in the pixel count, which is still zero after construction and
  // sets the size of the memcpy.
  frame.draw();
  drawAgainstMemcpy(state, static_cast<size_t>(frame.pixels), [&] { frame.draw(); });
  state.counters["pixels"] = static_cast<double>(frame.pixels);
}
BENCHMARK(BM_StageFrame)->Unit(benchmark::kMicrosecond);

// The drawing services of the program, over the graphics device.
class DeviceDrawing final : public kestrova::scenes::DrawService {
 public:
  Surface& backBuffer() override { return device().backBuffer; }
  Surface& slot(int number) override { return kestrova::gfx::slot(number); }
  bool loadSlots(std::span<const int> numbers) override { return kestrova::gfx::loadSlots(numbers); }
  void releaseSlots(std::span<const int> numbers) override {
    for (int n : numbers) releaseSurface(kestrova::gfx::slot(n));
  }
  void setSlotFile(int number, std::string_view file) override {
    // This only records the name; the picture arrives with a later loadSlots. A number outside the
    // table throws from at().
    device().slotDefs.at(static_cast<size_t>(number)).fileName = std::string(file);
  }
  Font& font(int index) override { return kestrova::gfx::font(index); }
  bool fadeIn(int) override { return true; }
  bool fadeOut(int) override { return true; }
  void fillBackBuffer(uint32_t colour) override { fillSurface(device().backBuffer, colour); }
  void paletteAnimationStep() override {}
  // The depth and the Direct3D answer have to agree with what DemoStageFrame passes to DDInit.
  int colourDepth() const override { return 32; }
  bool direct3D() const override { return true; }
};

// The demo project's third stage (the widest, with the most slimes), set up and run for two
// seconds, drawn at 32 bits with its two backgrounds, blocks, items, characters and status.
struct DemoStageFrame {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "kestrova_bench_demo_stage";
  kestrova::records::SystemData system;
  kestrova::records::ProjectDatabase database;
  kestrova::records::CommonPalette common;
  kestrova::records::StageData loaded;
  kestrova::Random rng;
  kestrova::InputDevice input;
  DeviceDrawing drawing;
  std::unique_ptr<kestrova::stage::Stage> world;
  std::unique_ptr<kestrova::scenes::StageDrawer> drawer;
  // Stays false after any early return in the constructor, when world and drawer may still be
  // null; the benchmarks test it before touching them.
  bool ok = false;

  DemoStageFrame() {
    using namespace kestrova;
    std::string error;
    // The folder name is fixed, so remains of an interrupted run are cleared first.
    std::filesystem::remove_all(folder);
    if (!demo::buildDemoProject(folder, KESTROVA_DEMO_SOURCE_DIR, error)) return;
    paths::setProjectRoot(folder);
    records::InitSerialization();
    if (!records::LoadSystemData(system, folder) || !records::LoadProjectDatabase(database, folder)) return;
    DDInitParams p;
    p.useDirect3D = true;
    p.depth = 32;
    DDInit(p);
    if (!setupColours(true, std::nullopt)) return;
    createFonts(defaultFontDefs(), 0, 0);
    // The context takes the list sizes from the database, so it is filled after the database has
    // loaded and before the stage is read.
    loaded.context = {&common.palette, nullptr, records::SizesOf(database)};
    if (records::LoadStageFile(folder / "data/stg4/stage4.stg4_000", "data/stg4/stage4.stg4_000", loaded,
                               false, nullptr) != records::StageLoadResult::Ok)
      return;
    std::vector<int> slots{2};
    for (int n = 4; n <= 21; ++n) slots.push_back(n);
    for (int n : {40, 43, 45, 46, 50, 51}) slots.push_back(n);
    // At most eight backgrounds get a slot, and their file names must be in place before loadSlots
    // below.
    for (size_t i = 0; i < loaded.backgrounds.size() && i < 8; ++i) {
      const int slot = scenes::kStageSlotBackgrounds + static_cast<int>(i);
      drawing.setSlotFile(slot, scenes::BackgroundView::from(loaded.backgrounds[i]).file);
      slots.push_back(slot);
    }
    if (!drawing.loadSlots(slots)) return;
    world = std::make_unique<stage::Stage>(loaded, system, &common.palette, rng);
    stage::StageStart start;
    // A fixed seed, so that runs start the stage alike.
    start.seed = 1;
    start.input = &input;
    if (world->SetStage(start) != stage::SetStageResult::Ok) return;
    drawer = std::make_unique<scenes::StageDrawer>(drawing, database, system, false, false);
    drawer->loadGraphics();
    drawer->reset(*world);
    for (int f = 0; f < 120; ++f) {
      world->frame(input);
      draw();
    }
    ok = true;
  }
  ~DemoStageFrame() {
    // The drawer was built on the drawing service, database and system, so it goes before them.
    drawer.reset();
    std::filesystem::remove_all(folder);
  }
  // Draws without advancing the world, so repeated calls work on the same moment of the stage.
  void draw() {
    kestrova::scenes::StageView view;
    view.status.lives = 3;
    drawer->draw(*world, view);
  }
};

DemoStageFrame& demoStageFrame() {
  // Built on first use and kept, so a failed setup is not retried and each benchmark that asks
  // skips itself.
  static DemoStageFrame frame;
  return frame;
}

void BM_DemoStageFrame(benchmark::State& state) {
  DemoStageFrame& frame = demoStageFrame();
  if (!frame.ok) {
    state.SkipWithError("the demo stage could not be set up");
    return;
  }
  // Only one screen is counted here, however much the layers overlap, so this ratio is not
  // comparable with that of BM_StageFrame.
  const size_t pixels = 640 * 480;
  drawAgainstMemcpy(state, pixels, [&] { frame.draw(); });
  state.counters["objects"] = frame.drawer->drawnObjects();
}
BENCHMARK(BM_DemoStageFrame)->Unit(benchmark::kMicrosecond);

// The same frame with a screen effect running over it (repeating): 9 the rotation, 12 the lens.
void BM_DemoStageFrameWithScreenEffect(benchmark::State& state) {
  DemoStageFrame& frame = demoStageFrame();
  if (!frame.ok) {
    state.SkipWithError("the demo stage could not be set up");
    return;
  }
  kestrova::scenes::OverlayDrawer overlays(frame.drawing, frame.database);
  // The overlays live on this function's stack, so the shared drawer must be detached from them on
  // every way out.
  frame.drawer->setOverlays(&overlays);
  kestrova::stage::ScreenEffectRequest& request = frame.world->screenEffect;
  // The right side reads the old serial before the assignment, so a serial of 4 becomes 5 and the
  // request differs from the last one even for the same effect.
  request = {static_cast<int>(state.range(0)), 0, 1, request.serial + 1};
  frame.draw();
  if (overlays.screenEffectNumber() != state.range(0)) {
    frame.drawer->setOverlays(nullptr);
    state.SkipWithError("the screen effect did not start");
    return;
  }
  const size_t pixels = 640 * 480;
  drawAgainstMemcpy(state, pixels, [&] { frame.draw(); });
  frame.drawer->setOverlays(nullptr);
  // Takes the effect number back out of the shared world, again under a new serial, before another
  // benchmark uses it.
  request = {0, 0, 0, request.serial + 1};
}
BENCHMARK(BM_DemoStageFrameWithScreenEffect)->Arg(9)->Arg(12)->Unit(benchmark::kMicrosecond);

// The real-time factor of the same stage: simulated seconds per second of CPU time, for the
// world update alone and for the update with the frame drawn.
void BM_DemoStageRealTime(benchmark::State& state) {
  DemoStageFrame& frame = demoStageFrame();
  if (!frame.ok) {
    state.SkipWithError("the demo stage could not be set up");
    return;
  }
  const bool drawn = state.range(0) != 0;
  double seconds = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    // Each iteration moves the shared world on by one frame, so the load can change as the stage
    // plays on.
    frame.world->frame(frame.input);
    if (drawn) frame.draw();
    seconds += cpuSeconds() - t0;
  }
  // At 60 frames per second, 600 iterations are 10 simulated seconds; done in 0.5 seconds of CPU
  // time they give a factor of 20.
  const double simulated = static_cast<double>(state.iterations()) / 60.0;
  state.counters["realtime_factor"] = seconds > 0 ? simulated / seconds : 0;
  state.counters["characters"] = static_cast<double>(frame.world->charas.size());
}
BENCHMARK(BM_DemoStageRealTime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
