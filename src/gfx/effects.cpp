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
  dst.drawnOn();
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
void lensQuadrantOffsetsPlain(int32_t* ip, int32_t* in, int32_t* jp, int32_t* jn, int first, int n, int32_t j,
                              double f2, double distance, double r2, int32_t none) {
  const double jd = j;
  for (int32_t a = first; a < n; ++a) {
    const double d2 = static_cast<double>(int64_t{a} * a + int64_t{j} * j);
    const double z2 = f2 - d2;
    if (d2 > r2) {
      ip[a] = in[a] = jp[a] = jn[a] = none;
    } else if (z2 > 0) {
      const double k = distance / std::sqrt(z2);
      const double x = a * k, y = jd * k;
      ip[a] = lensDot(x + 0.5);
      in[a] = lensDot(-x + 0.5);
      jp[a] = lensDot(y + 0.5);
      jn[a] = lensDot(-y + 0.5);
    } else {
      ip[a] = a;
      in[a] = -a;
      jp[a] = j;
      jn[a] = -j;
    }
  }
}

#if defined(__x86_64__)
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

// Outside the disc `none`, else the lensed offset or (not lensed) the plain one.
[[gnu::target("avx2")]] inline void putOffsets(int32_t* to, __m128i lensedValue, __m128i plainValue,
                                               __m128i lensed, __m128i outside, __m128i none) {
  const __m128i v = _mm_blendv_epi8(_mm_blendv_epi8(plainValue, lensedValue, lensed), none, outside);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
}

// The same four lanes at a time. Square root and division are exact in every lane, so the
// offsets are those the plain loop gives. `bounded`: every offset stays well inside +-1e8 and
// is a number, so the truncation needs no holding.
[[gnu::target("avx2")]] void lensQuadrantOffsetsAvx2(int32_t* ip, int32_t* in, int32_t* jp, int32_t* jn,
                                                     int n, int32_t j, double f2, double distance, double r2,
                                                     int32_t none, bool bounded) {
  const __m256d jd = _mm256_set1_pd(j), jj = _mm256_set1_pd(static_cast<double>(j) * j);
  const __m256d f2v = _mm256_set1_pd(f2), dist = _mm256_set1_pd(distance), r2v = _mm256_set1_pd(r2);
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  const __m128i nothing = _mm_set1_epi32(none), jpI = _mm_set1_epi32(j), jnI = _mm_set1_epi32(-j);
  __m256d av = _mm256_setr_pd(0, 1, 2, 3);
  __m128i ai = _mm_setr_epi32(0, 1, 2, 3);
  int a = 0;
  for (; a + 4 <= n; a += 4) {
    const __m256d d2 = _mm256_add_pd(_mm256_mul_pd(av, av), jj);  // whole numbers: exact
    const __m256d z2 = _mm256_sub_pd(f2v, d2);
    const __m256d lensed = _mm256_cmp_pd(z2, zero, _CMP_GT_OQ);
    const __m256d outside = _mm256_cmp_pd(d2, r2v, _CMP_GT_OQ);
    const __m256d k = _mm256_div_pd(dist, _mm256_sqrt_pd(_mm256_blendv_pd(one, z2, lensed)));
    const __m256d x = _mm256_mul_pd(av, k), y = _mm256_mul_pd(jd, k);
    const __m256d xp = _mm256_add_pd(x, half), xn = _mm256_sub_pd(half, x);
    const __m256d yp = _mm256_add_pd(y, half), yn = _mm256_sub_pd(half, y);
    if (bounded && _mm256_movemask_pd(lensed) == 0xF && _mm256_movemask_pd(outside) == 0) {
      // Every lane inside the disc and lensed: the common case.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ip + a), _mm256_cvttpd_epi32(xp));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(in + a), _mm256_cvttpd_epi32(xn));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(jp + a), _mm256_cvttpd_epi32(yp));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(jn + a), _mm256_cvttpd_epi32(yn));
    } else {
      const __m128i l = narrowMask(lensed), out = narrowMask(outside);
      putOffsets(ip + a, lensDots(xp), ai, l, out, nothing);
      putOffsets(in + a, lensDots(xn), _mm_sub_epi32(_mm_setzero_si128(), ai), l, out, nothing);
      putOffsets(jp + a, lensDots(yp), jpI, l, out, nothing);
      putOffsets(jn + a, lensDots(yn), jnI, l, out, nothing);
    }
    av = _mm256_add_pd(av, _mm256_set1_pd(4.0));
    ai = _mm_add_epi32(ai, _mm_set1_epi32(4));
  }
  lensQuadrantOffsetsPlain(ip, in, jp, jn, a, n, j, f2, distance, r2, none);
}

// Eight doubles truncated to int32.
[[gnu::target("avx512f,avx512vl")]] inline __m256i truncated(__m512d v) {
  return _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, v);
}

// The same eight lanes at a time, where the processor has AVX-512.
[[gnu::target("avx512f,avx512vl")]] void lensQuadrantOffsetsAvx512(int32_t* ip, int32_t* in, int32_t* jp,
                                                                   int32_t* jn, int n, int32_t j, double f2,
                                                                   double distance, double r2, int32_t none,
                                                                   bool bounded) {
  const __m512d jd = _mm512_set1_pd(j), jj = _mm512_set1_pd(static_cast<double>(j) * j);
  const __m512d f2v = _mm512_set1_pd(f2), dist = _mm512_set1_pd(distance), r2v = _mm512_set1_pd(r2);
  const __m512d half = _mm512_set1_pd(0.5), one = _mm512_set1_pd(1.0), zero = _mm512_setzero_pd();
  const __m512d low = _mm512_set1_pd(-1e8), high = _mm512_set1_pd(1e8);
  const __m256i nothing = _mm256_set1_epi32(none), jpI = _mm256_set1_epi32(j), jnI = _mm256_set1_epi32(-j);
  __m512d av = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i ai = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int a = 0;
  for (; a + 8 <= n; a += 8) {
    const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(av, av), jj);  // whole numbers: exact
    const __m512d z2 = _mm512_sub_pd(f2v, d2);
    const __mmask8 lensed = _mm512_cmp_pd_mask(z2, zero, _CMP_GT_OQ);
    const __mmask8 outside = _mm512_cmp_pd_mask(d2, r2v, _CMP_GT_OQ);
    // (The masked forms, whole masks: the plain ones start from an undefined register.)
    const __m512d k =
        _mm512_div_pd(dist, _mm512_mask_sqrt_pd(one, 0xFF, _mm512_mask_blend_pd(lensed, one, z2)));
    const __m512d x = _mm512_mul_pd(av, k), y = _mm512_mul_pd(jd, k);
    const __m512d values[4] = {_mm512_add_pd(x, half), _mm512_sub_pd(half, x), _mm512_add_pd(y, half),
                               _mm512_sub_pd(half, y)};
    int32_t* const to[4] = {ip + a, in + a, jp + a, jn + a};
    if (bounded && lensed == 0xFF && outside == 0) {
      for (int o = 0; o < 4; ++o)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[o]), truncated(values[o]));
    } else {
      const __m256i plain[4] = {ai, _mm256_sub_epi32(_mm256_setzero_si256(), ai), jpI, jnI};
      for (int o = 0; o < 4; ++o) {
        // lensDot: NaN to 0, held within +-1e8, truncated.
        __m512d v = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(values[o], values[o], _CMP_ORD_Q), values[o]);
        v = _mm512_mask_min_pd(v, 0xFF, _mm512_mask_max_pd(v, 0xFF, v, low), high);
        __m256i r = _mm256_mask_blend_epi32(lensed, plain[o], truncated(v));
        r = _mm256_mask_blend_epi32(outside, r, nothing);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to[o]), r);
      }
    }
    av = _mm512_add_pd(av, _mm512_set1_pd(8.0));
    ai = _mm256_add_epi32(ai, _mm256_set1_epi32(8));
  }
  lensQuadrantOffsetsPlain(ip, in, jp, jn, a, n, j, f2, distance, r2, none);
}
#endif

std::atomic<LensPath> g_widestLensPath{LensPath::Avx512};

void lensQuadrantOffsets(int32_t* ip, int32_t* in, int32_t* jp, int32_t* jn, int n, int32_t j, double f2,
                         double distance, double r2, int32_t none, bool bounded) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  const LensPath widest = g_widestLensPath.load(std::memory_order_relaxed);
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  if (avx512 && widest >= LensPath::Avx512) {
    lensQuadrantOffsetsAvx512(ip, in, jp, jn, n, j, f2, distance, r2, none, bounded);
    return;
  }
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && widest >= LensPath::Avx2) {
    lensQuadrantOffsetsAvx2(ip, in, jp, jn, n, j, f2, distance, r2, none, bounded);
    return;
  }
#endif
  (void)bounded;
  lensQuadrantOffsetsPlain(ip, in, jp, jn, 0, n, j, f2, distance, r2, none);
}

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
  // Sources off the picture: the offset of a pixel outside the disc lands far outside too.
  constexpr int32_t kNoSource = 1 << 29;
  const size_t quadrant = static_cast<size_t>(farI) + 1;
  thread_local LensQuadrantRow q;
  thread_local std::vector<int32_t> index;
  q.resize(quadrant);
  const int n = i1 - i0 + 1;
  index.resize(static_cast<size_t>(n));
  // An opaque frame copied between surfaces that keep colours alike takes whole rows.
  const bool alike = f == PixelFormat::Argb8888 || (f == src.format && f != PixelFormat::Indexed8);
  const bool rows = gap && !transparent && alike;
  // k is at most |distance| (where lensed, F² − d2 >= 1), so offsets stay below
  // (far + 1) |distance| + 1.
  const bool bounded = std::abs(distance) * (std::max(farI, farJ) + 1) + 1 < 1e8;
  for (int j = 0; j <= farJ; ++j) {
    const bool below = j <= j1 && j >= j0, above = j > 0 && -j >= j0 && -j <= j1;
    if (!below && !above) continue;
    lensQuadrantOffsets(q.ip.data(), q.in.data(), q.jp.data(), q.jn.data(), static_cast<int>(quadrant), j,
                        map.f2, distance, map.r2, kNoSource, bounded);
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

void limitLensPath(LensPath widest) {
  g_widestLensPath.store(widest, std::memory_order_relaxed);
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
