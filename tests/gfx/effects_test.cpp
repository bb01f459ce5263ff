// The effect runner: how long each kind of effect runs, forward, reversed, there and back and
// repeating.
#include "gfx/effects.h"
#include "gfx/blit.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace kestrova::gfx {
namespace {

// Steps until the runner reports the end (at most `limit`); -1 when it never ended.
int stepsToEnd(EffectRunner& r, int limit, double* lowest = nullptr, double* highest = nullptr) {
  for (int n = 1; n <= limit; ++n) {
    if (lowest) *lowest = std::min(*lowest, r.value);
    if (highest) *highest = std::max(*highest, r.value);
    if (stepEffect(r)) return n;
  }
  return -1;
}

TEST(EffectRunner, EachModeRunsForItsTime) {
  const EffectParams move{kScreenMove, 10, {0, 0, 640, 0}};
  const EffectParams iris{kScreenIris, 10, {640, 0, 8, 0}};
  const EffectParams steady{kCharaZoom, 5, {32, 32, 0, 0}};
  const EffectParams blink{kCharaBlink, 10, {2, 0, 0, 0}};
  struct Case {
    const char* name;
    EffectParams effect;
    bool screen;
    int mode, repeat;
    int steps;  // until it ends; -1 never
  } cases[] = {
      // The value counts tenths: the 61st frame draws the end position, then the effect ends.
      {"move", move, true, 0, 0, 61},
      {"iris forward", iris, true, 0, 0, 61},
      {"iris reversed", iris, true, 1, 0, 61},
      {"iris there and back", iris, true, 2, 0, 122},
      {"iris repeating", iris, true, 0, 1, -1},
      {"iris there and back, repeating", iris, true, 2, 1, -1},
      {"start equals end: only its time", steady, false, 0, 0, 31},
      {"blink", blink, false, 0, 0, 61},
  };
  for (const Case& c : cases) {
    EffectRunner r;
    startEffect(r, 1, c.effect, c.mode, c.repeat, c.screen);
    ASSERT_TRUE(r.running()) << c.name;
    double lowest = 1e9, highest = -1e9;
    EXPECT_EQ(stepsToEnd(r, 1000, &lowest, &highest), c.steps) << c.name;
    EXPECT_EQ(r.running(), c.steps < 0) << c.name;
    if (c.effect.kind == kScreenIris && c.mode == 2) {
      EXPECT_LE(lowest, 0.5) << c.name;   // it shrank to nothing
      EXPECT_GE(highest, 639) << c.name;  // and grew back
    }
  }
}

TEST(EffectRunner, TheReversedCopySwapsStartAndEndAndEffectZeroEndsIt) {
  EXPECT_EQ(reversedEffect({kScreenMove, 10, {1, 2, 3, 4}}, true).p, (std::array<int, 4>{3, 4, 1, 2}));
  EXPECT_EQ(reversedEffect({kScreenIris, 10, {1, 2, 3, 4}}, true).p, (std::array<int, 4>{2, 1, 3, 4}));
  EffectRunner r;
  startEffect(r, 3, {kScreenIris, 10, {640, 0, 8, 0}}, 1, 0, true);
  EXPECT_EQ(r.value, 0);
  startEffect(r, 0, {kScreenIris, 10, {640, 0, 8, 0}}, 0, 0, true);
  EXPECT_FALSE(r.running());
  // A record with no kind, or a time of 0, cannot run for ever.
  startEffect(r, 2, {0, 10, {}}, 0, 0, true);
  EXPECT_FALSE(r.running());
  startEffect(r, 2, {kScreenZoom, 0, {640, 1280, 0, 0}}, 0, 0, true);
  EXPECT_EQ(stepsToEnd(r, 10), 1);
}

// Effect records come from a project file: any values must draw something or nothing, never
// crash or take for ever.
class HostileEffects : public kestrova::gfx::testing::GfxTest {};

// A surface whose every pixel names its place, so a wrong source pixel shows.
Surface numbered(int width, int height) {
  Surface s;
  s.kind = "WorkSD";
  s.width = s.allocWidth = width;
  s.height = s.allocHeight = height;
  s.screen = true;
  s.allOpaque = true;
  s.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < s.pixels.size(); ++i)
    s.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  return s;
}

// The rotation as the plain per-pixel mapping: 10-bit fixed-point sin and cos, floor division.
void rotateReference(Surface& dst, const Surface& src, double degrees, int cx, int cy, uint32_t gap) {
  const double t = degrees * std::numbers::pi / 180.0;
  const int64_t c = std::lround(std::cos(t) * 1024), s = std::lround(std::sin(t) * 1024);
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) {
      const int64_t dx = x - cx, dy = y - cy;
      const int64_t u = dx * c + dy * s + (int64_t{cx} << 10), v = -dx * s + dy * c + (int64_t{cy} << 10);
      const int64_t sx = u >> 10, sy = v >> 10;
      const bool inside = sx >= 0 && sy >= 0 && sx < src.width && sy < src.height;
      dst.row(y)[x] = inside ? src.pixel(static_cast<int>(sx), static_cast<int>(sy)) : gap;
    }
}

// The lens as its formula, one square root per pixel; pixels it does not reach stay.
void lensReference(Surface& dst, const Surface& src, int cx, int cy, double radius, double distance) {
  const double r2 = radius * radius, fo = std::trunc(std::sqrt(r2 + distance * distance));
  for (int y = 0; y < dst.height; ++y)
    for (int x = 0; x < dst.width; ++x) {
      const int i = x - cx, j = y - cy;
      const double d2 = double(i) * i + double(j) * j;
      if (std::abs(i) > radius || std::abs(j) > radius || d2 > r2) continue;
      int si = i, sj = j;
      const double z2 = fo * fo - d2;
      if (z2 > 0) {
        const double k = distance / std::sqrt(z2);
        si = static_cast<int>(std::trunc(i * k + 0.5));
        sj = static_cast<int>(std::trunc(j * k + 0.5));
      }
      const int sx = cx + si, sy = cy + sj;
      if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
      dst.row(y)[x] = src.pixel(sx, sy);
    }
}

// A double as it round-trips, so cases a hair apart read apart.
std::string exactly(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Pixels that differ between two surfaces of one size (the first few named).
std::string differences(const Surface& a, const Surface& b) {
  std::string out;
  int count = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y) && ++count <= 5)
        out.append("(").append(std::to_string(x)).append(",").append(std::to_string(y)).append(") ");
  return count ? std::to_string(count) + " pixels differ: " + out : "";
}

TEST(EffectPixels, RotationTakesEveryPixelFromWhereTheFixedPointMappingSays) {
  // Sizes that end groups of 4 x 16 pixels part way, centres off the middle, the smallest
  // source the vector path's windows take and one too small for them, angles on and off the
  // axes; each vector path.
  struct Case {
    int srcW, srcH, dstW, dstH, cx, cy;
  };
  const Case shapes[] = {{640, 480, 640, 480, 320, 240},
                         {97, 61, 130, 90, 40, 33},
                         {50, 200, 77, 17, 0, 0},
                         {5, 7, 40, 30, 20, 15},
                         {8, 6, 37, 21, 4, 3}};
  const double angles[] = {0, 1, 30, 45, 89.5, 90, 135, 180, 181.3, 270, 333.3, 1440, -45, 9999};
  for (const VectorPath path : {VectorPath::Avx512, VectorPath::Plain}) {
    limitVectorPath(path);
    for (const Case& c : shapes) {
      const Surface src = numbered(c.srcW, c.srcH);
      for (double angle : angles) {
        SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + ", " + std::to_string(c.srcW) + "x" +
                     std::to_string(c.srcH) + " at " + std::to_string(angle));
        Surface got = numbered(c.dstW, c.dstH), want = got;
        rotateOpaque(got, src, angle, c.cx, c.cy, 0xFF123456u);
        rotateReference(want, src, angle, c.cx, c.cy, 0xFF123456u);
        EXPECT_EQ(differences(got, want), "");
      }
    }
  }
  limitVectorPath(VectorPath::Avx512);
}

TEST(EffectPixels, LensTakesEveryPixelFromWhereItsFormulaSays) {
  // Distances from strong magnification to none and beyond the radius; centres in the middle,
  // near a corner and outside the picture. Radius 11.29 at distance 2.25 gives exact halves:
  // F = 11, and at (2, 6) and (6, 2) k = 2.25 / √(121 - 40) = 1/4, so both offsets plus ½ are
  // whole numbers; a path whose k is off by any amount may take the pixel beside. Radius 50.5
  // at distance 3.125 gives F = 50, and at (24, 32) and (32, 24) k = 3.125 / 30, so offsets
  // fall on halves again; a hair either side of that distance they fall a hair either side of
  // a half, which no single-precision estimate can tell apart.
  struct Case {
    int cx, cy;
    double radius, distance;
  };
  const double hair = 1e-13;
  const Case cases[] = {
      {320, 240, 565.7, 1500},
      {320, 240, 565.7, 5},
      {320, 240, 565.7, 217.3},
      {320, 240, 565.7, 0},
      {20, 30, 876.8, 400.25},
      {600, 470, 876.8, 33},
      {-50, 100, 300, 120},
      {320, 240, 100, 1e6},
      {320, 240, 565.7, -80},
      {320, 240, 40000, 900},
      {100, 100, 0.5, 10},
      {100, 100, 11.29, 2.25},
      {200, 150, 50.5, 3.125},
      {200, 150, 50.5, 3.125 + hair},
      {200, 150, 50.5, 3.125 - hair},
      {8, 404, 893.8, 1475.08},
      {8, 404, 893.8, 37.4},
  };
  const Surface src = numbered(640, 480);
  // Each vector path the processor has, and the plain loop, give the formula's pixels.
  for (const VectorPath path : {VectorPath::Avx512, VectorPath::Avx2, VectorPath::Plain}) {
    limitVectorPath(path);
    for (const Case& c : cases) {
      SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + " at " + std::to_string(c.cx) + "," +
                   std::to_string(c.cy) + " radius " + std::to_string(c.radius) + " distance " +
                   exactly(c.distance));
      Surface got(src), want(src);
      std::fill(got.pixels.begin(), got.pixels.end(), 0xFF000001u);
      std::fill(want.pixels.begin(), want.pixels.end(), 0xFF000001u);
      lens(got, 0, 0, src, c.cx, c.cy, c.radius, c.distance, false);
      lensReference(want, src, c.cx, c.cy, c.radius, c.distance);
      EXPECT_EQ(differences(got, want), "");
    }
  }
  limitVectorPath(VectorPath::Avx512);
}

TEST_F(HostileEffects, TheScreenLensTakesEveryPixelFromWhereItsFormulaSays) {
  // The screen's lens runs whole rows at a time, each vector path its own way; gaps show
  // colour 16. Each path reads a group of pixels from a few rows of the picture at once where
  // it can, and each pixel on its own where it cannot: centres near every edge and corner, and
  // distances from strong magnification to the squeeze near the rim, give groups of every
  // kind, and groups reaching past the picture's edges. Some distances land offsets on exact
  // halves (at 60 around (320, 240), F = 456 and at (56, 64) k = 60 / 420, so 56 k = 8 - 1/2;
  // at 120 around (8, 404), (136, 357) gives 20 1/2; at 300, (558, 240) a row offset of 100
  // 1/2), and a hair either side of those, which the single-precision estimate cannot settle;
  // and nudges of 1, 3 and 6 parts in 10^7, which put that offset just inside and just outside
  // the margins the estimate keeps around a half. Centres at x 63, 191, 448 and 576 give one
  // side a run of 33 or 65 whole groups (of 16 or 8) whose last group overlaps the one before
  // it, so that a pass of 32 groups begins at that last group.
  start(true, 32);
  struct Case {
    int distance, offsetX, offsetY, heroX, heroY;
    double nudge = 0;  // added to the distance
  };
  const double hair = 1e-12;
  const Case cases[] = {
      {1500, 0, 0, 320, 240},       {700, 0, 0, 320, 240},        {217, 0, 0, 100, 400},
      {60, 30, -20, 320, 240},      {5, 0, 0, 320, 240},          {0, 0, 0, 320, 240},
      {1200, 320, 240, 600, 450},   {90, -320, 0, 0, 0},          {300, 320, 0, 600, 240},
      {1500, 0, 0, 8, 404},         {37, 0, 0, 8, 404},           {400, 7, -3, 633, 2},
      {1500, 16, 16, 639, 479},     {300, -16, -16, 0, 0},        {150, 0, 0, 320, 479},
      {1499, 3, 0, 5, 477},         {800, 0, 16, 634, 0},         {60, 0, 0, 320, 240},
      {60, 0, 0, 320, 240, hair},   {60, 0, 0, 320, 240, -hair},  {120, 0, 0, 8, 404},
      {120, 0, 0, 8, 404, -hair},   {300, 0, 0, 8, 404},          {300, 0, 0, 8, 404, hair},
      {120, 0, 0, 8, 404, 1.2e-5},  {120, 0, 0, 8, 404, -1.2e-5}, {120, 0, 0, 8, 404, 3.6e-5},
      {120, 0, 0, 8, 404, -3.6e-5}, {120, 0, 0, 8, 404, 7.2e-5},  {120, 0, 0, 8, 404, -7.2e-5},
      {1500, 0, 0, 63, 240},        {734, 0, 0, 576, 0},          {300, 0, 0, 191, 479},
      {734, 142, 0, 306, 258}};
  const Surface frame = numbered(640, 480);
  for (const VectorPath path : {VectorPath::Avx512, VectorPath::Avx2, VectorPath::Plain})
    for (const Case& c : cases) {
      limitVectorPath(path);
      SCOPED_TRACE("path " + std::to_string(static_cast<int>(path)) + " distance " +
                   exactly(c.distance + c.nudge) + " at " + std::to_string(c.heroX) + "," +
                   std::to_string(c.heroY) + " offset " + std::to_string(c.offsetX) + "," +
                   std::to_string(c.offsetY));
      Surface& got = back();
      got.pixels = frame.pixels;
      Surface work;
      EffectRunner r;
      startEffect(r, 1, {kScreenLens, 10, {c.distance, c.distance + 1, c.offsetX, c.offsetY}}, 0, 0, true);
      ASSERT_EQ(r.value, c.distance);
      r.value += c.nudge;
      drawScreenEffect(got, work, r, c.heroX, c.heroY, true);
      Surface want = got;
      std::fill(want.pixels.begin(), want.pixels.end(), fillColour(want, 16));
      const int cx = c.heroX + c.offsetX, cy = c.heroY + c.offsetY;
      const double far = std::max(std::max(cx, 640 - cx), std::max(cy, 480 - cy));
      lensReference(want, frame, cx, cy, std::sqrt(2.0) * far, c.distance + c.nudge);
      EXPECT_EQ(differences(got, want), "");
    }
  limitVectorPath(VectorPath::Avx512);
}

TEST_F(HostileEffects, TheScreenLensReadsNothingOutsideTheAreaItNames) {
  // The stage may leave the frame undrawn outside that area: scribbling there must not change
  // the lens's picture. Distances from strong magnification to none, centres in the middle, in
  // a corner and off the screen; a distance of 0 names the whole frame.
  start(true, 32);
  struct Case {
    int distance, offsetX, offsetY, heroX, heroY;
    bool part;  // the area is less than the frame
  };
  const Case cases[] = {{1500, 0, 0, 320, 240, true},  {300, 0, 0, 8, 404, true},
                        {37, 0, 0, 8, 404, true},      {5, 0, 0, 320, 240, true},
                        {700, 30, -20, 100, 50, true}, {400, 320, 240, 600, 450, true},
                        {90, -320, 0, 0, 0, true},     {0, 0, 0, 320, 240, false}};
  const Surface frame = numbered(640, 480);
  for (const Case& c : cases) {
    SCOPED_TRACE("distance " + std::to_string(c.distance) + " at " + std::to_string(c.heroX) + "," +
                 std::to_string(c.heroY));
    EffectRunner r;
    startEffect(r, 1, {kScreenLens, 10, {c.distance, c.distance + 1, c.offsetX, c.offsetY}}, 0, 0, true);
    Surface& got = back();
    got.pixels = frame.pixels;
    const PixelArea area = screenEffectReads(got, r, c.heroX, c.heroY);
    EXPECT_EQ(area.x1 - area.x0 < 640 || area.y1 - area.y0 < 480, c.part);
    Surface work;
    drawScreenEffect(got, work, r, c.heroX, c.heroY, true);
    const std::vector<uint32_t> want = got.pixels;
    got.pixels = frame.pixels;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) got.row(y)[x] = 0xFF0000FFu;
    drawScreenEffect(got, work, r, c.heroX, c.heroY, true);
    EXPECT_TRUE(got.pixels == want);
  }
}

TEST_F(HostileEffects, ExtremeParametersDrawOnEveryKindAndBothBehaviourSets) {
  const int extremes[] = {INT32_MIN, -1, 0, 1, 7, INT32_MAX};
  for (bool direct3D : {true, false}) {
    start(direct3D, direct3D ? 32 : 16);
    Surface work, sprite;
    ASSERT_TRUE(createBlank(sprite, 32, 32, true, 0, DTMEMORYTYPE_SYSTEM, false));
    fillRect(sprite, 8, 8, 16, 16, 40);
    for (bool screen : {true, false}) {
      for (int kind = 1; kind < (screen ? int{kScreenKinds} : int{kCharaKinds}); ++kind) {
        for (int a : extremes) {
          for (int b : {INT32_MIN, 3, INT32_MAX}) {
            EffectRunner r;
            startEffect(r, 1, {kind, b == 3 ? 1 : 9999, {a, b, a, b}}, 2, 0, screen);
            for (int frame = 0; frame < 3 && r.running(); ++frame) {
              if (screen)
                drawScreenEffect(back(), work, r, 320, 240, direct3D);
              else
                drawCharaEffect(back(), sprite, 300, 200, r, 16, 0xFF0000, direct3D);
              stepEffect(r);
            }
          }
        }
      }
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace kestrova::gfx
