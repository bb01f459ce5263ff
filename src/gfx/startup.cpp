/*
 * Starts the graphics in a fixed order: device, palette and transparent colour, picture slot 1,
 * then the fonts with their digit sheets. The first step that fails ends the start with false, and
 * shutdownGraphics releases the fonts before the device. The fonts and sheets are kept here in two
 * arrays that share one index.
 */
#include "gfx/startup.h"

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/palette.h"
#include "platform/text.h"

#include <array>

namespace kestrova::gfx {
namespace {

std::array<Font, kFontCount> g_fonts;
std::array<Surface, kFontCount> g_digitSheets;

}  // namespace

// An index out of range gives font 0, so callers always get a usable reference.
Font& font(int index) {
  return g_fonts[static_cast<size_t>(index >= 0 && index < kFontCount ? index : 0)];
}
Surface& digitSheet(int index) {
  return g_digitSheets[static_cast<size_t>(index >= 0 && index < kFontCount ? index : 0)];
}

// start is also an output: an 8-bit depth clears ddVideoStretch, and a fallback to DirectDraw
// clears useDirect3D, so the caller can see what was really set up.
bool startGraphics(GraphicsStart& start) {
  if (start.depth == 8) start.ddVideoStretch = 0;

  DDInitParams params;
  params.useDirect3D = start.useDirect3D;
  params.depth = start.depth;
  params.vsync = start.vsync;
  params.windowed = start.windowed;
  params.ask60Hz = start.vsync;
  params.slotDefs = start.slotDefs;
  if (!DDInit(params)) {
    if (!start.useDirect3D) {
      diag::trace("DDInit失敗");
      return false;
    }
    // Clears what the failed Direct3D attempt left behind before DirectDraw is tried once.
    releaseAll();
    start.useDirect3D = params.useDirect3D = false;
    if (!DDInit(params)) {
      diag::trace("DDInit失敗");
      return false;
    }
  }
  Device& d = device();
  if (d.direct3D) d.textureFailureMessage = kTextureFailureMessage;
  diag::trace("DDInit成功");

  if (!setupColours(start.windowed, start.transparentColour)) return false;
  diag::trace("1");

  // Flipping is kept only for a full screen with vsync on a monitor at least as fast as the game:
  // 59 Hz against 60 frames per second means blitting.
  if (!d.direct3D)
    d.blitInsteadOfFlip = start.windowed || !start.vsync || start.monitorRefreshRate < start.frameRate;

  const int debugSlot[] = {1};
  if (!loadSlots(debugSlot)) return false;

  if (!createFonts(start.fonts, start.fontFaceIndex, d.direct3D ? start.d3dFontCache : start.ddFontCache))
    return false;
  diag::trace("3");
  return true;
}

// The palette comes first because at 8 bits the transparent colour is looked up in d.palette.
// slotDefs must not be empty, since entry 0 names the palette file.
bool setupColours(bool windowed, std::optional<Rgb> transparentColour) {
  Device& d = device();
  const std::string& paletteFile = d.slotDefs[0].fileName;
  if (!DDLoadPaletteFromFile(d.palette, paletteFile, windowed)) {
    // Without the palette nothing can be drawn; say which file is at fault.
    diag::errorBox(diag::format("%s の読み込みに失敗！", text::sjisToUtf8(paletteFile).c_str()));
    diag::report("DDLoadPaletteFromFile失敗");
    diag::trace("DDLoadPaletteFromFile失敗");
    return false;
  }
  if (!setTransparentColour(paletteFile, transparentColour)) {
    diag::report("DDSetTransmit失敗");
    diag::trace("DDSetTransmit失敗");
    return false;
  }
  return true;
}

bool createFonts(const std::vector<FontDef>& defs, int faceIndex, int cacheForAuto) {
  for (int i = 0; i < kFontCount; ++i) {
    // When defs is shorter than kFontCount, the remaining fonts use a default FontDef.
    FontDef def = i < static_cast<int>(defs.size()) ? defs[static_cast<size_t>(i)] : FontDef{};
    def.faceName = fontFaceName(faceIndex);
    // The value 2 leaves the choice to the caller, which passes the cache setting of the active
    // backend.
    if (def.useCache == 2) def.useCache = cacheForAuto;
    if (!g_fonts[static_cast<size_t>(i)].create(def)) return false;
    if (!createDigitSheet(g_digitSheets[static_cast<size_t>(i)], g_fonts[static_cast<size_t>(i)])) {
      diag::outOfMemory();
      return false;
    }
  }
  return true;
}

void releaseFonts() {
  for (Font& f : g_fonts) f.release();
  for (Surface& s : g_digitSheets) releaseSurface(s);
  releaseFontWork();
}

void shutdownGraphics() {
  // The cache counts have to be read before releaseFonts. The releases below run even if the
  // device never started.
  if (device().initialised) {
    diag::reportf("Font10 : %d", g_fonts[0].cacheCount());
    diag::reportf("Font16 : %d", g_fonts[1].cacheCount());
  }
  releaseFonts();
  releaseAll();
}

// A showFps of 2 uses font 0 and any other nonzero value font 1, each with its own position.
void drawFrameRate(int framesPerSecond, int averageWorkMs, int showFps) {
  if (showFps == 0) return;
  Surface& screen = device().backBuffer;
  if (showFps == 2)
    g_fonts[0].drawTextf(screen, 549, 469, "FPS%2d(%2d)", framesPerSecond, averageWorkMs);
  else
    g_fonts[1].drawTextf(screen, 495, 463, "FPS%2d(%2d)", framesPerSecond, averageWorkMs);
}

}  // namespace kestrova::gfx
