#pragma once
// The demo's 256-colour palette. Entry 0 is the transparent colour (magenta); 1..15 a grey
// ramp; then fourteen ramps of sixteen shades (dark to light) from 16 to 239; 240..255 the
// interface colours (240 white frame, 241 black, ..., 255 white: the fonts' default colour).
#include "kestrova-demo/raster.h"

#include <vector>

namespace kestrova::demo {

enum Ramp : int {
  kRed = 0,
  kOrange,
  kYellow,
  kLime,
  kGreen,
  kTeal,
  kCyan,
  kSky,
  kBlue,
  kIndigo,
  kViolet,
  kPink,
  kBrown,
  kSkin
};

// Palette number of shade 0..15 of a ramp.
constexpr uint8_t shade(Ramp ramp, int level) {
  return static_cast<uint8_t>(16 + ramp * 16 + level);
}
constexpr uint8_t grey(int level) {
  return static_cast<uint8_t>(1 + level);
}  // 0..14

constexpr uint8_t kTransparent = 0;
constexpr uint8_t kFrameWhite = 240;
constexpr uint8_t kBlack = 241;
constexpr uint8_t kNight = 242;
constexpr uint8_t kGold = 243;

const Palette& demoPalette();

// The colour variants an 8-bit display offers: 0-11 turn ramps 0-11 round by `variant` places,
// 12-15 show one sixteen-entry group in all twelve places.
inline constexpr int kMixingVariants = 16;
Palette variantPalette(int variant);
// The mixing table of a variant (bmp/hbt/hbtNN.dat): for each pair (pixel, colour) of palette
// numbers, at pixel * 256 + colour, the number nearest their average colour.
std::vector<uint8_t> mixingTable(int variant);

}  // namespace kestrova::demo
