#pragma once
// Drawing operations on surfaces: blits (unscaled, stretched, mirrored, tinted, translucent),
// fills by palette number, the sprite and fill batches and a few composite helpers.
//
// Under the Direct3D behaviour set a blit is a textured quad: point sampled, coloured by the
// draw state and blended by alpha. Under the DirectDraw set it is a colour-keyed copy.
#include "gfx/device.h"

#include <cstdint>
#include <string_view>

namespace kestrova::gfx {

void blit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, bool transparent);
// Source rectangle sw x sh into w x h; a negative sw or sh mirrors that axis (Direct3D only).
void stretchBlit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh,
                 bool transparent);
// A blit with a draw colour and colour operation for this one quad (tint, translucency).
void blitWithState(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                   bool transparent, uint32_t colour, int colourOp);

void setDrawColour(uint32_t argb);
void resetDrawColour();
void setColourOp(int op);
void resetColourOp();
void setAlphaOp(int op);
void resetAlphaOp();

// Fills with a palette colour; number 0 is the transparent colour.
void fillRect(Surface& dst, int x, int y, int w, int h, uint32_t palNum);
void fillSurface(Surface& dst, uint32_t palNum);
void fillBatchBegin();
void fillBatchEnd();

void batchBegin(bool sort);
void batchEnd();

// Midpoint circle of one-pixel dots.
void circle(Surface& dst, int cx, int cy, int radius, uint32_t palNum);
// Single-byte text from a 16 x 16 glyph sheet.
void bitmapText(Surface& dst, int x, int y, int cellWidth, int cellHeight, const Surface& sheet,
                std::string_view text);
void bitmapTextf(Surface& dst, int x, int y, int cellWidth, int cellHeight, const Surface& sheet,
                 const char* format, ...) __attribute__((format(printf, 7, 8)));
// The four quarters of a picture pushed apart by `spread` pixels.
void fourQuarterBlit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int spread,
                     bool transparent);

// Direct3D: tints the whole destination with (255 - alpha) << 24 | rgb, modulated.
void DDChangeColor(Surface& dst, int x, int y, int w, int h, int alpha, uint8_t red, uint8_t green,
                   uint8_t blue);

// Whether a transparent, unscaled copy of `picture` onto `dst`, made now, replaces every pixel
// its opaque texels land on and leaves the rest: texels opaque or clear, drawn as they are
// (plain draw state, no batch to reorder it). Drawing hidden by such a copy can be left out.
bool replacesUnderOpaque(const Surface& dst, const Surface& picture);

// Whether a transparent, unscaled copy of row `row` of `picture` onto `dst`, made now, replaces
// every pixel it lands on (every texel of the row opaque).
bool replacesRow(const Surface& dst, const Surface& picture, int row);

// The stored colour a fill with palette number `palNum` writes on `dst` (logs a bad number).
uint32_t fillColour(const Surface& dst, uint32_t palNum);

}  // namespace kestrova::gfx
