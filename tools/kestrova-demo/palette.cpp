/*
 * Builds the demo palette once and derives from it the colour variants and their 65536-byte mixing
 * tables. variantSource is the mapping both rest on: variantPalette picks colours through it, and
 * mixingTable uses it to renumber a finished table instead of searching for nearest colours again.
 */
#include "kestrova-demo/palette.h"

#include <algorithm>
#include <cmath>

namespace kestrova::demo {
namespace {

// `t` must stay within 0 to 1, where 0 gives `a` and 1 gives `b`; beyond that a channel could
// leave the byte range.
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
    // Multiplying before dividing keeps the steps even: 7 gives 127 and 14 gives 255.
    uint8_t v = static_cast<uint8_t>(i * 255 / 14);
    p[1 + i] = {v, v, v};
  }
  // Each ramp runs from near black through its base colour to near white.
  const Rgb bases[14] = {{220, 40, 40},  {240, 130, 30},  {240, 210, 40}, {150, 220, 40}, {40, 170, 60},
                         {30, 170, 150}, {40, 200, 230},  {90, 160, 250}, {40, 70, 220},  {90, 60, 200},
                         {170, 70, 220}, {240, 110, 170}, {140, 90, 50},  {240, 190, 150}};
  for (int r = 0; r < 14; ++r)
    for (int level = 0; level < 16; ++level) {
      // Level 9 is exactly the base colour. Level 15 goes only 6/8 of the way to white, so red
      // 220, 40, 40 ends at 246, 201, 201.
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

namespace {

// Where variant `variant` takes entry `i` from in the demo palette.
int variantSource(int variant, int i) {
  // The greys, the last two ramps and the interface colours stay put in all variants.
  if (i < 16 || i > 207) return i;
  // With variant 1, entry 16 takes from 32, and entry 207 wraps round to 31.
  if (variant <= 11) return 16 + (i - 16 + 16 * variant) % 192;
  // Variant 12 repeats entries 192 to 207, variant 15 entries 240 to 255.
  return 16 * variant + (i - 16) % 16;
}

std::vector<uint8_t> computeTable(const Palette& p) {
  // Colours shown by more than one number are found at their first number only.
  std::vector<int> firsts;
  // White, for example, stands at 15, 240 and 255, and only 15 is ever a result.
  for (int i = 0; i < 256; ++i) {
    bool seen = false;
    for (int f : firsts) seen = seen || (p[f].r == p[i].r && p[f].g == p[i].g && p[f].b == p[i].b);
    if (!seen) firsts.push_back(i);
  }
  std::vector<uint8_t> table(65536);
  for (int a = 0; a < 256; ++a) {
    // The average is the same either way round, so half the pairs are searched and the result is
    // stored twice.
    for (int b = a; b < 256; ++b) {
      const int r = (p[a].r + p[b].r) / 2, g = (p[a].g + p[b].g) / 2, bl = (p[a].b + p[b].b) / 2;
      int best = 0, bestDistance = 1 << 30;
      for (int f : firsts) {
        const int dr = p[f].r - r, dg = p[f].g - g, db = p[f].b - bl;
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lowest number win a tie.
        if (d < bestDistance) {
          best = f;
          bestDistance = d;
        }
      }
      table[static_cast<size_t>(a * 256 + b)] = table[static_cast<size_t>(b * 256 + a)] =
          static_cast<uint8_t>(best);
    }
  }
  return table;
}

}  // namespace

Palette variantPalette(int variant) {
  Palette out = demoPalette();
  for (int i = 16; i < 208; ++i)
    out[static_cast<size_t>(i)] = demoPalette()[static_cast<size_t>(variantSource(variant, i))];
  return out;
}

std::vector<uint8_t> mixingTable(int variant) {
  // Variants 12 to 15 repeat colours, so their mapping has no inverse and the table must be
  // computed in full.
  if (variant < 0 || variant > 11) return computeTable(variantPalette(variant));
  // A turn of the ramps only renumbers the colours: the first variant's table, renumbered.
  static const std::vector<uint8_t> base = computeTable(demoPalette());
  if (variant == 0) return base;
  int back[256];
  // Variants 1 to 11 only permute the entries, so this inverse fills all 256 places.
  for (int i = 0; i < 256; ++i) back[variantSource(variant, i)] = i;
  std::vector<uint8_t> table(65536);
  // Translates the pair to demo numbers, looks it up and translates back: in variant 1, pair (16,
  // 16) reads (32, 32), finds 32 and stores 16.
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b)
      table[static_cast<size_t>(a * 256 + b)] = static_cast<uint8_t>(
          back[base[static_cast<size_t>(variantSource(variant, a) * 256 + variantSource(variant, b))]]);
  return table;
}

}  // namespace kestrova::demo
