/*
 * Opens one font face and returns a function that draws UTF-8 text into a 32-bit pixel buffer,
 * glyph by glyph. The face lives as long as any copy of that function does.
 */
#include "ui/dialog_font.h"

#include "diag/report_log.h"
#include "gfx/font.h"
#include "platform/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <string>

namespace kestrova::ui {
namespace {

// A FreeType face holds one current glyph and must not be used by two threads at once, hence the
// mutex beside it.
struct Face {
  FT_Face face = nullptr;
  std::mutex mutex;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

}  // namespace

TextDrawer systemFontTextDrawer(int pixelSize) {
  auto font = std::make_shared<Face>();
  const auto file = gfx::findFontFace(gfx::fontFaceName(0));
  FT_Library library = gfx::freeTypeLibrary();
  if (!file || !library || FT_New_Face(library, file->path.c_str(), file->index, &font->face) != 0 ||
      FT_Set_Pixel_Sizes(font->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    diag::report("no font for the dialogs: their texts are not drawn");
    return {};
  }
  return
      [font, pixelSize](uint32_t* pixels, int pitch, int x, int y, const std::string& utf8, uint32_t colour) {
        std::lock_guard lock(font->mutex);
        FT_Face face = font->face;
        int penX = x;
        // For 12 pixels the baseline lies at y + 10, leaving two rows for descenders.
        const int baseline = y + pixelSize - pixelSize / 6;
        for (size_t i = 0; i < utf8.size();) {
          char32_t cp = text::nextUtf8CodePoint(utf8, i);
          if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
            continue;
          const FT_Bitmap& bm = face->glyph->bitmap;
          const int left = penX + face->glyph->bitmap_left;
          const int top = baseline - face->glyph->bitmap_top;
          for (unsigned row = 0; row < bm.rows; ++row) {
            const unsigned char* bits = bm.buffer + static_cast<long>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
              // Mono bitmaps pack eight pixels to a byte, leftmost in the highest bit: column 10
              // is mask 0x20 of byte 1.
              bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (bits[col >> 3] & (0x80 >> (col & 7))) != 0
                                                            : bits[col] >= 128;
              int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
              if (on && px >= 0 && py >= 0 && px < 640 && py < 480) pixels[py * pitch + px] = colour;
            }
          }
          // Advances are in 1/64 pixel, so 768 moves the pen by 12.
          penX += static_cast<int>(face->glyph->advance.x >> 6);
        }
      };
}

}  // namespace kestrova::ui
