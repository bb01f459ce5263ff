#pragma once
// Fonts: Shift-JIS text rendered through FreeType (faces found through fontconfig) into a work
// surface and blitted transparent onto the target, with fixed-pitch or proportional layout,
// the two glyph caches, icons for the letters a-z, text boxes and numbers from digit sheets.
#include "gfx/device.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;

namespace kestrova::gfx {

// The face names a project's face index picks from; any other index means 0.
std::string fontFaceName(int faceIndex);

// An installed font file, as fontconfig finds it.
struct FaceFile {
  std::string path;
  int index = 0;  // face index inside the file
  std::string family;
  bool japanese = false;
};
// The file for a family: the family itself, else any installed Japanese face (with a
// report-log line), else whatever fontconfig offers. Nothing when no font is installed.
std::optional<FaceFile> findFontFace(const std::string& family);
// The FreeType library every font shares (null when FreeType cannot start).
FT_LibraryRec_* freeTypeLibrary();

// One of the three font definitions of the system settings.
struct FontDef {
  std::string faceName = "IPAGothic";  // fontconfig family, UTF-8
  int width = 0;
  int height = 16;
  int pitch = 0;  // fixed advance per character; 0 = proportional
  int linePitch = 16;
  uint32_t colour = 255;         // palette number of the text
  const Surface* box = nullptr;  // background picture of text boxes
  int borderWidth = 0;
  uint32_t borderColour = 0;
  const Surface* icons = nullptr;  // pictures for the letters a-z
  int boxSlot = -1;                // surface slots used for `box` / `icons` when those are unset
  int iconSlot = -1;
  int useCache = 0;  // 0 off, 1 on, 2 = the backend's font-cache setting
};

// The three fonts of the game: 10 px; 16 px on a 16 x 16 grid; 32 px on a 32 x 32 grid.
std::vector<FontDef> defaultFontDefs();

struct TextSize {
  int width = 0, height = 0;
};

class Font {
 public:
  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Creates the face, the shared work surface and the caches. False only when the work surface
  // or a cache cannot be made; a missing face is logged and text is then not drawn.
  bool create(const FontDef& def);
  void release();
  bool created() const { return created_; }

  void drawText(Surface& dst, int x, int y, std::string_view sjis, bool noIcons = false);
  void drawTextf(Surface& dst, int x, int y, const char* format, ...) __attribute__((format(printf, 5, 6)));
  // The box picture with its border, then the text at (x + margin, y). Width 0 = margin + text
  // width, height 0 = text height; x or y = 10000 centres the box on the box picture.
  void textBox(Surface& dst, int x, int y, int width, int height, std::string_view sjis, int margin);
  TextSize blockSize(std::string_view sjis);

  // Resolves the colour number again (after a palette change).
  void setColour(uint32_t palNum);
  void setIcons(const Surface* icons) { def_.icons = icons; }
  void setBox(const Surface* box) { def_.box = box; }

  // Rebuilds the full-width cache with the given grid (the default follows the backend).
  bool makeFullWidthCache(int columns, int rows);
  int cacheCount() const { return static_cast<int>(fullEntries_.size()); }
  int cacheCapacity() const { return fullColumns_ * fullRows_; }
  // How many double-byte characters were rendered directly because the cache was full.
  int directRenders() const { return directRenders_; }
  const Surface& halfCache() const { return half_; }
  const Surface& fullCache() const { return full_; }
  const FontDef& def() const { return def_; }
  int number() const { return number_; }
  bool hasFace() const;

  // Reset after device loss: redraws both caches.
  void resetCaches();

 private:
  struct Glyph;
  struct Face;
  const Glyph* glyph(uint16_t code);
  int advance(uint16_t code);
  void renderChar(Surface& target, int x, int y, uint16_t code, int clipX0, int clipY0, int clipX1,
                  int clipY1);
  // Fixed-pitch characters stay inside their pitch x line-pitch cell, cached or not.
  void renderCell(Surface& target, int x, int y, uint16_t code);
  bool fillHalfCache();
  bool fillFullCache();
  void drawFixed(Surface& work, std::string_view sjis, bool icons);
  void drawProportional(Surface& work, std::string_view sjis);
  bool iconsActive(bool noIcons) const;

  FontDef def_;
  bool created_ = false;
  int number_ = 0;
  uint32_t textColour_ = 0;
  std::unique_ptr<Face> face_;
  std::unordered_map<uint16_t, std::unique_ptr<Glyph>> glyphs_;
  bool cache_ = false;
  Surface half_;
  Surface full_;
  int fullColumns_ = 0, fullRows_ = 0;
  struct Entry {
    uint16_t code;
    int cellX, cellY;
  };
  std::vector<Entry> fullEntries_;
  std::unordered_map<uint16_t, size_t> fullIndex_;
  int directRenders_ = 0;
};

// Decimal digits from a sheet of ten digit cells; fewer digits than `minDigits` shift the
// number right by the missing cells (half of that with `halfPad`).
void drawNumber(Surface& dst, int x, int y, int cellWidth, int cellHeight, const Surface& sheet, int sheetX,
                int sheetY, bool transparent, long long number, int minDigits, bool halfPad);
// Fills `sheet` with palette 0 and draws "0123456789" with `font`.
void makeDigitSheet(Surface& sheet, Font& font);
// Creates the blank sheet of ten digit cells for `font` and draws it.
bool createDigitSheet(Surface& sheet, Font& font);

// The work surface all fonts draw into (created with the first font, freed with the device).
Surface& fontWorkSurface();
void releaseFontWork();

}  // namespace kestrova::gfx
