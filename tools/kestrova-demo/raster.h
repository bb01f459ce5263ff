#pragma once
// An 8-bit indexed picture for drawing the demo's pixel art, and the BMP writer that stores
// it the way the editor's bitmaps are stored (bottom-up, 256-colour table).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::demo {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::array<Rgb, 256>;

class Indexed {
 public:
  Indexed(int width, int height, uint8_t fill = 0);

  int width() const { return width_; }
  int height() const { return height_; }
  uint8_t at(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void set(int x, int y, uint8_t c);  // clipped

  void fillRect(int x, int y, int w, int h, uint8_t c);
  void frameRect(int x, int y, int w, int h, uint8_t c);
  void fillCircle(int cx, int cy, int r, uint8_t c);
  void line(int x0, int y0, int x1, int y1, uint8_t c);
  // Vertical gradient over a ramp of palette entries first..last.
  void gradient(int x, int y, int w, int h, uint8_t first, uint8_t last);
  // Copies `art` (rows of characters) at (x, y), each character a `scale` x `scale` block;
  // each character maps through `legend` ("c=index" pairs kept in the art file); '.' is
  // transparent and left alone.
  void stamp(int x, int y, const std::vector<std::string>& rows, const std::array<int, 128>& legend,
             int scale = 1);
  void blit(int x, int y, const Indexed& src, bool transparentZero = true);
  // Mirror horizontally within cells of `cellWidth`.
  Indexed mirroredCells(int cellWidth) const;
  // Draws text in the built-in 5x7 pixel font, each pixel `scale` wide.
  void text(int x, int y, std::string_view s, uint8_t c, int scale = 1);
  static int textWidth(std::string_view s, int scale = 1);

  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  int width_, height_;
  std::vector<uint8_t> pixels_;
};

// A BMP file: BITMAPFILEHEADER + BITMAPINFOHEADER, 8 bits per pixel, 256-entry colour table,
// rows bottom-up padded to 4 bytes.
std::vector<uint8_t> encodeBmp8(const Indexed& image, const Palette& palette);

// Sprite art kept as text: blocks introduced by "art NAME WIDTH HEIGHT [SCALE]", then a "legend" line
// of "c=index" pairs, then HEIGHT rows of WIDTH characters.
struct ArtBlock {
  std::string name;
  int width = 0, height = 0, scale = 1;
  std::array<int, 128> legend{};
  std::vector<std::string> rows;
};
std::vector<ArtBlock> parseArt(std::string_view text, std::string& error);

}  // namespace kestrova::demo
