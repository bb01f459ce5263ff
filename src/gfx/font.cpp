/*
 * Turns Shift-JIS text into pixels: each character code becomes a Unicode code point, then a
 * one-bit glyph picture kept per font, then coloured ink on a surface. Font::create must come
 * first, since it opens the face, makes the work surface that all fonts share and, if asked, fills
 * two sheets of ready-drawn characters. Drawing measures the text, clears that much of the work
 * surface, composes the lines there and blits the result onto the target in one go, with letter
 * icons following in a second pass. The number functions at the end draw from a sheet of digits
 * made once through the same path.
 */
#include "gfx/font.h"

#include "diag/error_box.h"
#include "diag/report_log.h"
#include "gfx/blit.h"
#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kestrova::gfx {
namespace {

// The characters a full-width cache starts with, in this order.
constexpr const char* kFullWidthFill =
    "０１２３４５６７８９ー～、。．！？「」（）・…※→↑↓←＋－＝○●×ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶ"
    "ＷＸＹＺ"
    "ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚあいうえおかきくけこさしすせそたちつてとなにぬねのは"
    "ひふへほ"
    "まみむめもやゆよらりるれろわをんがぎぐげござじずぜぞだぢづでどばびぶべぼぱぴぷぺぽぁぃぅぇぉっゃゅょアイ"
    "ウエオ"
    "カキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲンガギグゲゴザジズゼゾダ"
    "ヂヅデト"
    "バビブベボヴパピプペポァィゥェォッャュョ□■☆★％＆＜＞：";

// Shift-JIS code of the full-width space, in the joined form that forEachChar hands out (lead byte
// high, trail byte low).
constexpr uint16_t kFullWidthSpace = 0x8140;

FT_Library g_library = nullptr;
std::once_flag g_libraryOnce;
// Shared by every font, so its contents last only until the next drawText, which clears the area
// it needs.
Surface g_work;
int g_fontCount = 0;

FT_Library library() {
  // Both libraries start once per process. If FreeType fails, the null stays and later calls
  // return it without trying again.
  std::call_once(g_libraryOnce, [] {
    if (FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
    // fontconfig keeps its configuration until told to let go.
    FcInit();
    std::atexit(FcFini);
  });
  return g_library;
}

// fontconfig answers with its nearest font rather than failing on an unknown family, so callers
// have to look at the japanese flag to know what they got.
std::optional<FaceFile> matchFace(const char* patternText) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
  if (!pattern) return std::nullopt;
  // FcFontMatch expects both substitution steps first: the configuration's rules, then defaults
  // for whatever the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  FaceFile f;
  FcChar8* file = nullptr;
  FcChar8* family = nullptr;
  FcLangSet* langs = nullptr;
  // The strings and the language set belong to the match, so they are copied or tested before
  // FcPatternDestroy frees them.
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) f.path = reinterpret_cast<char*>(file);
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
    f.family = reinterpret_cast<char*>(family);
  FcPatternGetInteger(match, FC_INDEX, 0, &f.index);
  if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch)
    f.japanese = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
  FcPatternDestroy(match);
  if (f.path.empty()) return std::nullopt;
  return f;
}

}  // namespace

FT_LibraryRec_* freeTypeLibrary() {
  return library();
}

std::optional<FaceFile> findFontFace(const std::string& family) {
  library();  // fontconfig starts with the library
  // The language flag, not the family name, decides whether this first match is kept.
  if (auto f = matchFace(family.c_str()); f && f->japanese) return f;
  if (auto f = matchFace(":lang=ja"); f && f->japanese) {
    diag::reportf("font %s not found, using %s", family.c_str(), f->family.c_str());
    return f;
  }
  auto any = matchFace(family.c_str());
  if (any)
    diag::reportf("no Japanese font installed, using %s (Japanese text may be missing)", any->family.c_str());
  return any;
}

namespace {

// Shift-JIS character code -> Unicode code point (0 when it has none).
char32_t toUnicode(uint16_t code) {
  // The memo is shared by all fonts, hence the lock. Codes without a character are stored as 0, so
  // a failed conversion isn't repeated.
  static std::mutex mutex;
  static std::unordered_map<uint16_t, char32_t> memo;
  std::lock_guard lock(mutex);
  if (auto it = memo.find(code); it != memo.end()) return it->second;
  std::string bytes;
  // Undoes the joining in forEachChar: 0x82A0 becomes the bytes 82 A0, while 0x41 stays one byte.
  if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
  bytes.push_back(static_cast<char>(code & 0xFF));
  char32_t cp = 0;
  if (auto utf8 = text::sjisToUtf8Strict(bytes); utf8 && !utf8->empty()) {
    size_t at = 0;
    cp = text::nextUtf8CodePoint(*utf8, at);
  }
  memo.emplace(code, cp);
  return cp;
}

// Splits Shift-JIS text into character codes (a lead byte and its trail make one code).
template <class Fn>
void forEachChar(std::string_view s, Fn fn) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // A lead byte at the very end of the text has no trail, so it goes out as a single-byte code
    // instead of reading past the end.
    if (text::isSjisLead(c) && i + 1 < s.size()) {
      fn(static_cast<uint16_t>(c << 8 | static_cast<unsigned char>(s[i + 1])));
      ++i;
    } else {
      fn(static_cast<uint16_t>(c));
    }
  }
}

}  // namespace

// A glyph with empty bits has nothing to draw. That covers blanks as well as characters the face
// could not supply.
struct Font::Glyph {
  int width = 0, height = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> bits;  // one byte per pixel, 1 = ink
};

struct Font::Face {
  FT_Face face = nullptr;
  int ascender = 0;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

std::string fontFaceName(int faceIndex) {
  switch (faceIndex) {
    case 1:
      return "IPAMincho";
    case 2:
      return "IPAPGothic";
    case 3:
      return "IPAPMincho";
    default:
      return "IPAGothic";
  }
}

// Pitch picks the layout: the small font's 0 makes it proportional, while the other two place
// every character on a square grid.
std::vector<FontDef> defaultFontDefs() {
  FontDef small;
  small.height = 10;
  small.width = 5;
  small.pitch = 0;
  small.linePitch = 10;
  FontDef medium;
  medium.height = 16;
  medium.width = 8;
  medium.pitch = 16;
  medium.linePitch = 16;
  FontDef large;
  large.height = 32;
  large.width = 16;
  large.pitch = 32;
  large.linePitch = 32;
  return {small, medium, large};
}

Surface& fontWorkSurface() {
  return g_work;
}
// The next Font::create makes the surface again when it finds no store; drawText doesn't create
// it.
void releaseFontWork() {
  g_work = Surface{};
}

Font::Font() = default;
Font::~Font() = default;

bool Font::hasFace() const {
  return face_ && face_->face;
}

// Starts with release, so it can be called again on a font already in use. A missing face is no
// failure: glyphs then come out empty and the rest of the setup goes on.
bool Font::create(const FontDef& def) {
  release();
  def_ = def;
  if (def_.height <= 0 || def_.height > 256) {
    diag::reportf("font height %d is out of range; using 16", def_.height);
    def_.height = 16;
  }
  def_.pitch = std::clamp(def_.pitch, 0, 1024);
  def_.linePitch = std::clamp(def_.linePitch, 0, 1024);
  setColour(def_.colour);
  // Slots are only a fallback. A picture given by pointer wins, and setBox or setIcons can replace
  // either later.
  if (!def_.box && def_.boxSlot >= 0 && def_.boxSlot < kSurfaceSlotCount) def_.box = &slot(def_.boxSlot);
  if (!def_.icons && def_.iconSlot >= 0 && def_.iconSlot < kSurfaceSlotCount)
    def_.icons = &slot(def_.iconSlot);

  face_ = std::make_unique<Face>();
  if (FT_Library lib = library()) {
    if (auto file = findFontFace(def_.faceName)) {
      if (FT_New_Face(lib, file->path.c_str(), file->index, &face_->face) == 0) {
        FT_Set_Pixel_Sizes(face_->face, 0, static_cast<FT_UInt>(def_.height));
        // FreeType gives metrics in 64ths of a pixel; adding 32 before the shift rounds to the
        // nearest pixel. An ascender of 928 (14.5 px) becomes 960 >> 6 = 15.
        face_->ascender = static_cast<int>((face_->face->size->metrics.ascender + 32) >> 6);
      } else {
        face_->face = nullptr;
        diag::reportf("font file %s cannot be opened", file->path.c_str());
      }
    } else {
      diag::reportf("no font found for %s; text is not drawn", def_.faceName.c_str());
    }
  }

  const Device& d = device();
  // Only the first font to find no store pays for this. The size follows the back buffer, or 640 x
  // 480 when that has none, and text beyond it is cut off.
  if (!g_work.hasStore()) {
    const int w = d.backBuffer.width > 0 ? d.backBuffer.width : 640;
    const int h = d.backBuffer.height > 0 ? d.backBuffer.height : 480;
    if (!createBlank(g_work, w, h, true, 1, DTMEMORYTYPE_VIDEO_RT, true)) {
      diag::report("DDCreateSurface Font::Work");
      diag::requestClose();
      return false;
    }
    g_work.kind = std::string("Work");
  }
  number_ = ++g_fontCount;
  created_ = true;

  if (def_.useCache) {
    // The caches are grids of equal cells, so they need both pitches. Without them the font still
    // works, drawing each character directly.
    if (def_.pitch <= 0 || def_.linePitch <= 0) {
      diag::report("※フォントクラスで文字間が未設定！");
    } else {
      cache_ = true;
      if (!fillHalfCache()) {
        diag::report("m_lpFastFont_Half Err");
        diag::requestClose();
        return false;
      }
      // With a 16 x 16 cell Direct3D gets 32 x 32 = 1024 characters and the other backend 32 x 30
      // = 960. With 32 x 32 cells the latter gets 20 x 15 = 300.
      const int columns = d.direct3D ? std::min(1024 / def_.pitch, 32) : std::min(640 / def_.pitch, 32);
      const int rows = d.direct3D ? std::min(1024 / def_.linePitch, 32) : std::min(480 / def_.linePitch, 30);
      if (!makeFullWidthCache(columns, rows)) {
        diag::report("m_lpFastFont_FullAdd Err");
        diag::requestClose();
        return false;
      }
    }
  }
  return true;
}

// Glyph pictures depend on the face and its pixel height, so they go together with the face. The
// shared work surface stays, as other fonts may be using it.
void Font::release() {
  created_ = false;
  cache_ = false;
  face_.reset();
  glyphs_.clear();
  half_ = Surface{};
  full_ = Surface{};
  fullEntries_.clear();
  fullIndex_.clear();
  fullColumns_ = fullRows_ = 0;
  directRenders_ = 0;
}

// The probe has no pixels; it only carries the texture format to fillColour. Cached cells hold
// finished colour, so those already drawn keep the old one until resetCaches draws them again.
void Font::setColour(uint32_t palNum) {
  def_.colour = palNum;
  Surface probe;
  probe.format = device().textureFormat;
  textColour_ = fillColour(probe, palNum) | 0xFF000000u;
}

// Stores a glyph even when loading fails, so each code reaches FreeType once until release. Such a
// glyph has advance 0 and no bits. The returned pointer stays valid while the map grows, because
// the map holds the glyphs through unique_ptr.
const Font::Glyph* Font::glyph(uint16_t code) {
  if (auto it = glyphs_.find(code); it != glyphs_.end()) return it->second.get();
  auto g = std::make_unique<Glyph>();
  const char32_t cp = toUnicode(code);
  // The lower bound turns away control characters and the 0 that toUnicode gives for codes without
  // a character.
  if (hasFace() && cp >= 0x20 &&
      FT_Load_Char(face_->face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    FT_GlyphSlot slot = face_->face->glyph;
    const FT_Bitmap& b = slot->bitmap;
    g->width = static_cast<int>(b.width);
    g->height = static_cast<int>(b.rows);
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    g->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g->bits.assign(static_cast<size_t>(g->width) * g->height, 0);
    for (int y = 0; y < g->height; ++y) {
      // Rows are b.pitch bytes apart, which can differ from the width because of padding and
      // packing.
      const unsigned char* row = b.buffer + static_cast<ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < g->width; ++x) {
        // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: x = 10 is byte
        // 1, bit 5. Any other format counts as ink from half intensity up.
        const bool ink = b.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x / 8] >> (7 - x % 8)) & 1 : row[x] >= 128;
        g->bits[static_cast<size_t>(y) * g->width + x] = ink ? 1 : 0;
      }
    }
  }
  return glyphs_.emplace(code, std::move(g)).first->second.get();
}

int Font::advance(uint16_t code) {
  return glyph(code)->advance;
}

// Clipping to the cell keeps a wide or tall glyph from leaving ink in the neighbouring cells of a
// cache sheet.
void Font::renderCell(Surface& target, int x, int y, uint16_t code) {
  renderChar(target, x, y, code, x, y, x + def_.pitch, y + def_.linePitch);
}

void Font::renderChar(Surface& target, int x, int y, uint16_t code, int clipX0, int clipY0, int clipX1,
                      int clipY1) {
  const Glyph* g = glyph(code);
  // Bits are present only if a face loaded them, so face_ is set from here on.
  if (g->bits.empty() || !target.hasStore()) return;
  clipX0 = std::max(clipX0, 0);
  clipY0 = std::max(clipY0, 0);
  clipX1 = std::min(clipX1, target.width);
  clipY1 = std::min(clipY1, target.height);
  const uint32_t colour = quantise(textColour_, target.format);
  target.drawnOn();
  // y is the top of the line and g->top counts upwards from the baseline. With y = 0, ascender 14
  // and top 12, the glyph's first row lands on row 2.
  const int ox = x + g->left, oy = y + face_->ascender - g->top;
  for (int j = 0; j < g->height; ++j) {
    const int ty = oy + j;
    if (ty < clipY0 || ty >= clipY1) continue;
    uint32_t* row = target.row(ty);
    for (int i = 0; i < g->width; ++i) {
      const int tx = ox + i;
      if (tx >= clipX0 && tx < clipX1 && g->bits[static_cast<size_t>(j) * g->width + i]) row[tx] = colour;
    }
  }
}

// Each code has a fixed place, column code % 16 and row code / 16: 0x41 sits in column 1, row 4.
// drawFixed reads with the same formula, so the two must change together. Control codes and lead
// bytes leave their cells blank.
bool Font::fillHalfCache() {
  if (!createBlank(half_, 16 * def_.pitch, 16 * def_.linePitch, true, 1, DTMEMORYTYPE_VIDEO_RT, true))
    return false;
  half_.kind = std::string("FastFont_Half");
  fillSurface(half_, 0);
  for (int c = 1; c < 256; ++c) {
    if (c < 0x20 || text::isSjisLead(static_cast<unsigned char>(c))) continue;
    renderCell(half_, (c % 16) * def_.pitch, (c / 16) * def_.linePitch, static_cast<uint16_t>(c));
  }
  return true;
}

// Everything is emptied first, so a failed rebuild leaves a capacity of 0 and drawFixed renders
// double-byte characters directly.
bool Font::makeFullWidthCache(int columns, int rows) {
  full_ = Surface{};
  fullEntries_.clear();
  fullIndex_.clear();
  fullColumns_ = fullRows_ = 0;
  if (columns <= 0 || rows <= 0 || def_.pitch <= 0 || def_.linePitch <= 0) return false;
  if (!createBlank(full_, columns * def_.pitch, rows * def_.linePitch, true, 1, DTMEMORYTYPE_VIDEO_RT, true))
    return false;
  full_.kind = std::string("FastFont_FullAdd");
  fullColumns_ = columns;
  fullRows_ = rows;
  return fillFullCache();
}

bool Font::fillFullCache() {
  fillSurface(full_, 0);
  fullEntries_.clear();
  fullIndex_.clear();
  static const std::string fill = text::utf8ToSjis(kFullWidthFill);
  const size_t capacity = static_cast<size_t>(fullColumns_) * fullRows_;
  // The fill string names one character twice; both get a cell, lookups find the first.
  forEachChar(fill, [&](uint16_t code) {
    // A small grid takes only the front of the fill string; the rest are added in play if room
    // remains.
    if (fullEntries_.size() >= capacity) return;
    const int n = static_cast<int>(fullEntries_.size());
    // The cell follows from the position in the list: with 32 columns, entry 35 is column 3, row
    // 1.
    Entry e{code, n % fullColumns_, n / fullColumns_};
    renderCell(full_, e.cellX * def_.pitch, e.cellY * def_.linePitch, code);
    fullIndex_.emplace(code, fullEntries_.size());
    fullEntries_.push_back(e);
  });
  return true;
}

void Font::resetCaches() {
  if (!cache_) return;
  if (half_.hasStore()) {
    // Makes a new half-width surface and fills it in the current text colour, so no old pixels are
    // needed.
    fillHalfCache();
    half_.bLost = 0;
  }
  if (full_.hasStore()) {
    // Entries added in play are kept and drawn again in their cells.
    std::vector<Entry> entries = fullEntries_;
    fillSurface(full_, 0);
    for (const Entry& e : entries) renderCell(full_, e.cellX * def_.pitch, e.cellY * def_.linePitch, e.code);
    full_.bLost = 0;
  }
}

bool Font::iconsActive(bool noIcons) const {
  return !noIcons && def_.icons && def_.icons->hasStore();
}

// Every line break adds a line, even at the end, and empty text is 0 wide and one line high. With
// both pitches 16, "AB", a break and "C" measure 32 x 32. Other control codes take no room, as in
// the drawing loops.
TextSize Font::blockSize(std::string_view sjis) {
  int lines = 1, widest = 0, current = 0;
  auto endLine = [&] {
    widest = std::max(widest, current);
    current = 0;
  };
  forEachChar(sjis, [&](uint16_t code) {
    if (code == '\n') {
      endLine();
      ++lines;
      return;
    }
    if (code < 0x20) return;
    current += def_.pitch > 0 ? def_.pitch : advance(code);
  });
  endLine();
  return {widest, lines * def_.linePitch};
}

void Font::drawFixed(Surface& work, std::string_view sjis, bool icons) {
  int cx = 0, cy = 0;
  forEachChar(sjis, [&](uint16_t code) {
    if (code == '\n') {
      cx = 0;
      cy += def_.linePitch;
      return;
    }
    if (code < 0x20) return;
    // These cells stay empty but still advance, which leaves the space that drawText later fills
    // with letter icons.
    if (code == ' ' || code == kFullWidthSpace || (icons && code >= 'a' && code <= 'z')) {
      cx += def_.pitch;
      return;
    }
    if (code < 0x100) {
      if (cache_)
        blit(work, cx, cy, def_.pitch, def_.linePitch, half_, (code % 16) * def_.pitch,
             (code / 16) * def_.linePitch, true);
      else
        renderCell(work, cx, cy, code);
    } else if (cache_) {
      auto it = fullIndex_.find(code);
      // A new character takes the next free cell and keeps it; nothing is evicted. Once the grid
      // is full, further new characters are rendered afresh each time.
      if (it == fullIndex_.end() && fullEntries_.size() < static_cast<size_t>(fullColumns_) * fullRows_) {
        const int n = static_cast<int>(fullEntries_.size());
        Entry e{code, n % fullColumns_, n / fullColumns_};
        renderCell(full_, e.cellX * def_.pitch, e.cellY * def_.linePitch, code);
        // The index is taken before push_back, while the list's size is still the new entry's
        // position.
        it = fullIndex_.emplace(code, fullEntries_.size()).first;
        fullEntries_.push_back(e);
      }
      if (it != fullIndex_.end()) {
        const Entry& e = fullEntries_[it->second];
        blit(work, cx, cy, def_.pitch, def_.linePitch, full_, e.cellX * def_.pitch, e.cellY * def_.linePitch,
             true);
      } else {
        ++directRenders_;
        renderCell(work, cx, cy, code);
      }
    } else {
      renderCell(work, cx, cy, code);
    }
    cx += def_.pitch;
  });
}

void Font::drawProportional(Surface& work, std::string_view sjis) {
  int cx = 0, cy = 0;
  forEachChar(sjis, [&](uint16_t code) {
    if (code == '\n') {
      cx = 0;
      cy += def_.linePitch;
      return;
    }
    if (code < 0x20) return;
    // Clipped to the surface only, because a proportional glyph may reach beyond its own advance.
    renderChar(work, cx, cy, code, 0, 0, work.width, work.height);
    cx += advance(code);
  });
}

void Font::drawText(Surface& dst, int x, int y, std::string_view sjis, bool noIcons) {
  if (!created_) return;
  const TextSize size = blockSize(sjis);
  if (size.width <= 0 || size.height <= 0) return;
  Surface& work = g_work;
  // Clears only the block about to be used, removing what the previous text left there.
  fillRect(work, 0, 0, size.width, size.height, 0);
  // Decided once, so the letters drawFixed skips are the ones the icon pass draws.
  const bool icons = iconsActive(noIcons);
  if (def_.pitch > 0)
    drawFixed(work, sjis, icons);
  else
    drawProportional(work, sjis);
  blit(dst, x, y, size.width, size.height, work, 0, 0, true);
  if (!icons) return;
  int cx = x, cy = y;
  const int step = def_.pitch > 0 ? def_.pitch : 0;
  // Walks the text again with the same steps, now from (x, y) on the target. Icons lie side by
  // side in one row: with a pitch of 16, 'c' starts at 32.
  forEachChar(sjis, [&](uint16_t code) {
    if (code == '\n') {
      cx = x;
      cy += def_.linePitch;
      return;
    }
    if (code < 0x20) return;
    if (code >= 'a' && code <= 'z')
      blit(dst, cx, cy, def_.pitch, def_.linePitch, *def_.icons, def_.pitch * (code - 'a'), 0, true);
    cx += step ? step : advance(code);
  });
}

void Font::drawTextf(Surface& dst, int x, int y, const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  // Output is cut to 255 bytes plus the terminator. A cut inside a double-byte character leaves a
  // lone lead byte, which forEachChar passes on as a single code.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  drawText(dst, x, y, buffer);
}

void Font::textBox(Surface& dst, int x, int y, int width, int height, std::string_view sjis, int margin) {
  // Sizes have to be settled before centring, which uses them.
  if (width == 0 || height == 0) {
    const TextSize size = blockSize(sjis);
    if (width == 0) width = margin + size.width;
    if (height == 0) height = size.height;
  }
  const Surface* box = def_.box;
  // Centres on the box picture, or on the target when there is none: a 200-wide box on a 640-wide
  // picture starts at 220.
  if (x == 10000) x = ((box ? box->width : dst.width) - width) / 2;
  if (y == 10000) y = ((box ? box->height : dst.height) - height) / 2;
  if (box && box->hasStore()) blit(dst, x, y, width, height, *box, 0, 0, false);
  const int b = def_.borderWidth;
  if (b > 0) {
    // The border lies outside the box. The top and bottom strips are longer by a border width at
    // each end and so cover the corners; the side strips need only the box height.
    fillRect(dst, x - b, y - b, width + 2 * b, b, def_.borderColour);
    fillRect(dst, x - b, y + height, width + 2 * b, b, def_.borderColour);
    fillRect(dst, x - b, y, b, height, def_.borderColour);
    fillRect(dst, x + width, y, b, height, def_.borderColour);
  }
  drawText(dst, x + margin, y, sjis);
}

void drawNumber(Surface& dst, int x, int y, int cw, int ch, const Surface& sheet, int sheetX, int sheetY,
                bool transparent, long long number, int minDigits, bool halfPad) {
  // Scores and counters are never negative; a negative value shows its digits.
  unsigned long long n = number < 0 ? 0ull - static_cast<unsigned long long>(number) : number;
  char digits[24];
  int k = 0;
  // Digits come out lowest first. The loop runs at least once, so 0 shows a digit, and it stops
  // after ten, so 12345678901 shows as 2345678901.
  do {
    digits[k++] = static_cast<char>(n % 10);
    n /= 10;
  } while (n && k < 10);
  minDigits = std::min(minDigits, 10);  // no number has more digits
  if (k < minDigits) {
    // Missing digits are left as space, not drawn as zeros: 42 with five digits and 8-pixel cells
    // moves right by 24, or by 12 with halfPad.
    int shift = cw * (minDigits - k);
    x += halfPad ? shift / 2 : shift;
  }
  for (int i = k - 1; i >= 0; --i, x += cw)
    blit(dst, x, y, cw, ch, sheet, sheetX + cw * digits[i], sheetY, transparent);
}

// The font must have been created, or drawText returns at once and the sheet stays blank.
void makeDigitSheet(Surface& sheet, Font& font) {
  fillSurface(sheet, 0);
  font.drawText(sheet, 0, 0, "0123456789", true);
}

bool createDigitSheet(Surface& sheet, Font& font) {
  int cell = font.def().pitch;
  // A proportional font has no pitch, so the width of "0" serves as the cell. The minimum of 1
  // keeps the sheet's size positive when a missing face measures 0. Callers of drawNumber need
  // this same cell width.
  if (cell <= 0) cell = std::max(1, font.blockSize("0").width);
  const int height = std::max(1, font.def().linePitch);
  if (!createBlank(sheet, 10 * cell, height, true, 0, DTMEMORYTYPE_VIDEO_RT, false)) return false;
  makeDigitSheet(sheet, font);
  return true;
}

}  // namespace kestrova::gfx
