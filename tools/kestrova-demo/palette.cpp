#include "kestrova-demo/palette.h"

#include <algorithm>
#include <cmath>

namespace kestrova::demo {
namespace {

Rgb mix(Rgb a, Rgb b, double t) {
  auto lerp = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(std::lround(x + (static_cast<double>(y) - x) * t));
  };
  return {lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b)};
}

Palette build() {
  Palette p{};
  p[0] = {255, 0, 255};
  for (int i = 0; i < 15; ++i) {
    uint8_t v = static_cast<uint8_t>(i * 255 / 14);
    p[1 + i] = {v, v, v};
  }
  // Each ramp runs from near black through its base colour to near white.
  const Rgb bases[14] = {{220, 40, 40},  {240, 130, 30},  {240, 210, 40}, {150, 220, 40}, {40, 170, 60},
                         {30, 170, 150}, {40, 200, 230},  {90, 160, 250}, {40, 70, 220},  {90, 60, 200},
                         {170, 70, 220}, {240, 110, 170}, {140, 90, 50},  {240, 190, 150}};
  for (int r = 0; r < 14; ++r)
    for (int level = 0; level < 16; ++level) {
      Rgb c = level < 10 ? mix({12, 10, 20}, bases[r], (level + 1) / 10.0)
                         : mix(bases[r], {255, 255, 255}, (level - 9) / 8.0);
      p[16 + r * 16 + level] = c;
    }
  p[240] = {255, 255, 255};
  p[241] = {0, 0, 0};
  p[242] = {16, 20, 48};
  p[243] = {255, 200, 60};
  for (int i = 244; i < 255; ++i) p[i] = mix({16, 20, 48}, {120, 140, 220}, (i - 244) / 10.0);
  p[255] = {255, 255, 255};  // the fonts' default colour
  return p;
}

}  // namespace

const Palette& demoPalette() {
  static const Palette palette = build();
  return palette;
}

}  // namespace kestrova::demo
