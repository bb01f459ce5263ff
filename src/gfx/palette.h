#pragma once
// Palette numbers, the transparent colour, palette effects and the scene fades.
#include "gfx/device.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::gfx {

// Fills `palette` from the palette bitmap: an 8-bit file's colour table under Direct3D, else the
// 16 x 16 pixel block at rows 8-23. False (with a report-log line) when the file is missing,
// unreadable or too small.
bool DDLoadPaletteFromFile(Palette& palette, std::string_view file, bool windowed);
// Reads the 16 x 16 block at rows 8-23, columns 0-15 of `surface` into `palette`.
bool DDSetPalette_UnPal(Palette& palette, const Surface& surface);

void DDSetTransmit(uint8_t red, uint8_t green, uint8_t blue);
// The transparent colour at start-up: the explicit setting when given, else the palette
// bitmap's top-left pixel. False when the file cannot be read.
bool setTransparentColour(std::string_view paletteFile, std::optional<Rgb> setting);

// A palette number as the active backend's colour value (number 0: the transparent value).
uint32_t PalNumToRGB(uint32_t palNum);
uint16_t DDPalToRGB16(const PaletteEntry& entry);

void buildPaletteIndexMap(Surface& surface);

void blendPalette(Palette& out, int first, int last, int weight, uint8_t red, uint8_t green, uint8_t blue,
                  const Palette& in);
// direction 1 moves every entry `count` places towards `first`; 0 the other way.
void rotatePalette(Palette& out, int first, int last, int count, int direction, const Palette& in);

// DirectDraw 16/32-bit: destination = blend of source and colour by `weight` (0-256).
void DDFade_UnPal(Surface& dst, int weight, uint8_t red, uint8_t green, uint8_t blue, const Surface& src);

// Draws the back buffer at brightness sin(angle) (the fade of one frame). `save` is the picture
// the DirectDraw set darkens.
void drawFadeLevel(int angle, const Surface* save);

// The palette number whose colour is nearest to 0x00RRGGBB (the first of equals; an exact
// match wins).
uint8_t nearestPaletteNumber(const Palette& palette, uint32_t rgb);

// 8-bit display: one frame of palette cycling when the palette-animation setting is on. Every
// 6th call the eight groups of four entries 208-239 each rotate by one place.
void paletteCycle();

// A mixing table is 256 x 256 palette numbers. Reads the first 65536 bytes of `bytes`; nothing
// when there are fewer (with `why` saying so).
inline constexpr size_t kMixingTableSize = 65536;
std::optional<std::vector<uint8_t>> readMixingTable(std::span<const uint8_t> bytes,
                                                    std::string* why = nullptr);

// 8-bit display: palette variant `variant` (the options' colour): the mixing table
// "bmp\hbt\hbtNN.dat" and the palette with entries 16-207 rotated or regrouped. A missing
// table shows "%s の読み込みに失敗！" and fails; a short one is logged and mixing draws plainly.
// Elsewhere it does nothing and succeeds.
bool setPaletteVariant(int variant);

// 8-bit display: translucency through the mixing table, each drawn pixel becoming
// table[destination * 256 + source]. Without a table, or off the 8-bit display, a plain blit.
void mixBlit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, bool transparent);
// 8-bit display: the rectangle's pixels mixed with palette colour `palNum` through the table.
void mixFill(Surface& dst, int x, int y, int w, int h, uint32_t palNum);

// The scene fade-out and fade-in. Each keeps its angle between calls; a call draws the screen
// at the current angle, steps it, and reports true on the call that ends the fade.
class SceneFade {
 public:
  bool fadeOut(int step = 10);
  bool fadeIn(int step = 10);
  int outAngle() const { return out_; }
  int inAngle() const { return in_; }

 private:
  int out_ = 90;
  int in_ = 0;
  Surface save_;
};

}  // namespace kestrova::gfx
