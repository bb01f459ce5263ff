#include "ui/dialog_font.h"

#include "diag/report_log.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <string>

namespace kestrova::ui {
namespace {

std::string findFace() {
  std::string file;
  if (!FcInit()) return file;
  for (const char* pattern : {"IPAGothic", "IPAPGothic", ":lang=ja", "sans-serif"}) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!p) continue;
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, p, &result);
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
      file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(p);
    if (!file.empty()) break;
  }
  return file;
}

// Decodes one UTF-8 character; advances `i`. Bad bytes give U+FFFD.
char32_t nextCodePoint(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

struct Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  std::mutex mutex;
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

}  // namespace

TextDrawer systemFontTextDrawer(int pixelSize) {
  auto font = std::make_shared<Face>();
  std::string file = findFace();
  if (file.empty() || FT_Init_FreeType(&font->library) != 0 ||
      FT_New_Face(font->library, file.c_str(), 0, &font->face) != 0 ||
      FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    diag::report("no font for the dialogs: their texts are not drawn");
    return {};
  }
  return
      [font, pixelSize](uint32_t* pixels, int pitch, int x, int y, const std::string& utf8, uint32_t colour) {
        std::lock_guard lock(font->mutex);
        FT_Face face = font->face;
        int penX = x;
        const int baseline = y + pixelSize - pixelSize / 6;
        for (size_t i = 0; i < utf8.size();) {
          char32_t cp = nextCodePoint(utf8, i);
          if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            continue;
          const FT_Bitmap& bm = face->glyph->bitmap;
          const int left = penX + face->glyph->bitmap_left;
          const int top = baseline - face->glyph->bitmap_top;
          for (unsigned row = 0; row < bm.rows; ++row) {
            const unsigned char* bits = bm.buffer + static_cast<long>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
              bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (bits[col >> 3] & (0x80 >> (col & 7))) != 0
                                                            : bits[col] >= 128;
              int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
              if (on && px >= 0 && py >= 0 && px < 640 && py < 480) pixels[py * pitch + px] = colour;
            }
          }
          penX += static_cast<int>(face->glyph->advance.x >> 6);
        }
      };
}

}  // namespace kestrova::ui
