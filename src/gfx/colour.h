#pragma once
// Colour helpers shared by the whole graphics layer: the channel conversion rule between
// n-bit channels and 8-bit values, and the pixel formats a 16-bit display shows.
#include <cstdint>

namespace kestrova::gfx {

// An n-bit channel c with mask m widens to c * 255 / m; an 8-bit value narrows to v * m / 255.
constexpr uint32_t widen(uint32_t c, uint32_t m) {
  return m ? c * 255 / m : 0;
}
constexpr uint32_t narrow(uint32_t v, uint32_t m) {
  return v * m / 255;
}

// How a surface stores its colours. Every surface is 32-bit ARGB in memory; the 16-bit
// formats quantise each written colour through the conversion rule so the picture matches
// what a 16-bit display would show. `Indexed8` is the 8-bit display: each pixel holds a palette
// number in its low byte (the upper byte set, see `indexPixel`), shown through the display
// palette when the frame is presented.
enum class PixelFormat { Argb8888, Xrgb8888, Rgb565, Argb1555, Xrgb1555, Indexed8 };

// The stored value of palette number `index` on an 8-bit surface.
constexpr uint32_t indexPixel(uint32_t index) {
  return 0xFF000000u | (index & 0xFF);
}

constexpr bool is16Bit(PixelFormat f) {
  return f == PixelFormat::Rgb565 || f == PixelFormat::Argb1555 || f == PixelFormat::Xrgb1555;
}
constexpr bool hasAlpha(PixelFormat f) {
  return f == PixelFormat::Argb8888 || f == PixelFormat::Argb1555;
}

// A 16-bit surface keeps the top bits of an 8-bit channel, as display hardware does, and reads
// them back widened by the rule above. Keeping the top bits is the exact inverse of widening, so
// quantising a colour that is already quantised changes nothing.
constexpr uint32_t quantiseChannel(uint32_t v, uint32_t m) {
  return widen(v >> (m == 63 ? 2 : 3), m);
}

// The colour as a surface of format `f` would keep it.
constexpr uint32_t quantise(uint32_t argb, PixelFormat f) {
  switch (f) {
    case PixelFormat::Argb8888:
      return argb;
    case PixelFormat::Xrgb8888:
      return argb | 0xFF000000u;
    case PixelFormat::Rgb565:
      return 0xFF000000u | quantiseChannel(argb >> 16 & 0xFF, 31) << 16 |
             quantiseChannel(argb >> 8 & 0xFF, 63) << 8 | quantiseChannel(argb & 0xFF, 31);
    case PixelFormat::Argb1555:
      return ((argb >> 24) >= 0x80 ? 0xFF000000u : 0u) | quantiseChannel(argb >> 16 & 0xFF, 31) << 16 |
             quantiseChannel(argb >> 8 & 0xFF, 31) << 8 | quantiseChannel(argb & 0xFF, 31);
    case PixelFormat::Xrgb1555:
      return 0xFF000000u | quantiseChannel(argb >> 16 & 0xFF, 31) << 16 |
             quantiseChannel(argb >> 8 & 0xFF, 31) << 8 | quantiseChannel(argb & 0xFF, 31);
    case PixelFormat::Indexed8:
      return indexPixel(argb);  // already a palette number
  }
  return argb;
}

constexpr const char* formatName(PixelFormat f) {
  switch (f) {
    case PixelFormat::Argb8888:
      return "A8R8G8B8";
    case PixelFormat::Xrgb8888:
      return "X8R8G8B8";
    case PixelFormat::Rgb565:
      return "R5G6B5";
    case PixelFormat::Argb1555:
    case PixelFormat::Xrgb1555:
      return "A1R5G5B5";
    case PixelFormat::Indexed8:
      return "P8";
  }
  return "";
}

constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace kestrova::gfx
