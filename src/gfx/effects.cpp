#include "gfx/effects.h"

#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/clones.h"
#include "gfx/device.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace kestrova::gfx {

namespace {

constexpr int kScreenW = 640, kScreenH = 480;
constexpr double kDegree = std::numbers::pi / 180.0;

// Kinds whose value counts tenths of a second instead of running from a start to an end.
bool countsTime(int kind, bool screen) {
  if (screen)
    return kind == kScreenMove || kind == kScreenShakeX || kind == kScreenShakeY || kind == kScreenBlink;
  return kind == kCharaBlink || kind == kCharaTranslucent;
}

void setUp(EffectRunner& r) {
  const EffectParams& e = r.record;
  const int a = e.p[0], b = e.p[1];
  r.frames = 0;
  r.limit = std::max(0, e.time);
  r.phase = 0;
  r.visible = false;
  r.shake = 0;
  r.shakeDirection = 1;
  if (countsTime(e.kind, r.screen) || a == b) {
    r.constant = true;
    r.value = 0;
    r.step = 1.0 / 6.0;
  } else {
    r.constant = false;
    r.value = a;
    r.step = e.time > 0 ? std::abs(static_cast<double>(b) - a) / (e.time * 6.0)
                        : std::abs(static_cast<double>(b) - a) + 1.0;
  }
}

// A running value as a whole number of dots (values come from effect records: keep them sane).
int dots(double v) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -1e8, 1e8));
}

// Pixel access that writes what the destination's format keeps.
inline uint32_t toDst(uint32_t c, PixelFormat f) {
  return f == PixelFormat::Argb8888 ? c : quantise(c, f);
}

// The transparent test of a picture's pixels: alpha 0 under Direct3D, the colour key otherwise.
struct Clear {
  bool alpha;
  uint32_t key;
  explicit Clear(const Surface& s)
      : alpha(device().direct3D && !s.screen), key(transparentValue(s) & 0xFFFFFF) {}
  bool operator()(uint32_t v) const { return alpha ? (v >> 24) == 0 : (v & 0xFFFFFF) == key; }
};

// Copies rows [y0, y1) of `src` to `dst` shifted by (dx, dy), transparent or not.
void copyRows(Surface& dst, const Surface& src, int x, int y, int sx, int sy, int w, int h,
              bool transparent) {
  blit(dst, x, y, w, h, src, sx, sy, transparent);
}

// Bands of a wave: band k of `g` lines shifted by trunc(A sin(n (p + (k + 1) g 360 / length))).
void wave(Surface& dst, int x, int y, const Surface& src, int w, int h, double amplitude, int waves, int band,
          int phase, bool horizontal, bool transparent) {
  const int g = std::max(1, band);
  const int length = horizontal ? h : w;
  const double span = std::max(1, length);
  for (int k = 0, at = 0; at < length; ++k, at += g) {
    const double angle = waves * (phase + (k + 1) * g * 360.0 / span);
    const int shift = dots(amplitude * std::sin(angle * kDegree));
    const int size = std::min(g, length - at);
    if (horizontal)
      copyRows(dst, src, x + shift, y + at, 0, at, w, size, transparent);
    else
      copyRows(dst, src, x + at, y + shift, at, 0, size, h, transparent);
  }
}

// The size of one of `divisions` strips over `length` lines, rounded up.
int stripSize(int length, int divisions) {
  const int d = std::clamp(divisions, 2, 1 << 20);
  return (length + d - 1) / d;
}

// Strips of size s: even ones shifted by +f, odd ones by -f; only whole strips are drawn.
void strips(Surface& dst, int x, int y, const Surface& src, int w, int h, int s, int f, bool horizontal,
            bool transparent) {
  if (s <= 0) {
    blit(dst, x, y, w, h, src, 0, 0, transparent);
    return;
  }
  const int count = (horizontal ? h : w) / s;
  for (int k = 0; k < count; ++k) {
    const int shift = k % 2 == 0 ? f : -f;
    if (horizontal)
      blit(dst, x + shift, y + k * s, w, s, src, 0, k * s, transparent);
    else
      blit(dst, x + k * s, y + shift, s, h, src, k * s, 0, transparent);
  }
}

// An iris: the disc of radius r around (cx, cy) of the source, in bands c lines high, drawn at
// the same place offset by (dx, dy).
void iris(Surface& dst, int dx, int dy, const Surface& src, int cx, int cy, int r, int c, bool transparent) {
  if (r <= 0) return;
  c = std::clamp(c, 1, 1 << 16);
  for (int top = -r; top < r; top += c) {
    const int size = std::min(c, r - top);
    const double mid = c == 1 ? top : top + size / 2.0;
    const double under = static_cast<double>(r) * r - mid * mid;
    if (under < 0) continue;
    const double exact = std::sqrt(under);
    int hw = static_cast<int>(exact);
    if (hw < exact) ++hw;  // rounded away from the centre
    int left = cx - hw, right = cx + hw;
    left = std::max(left, 0);
    right = std::min(right, src.width - 1);
    if (right < left) continue;
    blit(dst, dx + left, dy + cy + top, right - left + 1, size, src, left, cy + top, transparent);
  }
}

uint32_t channelMix(uint32_t a, uint32_t b, int wa) {
  // a * wa / 255 + b * (1 - wa / 255), per channel.
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
    const uint32_t v = (ca * static_cast<uint32_t>(wa) + cb * static_cast<uint32_t>(255 - wa)) / 255;
    out |= std::min<uint32_t>(v, 255) << shift;
  }
  return out;
}

}  // namespace

EffectParams reversedEffect(const EffectParams& f, bool screen) {
  EffectParams r = f;
  if (screen && f.kind == kScreenMove) {
    std::swap(r.p[0], r.p[2]);
    std::swap(r.p[1], r.p[3]);
  } else {
    std::swap(r.p[0], r.p[1]);
  }
  return r;
}

void startEffect(EffectRunner& r, int number, const EffectParams& record, int mode, int repeat, bool screen) {
  r = EffectRunner{};
  r.screen = screen;
  if (number <= 0 || record.kind <= 0) return;
  r.number = number;
  r.forward = record;
  r.reversed = reversedEffect(record, screen);
  r.mode = std::clamp(mode, 0, 2);
  r.repeat = repeat;
  r.reversedNow = r.mode == 1;
  r.record = r.reversedNow ? r.reversed : r.forward;
  setUp(r);
}

bool stepEffect(EffectRunner& r) {
  if (!r.running()) return true;
  // Per-frame counters of the renderers: the wave's phase in degrees, the blink's frames.
  const int kind = r.record.kind;
  const bool waving =
      r.screen ? kind == kScreenWaveX || kind == kScreenWaveY : kind == kCharaWaveX || kind == kCharaWaveY;
  const bool blinking = r.screen ? kind == kScreenBlink : kind == kCharaBlink || kind == kCharaTranslucent;
  if (waving && ++r.phase >= 360) r.phase = 0;
  if (blinking && ++r.phase >= std::max(1, r.record.p[0])) {
    r.phase = 0;
    r.visible = !r.visible;
  }
  if (r.screen && (r.record.kind == kScreenShakeX || r.record.kind == kScreenShakeY)) {
    const double width = std::max(1, r.record.p[0]);
    const double move =
        r.record.time > 0 ? (double(r.record.p[1]) * width * 4) / (r.record.time * 6.0) : width;
    r.shake += move * r.shakeDirection;
    if (r.shake >= width) {
      r.shake = width;
      r.shakeDirection = -1;
    } else if (r.shake <= -width) {
      r.shake = -width;
      r.shakeDirection = 1;
    }
  }

  bool ended;
  if (r.constant) {
    ++r.frames;
    r.value += r.step;
    ended = r.frames > int64_t{r.limit} * 6;
  } else {
    const double a = r.record.p[0], b = r.record.p[1];
    if (b < a) {
      r.value -= r.step;
      const double v = r.screen ? std::trunc(r.value) : r.value;
      ended = v < b;
    } else {
      r.value += r.step;
      const double v = r.screen ? std::trunc(r.value) : r.value;
      ended = v > b;
    }
  }
  if (!ended) return false;
  if (r.repeat || (r.mode == 2 && !r.reversedNow)) {
    if (r.mode == 2) r.reversedNow = !r.reversedNow;
    r.record = r.reversedNow ? r.reversed : r.forward;
    setUp(r);
    return false;
  }
  const bool screen = r.screen;
  r = EffectRunner{};
  r.screen = screen;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Renderers

namespace {

int64_t floorDiv(int64_t a, int64_t d) {  // d > 0
  return a >= 0 ? a / d : -((-a + d - 1) / d);
}
int64_t ceilDiv(int64_t a, int64_t d) {  // d > 0
  return -floorDiv(-a, d);
}

// Narrows [lo, hi] to the x with 0 <= b + k x <= limit - 1.
void narrow(int64_t b, int64_t k, int64_t limit, int64_t& lo, int64_t& hi) {
  if (k == 0) {
    if (b < 0 || b > limit - 1) hi = lo - 1;
  } else if (k > 0) {
    lo = std::max(lo, ceilDiv(-b, k));
    hi = std::min(hi, floorDiv(limit - 1 - b, k));
  } else {
    hi = std::min(hi, floorDiv(b, -k));
    lo = std::max(lo, ceilDiv(b - (limit - 1), -k));
  }
}

// n pixels of a line through the source: pixel x comes from ((u + du x) >> 10, (v + dv x) >> 10),
// a place inside the source.
KESTROVA_AVX2_CLONES void gatherLine(uint32_t* __restrict out, int n, const uint32_t* __restrict in,
                                     int32_t u, int32_t du, int32_t v, int32_t dv, int32_t pitch) {
  for (int x = 0; x < n; ++x) {
    const int32_t uu = u + du * x, vv = v + dv * x;
    out[x] = in[(vv >> 10) * pitch + (uu >> 10)];
  }
}

}  // namespace

void rotateOpaque(Surface& dst, const Surface& src, double degrees, int cx, int cy, uint32_t gap) {
  // Each destination pixel is mapped back into the source with sin and cos in 10-bit fixed
  // point. The mapping is linear along a row, so each row knows beforehand which of its pixels
  // come from inside the source; those are copied without tests, the rest get the gap colour.
  // The copies run in tiles of a few rows: neighbouring rows read neighbouring source lines,
  // which then stay in the cache whatever the angle.
  const double t = degrees * kDegree;
  const int64_t c = std::lround(std::cos(t) * 1024), s = std::lround(std::sin(t) * 1024);
  const int w = dst.width, h = dst.height;
  if (w <= 0 || h <= 0 || !dst.hasStore()) return;
  const int64_t limitU = int64_t{src.width} << 10, limitV = int64_t{src.height} << 10;
  struct Span {
    int64_t u0, v0;
    int lo, hi;  // the row's pixels inside the source; hi < lo: none
  };
  std::vector<Span> spans(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    uint32_t* out = dst.row(y);
    const int64_t dy = y - cy;
    // Source of (x, y): (cx + (dx c + dy s) / 1024, cy + (-dx s + dy c) / 1024).
    const int64_t u0 = (int64_t{-cx} * c + dy * s) + (int64_t{cx} << 10);
    const int64_t v0 = (int64_t{cx} * s + dy * c) + (int64_t{cy} << 10);
    int64_t lo = 0, hi = w - 1;
    narrow(u0, c, limitU, lo, hi);
    narrow(v0, -s, limitV, lo, hi);
    if (hi < lo) {
      std::fill(out, out + w, gap);
      spans[static_cast<size_t>(y)] = {u0, v0, 0, -1};
      continue;
    }
    std::fill(out, out + lo, gap);
    std::fill(out + hi + 1, out + w, gap);
    spans[static_cast<size_t>(y)] = {u0, v0, static_cast<int>(lo), static_cast<int>(hi)};
  }
  constexpr int kTileRows = 16, kTileColumns = 64;
  const uint32_t* in = src.pixels.data();
  const size_t pitch = static_cast<size_t>(src.width);
  // Inside a span every source position is a pixel of the source: 32-bit steps reach it when
  // the source is not huge.
  const bool narrowSteps =
      int64_t{src.width} * src.height < (int64_t{1} << 30) && src.width < (1 << 20) && src.height < (1 << 20);
  for (int ty = 0; ty < h; ty += kTileRows) {
    const int rows = std::min(kTileRows, h - ty);
    for (int tx = 0; tx < w; tx += kTileColumns) {
      const int tx1 = std::min(w, tx + kTileColumns) - 1;
      for (int y = ty; y < ty + rows; ++y) {
        const Span& span = spans[static_cast<size_t>(y)];
        const int x0 = std::max(tx, span.lo), x1 = std::min(tx1, span.hi);
        if (x1 < x0) continue;
        uint32_t* out = dst.row(y);
        int64_t u = span.u0 + c * x0, v = span.v0 - s * x0;
        if (narrowSteps) {
          gatherLine(out + x0, x1 - x0 + 1, in, static_cast<int32_t>(u), static_cast<int32_t>(c),
                     static_cast<int32_t>(v), static_cast<int32_t>(-s), static_cast<int32_t>(pitch));
          continue;
        }
        for (int x = x0; x <= x1; ++x, u += c, v -= s)
          out[x] = in[static_cast<size_t>(v >> 10) * pitch + static_cast<size_t>(u >> 10)];
      }
    }
  }
}

// Rotation of a picture with transparency onto (x, y) (the picture's top-left), about its
// centre; the turned picture may reach outside its rectangle.
static void rotateTransparent(Surface& dst, int x, int y, const Surface& src, double degrees) {
  const double t = degrees * kDegree;
  const int64_t c = std::lround(std::cos(t) * 1024), s = std::lround(std::sin(t) * 1024);
  const Clear clear(src);
  const PixelFormat f = dst.format;
  const int cx = src.width / 2, cy = src.height / 2;
  const int reach = static_cast<int>(std::ceil(std::hypot(src.width, src.height) / 2)) + 1;
  const int x0 = std::max(0, x + cx - reach), x1 = std::min(dst.width, x + cx + reach);
  const int y0 = std::max(0, y + cy - reach), y1 = std::min(dst.height, y + cy + reach);
  for (int py = y0; py < y1; ++py) {
    uint32_t* out = dst.row(py);
    const int64_t dy = py - (y + cy);
    for (int px = x0; px < x1; ++px) {
      const int64_t dx = px - (x + cx);
      const int64_t sx = ((dx * c + dy * s) >> 10) + cx, sy = ((-dx * s + dy * c) >> 10) + cy;
      if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) continue;
      const uint32_t v = src.pixel(static_cast<int>(sx), static_cast<int>(sy));
      if (!clear(v)) out[px] = toDst(v, f);
    }
  }
}

namespace {

// The lens mapping of one frame. A destination offset (i, j) with d2 = i² + j² inside the disc
// takes its source from (i k, j k) rounded, k = distance / √(F² − d2). k only grows (or only
// falls) with d2, and so does every rounded offset, so k is worked out at the ends of runs of
// 2^kStep values of d2 once a frame: where both ends round to the same offset, every d2 of
// the run does too, and only the pixels whose ends differ take the square root themselves.
class LensMap {
 public:
  static constexpr int kStep = 6;

  LensMap(double radius, double distance, int64_t maxD2)
      : distance_(distance), r2_(radius * radius), fo_(std::trunc(std::sqrt(r2_ + distance * distance))) {
    const size_t runs = static_cast<size_t>(std::max<int64_t>(0, maxD2) >> kStep) + 2;
    ends_.resize(runs);
    // Offsets that stay well inside the range `dots` clamps to can skip its tests.
    const double reach = std::sqrt(static_cast<double>(std::max<int64_t>(0, maxD2))) + 1;
    plain_.assign(runs, 0.0);
    // |k| grows with d2, so the usable ends are the first `usable` ones.
    size_t usable = 0;
    for (size_t m = 0; m < runs; ++m) {
      const double d2 = static_cast<double>(static_cast<int64_t>(m) << kStep);
      const double z2 = fo_ * fo_ - d2;
      const double k = z2 > 0 ? distance_ / std::sqrt(z2) : 0;
      // A run reaching Z = 0, or whose offsets could leave that range, takes the exact path.
      const bool bounded = z2 > 0 && std::abs(k) * reach < 1e7;
      ends_[m] = bounded ? k : std::numeric_limits<double>::quiet_NaN();
      if (bounded) plain_[m] = k;
      if (bounded && usable == m) ++usable;
    }
    // The row loop settles pixels inside the disc whose run has both ends usable.
    const int64_t settledBelow = usable >= 2 ? static_cast<int64_t>(usable - 1) << kStep : 0;
    const double r2 = std::floor(std::max(0.0, r2_));
    settledMax_ =
        static_cast<int32_t>(std::min<double>({r2, static_cast<double>(settledBelow) - 1, 2147483647.0}));
  }

  // The tables of the row loop: k at the runs' ends (0 where unusable) and the largest d2 it
  // settles (-1: none).
  const double* plainEnds() const { return plain_.data(); }
  int32_t settledMax() const { return settledMax_; }

  // Whether offset d2 lies outside the disc (those pixels are left alone).
  bool outside(int64_t d2) const { return static_cast<double>(d2) > r2_; }

  // The source offset of (i, j), d2 = i² + j².
  void source(int i, int j, int64_t d2, int& si, int& sj) const {
    const size_t m = static_cast<size_t>(d2 >> kStep);
    const double ka = ends_[m], kb = ends_[m + 1];
    if (ka == ka && kb == kb) {
      const int ia = static_cast<int>(i * ka + 0.5), ib = static_cast<int>(i * kb + 0.5);
      const int ja = static_cast<int>(j * ka + 0.5), jb = static_cast<int>(j * kb + 0.5);
      if (ia == ib && ja == jb) {
        si = ia;
        sj = ja;
        return;
      }
    }
    exact(i, j, d2, si, sj);
  }

  void exact(int i, int j, int64_t d2, int& si, int& sj) const {
    si = i, sj = j;
    const double z2 = fo_ * fo_ - static_cast<double>(d2);
    if (z2 > 0) {
      const double k = distance_ / std::sqrt(z2);
      si = dots(i * k + 0.5);
      sj = dots(j * k + 0.5);
    }
  }

 private:
  double distance_, r2_, fo_;
  std::vector<double> ends_;  // k at d2 = m << kStep; NaN: no bound
  std::vector<double> plain_;
  int32_t settledMax_ = -1;
};

// Source indices of n pixels of one lens row (offsets i0.. at row offset j): -1 where the run
// tables do not settle the pixel or it has no source pixel. Returns how many are -1.
KESTROVA_AVX2_CLONES int lensRowIndices(int32_t* __restrict index, int32_t i0, int n, int32_t j,
                                        int32_t settledMax, const double* __restrict ends, int32_t cx,
                                        int32_t cy, int32_t width, int32_t height, int32_t pitch,
                                        int& firstOpen) {
  int open = 0, first = n;
  const int32_t jj = j * j;
  for (int t = 0; t < n; ++t) {
    const int32_t i = i0 + t;
    const int32_t d2 = i * i + jj;
    const int32_t m = d2 >> LensMap::kStep;
    const double ka = ends[m], kb = ends[m + 1];
    const int32_t ia = static_cast<int32_t>(i * ka + 0.5), ib = static_cast<int32_t>(i * kb + 0.5);
    const int32_t ja = static_cast<int32_t>(j * ka + 0.5), jb = static_cast<int32_t>(j * kb + 0.5);
    const int32_t sx = cx + ia, sy = cy + ja;
    const bool settled = (d2 <= settledMax) & (ia == ib) & (ja == jb) &
                         (static_cast<uint32_t>(sx) < static_cast<uint32_t>(width)) &
                         (static_cast<uint32_t>(sy) < static_cast<uint32_t>(height));
    index[t] = settled ? sy * pitch + sx : -1;
    open += settled ? 0 : 1;
    first = std::min(first, settled ? n : t);
  }
  firstOpen = first;
  return open;
}

KESTROVA_AVX2_CLONES void gatherIndexed(uint32_t* __restrict out, const int32_t* __restrict index, int n,
                                        const uint32_t* __restrict in) {
  for (int t = 0; t < n; ++t) out[t] = in[index[t] < 0 ? 0 : index[t]];
}

// The lens square around (cx, cy) of `src` drawn around (cx + dx, cy + dy) of `dst`. With
// `gap`, pixels of the square that get no source pixel take that colour (an opaque frame).
void lensSquare(Surface& dst, int dx, int dy, const Surface& src, int cx, int cy, double radius,
                double distance, bool transparent, const uint32_t* gap) {
  const Clear clear(src);
  const PixelFormat f = dst.format;
  const int reach = std::min(dots(radius), 1 << 14);
  // The lens square, clipped to the destination.
  const int j0 = std::max(-reach, -(cy + dy)), j1 = std::min(reach, dst.height - 1 - cy - dy);
  const int i0 = std::max(-reach, -(cx + dx)), i1 = std::min(reach, dst.width - 1 - cx - dx);
  if (j1 < j0 || i1 < i0) return;
  const int64_t farI = std::max(std::abs(int64_t{i0}), std::abs(int64_t{i1}));
  const int64_t farJ = std::max(std::abs(int64_t{j0}), std::abs(int64_t{j1}));
  const LensMap map(radius, distance, farI * farI + farJ * farJ);
  // An opaque frame copied between surfaces that keep colours alike takes whole rows: the
  // tables settle nearly every pixel, the rest are worked out one by one.
  const bool alike = f == PixelFormat::Argb8888 || (f == src.format && f != PixelFormat::Indexed8);
  if (gap && !transparent && alike && src.hasStore() && src.width < (1 << 15) && src.height < (1 << 15)) {
    const int n = i1 - i0 + 1;
    std::vector<int32_t> index(static_cast<size_t>(n));
    for (int j = j0; j <= j1; ++j) {
      uint32_t* out = dst.row(cy + dy + j) + cx + dx;
      int first = n;
      int open = lensRowIndices(index.data(), i0, n, j, map.settledMax(), map.plainEnds(), cx, cy, src.width,
                                src.height, src.width, first);
      gatherIndexed(out + i0, index.data(), n, src.pixels.data());
      const int64_t jj = int64_t{j} * j;
      for (int t = first; t < n && open > 0; ++t) {
        if (index[static_cast<size_t>(t)] >= 0) continue;
        --open;
        const int i = i0 + t;
        const int64_t d2 = int64_t{i} * i + jj;
        int si = i, sj = j;
        if (!map.outside(d2)) map.exact(i, j, d2, si, sj);
        const int sx = cx + si, sy = cy + sj;
        const bool inside = !map.outside(d2) && sx >= 0 && sy >= 0 && sx < src.width && sy < src.height;
        out[i] = inside ? toDst(src.pixel(sx, sy), f) : *gap;
      }
    }
    return;
  }
  for (int j = j0; j <= j1; ++j) {
    uint32_t* out = dst.row(cy + dy + j) + cx + dx;
    const int64_t jj = int64_t{j} * j;
    for (int i = i0; i <= i1; ++i) {
      const int64_t d2 = int64_t{i} * i + jj;
      int si = i, sj = j;
      if (map.outside(d2)) {
        if (gap) out[i] = *gap;
        continue;
      }
      map.source(i, j, d2, si, sj);
      const int sx = cx + si, sy = cy + sj;
      if (sx < 0 || sy < 0 || sx >= src.width || sy >= src.height) {
        if (gap) out[i] = *gap;
        continue;
      }
      const uint32_t v = src.pixel(sx, sy);
      if (transparent && clear(v)) continue;
      out[i] = toDst(v, f);
    }
  }
}

}  // namespace

void lens(Surface& dst, int dx, int dy, const Surface& src, int cx, int cy, double radius, double distance,
          bool transparent) {
  lensSquare(dst, dx, dy, src, cx, cy, radius, distance, transparent, nullptr);
}

void mosaic(Surface& dst, int x, int y, const Surface& src, int block, bool average, bool transparent) {
  const int n = std::max(1, block);
  const Clear clear(src);
  const PixelFormat f = dst.format;
  for (int by = 0; by < src.height; by += n) {
    const int bh = std::min(n, src.height - by);
    for (int bx = 0; bx < src.width; bx += n) {
      const int bw = std::min(n, src.width - bx);
      uint32_t colour = src.pixel(bx, by);
      if (transparent && clear(colour)) continue;  // a block with a transparent sample
      if (average) {
        uint32_t r = 0, g = 0, b = 0, count = 0;
        for (int j = 0; j < bh; ++j) {
          const uint32_t* in = src.row(by + j) + bx;
          for (int i = 0; i < bw; ++i) {
            if (transparent && clear(in[i])) continue;
            r += in[i] >> 16 & 0xFF;
            g += in[i] >> 8 & 0xFF;
            b += in[i] & 0xFF;
            ++count;
          }
        }
        colour = 0xFF000000u | (r / count) << 16 | (g / count) << 8 | (b / count);
        if (transparent && clear(colour)) continue;
      }
      colour = toDst(colour | 0xFF000000u, f);
      const int x0 = std::max(0, x + bx), x1 = std::min(dst.width, x + bx + bw);
      for (int j = std::max(0, y + by); j < std::min(dst.height, y + by + bh); ++j)
        if (x1 > x0) std::fill(dst.row(j) + x0, dst.row(j) + x1, colour);
    }
  }
}

static void blur(Surface& dst, int x, int y, const Surface& src, int radius) {
  const int n = std::clamp(radius, 1, 64);
  const Clear clear(src);
  const PixelFormat f = dst.format;
  for (int sy = 0; sy < src.height; ++sy) {
    const int py = y + sy;
    if (py < 0 || py >= dst.height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      const int px = x + sx;
      if (px < 0 || px >= dst.width || clear(src.pixel(sx, sy))) continue;
      uint32_t r = 0, g = 0, b = 0, count = 0;
      for (int j = std::max(0, sy - n); j < std::min(src.height, sy + n); ++j) {
        const uint32_t* in = src.row(j);
        for (int i = std::max(0, sx - n); i < std::min(src.width, sx + n); ++i) {
          if (clear(in[i])) continue;
          r += in[i] >> 16 & 0xFF;
          g += in[i] >> 8 & 0xFF;
          b += in[i] & 0xFF;
          ++count;
        }
      }
      if (count == 0) continue;
      dst.row(py)[px] = toDst(0xFF000000u | (r / count) << 16 | (g / count) << 8 | (b / count), f);
    }
  }
}

// Every picture pixel mixed with the destination (translucency) or with a colour.
static void mixed(Surface& dst, int x, int y, const Surface& src, bool withDestination, uint32_t colour,
                  int weight) {
  const Clear clear(src);
  const PixelFormat f = dst.format;
  const int x0 = std::max(0, x), x1 = std::min(dst.width, x + src.width);
  for (int sy = std::max(0, -y); sy < src.height && y + sy < dst.height; ++sy) {
    const uint32_t* in = src.row(sy);
    uint32_t* out = dst.row(y + sy);
    for (int px = x0; px < x1; ++px) {
      const uint32_t v = in[px - x];
      if (clear(v)) continue;
      out[px] = toDst(withDestination ? channelMix(v, out[px], 128) : channelMix(v, colour, weight), f);
    }
  }
}

bool drawScreenEffect(Surface& back, Surface& work, const EffectRunner& r, int centreX, int centreY,
                      bool direct3D) {
  if (!r.running() || !back.hasStore()) return false;
  const EffectParams& e = r.record;
  if (e.kind == kScreenBlink) return !r.visible;
  if (e.kind >= kScreenKinds) return false;
  // The frame as drawn goes to the work surface; the back buffer shows colour 16 wherever the
  // deformed picture leaves a gap.
  if (work.width != back.width || work.height != back.height || work.pixels.size() != back.pixels.size()) {
    work = Surface{};
    work.kind = "WorkSD";
    work.width = work.allocWidth = back.width;
    work.height = work.allocHeight = back.height;
    work.pixels.resize(back.pixels.size());
  }
  work.format = back.format;
  work.screen = true;
  work.allOpaque = true;
  // The frame moves to the work surface (the stores trade places: nothing is copied).
  std::swap(work.pixels, back.pixels);
  // The rotation writes every pixel itself, the lens every pixel of its square.
  if (e.kind != kScreenRotate && e.kind != kScreenLens) fillSurface(back, 16);
  const double v = r.value;
  const int time = std::max(1, e.time);
  switch (e.kind) {
    case kScreenMove: {
      const double t = std::min(v, static_cast<double>(time));
      const int x = dots(e.p[0] + (double(e.p[2]) - e.p[0]) * t / time);
      const int y = dots(e.p[1] + (double(e.p[3]) - e.p[1]) * t / time);
      blit(back, x, y, kScreenW, kScreenH, work, 0, 0, false);
      break;
    }
    case kScreenShakeX:
      blit(back, dots(r.shake), 0, kScreenW, kScreenH, work, 0, 0, false);
      break;
    case kScreenShakeY:
      blit(back, 0, dots(r.shake), kScreenW, kScreenH, work, 0, 0, false);
      break;
    case kScreenStripsX:
      strips(back, 0, 0, work, kScreenW, kScreenH, stripSize(kScreenH, e.p[2]), dots(v), true, false);
      break;
    case kScreenStripsY:
      strips(back, 0, 0, work, kScreenW, kScreenH, stripSize(kScreenW, e.p[2]), dots(v), false, false);
      break;
    case kScreenWaveX:
      wave(back, 0, 0, work, kScreenW, kScreenH, v, e.p[2], e.p[3], r.phase, true, false);
      break;
    case kScreenWaveY:
      wave(back, 0, 0, work, kScreenW, kScreenH, v, e.p[2], e.p[3], r.phase, false, false);
      break;
    case kScreenRotate:
      rotateOpaque(back, work, v, kScreenW / 2, kScreenH / 2, fillColour(back, 16));
      break;
    case kScreenIris:
      iris(back, 0, 0, work, centreX, centreY, std::min(dots(v), 1 << 14), e.p[2], false);
      break;
    case kScreenZoom: {
      const double scale = v / 640.0;
      if (scale <= 0) break;
      if (scale >= 1) {
        const int w = static_cast<int>(kScreenW / scale), h = static_cast<int>(kScreenH / scale);
        const int x = std::clamp(centreX - w / 2, 0, kScreenW - w),
                  y = std::clamp(centreY - h / 2, 0, kScreenH - h);
        stretchBlit(back, 0, 0, kScreenW, kScreenH, work, x, y, w, h, false);
      } else {
        const int w = static_cast<int>(kScreenW * scale), h = static_cast<int>(kScreenH * scale);
        stretchBlit(back, (kScreenW - w) / 2, (kScreenH - h) / 2, w, h, work, 0, 0, kScreenW, kScreenH,
                    false);
      }
      break;
    }
    case kScreenLens: {
      // Offsets far beyond the screen change nothing more.
      const int cx = centreX + std::clamp(e.p[2], -4096, 4096),
                cy = centreY + std::clamp(e.p[3], -4096, 4096);
      const double far = std::max(std::max(cx, kScreenW - cx), std::max(cy, kScreenH - cy));
      const double radius = std::sqrt(2.0) * far;
      const int reach = std::min(dots(radius), 1 << 14);
      if (cx - reach > 0 || cy - reach > 0 || cx + reach < kScreenW - 1 || cy + reach < kScreenH - 1)
        fillSurface(back, 16);
      const uint32_t gap = fillColour(back, 16);
      lensSquare(back, 0, 0, work, cx, cy, radius, v, false, &gap);
      break;
    }
    case kScreenMosaic:
      mosaic(back, 0, 0, work, dots(v), !direct3D, false);
      break;
    default:
      break;
  }
  return false;
}

void drawCharaEffect(Surface& dst, const Surface& src, int x, int y, const EffectRunner& r, int scale,
                     uint32_t colour, bool direct3D) {
  const int w = src.width, h = src.height;
  if (!r.running()) {
    blit(dst, x, y, w, h, src, 0, 0, true);
    return;
  }
  const EffectParams& e = r.record;
  const double v = r.value;
  const int k = std::max(1, scale);
  switch (e.kind) {
    case kCharaBurst:
      fourQuarterBlit(dst, x, y, w, h, src, 0, 0, dots(v), true);
      break;
    case kCharaStripsX:
      strips(dst, x, y, src, w, h, stripSize(h, e.p[2]), dots(v), true, true);
      break;
    case kCharaStripsY:
      strips(dst, x, y, src, w, h, stripSize(w, e.p[2]), dots(v), false, true);
      break;
    case kCharaWaveX:
      wave(dst, x, y, src, w, h, v, e.p[2], e.p[3], r.phase, true, true);
      break;
    case kCharaWaveY:
      wave(dst, x, y, src, w, h, v, e.p[2], e.p[3], r.phase, false, true);
      break;
    case kCharaBlink:
      if (r.visible) blit(dst, x, y, w, h, src, 0, 0, true);
      break;
    case kCharaRotateA:
    case kCharaRotateB:
      rotateTransparent(dst, x, y, src, v);
      break;
    case kCharaFlip: {
      // A card turning: squeezed towards its middle; the back face is the mirrored picture.
      const int u = std::max(1, w / 2);
      const int64_t value = std::max<int64_t>(0, static_cast<int64_t>(v));
      const int64_t m = value % u;
      const int64_t turn = (value / u) % 2 == 0 ? m : u - m - 1;
      const int width = w - 2 * static_cast<int>(turn);
      const bool back = ((value + u) / std::max(1, w)) % 2 == 1;
      if (width > 0) {
        if (back && direct3D)
          stretchBlit(dst, x + static_cast<int>(turn), y, width, h, src, w - 1, 0, -w, h, true);
        else if (back)
          for (int i = 0; i < width; ++i) {
            // DirectDraw cannot mirror a blit: one column at a time.
            const int column = w - 1 - static_cast<int>(static_cast<int64_t>(i) * w / width);
            blit(dst, x + static_cast<int>(turn) + i, y, 1, h, src, column, 0, true);
          }
        else
          stretchBlit(dst, x + static_cast<int>(turn), y, width, h, src, 0, 0, w, h, true);
      }
      break;
    }
    case kCharaIris:
      iris(dst, x, y, src, w / 2, h / 2, std::min(dots(v * k), 1 << 14), e.p[2], true);
      break;
    case kCharaZoom: {
      const int grow = dots(v - 32);
      if (w + grow > 0 && h + grow > 0)
        stretchBlit(dst, x - grow / 2, y - grow / 2, w + grow, h + grow, src, 0, 0, w, h, true);
      break;
    }
    case kCharaLens: {
      const int ox = std::clamp(e.p[2], -4096, 4096), oy = std::clamp(e.p[3], -4096, 4096);
      const double radius = std::sqrt(2.0) * (std::max(std::abs(ox), std::abs(oy)) * k + w / 2.0);
      lens(dst, x, y, src, w / 2 + ox * k, h / 2 + oy * k, radius, v, true);
      break;
    }
    case kCharaColour: {
      static constexpr int kDirect3D[4] = {128, 80, 48, 16}, kPixels[4] = {128, 64, 32, 16};
      const int strength = std::clamp(dots(v), 1, 4);
      mixed(dst, x, y, src, false, colour, (direct3D ? kDirect3D : kPixels)[strength - 1]);
      break;
    }
    case kCharaTranslucent:
      // The visibility flips with the interval: while hidden the picture shows half through.
      if (r.visible)
        blit(dst, x, y, w, h, src, 0, 0, true);
      else
        mixed(dst, x, y, src, true, 0, 0);
      break;
    case kCharaMosaic:
      mosaic(dst, x, y, src, dots(v), !direct3D, true);
      break;
    case kCharaBlur:
      blur(dst, x, y, src, dots(v));
      break;
    default:
      blit(dst, x, y, w, h, src, 0, 0, true);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// The screen colour

void ScreenColourFader::change(const std::array<int, 8>& p) {
  std::array<double, 4> next{std::clamp(p[0], 0, 255) * 1.0, std::clamp(p[1], 0, 255) * 1.0,
                             std::clamp(p[2], 0, 255) * 1.0, std::clamp(p[3], 0, 100) * 1.0};
  if (p[4] != 0) next = before;
  before = target;
  from = now;
  target = next;
  frames = static_cast<int>(std::clamp<int64_t>(int64_t{p[5]} * 6, 0, 1 << 24));
  elapsed = 0;
  if (frames == 0) now = target;
}

void ScreenColourFader::step() {
  if (elapsed >= frames) {
    now = target;
    return;
  }
  ++elapsed;
  const double t = static_cast<double>(elapsed) / frames;
  for (size_t i = 0; i < 4; ++i) now[i] = from[i] + (target[i] - from[i]) * t;
}

void ScreenColourFader::apply(Surface& back) const {
  const int a = static_cast<int>(std::lround(now[3] * 255 / 100));
  if (a <= 0 || !back.hasStore()) return;
  const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(std::lround(now[0])) << 16 |
                          static_cast<uint32_t>(std::lround(now[1])) << 8 |
                          static_cast<uint32_t>(std::lround(now[2]));
  const PixelFormat f = back.format;
  for (uint32_t& p : back.pixels) p = toDst(channelMix(colour, p, a), f);
}

}  // namespace kestrova::gfx
