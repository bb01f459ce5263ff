#include "gfx/effects.h"

#include "diag/report_log.h"
#include "gfx/blit.h"
#include "gfx/clones.h"
#include "gfx/device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

std::atomic<VectorPath> g_widestPath{VectorPath::Avx512};

}  // namespace

VectorPath vectorPath() {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  const VectorPath widest = g_widestPath.load(std::memory_order_relaxed);
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  if (avx512 && widest >= VectorPath::Avx512) return VectorPath::Avx512;
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2 && widest >= VectorPath::Avx2) return VectorPath::Avx2;
#endif
  return VectorPath::Plain;
}

namespace {

#if defined(__x86_64__)
// The rotation 4 x 4 pixels at a time: their sixteen sources lie within 6 x 6 pixels of the
// source (|c| + |s| <= 1449, so three steps either way move at most 4.25 pixels), read as a
// window of 6 rows of 8 from which each lane picks its own. Lane l = 4 dy + dx is pixel
// (dx, dy). (GCC's plain forms of several of these intrinsics start from an undefined
// register; the masked forms with whole masks do not.)
struct RotationBlocks {
  __m512i du[4], dv[4];    // block k of a group: c (dx + 4 k) + s dy and -s (dx + 4 k) + c dy
  int32_t minU, minV;      // the smallest in a block
  __m512i limitU, limitV;  // the source's size in 1/1024 pixels
  const uint32_t* in;      // the source, at least 8 x 6 pixels
  int32_t width, height;

  [[gnu::target("avx512f")]] RotationBlocks(int32_t c, int32_t s, const Surface& src)
      : limitU(_mm512_set1_epi32(src.width << 10)),
        limitV(_mm512_set1_epi32(src.height << 10)),
        in(src.pixels.data()),
        width(src.width),
        height(src.height) {
    alignas(64) int32_t u[16], v[16];
    for (int l = 0; l < 16; ++l) {
      u[l] = c * (l % 4) + s * (l / 4);
      v[l] = -s * (l % 4) + c * (l / 4);
    }
    for (int k = 0; k < 4; ++k) {
      du[k] = _mm512_add_epi32(_mm512_load_si512(u), _mm512_set1_epi32(4 * k * c));
      dv[k] = _mm512_sub_epi32(_mm512_load_si512(v), _mm512_set1_epi32(4 * k * s));
    }
    minU = *std::min_element(u, u + 16);
    minV = *std::min_element(v, v + 16);
  }
};

// The block whose top-left pixel has source position (u, v), lanes at (su, sv) (all in 1/1024
// pixels); pixels off the source take `gap`.
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512i rotationBlockAvx512(int32_t u, int32_t v,
                                                                                  __m512i su, __m512i sv,
                                                                                  const RotationBlocks& b,
                                                                                  __m512i gap) {
  const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(_mm512_cmplt_epu32_mask(su, b.limitU), sv, b.limitV);
  if (inside == 0) return gap;
  // The window's corner, moved inside the source where it would reach out of it: the pixels
  // of the block inside the source stay inside the window.
  const int32_t c0 = std::clamp((u + b.minU) >> 10, 0, b.width - 8);
  const int32_t r0 = std::clamp((v + b.minV) >> 10, 0, b.height - 6);
  const __m512i at = _mm512_sub_epi32(
      _mm512_add_epi32(_mm512_maskz_slli_epi32(0xFFFF, _mm512_maskz_srai_epi32(0xFFFF, sv, 10), 3),
                       _mm512_maskz_srai_epi32(0xFFFF, su, 10)),
      _mm512_set1_epi32(r0 * 8 + c0));
  const uint32_t* p = b.in + static_cast<ptrdiff_t>(r0) * b.width + c0;
  const ptrdiff_t w = b.width;
  __m512i rows[3];
  for (int k = 0; k < 3; ++k) {
    const uint32_t* q = p + 2 * k * w;
    rows[k] = _mm512_maskz_inserti64x4(
        0xFF, _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + w)), 1);
  }
  const __m512i upper = _mm512_permutex2var_epi32(rows[0], at, rows[1]);
  const __m512i lower = _mm512_maskz_permutexvar_epi32(0xFFFF, at, rows[2]);
  const __m512i picked =
      _mm512_mask_mov_epi32(upper, _mm512_test_epi32_mask(at, _mm512_set1_epi32(32)), lower);
  return _mm512_mask_mov_epi32(gap, inside, picked);
}

// Rows 0 .. 3 from `out` (a row `pitch` apart), `groups` times 16 pixels: pixel (x, y) from
// source position (u + c x + s y, v - s x + c y), or the gap where that lies off the source.
[[gnu::target("avx512f")]] void rotationStripAvx512(uint32_t* out, ptrdiff_t pitch, int groups, int32_t u,
                                                    int32_t v, int32_t c, int32_t s,
                                                    const RotationBlocks& blocks, uint32_t gap) {
  // (Copies: the pixels written cannot then change what the loop reads.)
  const RotationBlocks b = blocks;
  const __m512i gaps = _mm512_set1_epi32(static_cast<int>(gap));
  for (int g = 0; g < groups; ++g, out += 16) {
    const int32_t gu = u + 16 * g * c, gv = v - 16 * g * s;
    const __m512i bu = _mm512_set1_epi32(gu), bv = _mm512_set1_epi32(gv);
    __m512i q[4];
    for (int k = 0; k < 4; ++k)
      q[k] = rotationBlockAvx512(gu + 4 * k * c, gv - 4 * k * s, _mm512_add_epi32(bu, b.du[k]),
                                 _mm512_add_epi32(bv, b.dv[k]), b, gaps);
    // Four blocks of four rows of four become four rows of sixteen.
    const __m512i t0 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[0], q[1], 0x44),
                  t1 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[0], q[1], 0xEE);
    const __m512i t2 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[2], q[3], 0x44),
                  t3 = _mm512_maskz_shuffle_i32x4(0xFFFF, q[2], q[3], 0xEE);
    _mm512_storeu_si512(out, _mm512_maskz_shuffle_i32x4(0xFFFF, t0, t2, 0x88));
    _mm512_storeu_si512(out + pitch, _mm512_maskz_shuffle_i32x4(0xFFFF, t0, t2, 0xDD));
    _mm512_storeu_si512(out + 2 * pitch, _mm512_maskz_shuffle_i32x4(0xFFFF, t1, t3, 0x88));
    _mm512_storeu_si512(out + 3 * pitch, _mm512_maskz_shuffle_i32x4(0xFFFF, t1, t3, 0xDD));
  }
}
#endif

}  // namespace

void rotateOpaque(Surface& dst, const Surface& src, double degrees, int cx, int cy, uint32_t gap) {
  // Each destination pixel is mapped back into the source with sin and cos in 10-bit fixed
  // point. The mapping is linear along a row, so each row knows beforehand which of its pixels
  // come from inside the source; those are copied without tests, the rest get the gap colour.
  const double t = degrees * kDegree;
  const int64_t c = std::lround(std::cos(t) * 1024), s = std::lround(std::sin(t) * 1024);
  const int w = dst.width, h = dst.height;
  if (w <= 0 || h <= 0 || !dst.hasStore()) return;
  dst.drawnOn();
  const int64_t limitU = int64_t{src.width} << 10, limitV = int64_t{src.height} << 10;
  // Source of (x, y): (cx + (dx c + dy s) / 1024, cy + (-dx s + dy c) / 1024), for row y from
  // (u0 + c x, v0 - s x).
  auto rowU = [&](int y) { return (int64_t{-cx} * c + (y - int64_t{cy}) * s) + (int64_t{cx} << 10); };
  auto rowV = [&](int y) { return (int64_t{cx} * s + (y - int64_t{cy}) * c) + (int64_t{cy} << 10); };
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  // Whole groups of 4 x 16 pixels, off the source or not, where 32 bits hold every position
  // (the extremes are at the corners).
  bool narrowPositions = src.width >= 8 && src.height >= 6 && src.width < (1 << 20) &&
                         src.height < (1 << 20) && int64_t{src.width} * src.height < (int64_t{1} << 30);
  for (int y : {0, h - 1})
    for (int x : {0, w - 1}) {
      const int64_t u = rowU(y) + c * x, v = rowV(y) - s * x;
      narrowPositions =
          narrowPositions && std::abs(u) < (int64_t{1} << 30) && std::abs(v) < (int64_t{1} << 30);
    }
  if (narrowPositions && vectorPath() == VectorPath::Avx512) {
    const RotationBlocks blocks(static_cast<int32_t>(c), static_cast<int32_t>(s), src);
    const int groups = w / 16;
    auto pixels = [&](int y, int x0, int x1) {  // pixels x0 .. x1 - 1 of row y, one by one
      uint32_t* out = dst.row(y);
      for (int x = x0; x < x1; ++x) {
        const int64_t u = rowU(y) + c * x, v = rowV(y) - s * x;
        const bool inside = u >= 0 && v >= 0 && u < limitU && v < limitV;
        out[x] = inside ? src.pixel(static_cast<int>(u >> 10), static_cast<int>(v >> 10)) : gap;
      }
    };
    int y = 0;
    for (; y + 4 <= h; y += 4) {
      if (groups > 0)
        rotationStripAvx512(dst.row(y), dst.width, groups, static_cast<int32_t>(rowU(y)),
                            static_cast<int32_t>(rowV(y)), static_cast<int32_t>(c), static_cast<int32_t>(s),
                            blocks, gap);
      for (int r = y; r < y + 4; ++r) pixels(r, groups * 16, w);
    }
    for (; y < h; ++y) pixels(y, 0, w);
    return;
  }
#endif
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
  const uint32_t* in = src.pixels.data();
  const size_t pitch = static_cast<size_t>(src.width);
  // Inside a span every source position is a pixel of the source: 32-bit steps reach it when
  // the source is not huge.
  const bool narrowSteps =
      int64_t{src.width} * src.height < (int64_t{1} << 30) && src.width < (1 << 20) && src.height < (1 << 20);
  auto line = [&](int y, int x0, int x1) {  // pixels x0 .. x1 of row y, inside the source
    if (x1 < x0) return;
    const Span& span = spans[static_cast<size_t>(y)];
    uint32_t* out = dst.row(y);
    int64_t u = span.u0 + c * x0, v = span.v0 - s * x0;
    if (narrowSteps) {
      gatherLine(out + x0, x1 - x0 + 1, in, static_cast<int32_t>(u), static_cast<int32_t>(c),
                 static_cast<int32_t>(v), static_cast<int32_t>(-s), static_cast<int32_t>(pitch));
      return;
    }
    for (int x = x0; x <= x1; ++x, u += c, v -= s)
      out[x] = in[static_cast<size_t>(v >> 10) * pitch + static_cast<size_t>(u >> 10)];
  };
  // (Whole rows: neighbouring rows read neighbouring source lines, which stay in the cache as
  // it is; shorter runs cost more in calls than they gain.)
  for (int y = 0; y < h; ++y) line(y, spans[static_cast<size_t>(y)].lo, spans[static_cast<size_t>(y)].hi);
}

// Rotation of a picture with transparency onto (x, y) (the picture's top-left), about its
// centre; the turned picture may reach outside its rectangle.
static void rotateTransparent(Surface& dst, int x, int y, const Surface& src, double degrees) {
  const double t = degrees * kDegree;
  const int64_t c = std::lround(std::cos(t) * 1024), s = std::lround(std::sin(t) * 1024);
  const Clear clear(src);
  const PixelFormat f = dst.format;
  dst.drawnOn();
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

// The lens of one frame: a destination offset (i, j) with d2 = i² + j² inside the disc takes
// its source from (i k, j k) rounded, k = distance / √(F² − d2), F = trunc(√(radius² + distance²)).
struct LensMap {
  LensMap(double radius, double distance) : r2(radius * radius) {
    const double f = std::trunc(std::sqrt(r2 + distance * distance));
    f2 = f * f;
  }
  double r2 = 0, f2 = 0;
};

// The source offsets of a lens row pair. The mapping only depends on i² + j², so the
// offsets (i, j), (-i, j), (i, -j) and (-i, -j) share one k: for a = |i| the four rounded
// offsets are worked out together.
struct LensQuadrantRow {
  std::vector<int32_t> ip, in, jp, jn;  // offsets of +a, -a, +|j|, -|j|

  void resize(size_t n) {
    ip.resize(n);
    in.resize(n);
    jp.resize(n);
    jn.resize(n);
  }
};

// A lens offset as a whole dot: rounded by truncation, held within +-1e8, 0 for no number (the
// rule of `dots`, in a form the loops below can run several lanes at a time).
inline int32_t lensDot(double v) {
  return v > -1e8 ? static_cast<int32_t>(v < 1e8 ? v : 1e8) : (v == v ? -100000000 : 0);
}

// The offsets of a = 0 .. n-1 at row |j| = j: the source of (a, j) is (a k, j k) rounded,
// k = distance / sqrt(f2 - a² - j²) (the offset itself where f2 - a² - j² <= 0); pixels
// outside the disc (a² + j² > r2) get `none`.
struct LensOffsets {
  int32_t ip, in, jp, jn;
};
inline LensOffsets lensOffsetsAt(int32_t a, int32_t j, double f2, double distance, double r2, int32_t none) {
  const double d2 = static_cast<double>(int64_t{a} * a + int64_t{j} * j);
  const double z2 = f2 - d2;
  if (d2 > r2) return {none, none, none, none};
  if (!(z2 > 0)) return {a, -a, j, -j};
  const double k = distance / std::sqrt(z2);
  const double x = a * k, y = static_cast<double>(j) * k;
  return {lensDot(x + 0.5), lensDot(-x + 0.5), lensDot(y + 0.5), lensDot(-y + 0.5)};
}

void lensQuadrantOffsetsPlain(int32_t* ip, int32_t* in, int32_t* jp, int32_t* jn, int first, int n, int32_t j,
                              double f2, double distance, double r2, int32_t none) {
  for (int32_t a = first; a < n; ++a) {
    const LensOffsets o = lensOffsetsAt(a, j, f2, distance, r2, none);
    ip[a] = o.ip;
    in[a] = o.in;
    jp[a] = o.jp;
    jn[a] = o.jn;
  }
}

// What every offset of one quadrant row shares.
struct LensRow {
  int32_t j = 0;
  double f2 = 0, distance = 0, r2 = 0;
  int32_t none = 0;
  // Every offset stays well inside +-1e8 and is a number, so the truncation needs no holding.
  bool bounded = false;
  // The single-precision estimate may be tried (see kLensMargin).
  bool estimate = false;
  int32_t f2i = 0, r2i = 0;  // F² and the whole part of r2
  float distancef = 0;
  // The row's lanes a = 0 .. estimated are inside the disc and lensed (-1: none).
  int32_t estimated = -1;

  // Starts row j.
  void row(int32_t at) {
    j = at;
    estimated = -1;
    if (!estimate) return;
    // The largest a with a² + j² <= min(F² - 1, r2).
    const int64_t room = std::min<int64_t>(f2i - 1, r2i) - int64_t{j} * j;
    if (room < 0) return;
    int64_t a = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
    while (a * a > room) --a;
    while ((a + 1) * (a + 1) <= room) ++a;
    estimated = static_cast<int32_t>(a);
  }
};

// Source indices of one destination row of the lens square: columns i0 .. i0 + n - 1 take
// their offsets from the row pair's tables (`sip` for i >= 0, `sin` for i < 0, indexed by
// |i|; `sj` the row's), -1 where the source pixel lies off the source.
KESTROVA_AVX2_CLONES void lensRowIndices(int32_t* __restrict index, int32_t i0, int n,
                                         const int32_t* __restrict sip, const int32_t* __restrict sin,
                                         const int32_t* __restrict sj, int32_t cx, int32_t cy, int32_t width,
                                         int32_t height) {
  int t = 0;
  for (; t < n && i0 + t < 0; ++t) {
    const int32_t a = -(i0 + t);
    const int32_t sx = cx + sin[a], sy = cy + sj[a];
    const bool inside = (static_cast<uint32_t>(sx) < static_cast<uint32_t>(width)) &
                        (static_cast<uint32_t>(sy) < static_cast<uint32_t>(height));
    index[t] = inside ? sy * width + sx : -1;
  }
  for (; t < n; ++t) {
    const int32_t a = i0 + t;
    const int32_t sx = cx + sip[a], sy = cy + sj[a];
    const bool inside = (static_cast<uint32_t>(sx) < static_cast<uint32_t>(width)) &
                        (static_cast<uint32_t>(sy) < static_cast<uint32_t>(height));
    index[t] = inside ? sy * width + sx : -1;
  }
}

// n pixels from their source indices; `gap` where the index is -1.
KESTROVA_AVX2_CLONES void gatherIndexed(uint32_t* __restrict out, const int32_t* __restrict index, int n,
                                        const uint32_t* __restrict in, uint32_t gap) {
  for (int t = 0; t < n; ++t) {
    const uint32_t v = in[index[t] < 0 ? 0 : index[t]];
    out[t] = index[t] < 0 ? gap : v;
  }
}

// The opaque lens square drawn by rows: where it lies and what it reads.
struct LensRows {
  int cdx = 0, cdy = 0;                // the centre in the destination
  int32_t cx = 0, cy = 0;              // the centre in the source
  int i0 = 0, i1 = 0, j0 = 0, j1 = 0;  // the square clipped to the destination, from the centre
  const uint32_t* in = nullptr;        // the source's pixels
  int32_t width = 0, height = 0;
  uint32_t gap = 0;
};

// The lanes [lo, hi] of 16 as a mask.
inline uint32_t laneRange(int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, 15);
  if (lo > hi) return 0;
  return ((2u << hi) - 1) & ~((1u << lo) - 1);
}

// An address `start` pixels into a row, which may lie before it for the lanes a masked store
// leaves alone.
inline uint32_t* rowAt(uint32_t* row, int start) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(row) + static_cast<intptr_t>(start) * 4);
}

// A group of `lanes` columns either side of the centre that one group of offsets serves: the
// right side at |i| = a + l, the left side at |i| = a + lanes - 1 - l, for the lanes l set in
// `right` and `left`.
struct LensBlock {
  int a = 0;
  uint32_t right = 0, left = 0;
};

// The groups that cover the sides [rightLo, rightHi] and [leftLo, leftHi] (in |i|; empty when
// lo > hi). Each side runs in whole groups from its start; its last group ends at its end,
// overlapping the one before (pixels drawn twice come out the same), so only a side narrower
// than a group is drawn in part. The sides share the groups that start alike.
void planLensRow(std::vector<LensBlock>& plan, int rightLo, int rightHi, int leftLo, int leftHi, int lanes) {
  plan.clear();
  auto starts = [lanes](int lo, int hi, std::vector<int>& out) {
    out.clear();
    if (lo > hi) return;
    int a = lo;
    for (; a + lanes - 1 <= hi; a += lanes) out.push_back(a);
    if (a <= hi) out.push_back(hi - lo + 1 >= lanes ? hi - lanes + 1 : lo);
  };
  thread_local std::vector<int> right, left;
  starts(rightLo, rightHi, right);
  starts(leftLo, leftHi, left);
  const int top = lanes - 1;
  size_t r = 0, l = 0;
  while (r < right.size() || l < left.size()) {
    LensBlock b;
    const bool takeRight = r < right.size() && (l == left.size() || right[r] <= left[l]);
    const bool takeLeft = l < left.size() && (r == right.size() || left[l] <= right[r]);
    b.a = takeRight ? right[r] : left[l];
    if (takeRight) {
      b.right = laneRange(rightLo - b.a, std::min(rightHi - b.a, top));
      ++r;
    }
    if (takeLeft) {
      b.left = laneRange(b.a + top - leftHi, std::min(b.a + top - leftLo, top));
      ++l;
    }
    plan.push_back(b);
  }
}

// Groups of columns either side of the centre, a group's width apart from `a`, that draw every
// lane of the sides they draw (`right`, `left`); the row pair's other groups are drawn as the
// plan has them.
struct LensRun {
  int32_t a = 0;
  int count = 0;
  bool right = false, left = false;
  int32_t last = 0;  // where the last group starts: a group's width on, or less where it overlaps
};

// The plan of a row pair (groups of `lanes`) in runs of whole groups one after another with the
// same sides, and the parts of groups that draw part of a side.
void splitLensPlan(const std::vector<LensBlock>& plan, int lanes, std::vector<LensRun>& runs,
                   std::vector<LensBlock>& mixed) {
  const uint32_t whole = laneRange(0, lanes - 1);
  runs.clear();
  mixed.clear();
  for (const LensBlock& b : plan) {
    const bool right = b.right == whole, left = b.left == whole;
    const LensBlock rest{b.a, right ? 0u : b.right, left ? 0u : b.left};
    if (rest.right || rest.left) mixed.push_back(rest);
    if (!right && !left) continue;
    if (!runs.empty()) {
      // A group that follows the run's last, or overlaps it (the last of a side).
      LensRun& run = runs.back();
      const int32_t next = run.a + lanes * run.count;
      if (run.right == right && run.left == left && run.last == next - lanes && b.a > run.last &&
          b.a <= next) {
        ++run.count;
        run.last = b.a;
        continue;
      }
    }
    runs.push_back({b.a, 1, right, left, b.a});
  }
}

#if defined(__x86_64__)
// Most offsets are settled by a single-precision estimate of k = distance / sqrt(z): from an
// approximate reciprocal square root (relative error at most 1.5 * 2^-12) and one Newton step
// the estimate lies within 5.3e-7 of k (1.5 e² after the step, plus five and a half float
// roundings), and the double the plain loop divides out within 2^-51. Where F² - d2 >= 1 and
// 0 < distance < 400000, k_lo = k (1 - 2^-20) and k_hi = k (1 + 2^-20), each rounded, put
// v k_lo below v k (1 - 3.6e-7) and v k_hi above v k (1 + 3.6e-7) for v = a or j. Each of
// those products is rounded to a whole number, ties to even, by adding 1.5 * 2^23 in the
// multiply-add: the sum's last bit is then worth 1, as long as products stay below 2^22 (see
// LensRow::estimate); the sums' bits are compared as they are. When both give n, v k_lo >=
// n - 1/2 and v k_hi <= n + 1/2 put v k, and the double x within 2^-50 of it, strictly inside
// (n - 1/2, n + 1/2), with room to spare for the double's roundings of x + 0.5 and 0.5 - x:
// trunc(x + 0.5) = n and trunc(0.5 - x) = min(0, 1 - n), as the plain loop gives (v >= 0, so
// n >= 0). Otherwise the lane is worked out exactly. (With AVX-512 the reciprocal square root
// is good to 2^-14 and the estimate to 3.34e-7 (1.5 e² is then 6e-9): a margin of 2^-21
// (4.77e-7) leaves v k_lo below v k (1 - 8e-8), and v k_hi above v k (1 + 8e-8), still far more
// than the double's roundings need.)
constexpr float kLensBelow = 1.0f - 1.0f / (1 << 20), kLensAbove = 1.0f + 1.0f / (1 << 20);
constexpr float kRoundingSum = 12582912.0f;       // 1.5 * 2^23
constexpr int32_t kRoundingSumBits = 0x4B400000;  // its bits
constexpr float kLensBelow512 = 1.0f - 1.0f / (1 << 21), kLensAbove512 = 1.0f + 1.0f / (1 << 21);

// A double lane mask as four 32-bit lanes.
[[gnu::target("avx2")]] inline __m128i narrowMask(__m256d m) {
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// lensDot in four lanes: NaN to 0, held within +-1e8, truncated.
[[gnu::target("avx2")]] inline __m128i lensDots(__m256d v) {
  v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
  return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-1e8)), _mm256_set1_pd(1e8)));
}

// Four lanes of offsets at a, a + 1, ... worked out as the plain loop does (square root and
// division are exact in every lane), into `to` (+a, -a, +j, -j) at `at`.
[[gnu::target("avx2")]] inline void exactOffsetsAvx2(int32_t (*to)[8], int at, int32_t a, const LensRow& r) {
  const __m256d av = _mm256_add_pd(_mm256_set1_pd(a), _mm256_setr_pd(0, 1, 2, 3));
  const __m128i ai = _mm_add_epi32(_mm_set1_epi32(a), _mm_setr_epi32(0, 1, 2, 3));
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(av, av), _mm256_set1_pd(double(r.j) * r.j));  // exact
  const __m256d z2 = _mm256_sub_pd(_mm256_set1_pd(r.f2), d2);
  const __m256d lensed = _mm256_cmp_pd(z2, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d outside = _mm256_cmp_pd(d2, _mm256_set1_pd(r.r2), _CMP_GT_OQ);
  const __m256d k = _mm256_div_pd(_mm256_set1_pd(r.distance),
                                  _mm256_sqrt_pd(_mm256_blendv_pd(_mm256_set1_pd(1.0), z2, lensed)));
  const __m256d x = _mm256_mul_pd(av, k), y = _mm256_mul_pd(_mm256_set1_pd(r.j), k);
  const __m256d values[4] = {_mm256_add_pd(x, half), _mm256_sub_pd(half, x), _mm256_add_pd(y, half),
                             _mm256_sub_pd(half, y)};
  if (r.bounded && _mm256_movemask_pd(lensed) == 0xF && _mm256_movemask_pd(outside) == 0) {
    for (int o = 0; o < 4; ++o)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to[o] + at), _mm256_cvttpd_epi32(values[o]));
    return;
  }
  const __m128i l = narrowMask(lensed), out = narrowMask(outside), none = _mm_set1_epi32(r.none);
  const __m128i plain[4] = {ai, _mm_sub_epi32(_mm_setzero_si128(), ai), _mm_set1_epi32(r.j),
                            _mm_set1_epi32(-r.j)};
  for (int o = 0; o < 4; ++o) {
    // Outside the disc `none`, else the lensed offset or (not lensed) the plain one.
    const __m128i v = _mm_blendv_epi8(_mm_blendv_epi8(plain[o], lensDots(values[o]), l), none, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to[o] + at), v);
  }
}

// The offsets of +-a, +-j for eight lanes a, a + 1, ...
struct Offsets256 {
  __m256i xp, xn, yp, yn;
};

// Lanes where v k_lo and v k_hi round to the same whole number (kept in `same`), and that
// number (see kLensBelow).
[[gnu::target("avx2,fma")]] inline __m256i boundedRoundAvx2(__m256 v, __m256 below, __m256 above,
                                                            __m256i& same) {
  const __m256i lo = _mm256_castps_si256(_mm256_fmadd_ps(v, below, _mm256_set1_ps(kRoundingSum)));
  const __m256i hi = _mm256_castps_si256(_mm256_fmadd_ps(v, above, _mm256_set1_ps(kRoundingSum)));
  same = _mm256_and_si256(same, _mm256_cmpeq_epi32(lo, hi));
  return _mm256_sub_epi32(hi, _mm256_set1_epi32(kRoundingSumBits));
}

// What the estimate of one row reads, in vector lanes.
struct RowEstimate256 {
  __m256 rest;          // F² - j²
  __m256 half, triple;  // distance / 2 and 3 distance / 2
  __m256 j;

  [[gnu::target("avx2")]] explicit RowEstimate256(const LensRow& r)
      : rest(_mm256_set1_ps(static_cast<float>(r.f2i - r.j * r.j))),
        half(_mm256_set1_ps(0.5f * r.distancef)),
        triple(_mm256_set1_ps(1.5f * r.distancef)),
        j(_mm256_set1_ps(static_cast<float>(r.j))) {}
};

// The offsets of +a and +j of eight lanes a (as floats `af`) from the single-precision
// estimate, for lanes inside the disc and lensed: true when it settles them all.
[[gnu::target("avx2,fma")]] inline bool estimateAvx2(__m256 af, const RowEstimate256& e, __m256i& xp,
                                                     __m256i& yp) {
  // F² - j² - a², exact (whole numbers below 2^24).
  const __m256 z = _mm256_fnmadd_ps(af, af, e.rest);
  // distance / sqrt(z): y0 (3/2 - z/2 y0²) distance, with the distance folded in.
  const __m256 y0 = _mm256_rsqrt_ps(z);
  const __m256 h = _mm256_mul_ps(z, e.half);
  const __m256 k = _mm256_mul_ps(y0, _mm256_fnmadd_ps(_mm256_mul_ps(h, y0), y0, e.triple));
  const __m256 below = _mm256_mul_ps(k, _mm256_set1_ps(kLensBelow));
  const __m256 above = _mm256_mul_ps(k, _mm256_set1_ps(kLensAbove));
  __m256i same = _mm256_set1_epi32(-1);
  xp = boundedRoundAvx2(af, below, above, same);
  yp = boundedRoundAvx2(e.j, below, above, same);
  return _mm256_movemask_epi8(same) == -1;
}

// The same for lanes a, a + 1, ...; false when some lane needs the exact computation.
[[gnu::target("avx2,fma")]] inline bool estimatedOffsetsAvx2(int32_t a, __m256 af, const LensRow& r,
                                                             const RowEstimate256& e, __m256i& xp,
                                                             __m256i& yp) {
  return a + 7 <= r.estimated && estimateAvx2(af, e, xp, yp);
}

// The offset of -a (or -j) from that of +a, where estimated: min(0, 1 - n).
[[gnu::target("avx2")]] inline __m256i negativeOffsetsAvx2(__m256i plus) {
  return _mm256_min_epi32(_mm256_setzero_si256(), _mm256_sub_epi32(_mm256_set1_epi32(1), plus));
}

// Eight lanes a, a + 1, ... as floats.
[[gnu::target("avx2")]] inline __m256 lanesFrom8(int32_t a) {
  return _mm256_add_ps(_mm256_set1_ps(static_cast<float>(a)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
}

// All four offsets of eight lanes worked out exactly.
[[gnu::target("avx2")]] inline Offsets256 exactBlockAvx2(int32_t a, const LensRow& r) {
  alignas(32) int32_t to[4][8];
  exactOffsetsAvx2(to, 0, a, r);
  exactOffsetsAvx2(to, 4, a + 4, r);
  return {_mm256_load_si256(reinterpret_cast<const __m256i*>(to[0])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(to[1])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(to[2])),
          _mm256_load_si256(reinterpret_cast<const __m256i*>(to[3]))};
}

// The offsets of eight lanes from a: estimated where that settles them, else exact.
[[gnu::target("avx2,fma")]] inline Offsets256 blockOffsetsAvx2(int32_t a, const LensRow& r,
                                                               const RowEstimate256& e) {
  Offsets256 o;
  if (estimatedOffsetsAvx2(a, lanesFrom8(a), r, e, o.xp, o.yp))
    return {o.xp, negativeOffsetsAvx2(o.xp), o.yp, negativeOffsetsAvx2(o.yp)};
  return exactBlockAvx2(a, r);
}

// The lens moves its sources slowly along a row: a group of neighbouring pixels mostly reads
// neighbouring pixels of one source row, or of two. Such a group is read as whole stretches
// of those rows, from which each lane picks its pixel; other groups read each pixel on its
// own. Along a group the source columns rise; the source rows rise (`rising`) or fall.

// Sixteen pixels of one source row from `row` (eight lanes, offsets 0 .. 15 in `dx`).
[[gnu::target("avx2")]] inline __m256i pickAvx2(const uint32_t* row, __m256i dx) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8));
  return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(lo, dx), _mm256_permutevar8x32_epi32(hi, dx),
                            _mm256_cmpgt_epi32(dx, _mm256_set1_epi32(7)));
}

// Eight pixels of a lens row at `out`: lane l from source pixel (x, y), or the gap where that
// lies off the source. Only the lanes of `lanes` (a bit mask) are written. The source has at
// least 16 columns and fewer than 2^31 pixels.
[[gnu::target("avx2")]] inline void lensPixelsAvx2(uint32_t* out, __m256i x, __m256i y, uint32_t lanes,
                                                   bool rising, const LensRows& g) {
  if (lanes == 0xFF) {
    // As lensPixelsAvx512 picks its stretches.
    const int32_t x0 = _mm256_cvtsi256_si32(x);
    const int32_t r0 = _mm256_cvtsi256_si32(y) - (rising ? 0 : 1);
    if (x0 >= 0 && r0 >= 0 && r0 < g.height - 1) {
      const int32_t c0 = std::min(x0, g.width - 16);
      const __m256i dx = _mm256_sub_epi32(x, _mm256_set1_epi32(c0));
      const __m256i dy = _mm256_sub_epi32(y, _mm256_set1_epi32(r0));
      // 0 <= dx < 16 and 0 <= dy < 2: the pixel lies in the two stretches, so in the source.
      const __m256i near =
          _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(dx, 4), _mm256_setzero_si256()),
                           _mm256_cmpeq_epi32(_mm256_srli_epi32(dy, 1), _mm256_setzero_si256()));
      if (_mm256_movemask_epi8(near) == -1) {
        const uint32_t* row = g.in + static_cast<ptrdiff_t>(r0) * g.width + c0;
        // (Whether a group reaches the second row is as good as random: no branch.)
        const __m256i v = _mm256_blendv_epi8(pickAvx2(row, dx), pickAvx2(row + g.width, dx),
                                             _mm256_cmpgt_epi32(dy, _mm256_setzero_si256()));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
        return;
      }
      const int32_t first = _mm256_cvtsi256_si32(y), last = _mm256_extract_epi32(y, 7);
      const int32_t low = std::min(first, last), rows = std::abs(first - last) + 1;
      if (rows <= 8 && low >= 0 && low + rows <= g.height) {
        const __m256i dz = _mm256_sub_epi32(y, _mm256_set1_epi32(low));
        const __m256i within =
            _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_srli_epi32(dx, 4), _mm256_setzero_si256()),
                             _mm256_and_si256(_mm256_cmpgt_epi32(dz, _mm256_set1_epi32(-1)),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), dz)));
        if (_mm256_movemask_epi8(within) == -1) {
          const uint32_t* at = g.in + static_cast<ptrdiff_t>(low) * g.width + c0;
          __m256i v = _mm256_setzero_si256();
          for (int k = 0; k < rows; ++k, at += g.width)
            v = _mm256_blendv_epi8(v, pickAvx2(at, dx), _mm256_cmpeq_epi32(dz, _mm256_set1_epi32(k)));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
          return;
        }
      }
    }
  }
  const __m256i none = _mm256_set1_epi32(-1);
  const __m256i w = _mm256_set1_epi32(g.width), h = _mm256_set1_epi32(g.height);
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i mask =
      _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(lanes)), bits), bits);
  const __m256i inside = _mm256_and_si256(
      mask, _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x, none), _mm256_cmpgt_epi32(w, x)),
                             _mm256_and_si256(_mm256_cmpgt_epi32(y, none), _mm256_cmpgt_epi32(h, y))));
  const __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(y, w), x);
  const __m256i v = _mm256_mask_i32gather_epi32(_mm256_set1_epi32(static_cast<int>(g.gap)),
                                                reinterpret_cast<const int*>(g.in), index, inside, 4);
  _mm256_maskstore_epi32(reinterpret_cast<int*>(out), mask, v);
}

// The rows j and -j of the opaque lens square, group by group of `plan` (eight lanes): each
// group of offsets is worked out and used at once.
[[gnu::target("avx2,fma")]] void lensRowPairAvx2(uint32_t* plus, uint32_t* minus, const LensRows& rows,
                                                 const LensRow& row, const std::vector<LensBlock>& plan) {
  // (Copies: the pixels written cannot then change what the loop reads.)
  const LensRows g = rows;
  const LensRow r = row;
  const RowEstimate256 e(r);
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i cx = _mm256_set1_epi32(g.cx), cy = _mm256_set1_epi32(g.cy);
  // As lensRowPairAvx512 goes about it.
  int32_t last = INT32_MIN;
  __m256 af = _mm256_setzero_ps();
  for (const LensBlock& b : plan) {
    const int a = b.a;
    af = a == last + 8 ? _mm256_add_ps(af, _mm256_set1_ps(8.0f)) : lanesFrom8(a);
    last = a;
    Offsets256 o;
    const bool estimated = estimatedOffsetsAvx2(a, af, r, e, o.xp, o.yp);
    if (!estimated) o = exactBlockAvx2(a, r);
    if (minus && estimated) o.yn = negativeOffsetsAvx2(o.yp);
    if (b.right) {
      const __m256i x = _mm256_add_epi32(cx, o.xp);
      if (plus) lensPixelsAvx2(rowAt(plus, g.cdx + a), x, _mm256_add_epi32(cy, o.yp), b.right, true, g);
      if (minus) lensPixelsAvx2(rowAt(minus, g.cdx + a), x, _mm256_add_epi32(cy, o.yn), b.right, false, g);
    }
    if (b.left) {
      if (estimated) o.xn = negativeOffsetsAvx2(o.xp);
      const __m256i x = _mm256_add_epi32(cx, _mm256_permutevar8x32_epi32(o.xn, reverse));
      if (plus)
        lensPixelsAvx2(rowAt(plus, g.cdx - a - 7), x,
                       _mm256_add_epi32(cy, _mm256_permutevar8x32_epi32(o.yp, reverse)), b.left, false, g);
      if (minus)
        lensPixelsAvx2(rowAt(minus, g.cdx - a - 7), x,
                       _mm256_add_epi32(cy, _mm256_permutevar8x32_epi32(o.yn, reverse)), b.left, true, g);
    }
  }
}

// The window of lensPixelsAvx2 for the run loops below: eight pixels at `out` from source
// (x, y) where they lie within 16 columns from the first lane's and within its row and the one
// it moves to (a row below the centre rises, one above it falls); false, and nothing drawn,
// where they do not.
struct LensWindow256 {
  __m256i seven, one;
  __m256i lastColumns, lastRows;  // where the window may start at the latest
  [[gnu::target("avx2")]] explicit LensWindow256(const LensRows& g)
      : seven(_mm256_set1_epi32(7)),
        one(_mm256_set1_epi32(1)),
        lastColumns(_mm256_set1_epi32(g.width - 16)),
        lastRows(_mm256_set1_epi32(g.height - 2)) {}
};

[[gnu::target("avx2"), gnu::always_inline]] inline bool lensWindowPixelsAvx2(uint32_t* out, __m256i x,
                                                                             __m256i y, bool rising,
                                                                             const LensWindow256& c,
                                                                             const LensRows& g) {
  // The window's corner from the first lane's, in vector lanes; unsigned: a start off the
  // source's top or left lands at its far end, and the test fails.
  const __m256i firstRow = _mm256_broadcastd_epi32(_mm256_castsi256_si128(y));
  const __m256i columns = _mm256_min_epu32(_mm256_broadcastd_epi32(_mm256_castsi256_si128(x)), c.lastColumns);
  const __m256i rows = _mm256_min_epu32(rising ? firstRow : _mm256_sub_epi32(firstRow, c.one), c.lastRows);
  const __m256i dx = _mm256_sub_epi32(x, columns);
  const __m256i dy = _mm256_sub_epi32(y, rows);
  const uint32_t c0 = static_cast<uint32_t>(_mm256_cvtsi256_si32(columns));
  const uint32_t r0 = static_cast<uint32_t>(_mm256_cvtsi256_si32(rows));
  // 0 <= dx < 16 and 0 <= dy < 2: nothing left above bit 3 of dx or bit 0 of dy.
  const __m256i outside = _mm256_or_si256(_mm256_srli_epi32(dx, 4), _mm256_srli_epi32(dy, 1));
  if (!_mm256_testz_si256(outside, outside)) [[unlikely]]
    return false;
  const uint32_t* row = g.in + static_cast<ptrdiff_t>(r0) * g.width + c0;
  const __m256i far = _mm256_cmpgt_epi32(dx, c.seven);
  const __m256i upper = _mm256_blendv_epi8(
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)), dx),
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 8)), dx), far);
  const uint32_t* next = row + g.width;
  const __m256i lower = _mm256_blendv_epi8(
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next)), dx),
      _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next + 8)), dx), far);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_blendv_epi8(upper, lower, _mm256_cmpeq_epi32(dy, c.one)));
  return true;
}

// One group of an AVX2 run that its loop leaves, as lensRowPairAvx2 draws it.
[[gnu::target("avx2,fma"), gnu::noinline]] void lensLateGroupAvx2(uint32_t* plus, uint32_t* minus, int32_t a,
                                                                  bool right, bool left, const LensRows& g,
                                                                  const LensRow& r, const RowEstimate256& e) {
  const Offsets256 o = blockOffsetsAvx2(a, r, e);
  const __m256i cx = _mm256_set1_epi32(g.cx), cy = _mm256_set1_epi32(g.cy);
  if (right) {
    const __m256i x = _mm256_add_epi32(cx, o.xp);
    if (plus) lensPixelsAvx2(rowAt(plus, g.cdx + a), x, _mm256_add_epi32(cy, o.yp), 0xFF, true, g);
    if (minus) lensPixelsAvx2(rowAt(minus, g.cdx + a), x, _mm256_add_epi32(cy, o.yn), 0xFF, false, g);
  }
  if (left) {
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i x = _mm256_add_epi32(cx, _mm256_permutevar8x32_epi32(o.xn, reverse));
    if (plus)
      lensPixelsAvx2(rowAt(plus, g.cdx - a - 7), x,
                     _mm256_add_epi32(cy, _mm256_permutevar8x32_epi32(o.yp, reverse)), 0xFF, false, g);
    if (minus)
      lensPixelsAvx2(rowAt(minus, g.cdx - a - 7), x,
                     _mm256_add_epi32(cy, _mm256_permutevar8x32_epi32(o.yn, reverse)), 0xFF, true, g);
  }
}

// The groups of one run (eight lanes to a group) for the rows and sides the template names, as
// lensRunAvx512 goes about it.
template <bool Plus, bool Minus, bool Right, bool Left>
[[gnu::target("avx2,fma")]] void lensRunAvx2(uint32_t* plus, uint32_t* minus, const LensRun& run,
                                             const LensRows& rows, const LensRow& row) {
  // (Copies: the pixels written cannot then change what the loop reads.)
  const LensRows g = rows;
  const LensRow r = row;
  const RowEstimate256 e(r);
  const LensWindow256 window(g);
  const __m256 step = _mm256_set1_ps(8.0f);
  const __m256i cx = _mm256_set1_epi32(g.cx), cy = _mm256_set1_epi32(g.cy);
  const __m256i cxNext = _mm256_set1_epi32(g.cx + 1), cyNext = _mm256_set1_epi32(g.cy + 1);
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  thread_local std::vector<int32_t> late;
  late.resize(static_cast<size_t>(run.count));
  __m256i offsets[64];
  int32_t* left = late.data();
  for (int t0 = 0; t0 < run.count; t0 += 32) {
    const int n = std::min(32, run.count - t0);
    int32_t a = run.a + 8 * t0;
    __m256 af = lanesFrom8(a);
    uint32_t settled = 0;  // a bit a group
    for (int t = 0; t < n; ++t, a += 8, af = _mm256_add_ps(af, step)) {
      __m256i xp, yp;
      const bool same = estimateAvx2(af, e, xp, yp);
      offsets[2 * static_cast<size_t>(t)] = xp;
      offsets[2 * static_cast<size_t>(t) + 1] = yp;
      settled |= static_cast<uint32_t>(same & (a + 7 <= r.estimated)) << t;
    }
    if (t0 + n == run.count && run.last != a - 8) {
      // The last group overlaps the one before it.
      __m256i xp, yp;
      const bool same = estimateAvx2(lanesFrom8(run.last), e, xp, yp);
      const int t = n - 1;
      offsets[2 * static_cast<size_t>(t)] = xp;
      offsets[2 * static_cast<size_t>(t) + 1] = yp;
      settled = (settled & ~(1u << t)) | static_cast<uint32_t>(same & (run.last + 7 <= r.estimated)) << t;
    }
    // (A pass may start at the run's last group, which overlaps the one before it.)
    a = std::min(run.a + 8 * t0, run.last);
    for (int t = 0; t < n; ++t, a = std::min(a + 8, run.last)) {
      if (!(settled >> t & 1)) [[unlikely]] {
        *left++ = a;
        continue;
      }
      const __m256i xp = offsets[2 * static_cast<size_t>(t)], yp = offsets[2 * static_cast<size_t>(t) + 1];
      bool drawn = true;
      const __m256i below0 = _mm256_add_epi32(cy, yp);
      const __m256i above0 = _mm256_min_epi32(cy, _mm256_sub_epi32(cyNext, yp));
      if (Right) {
        const __m256i x = _mm256_add_epi32(cx, xp);
        if (Plus) drawn = lensWindowPixelsAvx2(rowAt(plus, g.cdx + a), x, below0, true, window, g) && drawn;
        if (Minus)
          drawn = lensWindowPixelsAvx2(rowAt(minus, g.cdx + a), x, above0, false, window, g) && drawn;
      }
      if (Left) {
        const __m256i x =
            _mm256_permutevar8x32_epi32(_mm256_min_epi32(cx, _mm256_sub_epi32(cxNext, xp)), reverse);
        if (Plus)
          drawn = lensWindowPixelsAvx2(rowAt(plus, g.cdx - a - 7), x,
                                       _mm256_permutevar8x32_epi32(below0, reverse), false, window, g) &&
                  drawn;
        if (Minus)
          drawn = lensWindowPixelsAvx2(rowAt(minus, g.cdx - a - 7), x,
                                       _mm256_permutevar8x32_epi32(above0, reverse), true, window, g) &&
                  drawn;
      }
      if (!drawn) [[unlikely]]
        *left++ = a;
    }
  }
  // (Pixels drawn twice come out the same.)
  for (const int32_t* at = late.data(); at < left; ++at)
    lensLateGroupAvx2(Plus ? plus : nullptr, Minus ? minus : nullptr, *at, Right, Left, g, r, e);
}

template <bool Right, bool Left>
[[gnu::target("avx2,fma")]] void lensRunAvx2(uint32_t* plus, uint32_t* minus, const LensRun& run,
                                             const LensRows& g, const LensRow& r) {
  if (plus && minus)
    lensRunAvx2<true, true, Right, Left>(plus, minus, run, g, r);
  else if (plus)
    lensRunAvx2<true, false, Right, Left>(plus, minus, run, g, r);
  else
    lensRunAvx2<false, true, Right, Left>(plus, minus, run, g, r);
}

// The rows j and -j of the opaque lens square, eight lanes to a group, as lensRowPairAvx512
// draws them.
[[gnu::target("avx2,fma")]] void lensRowPairRunsAvx2(uint32_t* plus, uint32_t* minus, const LensRows& g,
                                                     const LensRow& r, const std::vector<LensRun>& runs,
                                                     const std::vector<LensBlock>& mixed) {
  if (!mixed.empty()) lensRowPairAvx2(plus, minus, g, r, mixed);
  for (const LensRun& run : runs) {
    if (run.right && run.left)
      lensRunAvx2<true, true>(plus, minus, run, g, r);
    else if (run.right)
      lensRunAvx2<true, false>(plus, minus, run, g, r);
    else
      lensRunAvx2<false, true>(plus, minus, run, g, r);
  }
}

// The quadrant tables of one row, eight lanes at a time.
[[gnu::target("avx2,fma")]] void lensQuadrantOffsetsAvx2(int32_t* ip, int32_t* in, int32_t* jp, int32_t* jn,
                                                         int n, const LensRow& r) {
  const RowEstimate256 e(r);
  int a = 0;
  for (; a + 8 <= n; a += 8) {
    const Offsets256 o = blockOffsetsAvx2(a, r, e);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ip + a), o.xp);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(in + a), o.xn);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(jp + a), o.yp);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(jn + a), o.yn);
  }
  lensQuadrantOffsetsPlain(ip, in, jp, jn, a, n, r.j, r.f2, r.distance, r.r2, r.none);
}

// The same sixteen lanes at a time where the processor has AVX-512 (its reciprocal square root
// is good to 2^-14; its double square root and division are about twice as fast per value).
// GCC's plain forms of several of these intrinsics start from an undefined register; the
// masked forms with whole masks do not.

// Eight doubles truncated to int32.
[[gnu::target("avx512f,avx512vl")]] inline __m256i truncated(__m512d v) {
  return _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, v);
}

// Eight lanes of offsets at a worked out as the plain loop does, into `to` at `at`.
[[gnu::target("avx512f,avx512vl")]] inline void exactOffsetsAvx512(int32_t (*to)[16], int at, int32_t a,
                                                                   const LensRow& r) {
  const __m512d av = _mm512_add_pd(_mm512_set1_pd(a), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i ai = _mm256_add_epi32(_mm256_set1_epi32(a), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m512d half = _mm512_set1_pd(0.5), one = _mm512_set1_pd(1.0);
  const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(av, av), _mm512_set1_pd(double(r.j) * r.j));  // exact
  const __m512d z2 = _mm512_sub_pd(_mm512_set1_pd(r.f2), d2);
  const __mmask8 lensed = _mm512_cmp_pd_mask(z2, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __mmask8 outside = _mm512_cmp_pd_mask(d2, _mm512_set1_pd(r.r2), _CMP_GT_OQ);
  const __m512d k = _mm512_div_pd(_mm512_set1_pd(r.distance),
                                  _mm512_mask_sqrt_pd(one, 0xFF, _mm512_mask_blend_pd(lensed, one, z2)));
  const __m512d x = _mm512_mul_pd(av, k), y = _mm512_mul_pd(_mm512_set1_pd(r.j), k);
  const __m512d values[4] = {_mm512_add_pd(x, half), _mm512_sub_pd(half, x), _mm512_add_pd(y, half),
                             _mm512_sub_pd(half, y)};
  if (r.bounded && lensed == 0xFF && outside == 0) {
    for (int o = 0; o < 4; ++o)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[o] + at), truncated(values[o]));
    return;
  }
  const __m512d low = _mm512_set1_pd(-1e8), high = _mm512_set1_pd(1e8);
  const __m256i jv = _mm256_set1_epi32(r.j);
  const __m256i plain[4] = {ai, _mm256_sub_epi32(_mm256_setzero_si256(), ai), jv,
                            _mm256_sub_epi32(_mm256_setzero_si256(), jv)};
  for (int o = 0; o < 4; ++o) {
    // lensDot: NaN to 0, held within +-1e8, truncated.
    __m512d v = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(values[o], values[o], _CMP_ORD_Q), values[o]);
    v = _mm512_mask_min_pd(v, 0xFF, _mm512_mask_max_pd(v, 0xFF, v, low), high);
    __m256i t = _mm256_mask_blend_epi32(lensed, plain[o], truncated(v));
    t = _mm256_mask_blend_epi32(outside, t, _mm256_set1_epi32(r.none));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[o] + at), t);
  }
}

struct Offsets512 {
  __m512i xp, xn, yp, yn;
};

// Lanes where v k_lo and v k_hi round to the same whole number (kept in `same`), and that
// number plus kRoundingSumBits (see kLensBelow).
[[gnu::target("avx512f")]] inline __m512i boundedRoundAvx512(__m512 v, __m512 below, __m512 above,
                                                             __mmask16& same) {
  const __m512i lo = _mm512_castps_si512(_mm512_fmadd_ps(v, below, _mm512_set1_ps(kRoundingSum)));
  const __m512i hi = _mm512_castps_si512(_mm512_fmadd_ps(v, above, _mm512_set1_ps(kRoundingSum)));
  same = _mm512_mask_cmpeq_epi32_mask(same, lo, hi);
  return hi;  // the number plus kRoundingSumBits
}

// What the estimate of one row reads, in vector lanes.
struct RowEstimate512 {
  __m512 rest;          // F² - j²
  __m512 half, triple;  // distance / 2 and 3 distance / 2
  __m512 j;

  [[gnu::target("avx512f")]] explicit RowEstimate512(const LensRow& r)
      : rest(_mm512_set1_ps(static_cast<float>(r.f2i - r.j * r.j))),
        half(_mm512_set1_ps(0.5f * r.distancef)),
        triple(_mm512_set1_ps(1.5f * r.distancef)),
        j(_mm512_set1_ps(static_cast<float>(r.j))) {}
};

// The offsets of +a and +j of sixteen lanes a (as floats `af`) from the single-precision
// estimate, for lanes inside the disc and lensed, each plus kRoundingSumBits: the lanes it
// settles.
[[gnu::target("avx512f,avx512vl")]] inline __mmask16 biasedEstimateAvx512(__m512 af, const RowEstimate512& e,
                                                                          __m512i& xp, __m512i& yp) {
  const __m512 z = _mm512_fnmadd_ps(af, af, e.rest);
  const __m512 y0 = _mm512_maskz_rsqrt14_ps(0xFFFF, z);
  const __m512 h = _mm512_mul_ps(z, e.half);
  const __m512 k = _mm512_mul_ps(y0, _mm512_fnmadd_ps(_mm512_mul_ps(h, y0), y0, e.triple));
  const __m512 below = _mm512_mul_ps(k, _mm512_set1_ps(kLensBelow512));
  const __m512 above = _mm512_mul_ps(k, _mm512_set1_ps(kLensAbove512));
  __mmask16 same = 0xFFFF;
  xp = boundedRoundAvx512(af, below, above, same);
  yp = boundedRoundAvx512(e.j, below, above, same);
  return same;
}

// The same offsets as they are.
[[gnu::target("avx512f,avx512vl")]] inline __mmask16 estimateAvx512(__m512 af, const RowEstimate512& e,
                                                                    __m512i& xp, __m512i& yp) {
  const __mmask16 same = biasedEstimateAvx512(af, e, xp, yp);
  xp = _mm512_sub_epi32(xp, _mm512_set1_epi32(kRoundingSumBits));
  yp = _mm512_sub_epi32(yp, _mm512_set1_epi32(kRoundingSumBits));
  return same;
}

// The offset of -a (or -j) from that of +a, where estimated: min(0, 1 - n).
[[gnu::target("avx512f")]] inline __m512i negativeOffsetsAvx512(__m512i plus) {
  return _mm512_maskz_min_epi32(0xFFFF, _mm512_setzero_si512(), _mm512_sub_epi32(_mm512_set1_epi32(1), plus));
}

// Sixteen lanes a, a + 1, ... as floats.
[[gnu::target("avx512f")]] inline __m512 lanesFrom(int32_t a) {
  return _mm512_add_ps(_mm512_set1_ps(static_cast<float>(a)),
                       _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// All four offsets of sixteen lanes worked out exactly.
[[gnu::target("avx512f,avx512vl")]] inline Offsets512 exactBlockAvx512(int32_t a, const LensRow& r) {
  alignas(64) int32_t to[4][16];
  exactOffsetsAvx512(to, 0, a, r);
  exactOffsetsAvx512(to, 8, a + 8, r);
  return {_mm512_load_si512(to[0]), _mm512_load_si512(to[1]), _mm512_load_si512(to[2]),
          _mm512_load_si512(to[3])};
}

// The offsets of sixteen lanes from a: estimated where that settles them, else exact.
[[gnu::target("avx512f,avx512vl")]] inline Offsets512 blockOffsetsAvx512(int32_t a, const LensRow& r,
                                                                         const RowEstimate512& e) {
  if (a > r.estimated) return exactBlockAvx512(a, r);
  Offsets512 o;
  __mmask16 same = estimateAvx512(lanesFrom(a), e, o.xp, o.yp);
  // The estimate holds lane by lane, for lanes inside the disc and lensed.
  if (a + 15 > r.estimated) same &= static_cast<__mmask16>(laneRange(0, r.estimated - a));
  o.xn = negativeOffsetsAvx512(o.xp);
  o.yn = negativeOffsetsAvx512(o.yp);
  if (same == 0xFFFF) return o;
  // Only the half of the lanes it does not settle is worked out exactly.
  alignas(64) int32_t to[4][16];
  _mm512_store_si512(to[0], o.xp);
  _mm512_store_si512(to[1], o.xn);
  _mm512_store_si512(to[2], o.yp);
  _mm512_store_si512(to[3], o.yn);
  if ((same & 0xFF) != 0xFF) exactOffsetsAvx512(to, 0, a, r);
  if ((same >> 8) != 0xFF) exactOffsetsAvx512(to, 8, a + 8, r);
  return {_mm512_load_si512(to[0]), _mm512_load_si512(to[1]), _mm512_load_si512(to[2]),
          _mm512_load_si512(to[3])};
}

// Sixteen pixels of a lens row at `out` (see lensPixelsAvx2), the lanes of `lanes`, that do not
// lie within the four stretches of lensPixelsAvx512: four rows of 32 pixels where they lie
// within those, else each pixel on its own.
[[gnu::target("avx512f"), gnu::noinline]] void lensPixelsOtherAvx512(uint32_t* out, const __m512i& x,
                                                                     const __m512i& y, __mmask16 lanes,
                                                                     int32_t x0, int32_t r0,
                                                                     const LensRows& g) {
  if (lanes == 0xFFFF) {
    const ptrdiff_t w = g.width;
    const int32_t c0 = std::clamp(x0, 0, g.width - 32);
    const __m512i dx = _mm512_sub_epi32(x, _mm512_set1_epi32(c0));
    const __m512i dy = _mm512_sub_epi32(y, _mm512_set1_epi32(r0));
    if (_mm512_mask_cmplt_epu32_mask(_mm512_cmplt_epu32_mask(dx, _mm512_set1_epi32(32)), dy,
                                     _mm512_set1_epi32(4)) == 0xFFFF) {
      const uint32_t* row = g.in + static_cast<ptrdiff_t>(r0) * w + c0;
      __m512i v = _mm512_permutex2var_epi32(_mm512_loadu_si512(row), dx, _mm512_loadu_si512(row + 16));
      for (int k = 1; k < 4; ++k) {
        const uint32_t* at = row + k * w;
        v = _mm512_mask_mov_epi32(
            v, _mm512_cmpeq_epi32_mask(dy, _mm512_set1_epi32(k)),
            _mm512_permutex2var_epi32(_mm512_loadu_si512(at), dx, _mm512_loadu_si512(at + 16)));
      }
      _mm512_storeu_si512(out, v);
      return;
    }
  }
  const __m512i wv = _mm512_set1_epi32(g.width), h = _mm512_set1_epi32(g.height);
  const __mmask16 inside = _mm512_mask_cmplt_epu32_mask(_mm512_mask_cmplt_epu32_mask(lanes, x, wv), y, h);
  const __m512i index = _mm512_add_epi32(_mm512_mullo_epi32(y, wv), x);
  _mm512_mask_storeu_epi32(
      out, lanes,
      _mm512_mask_i32gather_epi32(_mm512_set1_epi32(static_cast<int>(g.gap)), inside, index, g.in, 4));
}

// Sixteen pixels of a lens row at `out` (see lensPixelsAvx2). Nearly every group lies within
// 16 columns and 4 rows of the source: it picks its pixels from those four 16-pixel stretches
// with two permutes. The source has at least 32 columns, 4 rows and fewer than 2^31 pixels.
template <bool Full>
[[gnu::target("avx512f"), gnu::always_inline]] inline void lensPixelsAvx512(uint32_t* out, __m512i x,
                                                                            __m512i y, __mmask16 lanes,
                                                                            bool rising, const LensRows& g) {
  // The window starts at the first drawn lane's column, and at its row where the rows rise
  // along the group, else three rows above it; held inside the source (a lane outside it then
  // fails the test below).
  __m512i first = x, firstRow = y;
  if (!Full) {
    const __m512i lane = _mm512_set1_epi32(static_cast<int>(__builtin_ctz(lanes)));
    first = _mm512_maskz_permutexvar_epi32(0xFFFF, lane, x);
    firstRow = _mm512_maskz_permutexvar_epi32(0xFFFF, lane, y);
  }
  const int32_t x0 = _mm512_cvtsi512_si32(first), y0 = _mm512_cvtsi512_si32(firstRow);
  const int32_t r0 = std::clamp(rising ? y0 : y0 - 3, 0, g.height - 4);
  const int32_t c0 = std::clamp(x0, 0, g.width - 16);
  const ptrdiff_t w = g.width;
  const __m512i dx = _mm512_sub_epi32(x, _mm512_set1_epi32(c0));
  const __m512i dy = _mm512_sub_epi32(y, _mm512_set1_epi32(r0));
  const __mmask16 within = _mm512_mask_cmplt_epu32_mask(
      _mm512_mask_cmplt_epu32_mask(lanes, dx, _mm512_set1_epi32(16)), dy, _mm512_set1_epi32(4));
  if (within != lanes) [[unlikely]] {
    lensPixelsOtherAvx512(out, x, y, lanes, x0, r0, g);
    return;
  }
  // Lane index dx + 16 dy: the permutes read its low five bits, bit 5 picks the pair.
  const __m512i at = _mm512_add_epi32(dx, _mm512_maskz_slli_epi32(0xFFFF, dy, 4));
  const uint32_t* row = g.in + static_cast<ptrdiff_t>(r0) * w + c0;
  const __m512i upper = _mm512_permutex2var_epi32(_mm512_loadu_si512(row), at, _mm512_loadu_si512(row + w));
  const __m512i lower =
      _mm512_permutex2var_epi32(_mm512_loadu_si512(row + 2 * w), at, _mm512_loadu_si512(row + 3 * w));
  const __m512i v = _mm512_mask_mov_epi32(upper, _mm512_test_epi32_mask(at, _mm512_set1_epi32(32)), lower);
  if (Full)
    _mm512_storeu_si512(out, v);
  else
    _mm512_mask_storeu_epi32(out, lanes, v);
}

// What lensWindowPixels keeps at hand.
struct LensWindow {
  __m512i one, two, four, pair;
  // Where a window of two rows of 32 pixels may start at the latest, and one of four rows.
  __m512i lastPairColumn, lastPairRow;
  uint32_t lastRow;
  [[gnu::target("avx512f")]] explicit LensWindow(const LensRows& g)
      : one(_mm512_set1_epi32(1)),
        two(_mm512_set1_epi32(2)),
        four(_mm512_set1_epi32(4)),
        pair(_mm512_set1_epi32(32)),
        lastPairColumn(_mm512_set1_epi32(g.width - 32)),
        lastPairRow(_mm512_set1_epi32(g.height - 2)),
        lastRow(static_cast<uint32_t>(g.height - 4)) {}
};

// The sixteen pixels of a group at `out` from source (x, y), where they lie within 32 columns
// from the first lane's and within its row and the one the group moves to, or (a steeper
// group) within four rows; false, and nothing drawn, where they do not. A row below the centre
// rises, one above it falls.
[[gnu::target("avx512f"), gnu::always_inline]] inline bool lensWindowPixels(uint32_t* out, __m512i x,
                                                                            __m512i y, bool rising,
                                                                            const LensWindow& c,
                                                                            const LensRows& g) {
  // The window's corner from the first lane's, in vector lanes; unsigned: a start off the
  // source's top or left lands at its far end, and the test fails.
  const __m512i first = _mm512_maskz_broadcastd_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, x, 0));
  const __m512i firstRow = _mm512_maskz_broadcastd_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, y, 0));
  const __m512i columns = _mm512_maskz_min_epu32(0xFFFF, first, c.lastPairColumn);
  const __m512i rows =
      _mm512_maskz_min_epu32(0xFFFF, rising ? firstRow : _mm512_sub_epi32(firstRow, c.one), c.lastPairRow);
  const __m512i dx = _mm512_sub_epi32(x, columns);
  const __m512i dy = _mm512_sub_epi32(y, rows);
  const uint32_t c0 = static_cast<uint32_t>(_mm512_cvtsi512_si32(columns));
  const uint32_t r0 = static_cast<uint32_t>(_mm512_cvtsi512_si32(rows));
  const uint32_t y0 = static_cast<uint32_t>(_mm512_cvtsi512_si32(firstRow));
  const __mmask16 across = _mm512_cmplt_epu32_mask(dx, c.pair);
  const __mmask16 within = _mm512_mask_cmplt_epu32_mask(across, dy, c.two);
  const ptrdiff_t w = g.width;
  if (!_kortestc_mask16_u8(within, within)) [[unlikely]] {
    // A steeper group: four rows.
    const uint32_t r1 = std::min(y0 - (rising ? 0 : 3), c.lastRow);
    const __m512i dy1 = _mm512_sub_epi32(y, _mm512_set1_epi32(static_cast<int>(r1)));
    const __mmask16 steep = _mm512_mask_cmplt_epu32_mask(across, dy1, c.four);
    if (!_kortestc_mask16_u8(steep, steep)) return false;
    const uint32_t* p = g.in + static_cast<ptrdiff_t>(r1) * w + c0;
    __m512i v = _mm512_permutex2var_epi32(_mm512_loadu_si512(p), dx, _mm512_loadu_si512(p + 16));
    for (int k = 1; k < 4; ++k) {
      const uint32_t* q = p + k * w;
      v = _mm512_mask_mov_epi32(
          v, _mm512_cmpeq_epi32_mask(dy1, _mm512_set1_epi32(k)),
          _mm512_permutex2var_epi32(_mm512_loadu_si512(q), dx, _mm512_loadu_si512(q + 16)));
    }
    _mm512_storeu_si512(out, v);
    return true;
  }
  const uint32_t* p = g.in + static_cast<ptrdiff_t>(r0) * w + c0;
  const __m512i upper = _mm512_permutex2var_epi32(_mm512_loadu_si512(p), dx, _mm512_loadu_si512(p + 16));
  const __m512i lower =
      _mm512_permutex2var_epi32(_mm512_loadu_si512(p + w), dx, _mm512_loadu_si512(p + w + 16));
  _mm512_storeu_si512(out, _mm512_mask_mov_epi32(upper, _mm512_test_epi32_mask(dy, dy), lower));
  return true;
}

// One group of a run that its loop leaves: its offsets, estimated or exact, and its pixels,
// whatever their sources.
[[gnu::target("avx512f,avx512vl"), gnu::noinline]] void lensLateGroupAvx512(uint32_t* plus, uint32_t* minus,
                                                                            int32_t a, bool right, bool left,
                                                                            const LensRows& g,
                                                                            const LensRow& r,
                                                                            const RowEstimate512& e) {
  const Offsets512 o = blockOffsetsAvx512(a, r, e);
  const __m512i cx = _mm512_set1_epi32(g.cx), cy = _mm512_set1_epi32(g.cy);
  if (right) {
    const __m512i x = _mm512_add_epi32(cx, o.xp);
    if (plus) lensPixelsAvx512<true>(rowAt(plus, g.cdx + a), x, _mm512_add_epi32(cy, o.yp), 0xFFFF, true, g);
    if (minus)
      lensPixelsAvx512<true>(rowAt(minus, g.cdx + a), x, _mm512_add_epi32(cy, o.yn), 0xFFFF, false, g);
  }
  if (left) {
    const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i x = _mm512_add_epi32(cx, _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, o.xn));
    if (plus)
      lensPixelsAvx512<true>(rowAt(plus, g.cdx - a - 15), x,
                             _mm512_add_epi32(cy, _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, o.yp)),
                             0xFFFF, false, g);
    if (minus)
      lensPixelsAvx512<true>(rowAt(minus, g.cdx - a - 15), x,
                             _mm512_add_epi32(cy, _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, o.yn)),
                             0xFFFF, true, g);
  }
}

// The groups of one run for the rows and sides the template names. The common case, offsets
// the estimate settles and pixels within the window, stays in the loop; the groups it leaves
// are done after it (no call inside the loop, so its constants stay in registers).
template <bool Plus, bool Minus, bool Right, bool Left>
[[gnu::target("avx512f,avx512vl")]] void lensRunAvx512(uint32_t* plus, uint32_t* minus, const LensRun& run,
                                                       const LensRows& rows, const LensRow& row) {
  // (Copies: the pixels written cannot then change what the loop reads.)
  const LensRows g = rows;
  const LensRow r = row;
  const RowEstimate512 e(r);
  const LensWindow window(g);
  const __m512 step = _mm512_set1_ps(16.0f);
  // The offsets below come with kRoundingSumBits added: these take it off again.
  const __m512i cx = _mm512_set1_epi32(g.cx), cy = _mm512_set1_epi32(g.cy);
  const __m512i bias = _mm512_set1_epi32(kRoundingSumBits), one = _mm512_set1_epi32(1);
  const __m512i cxLess = _mm512_sub_epi32(cx, bias), cyLess = _mm512_sub_epi32(cy, bias);
  const __m512i cxNext = _mm512_add_epi32(_mm512_add_epi32(cx, one), bias);
  const __m512i cyNext = _mm512_add_epi32(_mm512_add_epi32(cy, one), bias);
  const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  thread_local std::vector<int32_t> late;
  late.resize(static_cast<size_t>(run.count));
  __m512i offsets[64];
  int32_t* left = late.data();
  const int32_t last = run.last;
  // First the offsets of every group, then the pixels: each loop's work per group is short
  // enough for the processor to run several groups at once.
  __mmask16 same[32];  // per group of a pass, the lanes the estimate settled
  for (int t0 = 0; t0 < run.count; t0 += 32) {
    const int n = std::min(32, run.count - t0);
    const bool overlaps = t0 + n == run.count && last != run.a + 16 * (run.count - 1);
    const int whole = n - (overlaps ? 1 : 0);
    __m512 af = lanesFrom(run.a + 16 * t0);
    for (int t = 0; t < whole; ++t, af = _mm512_add_ps(af, step)) {
      __m512i xp, yp;
      same[t] = biasedEstimateAvx512(af, e, xp, yp);
      offsets[2 * static_cast<size_t>(t)] = xp;
      offsets[2 * static_cast<size_t>(t) + 1] = yp;
    }
    if (overlaps) {
      // The last group overlaps the one before it.
      __m512i xp, yp;
      same[n - 1] = biasedEstimateAvx512(lanesFrom(last), e, xp, yp);
      offsets[2 * static_cast<size_t>(n - 1)] = xp;
      offsets[2 * static_cast<size_t>(n - 1) + 1] = yp;
    }
    // The estimate holds only for lanes inside the disc and lensed: groups past those are done
    // late.
    for (int t = n - 1; t >= 0 && std::min(run.a + 16 * (t0 + t), last) + 15 > r.estimated; --t) same[t] = 0;
    // (A pass may start at the run's last group, which overlaps the one before it.)
    int32_t a = std::min(run.a + 16 * t0, last);
    for (int t = 0; t < n; ++t, a = std::min(a + 16, last)) {
      if (same[t] != 0xFFFF) [[unlikely]] {
        *left++ = a;
        continue;
      }
      const __m512i xp = offsets[2 * static_cast<size_t>(t)], yp = offsets[2 * static_cast<size_t>(t) + 1];
      // The rows below the centre take +yp, those above it min(0, 1 - yp); the left side -xp's
      // counterpart min(0, 1 - xp), lanes reversed.
      bool drawn = true;
      const __m512i below0 = _mm512_add_epi32(cyLess, yp);
      const __m512i above0 = _mm512_maskz_min_epi32(0xFFFF, cy, _mm512_sub_epi32(cyNext, yp));
      if (Right) {
        const __m512i x = _mm512_add_epi32(cxLess, xp);
        if (Plus) drawn = lensWindowPixels(rowAt(plus, g.cdx + a), x, below0, true, window, g) && drawn;
        if (Minus) drawn = lensWindowPixels(rowAt(minus, g.cdx + a), x, above0, false, window, g) && drawn;
      }
      if (Left) {
        const __m512i x = _mm512_maskz_permutexvar_epi32(
            0xFFFF, reverse, _mm512_maskz_min_epi32(0xFFFF, cx, _mm512_sub_epi32(cxNext, xp)));
        if (Plus)
          drawn =
              lensWindowPixels(rowAt(plus, g.cdx - a - 15), x,
                               _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, below0), false, window, g) &&
              drawn;
        if (Minus)
          drawn =
              lensWindowPixels(rowAt(minus, g.cdx - a - 15), x,
                               _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, above0), true, window, g) &&
              drawn;
      }
      if (!drawn) [[unlikely]]
        *left++ = a;
    }
  }
  // (Pixels drawn twice come out the same.)
  for (const int32_t* at = late.data(); at < left; ++at)
    lensLateGroupAvx512(Plus ? plus : nullptr, Minus ? minus : nullptr, *at, Right, Left, g, r, e);
}

template <bool Right, bool Left>
[[gnu::target("avx512f,avx512vl")]] void lensRunAvx512(uint32_t* plus, uint32_t* minus, const LensRun& run,
                                                       const LensRows& g, const LensRow& r) {
  if (plus && minus)
    lensRunAvx512<true, true, Right, Left>(plus, minus, run, g, r);
  else if (plus)
    lensRunAvx512<true, false, Right, Left>(plus, minus, run, g, r);
  else
    lensRunAvx512<false, true, Right, Left>(plus, minus, run, g, r);
}

// The groups of a row pair that draw part of a side, as lensRowPairAvx2 does.
[[gnu::target("avx512f,avx512vl"), gnu::noinline]] void lensMixedAvx512(uint32_t* plus, uint32_t* minus,
                                                                        const LensRows& g, const LensRow& r,
                                                                        const std::vector<LensBlock>& plan) {
  const RowEstimate512 e(r);
  const __m512i reverse = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i cx = _mm512_set1_epi32(g.cx), cy = _mm512_set1_epi32(g.cy);
  for (const LensBlock& b : plan) {
    const int a = b.a;
    const Offsets512 o = blockOffsetsAvx512(a, r, e);
    const __mmask16 right = static_cast<__mmask16>(b.right), left = static_cast<__mmask16>(b.left);
    if (right) {
      const __m512i x = _mm512_add_epi32(cx, o.xp);
      if (plus)
        lensPixelsAvx512<false>(rowAt(plus, g.cdx + a), x, _mm512_add_epi32(cy, o.yp), right, true, g);
      if (minus)
        lensPixelsAvx512<false>(rowAt(minus, g.cdx + a), x, _mm512_add_epi32(cy, o.yn), right, false, g);
    }
    if (left) {
      const __m512i x = _mm512_add_epi32(cx, _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, o.xn));
      if (plus)
        lensPixelsAvx512<false>(rowAt(plus, g.cdx - a - 15), x,
                                _mm512_add_epi32(cy, _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, o.yp)),
                                left, false, g);
      if (minus)
        lensPixelsAvx512<false>(rowAt(minus, g.cdx - a - 15), x,
                                _mm512_add_epi32(cy, _mm512_maskz_permutexvar_epi32(0xFFFF, reverse, o.yn)),
                                left, true, g);
    }
  }
}

// The rows j and -j of the opaque lens square as lensRowPairAvx2 draws them, sixteen lanes to
// a group: the runs of whole groups in loops of their own, the groups that draw part of a side
// (`mixed`) as the plan has them.
[[gnu::target("avx512f,avx512vl")]] void lensRowPairAvx512(uint32_t* plus, uint32_t* minus, const LensRows& g,
                                                           const LensRow& r, const std::vector<LensRun>& runs,
                                                           const std::vector<LensBlock>& mixed) {
  if (!mixed.empty()) lensMixedAvx512(plus, minus, g, r, mixed);
  for (const LensRun& run : runs) {
    if (run.right && run.left)
      lensRunAvx512<true, true>(plus, minus, run, g, r);
    else if (run.right)
      lensRunAvx512<true, false>(plus, minus, run, g, r);
    else
      lensRunAvx512<false, true>(plus, minus, run, g, r);
  }
}

// The quadrant tables of one row, sixteen lanes at a time.
[[gnu::target("avx512f,avx512vl")]] void lensQuadrantOffsetsAvx512(int32_t* ip, int32_t* in, int32_t* jp,
                                                                   int32_t* jn, int n, const LensRow& r) {
  const RowEstimate512 e(r);
  int a = 0;
  for (; a + 16 <= n; a += 16) {
    const Offsets512 o = blockOffsetsAvx512(a, r, e);
    _mm512_storeu_si512(ip + a, o.xp);
    _mm512_storeu_si512(in + a, o.xn);
    _mm512_storeu_si512(jp + a, o.yp);
    _mm512_storeu_si512(jn + a, o.yn);
  }
  lensQuadrantOffsetsPlain(ip, in, jp, jn, a, n, r.j, r.f2, r.distance, r.r2, r.none);
}
#endif

void lensQuadrantOffsets(int32_t* ip, int32_t* in, int32_t* jp, int32_t* jn, int n, const LensRow& r,
                         VectorPath path) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  if (path == VectorPath::Avx512) {
    lensQuadrantOffsetsAvx512(ip, in, jp, jn, n, r);
    return;
  }
  if (path == VectorPath::Avx2) {
    lensQuadrantOffsetsAvx2(ip, in, jp, jn, n, r);
    return;
  }
#endif
  (void)path;
  lensQuadrantOffsetsPlain(ip, in, jp, jn, 0, n, r.j, r.f2, r.distance, r.r2, r.none);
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
  dst.drawnOn();
  if (!src.hasStore()) {  // nothing to draw from: the square shows the gap
    if (gap)
      for (int j = j0; j <= j1; ++j) std::fill_n(dst.row(cy + dy + j) + cx + dx + i0, i1 - i0 + 1, *gap);
    return;
  }
  const int farI = std::max(std::abs(i0), std::abs(i1));
  const int farJ = std::max(std::abs(j0), std::abs(j1));
  const LensMap map(radius, distance);
  LensRow facts;
  facts.f2 = map.f2;
  facts.r2 = map.r2;
  facts.distance = distance;
  // Sources off the picture: the offset of a pixel outside the disc lands far outside too.
  facts.none = 1 << 29;
  // k is at most |distance| (where lensed, F² − d2 >= 1), so offsets stay below
  // (far + 1) |distance| + 1.
  facts.bounded = std::abs(distance) * (std::max(farI, farJ) + 1) + 1 < 1e8;
  // The estimate's whole numbers stay below 2^24 (a and j below 4096 with a group's lanes),
  // its offsets below 2^31.
  facts.estimate = distance > 0 && distance < 400000 && map.f2 < double(1 << 24) &&
                   map.r2 < double(1 << 24) && farI < 4000 && farJ < 4000;
  if (facts.estimate) {
    facts.f2i = static_cast<int32_t>(map.f2);
    facts.r2i = static_cast<int32_t>(map.r2);
    facts.distancef = static_cast<float>(distance);
    // Where estimated, F² - d2 >= max(1, F² - trunc(r2)), which bounds k; the products a k and
    // j k (with the margins) stay below 2^22. (They do whenever the limits above hold: k is then
    // below about 91; the test keeps the estimate's rounding (see kLensBelow) sound regardless.)
    const double kMax = distance / std::sqrt(std::max(1.0, map.f2 - std::trunc(map.r2)));
    facts.estimate = (std::max(farI, farJ) + 16) * kMax * 1.001 < double(1 << 22);
  }
  // An opaque frame copied between surfaces that keep colours alike takes whole rows.
  const bool alike = f == PixelFormat::Argb8888 || (f == src.format && f != PixelFormat::Indexed8);
  const bool rows = gap && !transparent && alike;
  const VectorPath path = vectorPath();
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  if (rows && path != VectorPath::Plain && src.width >= 32 && src.height >= 4 &&
      int64_t{src.width} * src.height < (int64_t{1} << 31)) {
    LensRows g;
    g.cdx = cx + dx;
    g.cdy = cy + dy;
    g.cx = cx;
    g.cy = cy;
    g.i0 = i0;
    g.i1 = i1;
    g.j0 = j0;
    g.j1 = j1;
    g.in = src.pixels.data();
    g.width = src.width;
    g.height = src.height;
    g.gap = *gap;
    // The column i = 0 is on both sides: its offsets are 0 either way.
    thread_local std::vector<LensBlock> plan, mixed;
    thread_local std::vector<LensRun> runs;
    planLensRow(plan, std::max(i0, 0), i1, std::max(0, -i1), -i0, path == VectorPath::Avx512 ? 16 : 8);
    splitLensPlan(plan, path == VectorPath::Avx512 ? 16 : 8, runs, mixed);
    for (int j = 0; j <= farJ; ++j) {
      const bool below = j <= j1 && j >= j0, above = j > 0 && -j >= j0 && -j <= j1;
      if (!below && !above) continue;
      facts.row(j);
      uint32_t* plus = below ? dst.row(g.cdy + j) : nullptr;
      uint32_t* minus = above ? dst.row(g.cdy - j) : nullptr;
      if (path == VectorPath::Avx512)
        lensRowPairAvx512(plus, minus, g, facts, runs, mixed);
      else
        lensRowPairRunsAvx2(plus, minus, g, facts, runs, mixed);
    }
    return;
  }
#endif
  const size_t quadrant = static_cast<size_t>(farI) + 1;
  thread_local LensQuadrantRow q;
  thread_local std::vector<int32_t> index;
  q.resize(quadrant);
  const int n = i1 - i0 + 1;
  index.resize(static_cast<size_t>(n));
  for (int j = 0; j <= farJ; ++j) {
    const bool below = j <= j1 && j >= j0, above = j > 0 && -j >= j0 && -j <= j1;
    if (!below && !above) continue;
    facts.row(j);
    lensQuadrantOffsets(q.ip.data(), q.in.data(), q.jp.data(), q.jn.data(), static_cast<int>(quadrant), facts,
                        path);
    for (int side = 0; side < 2; ++side) {
      if (side == 0 ? !below : !above) continue;
      const int row = side == 0 ? j : -j;
      const int32_t* sj = side == 0 ? q.jp.data() : q.jn.data();
      uint32_t* out = dst.row(cy + dy + row) + cx + dx + i0;
      lensRowIndices(index.data(), i0, n, q.ip.data(), q.in.data(), sj, cx, cy, src.width, src.height);
      if (rows) {
        gatherIndexed(out, index.data(), n, src.pixels.data(), *gap);
        continue;
      }
      for (int t = 0; t < n; ++t) {
        const int32_t k = index[static_cast<size_t>(t)];
        if (k < 0) {
          if (gap) out[t] = *gap;
          continue;
        }
        const uint32_t v = src.pixels[static_cast<size_t>(k)];
        if (transparent && clear(v)) continue;
        out[t] = toDst(v, f);
      }
    }
  }
}

}  // namespace

void limitVectorPath(VectorPath widest) {
  g_widestPath.store(widest, std::memory_order_relaxed);
}

void lens(Surface& dst, int dx, int dy, const Surface& src, int cx, int cy, double radius, double distance,
          bool transparent) {
  lensSquare(dst, dx, dy, src, cx, cy, radius, distance, transparent, nullptr);
}

void mosaic(Surface& dst, int x, int y, const Surface& src, int block, bool average, bool transparent) {
  const int n = std::max(1, block);
  const Clear clear(src);
  const PixelFormat f = dst.format;
  dst.drawnOn();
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
  dst.drawnOn();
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
  dst.drawnOn();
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

namespace {

// The screen lens around the hero's centre: its centre and radius.
struct ScreenLens {
  int cx, cy;
  double radius;
};
ScreenLens screenLens(const EffectParams& e, int centreX, int centreY) {
  // Offsets far beyond the screen change nothing more.
  const int cx = centreX + std::clamp(e.p[2], -4096, 4096), cy = centreY + std::clamp(e.p[3], -4096, 4096);
  const double far = std::max(std::max(cx, kScreenW - cx), std::max(cy, kScreenH - cy));
  return {cx, cy, std::sqrt(2.0) * far};
}

// The source pixels the lens square of lensSquare(dst, 0, 0, src of dst's size, ...) reads, or
// the whole picture where that is not simply found. Within the disc and where lensed every
// offset grows (or, on the negative sides, falls) with |i| and with |j|, so the square's
// extremes lie at the corners of its four quadrants.
PixelArea lensReads(const Surface& dst, int cx, int cy, double radius, double distance) {
  const PixelArea whole{0, 0, dst.width, dst.height};
  const int reach = std::min(dots(radius), 1 << 14);
  const int j0 = std::max(-reach, -cy), j1 = std::min(reach, dst.height - 1 - cy);
  const int i0 = std::max(-reach, -cx), i1 = std::min(reach, dst.width - 1 - cx);
  if (j1 < j0 || i1 < i0 || !(distance > 0)) return whole;
  const LensMap map(radius, distance);
  const int64_t farI = std::max(std::abs(i0), std::abs(i1)), farJ = std::max(std::abs(j0), std::abs(j1));
  const double farthest = static_cast<double>(farI * farI + farJ * farJ);
  if (!(farthest <= map.r2 && farthest < map.f2)) return whole;
  // The |i| (and |j|) ranges of each side of the centre, with the side's sign.
  struct Side {
    int lo, hi, sign;
  };
  const Side columns[2] = {{std::max(i0, 0), i1, 1}, {std::max(0, -i1), -i0, -1}};
  const Side rows[2] = {{std::max(j0, 0), j1, 1}, {std::max(0, -j1), -j0, -1}};
  int64_t x0 = INT64_MAX, x1 = INT64_MIN, y0 = INT64_MAX, y1 = INT64_MIN;
  for (const Side& c : columns)
    for (const Side& r : rows) {
      if (c.lo > c.hi || r.lo > r.hi) continue;
      for (int a : {c.lo, c.hi})
        for (int j : {r.lo, r.hi}) {
          const LensOffsets o = lensOffsetsAt(a, j, map.f2, distance, map.r2, 0);
          const int64_t x = int64_t{cx} + (c.sign > 0 ? o.ip : o.in),
                        y = int64_t{cy} + (r.sign > 0 ? o.jp : o.jn);
          x0 = std::min(x0, x);
          x1 = std::max(x1, x);
          y0 = std::min(y0, y);
          y1 = std::max(y1, y);
        }
    }
  const auto clampTo = [](int64_t v, int size) { return static_cast<int>(std::clamp<int64_t>(v, 0, size)); };
  return {clampTo(x0, dst.width), clampTo(y0, dst.height), clampTo(x1 + 1, dst.width),
          clampTo(y1 + 1, dst.height)};
}

}  // namespace

PixelArea screenEffectReads(const Surface& back, const EffectRunner& r, int centreX, int centreY) {
  if (r.running() && r.record.kind == kScreenLens && back.hasStore()) {
    const ScreenLens l = screenLens(r.record, centreX, centreY);
    return lensReads(back, l.cx, l.cy, l.radius, r.value);
  }
  return {0, 0, back.width, back.height};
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
      const ScreenLens l = screenLens(e, centreX, centreY);
      const int reach = std::min(dots(l.radius), 1 << 14);
      if (l.cx - reach > 0 || l.cy - reach > 0 || l.cx + reach < kScreenW - 1 || l.cy + reach < kScreenH - 1)
        fillSurface(back, 16);
      const uint32_t gap = fillColour(back, 16);
      lensSquare(back, 0, 0, work, l.cx, l.cy, l.radius, v, false, &gap);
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
