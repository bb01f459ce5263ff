#pragma once
// The graphics part of start-up and shutdown, and the frame-rate display.
#include "gfx/device.h"
#include "gfx/font.h"

#include <optional>
#include <vector>

namespace kestrova::gfx {

inline constexpr const char* kTextureFailureMessage =
    "テクスチャの作成に失敗しました！\nビデオカードの性能が十分ではないかもしれません。\n"
    "System.iniファイルで「Direct3D=0」に変更してDirect3Dを無効にすれば改善される可能性があります。";

// What the shell has decided before the graphics start (System.ini, System.dat, display mode).
struct GraphicsStart {
  bool useDirect3D = true;  // set to false when Direct3D failed and DirectDraw took over
  bool windowed = true;
  int depth = 32;
  bool vsync = true;
  int monitorRefreshRate = 60;
  int frameRate = 60;
  int ddVideoStretch = 0;                // forced to 0 at depth 8
  std::optional<Rgb> transparentColour;  // the system settings' explicit colour, if any
  int fontFaceIndex = 0;
  std::vector<FontDef> fonts = defaultFontDefs();  // the three font records
  int d3dFontCache = 0;                            // System.ini D3D_FontCache
  int ddFontCache = 1;                             // System.ini DD_FontCache
  std::vector<SurfaceSlotDef> slotDefs = surfaceSlotTable();
};

// Device, palette and transparent colour, slot 1, the three fonts and their digit sheets, in
// that order, with the start-up messages. False ends start-up (everything has been reported).
bool startGraphics(GraphicsStart& start);
// The steps startGraphics runs after DDInit, for callers that run them one by one.
// Step 17: palette from slot 0's bitmap and the transparent colour; false after tracing which
// one failed.
bool setupColours(bool windowed, std::optional<Rgb> transparentColour);
// Step 20: the three fonts (face `faceIndex`; fonts whose cache mode is automatic take
// `cacheForAuto`) and their digit sheets.
bool createFonts(const std::vector<FontDef>& defs, int faceIndex, int cacheForAuto);
// Releases the fonts, their digit sheets and the font work surface.
void releaseFonts();

// Writes "Font10 : %d" / "Font16 : %d" and releases fonts, sheets and the device.
void shutdownGraphics();

inline constexpr int kFontCount = 3;
Font& font(int index);
Surface& digitSheet(int index);

// "FPS%2d(%2d)": with the first font at (549, 469) when showFps is 2, with the second font at
// (495, 463) for any other non-zero value, nothing for 0.
void drawFrameRate(int framesPerSecond, int averageWorkMs, int showFps);

}  // namespace kestrova::gfx
