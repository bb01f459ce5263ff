#include "gfx/blit.h"

#include "diag/report_log.h"
#include "gfx/clones.h"
#include "gfx/effects.h"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kestrova::gfx {
namespace {

// A copy drawn as its texels are: no tint, and the texture's colour and alpha as they stand.
bool plainDrawState(const DrawState& st) {
  return st.colour == 0xFFFFFFFF && st.colourOp == kOpModulate && st.alphaOp == kOpTexture;
}

// Stores whose pixels are 32-bit colours.
bool wideFormat(PixelFormat f) {
  return f == PixelFormat::Argb8888 || f == PixelFormat::Xrgb8888;
}

struct Quad {
  Surface* dst = nullptr;
  const Surface* src = nullptr;
  int x = 0, y = 0, w = 0, h = 0;
  int sx = 0, sy = 0, sw = 0, sh = 0;
  bool transparent = false;
  DrawState state;
  long long key = 0;
};

struct SpriteBatch {
  bool open = false;
  bool sort = false;
  std::vector<Quad> queue;
  std::vector<const Surface*> sources;
};
SpriteBatch g_batch;

struct FillQuad {
  Surface* dst = nullptr;
  int x = 0, y = 0, w = 0, h = 0;
  uint32_t colour = 0;
};
bool g_fillBatchOpen = false;
std::vector<FillQuad> g_fills;

inline uint32_t store(PixelFormat f, uint32_t c) {
  switch (f) {
    case PixelFormat::Argb8888:
      return c;
    case PixelFormat::Xrgb8888:
      return c | 0xFF000000u;
    default:
      return quantise(c, f);
  }
}

inline uint32_t mul8(uint32_t a, uint32_t b) {
  return (a * b + 127) / 255;
}

inline uint32_t modulate(uint32_t t, uint32_t v) {
  return mul8(t >> 24, v >> 24) << 24 | mul8(t >> 16 & 0xFF, v >> 16 & 0xFF) << 16 |
         mul8(t >> 8 & 0xFF, v >> 8 & 0xFF) << 8 | mul8(t & 0xFF, v & 0xFF);
}

// Source-alpha blending of colour `c` with alpha `a` over `d`.
inline uint32_t blend(uint32_t c, uint32_t a, uint32_t d) {
  const uint32_t ia = 255 - a;
  auto ch = [&](int shift) { return ((c >> shift & 0xFF) * a + (d >> shift & 0xFF) * ia + 127) / 255; };
  return ((a * a + (d >> 24) * ia + 127) / 255) << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

// The texel a destination offset samples: pixel centres through a point-sampled quad.
inline int texelAt(int i, int s, int sw, int w) {
  if (sw == w) return s + i;
  if (sw > 0)
    return s + static_cast<int>((static_cast<int64_t>(2 * i + 1) * sw) / (2 * static_cast<int64_t>(w)));
  return s - 1 -
         static_cast<int>((static_cast<int64_t>(2 * i + 1) * -static_cast<int64_t>(sw)) /
                          (2 * static_cast<int64_t>(w)));
}

// Destination offsets [i0, i1) of one axis that land inside both surfaces.
bool clipAxis(int x, int w, int s, int sw, int dstSize, int srcSize, int& i0, int& i1) {
  i0 = std::max(0, -x);
  i1 = std::min(w, dstSize - x);
  auto inside = [&](int i) {
    int t = texelAt(i, s, sw, w);
    return t >= 0 && t < srcSize;
  };
  if (sw == w) {  // unscaled: straight arithmetic
    i0 = std::max(i0, -s);
    i1 = std::min(i1, srcSize - s);
    return i0 < i1;
  }
  while (i0 < i1 && !inside(i0)) ++i0;
  while (i1 > i0 && !inside(i1 - 1)) --i1;
  return i0 < i1;
}

// The loops below have an AVX2 and a plain version (gfx/clones.h).

// Copies the texels whose alpha is set (alpha is 0 or 255 throughout the source), `n` a row
// over `rows` rows at fixed strides: one call, and one dispatch, per sprite.
KESTROVA_AVX2_CLONES void selectRectEach(uint32_t* out, ptrdiff_t outStride, const uint32_t* in,
                                         ptrdiff_t inStride, int n, int rows) {
  for (int r = 0; r < rows; ++r, out += outStride, in += inStride) {
    for (int k = 0; k < n; ++k) {
      const uint32_t m = static_cast<uint32_t>(static_cast<int32_t>(in[k]) >> 31);
      out[k] = (in[k] & m) | (out[k] & ~m);
    }
  }
}

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
// The same with AVX-512: a texel's alpha bit is its lane's store mask, so the destination is
// not read at all.
[[gnu::target("avx512f")]] void selectRectAvx512(uint32_t* out, ptrdiff_t outStride, const uint32_t* in,
                                                 ptrdiff_t inStride, int n, int rows) {
  const int whole = n / 16 * 16;
  const __mmask16 tail = static_cast<__mmask16>((1u << (n % 16)) - 1);
  const __m512i zero = _mm512_setzero_si512();
  for (int r = 0; r < rows; ++r, out += outStride, in += inStride) {
    for (int k = 0; k < whole; k += 16) {
      const __m512i t = _mm512_loadu_si512(in + k);
      _mm512_mask_storeu_epi32(out + k, _mm512_cmplt_epi32_mask(t, zero), t);
    }
    if (tail) {
      const __m512i t = _mm512_maskz_loadu_epi32(tail, in + whole);
      _mm512_mask_storeu_epi32(out + whole, _mm512_mask_cmplt_epi32_mask(tail, t, zero), t);
    }
  }
}
#endif

void selectRect(uint32_t* out, ptrdiff_t outStride, const uint32_t* in, ptrdiff_t inStride, int n, int rows) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
  if (vectorPath() == VectorPath::Avx512) {
    selectRectAvx512(out, outStride, in, inStride, n, rows);
    return;
  }
#endif
  selectRectEach(out, outStride, in, inStride, n, rows);
}

void selectRow(uint32_t* out, const uint32_t* in, int n) {
  selectRect(out, 0, in, 0, n, 1);
}

// Copies the pixels that are not the colour key.
KESTROVA_AVX2_CLONES void keyRow(uint32_t* out, const uint32_t* in, int n, uint32_t key) {
  for (int k = 0; k < n; ++k) {
    const uint32_t m = (in[k] & 0xFFFFFF) == key ? 0u : ~0u;
    out[k] = (in[k] & m) | (out[k] & ~m);
  }
}

// Rows narrower than this that are neither wholly opaque nor wholly clear take the per-pixel
// select: copying their runs one by one costs more than it saves.
constexpr int kRunsMinWidth = 64;

#ifndef NDEBUG
// The table must still describe the pixels (a writer that forgot drawnOn() would leave it
// stale and the picture drawn wrong).
void checkRuns(const Surface& src, int row) {
  const OpaqueRuns& t = *src.runs;
  const uint32_t* in = src.row(row);
  if (t.scattered[static_cast<size_t>(row)]) return;
  int x = 0;
  for (uint32_t k = t.rowFirst[static_cast<size_t>(row)]; k < t.rowFirst[static_cast<size_t>(row) + 1]; ++k) {
    const int begin = t.runs[2 * k], end = t.runs[2 * k + 1];
    for (; x < begin; ++x) assert(!(in[x] >> 31));
    for (; x < end; ++x) assert(in[x] >> 31);
  }
  for (; x < src.width; ++x) assert(!(in[x] >> 31));
  const uint32_t k = t.rowFirst[static_cast<size_t>(row)];
  assert(t.whole(row, row + 1) == (t.rowFirst[static_cast<size_t>(row) + 1] == k + 1 && t.runs[2 * k] == 0 &&
                                   t.runs[2 * k + 1] == src.width));
}
#endif

// An unscaled, unmirrored copy of a picture with an opaque-run table: the runs are copied
// whole, the clear stretches between them skipped, or (`clear` given: an opaque copy of a
// colour-keyed picture) filled with the destination's transparent value.
void copyRuns(Surface& dst, const Surface& src, const Quad& q, int i0, int i1, int j0, int j1,
              const uint32_t* clear) {
  const OpaqueRuns& t = *src.runs;
  const int a = q.sx + i0, b = q.sx + i1;  // source columns drawn
  // Rows opaque throughout are copied straight, without looking at their runs.
  const size_t n = sizeof(uint32_t) * static_cast<size_t>(b - a);
  if (t.whole(q.sy + j0, q.sy + j1)) {
    for (int j = j0; j < j1; ++j) {
#ifndef NDEBUG
      checkRuns(src, q.sy + j);
#endif
      std::memcpy(dst.row(q.y + j) + q.x + i0, src.row(q.sy + j) + a, n);
    }
    return;
  }
  for (int j = j0; j < j1; ++j) {
    const int row = q.sy + j;
#ifndef NDEBUG
    checkRuns(src, row);
#endif
    uint32_t* out = dst.row(q.y + j) + q.x - q.sx;  // indexed by source column
    const uint32_t* in = src.row(row);
    if (t.whole(row, row + 1)) {
      std::memcpy(out + a, in + a, n);
      continue;
    }
    if (t.scattered[static_cast<size_t>(row)]) {
      if (clear) std::fill(out + a, out + b, *clear);
      selectRow(out + a, in + a, b - a);
      continue;
    }
    const int32_t* first = t.runs.data() + 2 * t.rowFirst[static_cast<size_t>(row)];
    const int32_t* last = t.runs.data() + 2 * t.rowFirst[static_cast<size_t>(row) + 1];
    // The first run that ends after column a (runs are in order and do not touch).
    size_t lo = 0, hi = static_cast<size_t>(last - first) / 2;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (first[2 * mid + 1] <= a)
        lo = mid + 1;
      else
        hi = mid;
    }
    const int32_t* r = first + 2 * lo;
    if (r == last || r[0] >= b) {  // wholly clear
      if (clear) std::fill(out + a, out + b, *clear);
      continue;
    }
    if (r[0] <= a && r[1] >= b) {  // wholly opaque
      std::memcpy(out + a, in + a, sizeof(uint32_t) * static_cast<size_t>(b - a));
      continue;
    }
    if (b - a < kRunsMinWidth) {
      if (clear) std::fill(out + a, out + b, *clear);
      selectRow(out + a, in + a, b - a);
      continue;
    }
    int x = a;
    for (; r < last && r[0] < b; r += 2) {
      const int begin = std::max<int>(r[0], a), end = std::min<int>(r[1], b);
      if (clear && begin > x) std::fill(out + x, out + begin, *clear);
      std::memcpy(out + begin, in + begin, sizeof(uint32_t) * static_cast<size_t>(end - begin));
      x = end;
    }
    if (clear && x < b) std::fill(out + x, out + b, *clear);
  }
}

template <class Op>
void raster(Surface& dst, const Surface& src, const Quad& q, int i0, int i1, int j0, int j1, Op op) {
  thread_local std::vector<int> columns;
  const bool straight = q.sw == q.w;
  if (!straight) {
    columns.resize(static_cast<size_t>(i1 - i0));
    for (int i = i0; i < i1; ++i) columns[static_cast<size_t>(i - i0)] = texelAt(i, q.sx, q.sw, q.w);
  }
  for (int j = j0; j < j1; ++j) {
    const uint32_t* in = src.row(texelAt(j, q.sy, q.sh, q.h));
    uint32_t* out = dst.row(q.y + j) + q.x;
    if (straight) {
      in += q.sx;
      for (int i = i0; i < i1; ++i) op(out[i], in[i]);
    } else {
      const int* col = columns.data() - i0;
      for (int i = i0; i < i1; ++i) op(out[i], in[col[i]]);
    }
  }
}

void drawQuad(const Quad& q) {
  Surface& dst = *q.dst;
  const Surface& src = *q.src;
  if (!dst.hasStore() || !src.hasStore()) return;
  if (q.w <= 0 || q.h <= 0 || q.sw == 0 || q.sh == 0) return;
  // Coordinates computed by scripts can be anything; far outside every surface nothing shows,
  // and the clipping arithmetic must not overflow.
  constexpr int kFar = 1 << 28;
  for (int v : {q.x, q.y, q.w, q.h, q.sx, q.sy, q.sw, q.sh})
    if (v > kFar || v < -kFar) return;
  const Device& d = device();
  if (!d.direct3D && (q.sw < 0 || q.sh < 0)) return;  // DirectDraw blits cannot mirror
  int i0, i1, j0, j1;
  if (!clipAxis(q.x, q.w, q.sx, q.sw, dst.width, src.width, i0, i1)) return;
  if (!clipAxis(q.y, q.h, q.sy, q.sh, dst.height, src.height, j0, j1)) return;

  if (!d.direct3D) {
    if (q.transparent) {
      const uint32_t key = transparentValue(src) & 0xFFFFFF;
      if (q.sw == q.w) {
        for (int j = j0; j < j1; ++j)
          keyRow(dst.row(q.y + j) + q.x + i0, src.row(texelAt(j, q.sy, q.sh, q.h)) + q.sx + i0, i1 - i0, key);
      } else {
        raster(dst, src, q, i0, i1, j0, j1, [key](uint32_t& o, uint32_t s) {
          if ((s & 0xFFFFFF) != key) o = s;
        });
      }
    } else if (q.sw == q.w) {
      for (int j = j0; j < j1; ++j)
        std::memcpy(dst.row(q.y + j) + q.x + i0, src.row(texelAt(j, q.sy, q.sh, q.h)) + q.sx + i0,
                    sizeof(uint32_t) * static_cast<size_t>(i1 - i0));
    } else {
      raster(dst, src, q, i0, i1, j0, j1, [](uint32_t& o, uint32_t s) { o = s; });
    }
    return;
  }

  const PixelFormat f = dst.format;
  const DrawState& st = q.state;
  const bool plainState = plainDrawState(st);
  const bool wide = wideFormat(f);
  if (!dst.screen) {
    dst.drawnOn();
    if (!plainState || !src.binaryAlpha) dst.binaryAlpha = false;
  }
  if (plainState && wide && (src.screen || src.allOpaque) && q.sw == q.w &&
      (src.format == PixelFormat::Argb8888 || src.format == PixelFormat::Xrgb8888)) {
    // Opaque texels replace the destination: a straight row copy.
    for (int j = j0; j < j1; ++j)
      std::memcpy(dst.row(q.y + j) + q.x + i0, src.row(texelAt(j, q.sy, q.sh, q.h)) + q.sx + i0,
                  sizeof(uint32_t) * static_cast<size_t>(i1 - i0));
    return;
  }
  // (A narrow transparent copy, a block or a sprite, is quicker selected pixel by pixel than
  // looked up run by run.)
  if (plainState && wide && src.binaryAlpha && src.runs && q.sw == q.w && q.sh == q.h &&
      (!q.transparent || i1 - i0 >= kRunsMinWidth)) {
    // Copying a colour-keyed picture without transparency: its transparent texels must come
    // out as the destination's transparent value, as an opaque copy would give.
    const uint32_t clear = transparentValue(dst);
    copyRuns(dst, src, q, i0, i1, j0, j1, !q.transparent && src.colourKeyed ? &clear : nullptr);
    return;
  }
  // Copying a colour-keyed picture without transparency: its transparent texels must come out
  // as the destination's transparent value, as an opaque copy would give.
  if (!q.transparent && src.colourKeyed) {
    const uint32_t clear = transparentValue(dst);
    for (int j = j0; j < j1; ++j) std::fill_n(dst.row(q.y + j) + q.x + i0, i1 - i0, clear);
  }
  if (plainState && wide && src.binaryAlpha && q.sw != q.w) {
    // A stretched or mirrored sprite: each row's texels are gathered first, then selected
    // several at a time like an unscaled row.
    thread_local std::vector<int> columns;
    thread_local std::vector<uint32_t> texels;
    const size_t n = static_cast<size_t>(i1 - i0);
    columns.resize(n);
    texels.resize(n);
    for (int i = i0; i < i1; ++i) columns[static_cast<size_t>(i - i0)] = texelAt(i, q.sx, q.sw, q.w);
    int gathered = -1;  // rows stretched taller repeat a source row: gather it once
    for (int j = j0; j < j1; ++j) {
      const int row = texelAt(j, q.sy, q.sh, q.h);
      if (row != gathered) {
        const uint32_t* in = src.row(row);
        for (size_t k = 0; k < n; ++k) texels[k] = in[columns[k]];
        gathered = row;
      }
      selectRow(dst.row(q.y + j) + q.x + i0, texels.data(), static_cast<int>(n));
    }
    return;
  }
  if (plainState && wide && src.binaryAlpha) {
    // Texels are either fully transparent or fully opaque: select, which the compiler can do
    // several pixels at a time.
    if (q.sh == q.h || q.sh == -q.h) {
      // Unscaled rows, top-down or mirrored: the source rows are a fixed stride apart.
      const ptrdiff_t step = q.sh == q.h ? src.width : -static_cast<ptrdiff_t>(src.width);
      selectRect(dst.row(q.y + j0) + q.x + i0, dst.width, src.row(texelAt(j0, q.sy, q.sh, q.h)) + q.sx + i0,
                 step, i1 - i0, j1 - j0);
      return;
    }
    for (int j = j0; j < j1; ++j)
      selectRow(dst.row(q.y + j) + q.x + i0, src.row(texelAt(j, q.sy, q.sh, q.h)) + q.sx + i0, i1 - i0);
    return;
  }
  if (plainState) {
    if (wide) {
      const uint32_t opaque = f == PixelFormat::Xrgb8888 ? 0xFF000000u : 0u;
      raster(dst, src, q, i0, i1, j0, j1, [opaque](uint32_t& o, uint32_t s) {
        const uint32_t a = s >> 24;
        if (a == 255)
          o = s;
        else if (a)
          o = blend(s, a, o) | opaque;
      });
    } else {
      raster(dst, src, q, i0, i1, j0, j1, [f](uint32_t& o, uint32_t s) {
        const uint32_t a = s >> 24;
        if (a == 255)
          o = quantise(s, f);
        else if (a)
          o = quantise(blend(s, a, o), f);
      });
    }
    return;
  }
  const uint32_t v = st.colour;
  const int cop = st.colourOp, aop = st.alphaOp;
  if (wide && src.binaryAlpha && (cop == kOpTexture || cop == kOpModulate) &&
      (aop == kOpTexture || aop == kOpModulate)) {
    // Tint and translucency of an ordinary picture: the vertex colour is the same for every
    // texel, so the colour operation is a table per channel and the alpha a constant.
    uint32_t table[3][256];
    for (int c = 0; c < 3; ++c) {
      const uint32_t vc = v >> (16 - 8 * c) & 0xFF;
      for (uint32_t t = 0; t < 256; ++t) table[c][t] = (cop == kOpModulate ? mul8(t, vc) : t) << (16 - 8 * c);
    }
    const uint32_t a = aop == kOpModulate ? v >> 24 : 255;
    if (a == 0) return;
    const uint32_t opaque = f == PixelFormat::Xrgb8888 ? 0xFF000000u : 0u;
    raster(dst, src, q, i0, i1, j0, j1, [&table, a, opaque](uint32_t& o, uint32_t t) {
      if (!(t >> 31)) return;
      const uint32_t c =
          0xFF000000u | table[0][t >> 16 & 0xFF] | table[1][t >> 8 & 0xFF] | table[2][t & 0xFF];
      o = a == 255 ? c : blend(c, a, o) | opaque;
    });
    return;
  }
  raster(dst, src, q, i0, i1, j0, j1, [=](uint32_t& o, uint32_t t) {
    uint32_t c;
    switch (cop) {
      case kOpTexture:
        c = t;
        break;
      case kOpModulate:
        c = modulate(t, v);
        break;
      default:  // disabled stage or the vertex colour alone
        c = v;
        break;
    }
    uint32_t a;
    switch (aop) {
      case kOpDisable:
        a = 255;
        break;
      case kOpDiffuse:
        a = v >> 24;
        break;
      case kOpModulate:
        a = mul8(t >> 24, v >> 24);
        break;
      default:
        a = t >> 24;
        break;
    }
    if (a == 255)
      o = store(f, c | 0xFF000000u);
    else if (a)
      o = store(f, blend(c, a, o));
  });
}

// Builds the quad: alias and mirror rules, the virtual back buffer, the current draw state.
Quad makeQuad(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh,
              bool transparent) {
  Quad q;
  const Surface* s = &src;
  if (src.aliasOf) {
    s = src.aliasOf;
    auto mirror = [](int cell, int& pos, int& size) {
      if (cell <= 0 || size <= 0) return;
      if (size == cell) {
        pos += cell;
        size = -size;
      } else if (size < cell) {
        pos = pos + cell - 2 * (((pos % cell) + cell) % cell);
        size = -size;
      }
    };
    mirror(s->mirrorCellWidth, sx, sw);
    mirror(s->mirrorCellHeight, sy, sh);
  }
  q.dst = &drawTarget(dst);
  q.src = &drawSource(*s);
  q.x = x;
  q.y = y;
  q.w = w;
  q.h = h;
  q.sx = sx;
  q.sy = sy;
  q.sw = sw;
  q.sh = sh;
  q.transparent = transparent;
  q.state = device().draw;
  return q;
}

void submit(Quad q) {
  if (!g_batch.open || !device().direct3D) {
    drawQuad(q);
    return;
  }
  const long long position = static_cast<long long>(g_batch.queue.size());
  if (g_batch.sort) {
    auto it = std::find(g_batch.sources.begin(), g_batch.sources.end(), q.src);
    long long index = it - g_batch.sources.begin();
    if (it == g_batch.sources.end()) g_batch.sources.push_back(q.src);
    q.key = 100000 * (index + 1) + position;
  } else {
    q.key = position;
  }
  g_batch.queue.push_back(q);
}

void fillNow(const FillQuad& f) {
  if (!f.dst->screen) f.dst->drawnOn();
  for (int j = f.y; j < f.y + f.h; ++j) std::fill_n(f.dst->row(j) + f.x, f.w, f.colour);
}

}  // namespace

std::shared_ptr<const OpaqueRuns> OpaqueRuns::of(const uint32_t* pixels, int width, int height) {
  auto t = std::make_shared<OpaqueRuns>();
  if (width <= 0 || height <= 0) return t;
  t->rowFirst.reserve(static_cast<size_t>(height) + 1);
  t->scattered.assign(static_cast<size_t>(height), 0);
  t->wholeBefore.assign(1, 0);
  t->wholeBefore.reserve(static_cast<size_t>(height) + 1);
  // A row with runs shorter than this on average is left to the select.
  constexpr int kShortestMeanRun = 16;
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = pixels + static_cast<size_t>(y) * width;
    const size_t start = t->runs.size();
    t->rowFirst.push_back(static_cast<uint32_t>(start / 2));
    for (int x = 0; x < width;) {
      while (x < width && !(in[x] >> 31)) ++x;
      if (x == width) break;
      const int begin = x;
      while (x < width && in[x] >> 31) ++x;
      t->runs.push_back(begin);
      t->runs.push_back(x);
    }
    const size_t count = (t->runs.size() - start) / 2;
    if (count > 1 && static_cast<size_t>(width) < count * kShortestMeanRun) {
      t->runs.resize(start);
      t->scattered[static_cast<size_t>(y)] = 1;
    }
    const bool whole = count == 1 && t->runs[start] == 0 && t->runs[start + 1] == width;
    t->wholeBefore.push_back(t->wholeBefore.back() + (whole ? 1 : 0));
  }
  t->rowFirst.push_back(static_cast<uint32_t>(t->runs.size() / 2));
  return t;
}

bool replacesUnderOpaque(const Surface& dst, const Surface& picture) {
  const Device& d = device();
  return d.direct3D && !g_batch.open && plainDrawState(d.draw) && wideFormat(dst.format) &&
         !picture.aliasOf && picture.hasStore() &&
         (picture.allOpaque || (picture.binaryAlpha && picture.runs));
}

bool replacesRow(const Surface& dst, const Surface& picture, int row) {
  if (row < 0 || row >= picture.height || !replacesUnderOpaque(dst, picture)) return false;
  return picture.allOpaque || picture.runs->whole(row, row + 1);
}

void blit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, bool transparent) {
  submit(makeQuad(dst, x, y, w, h, src, sx, sy, w, h, transparent));
}

void stretchBlit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int sw, int sh,
                 bool transparent) {
  submit(makeQuad(dst, x, y, w, h, src, sx, sy, sw, sh, transparent));
}

void blitWithState(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy,
                   bool transparent, uint32_t colour, int colourOp) {
  Quad q = makeQuad(dst, x, y, w, h, src, sx, sy, w, h, transparent);
  if (device().direct3D) {
    q.state.colour = colour;
    q.state.colourOp = colourOp;
  }
  submit(q);
}

void setDrawColour(uint32_t c) {
  device().draw.colour = c;
}
void resetDrawColour() {
  device().draw.colour = 0xFFFFFFFF;
}
void setColourOp(int op) {
  device().draw.colourOp = op;
}
void resetColourOp() {
  device().draw.colourOp = kOpModulate;
}
void setAlphaOp(int op) {
  device().draw.alphaOp = op;
}
void resetAlphaOp() {
  device().draw.alphaOp = kOpTexture;
}

uint32_t fillColour(const Surface& dst, uint32_t palNum) {
  const Device& d = device();
  if (palNum > 255) {
    diag::reportf("PalNumToRGB(DWORD dwPalNum) Err dwPalNum = %u", palNum);
    palNum = 0;
  }
  if (palNum == 0) return transparentValue(dst);
  if (dst.format == PixelFormat::Indexed8) return indexPixel(palNum);
  const PaletteEntry& e = d.palette[palNum];
  if (!d.direct3D && d.depth == 16)  // entries hold the display's own channel values here
    return 0xFF000000u | widen(e.red & 31, 31) << 16 | widen(e.green & 63, 63) << 8 | widen(e.blue & 31, 31);
  return store(dst.format, argb(255, e.red, e.green, e.blue));
}

void fillRect(Surface& dst0, int x, int y, int w, int h, uint32_t palNum) {
  Surface& dst = drawTarget(dst0);
  const uint32_t colour = fillColour(dst, palNum);
  if (!dst.hasStore()) return;
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = std::min<int64_t>(static_cast<int64_t>(x) + w, dst.width);
  int y1 = std::min<int64_t>(static_cast<int64_t>(y) + h, dst.height);
  if (w <= 0 || h <= 0 || x0 >= x1 || y0 >= y1) return;
  FillQuad f{&dst, x0, y0, x1 - x0, y1 - y0, colour};
  if (g_fillBatchOpen && device().direct3D)
    g_fills.push_back(f);
  else
    fillNow(f);
}

void fillSurface(Surface& dst, uint32_t palNum) {
  fillRect(dst, 0, 0, dst.width, dst.height, palNum);
}

void fillBatchBegin() {
  g_fillBatchOpen = true;
  g_fills.clear();
}

void fillBatchEnd() {
  g_fillBatchOpen = false;
  for (const FillQuad& f : g_fills) fillNow(f);
  g_fills.clear();
}

void batchBegin(bool sort) {
  g_batch.open = true;
  g_batch.sort = sort;
  g_batch.queue.clear();
  g_batch.sources.clear();
}

void batchEnd() {
  if (!g_batch.open) return;
  g_batch.open = false;
  std::vector<Quad> queue = std::move(g_batch.queue);
  g_batch.queue.clear();
  g_batch.sources.clear();
  std::stable_sort(queue.begin(), queue.end(), [](const Quad& a, const Quad& b) { return a.key < b.key; });
  for (const Quad& q : queue) drawQuad(q);
}

void circle(Surface& dst, int cx, int cy, int r, uint32_t palNum) {
  if (r < 0) return;
  int x = 0, y = r, dv = 3 - 2 * r;
  auto dot = [&](int px, int py) {
    Surface& t = drawTarget(dst);
    if (px >= 0 && py >= 0 && px < t.width && py < t.height) fillRect(dst, px, py, 1, 1, palNum);
  };
  while (x <= y) {
    dot(cx + x, cy + y);
    dot(cx - x, cy + y);
    dot(cx + x, cy - y);
    dot(cx - x, cy - y);
    dot(cx + y, cy + x);
    dot(cx - y, cy + x);
    dot(cx + y, cy - x);
    dot(cx - y, cy - x);
    if (dv < 0) {
      dv += 4 * x + 6;
    } else {
      dv += 4 * (x - y) + 10;
      --y;
    }
    ++x;
  }
}

void bitmapText(Surface& dst, int x, int y, int cw, int ch, const Surface& sheet, std::string_view text) {
  const bool ownBatch = device().direct3D && !g_batch.open;
  if (ownBatch) batchBegin(false);
  const int screenWidth = device().backBuffer.width > 0 ? device().backBuffer.width : 640;
  int cx = x, cy = y;
  for (unsigned char c : text) {
    if (c == '\n') {
      cx = x;
      cy += ch;
      continue;
    }
    if (cx >= screenWidth) {
      cx = x;
      cy += ch;
    }
    int row = c / 16;
    // Half-width katakana are packed right after the ASCII rows of the sheet.
    if (c >= 0xA6 && c <= 0xBF)
      row -= 10;
    else if (c >= 0xC0 && c <= 0xDD)
      row -= 4;
    blit(dst, cx, cy, cw, ch, sheet, (c % 16) * cw, row * ch, true);
    cx += cw;
  }
  if (ownBatch) batchEnd();
}

void bitmapTextf(Surface& dst, int x, int y, int cw, int ch, const Surface& sheet, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  bitmapText(dst, x, y, cw, ch, sheet, buffer);
}

void fourQuarterBlit(Surface& dst, int x, int y, int w, int h, const Surface& src, int sx, int sy, int spread,
                     bool transparent) {
  const bool ownBatch = device().direct3D && !g_batch.open;
  if (ownBatch) batchBegin(false);
  const int hw = w / 2, hh = h / 2;
  blit(dst, x - spread, y - spread, hw, hh, src, sx, sy, transparent);
  blit(dst, x + hw + spread, y - spread, hw, hh, src, sx + hw, sy, transparent);
  blit(dst, x - spread, y + hh + spread, hw, hh, src, sx, sy + hh, transparent);
  blit(dst, x + hw + spread, y + hh + spread, hw, hh, src, sx + hw, sy + hh, transparent);
  if (ownBatch) batchEnd();
}

void DDChangeColor(Surface& dst0, int, int, int, int, int alpha, uint8_t red, uint8_t green, uint8_t blue) {
  if (!device().direct3D) {
    diag::report(
        "DDrawでは DDChangeColor(DDSURFACEDATA *lpDstSD,int x,int y,int nWidth,int nHeight,int nAlpha,BYTE "
        "bRed,BYTE bGreen,BYTE bBlue) は未対応");
    return;
  }
  Surface& dst = drawTarget(dst0);
  if (!dst.hasStore()) return;
  const Surface copy = dst;
  Quad q;
  q.dst = &dst;
  q.src = &copy;
  q.w = q.sw = dst.width;
  q.h = q.sh = dst.height;
  q.transparent = true;
  const uint32_t a = 255 - static_cast<uint32_t>(std::clamp(alpha, 0, 255));
  q.state = DrawState{a << 24 | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue,
                      kOpModulate, kOpModulate};
  drawQuad(q);
}

}  // namespace kestrova::gfx
