/*
 * Draws into images whose pixels are one-byte palette indices, reads text descriptions of pixel
 * art and turns a finished image into the bytes of an 8-bit BMP. Colours stay plain indices while
 * drawing; a palette comes in only when encodeBmp8 writes the image out. Shapes, text and copied
 * images reach the pixel buffer through either set, which checks each pixel, or fillRect, which
 * clips the whole rectangle first, so drawing may run past the edges. parseArt gathers rows, a
 * legend and a scale per block, the same kinds of input that stamp paints from.
 */
#include "kestrova-demo/raster.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kestrova::demo {
namespace {

// A 5x7 pixel font: per glyph seven rows, each row five characters ('#' = ink).
struct Glyph {
  char c;
  const char* rows[7];
};

// Capitals only, because findGlyph folds lower case before it searches. Each glyph needs all seven
// rows of five characters, since text reads every one of those positions without checking lengths.
constexpr Glyph kFont[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {".###.", "#....", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "....#", ".###."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'/', {"....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."}},
    {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
};

// Returns null for a character without a glyph, the space included; text then draws nothing but
// still moves on. The pointer refers to the static table, so it stays valid.
const Glyph* findGlyph(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Lowest byte first, whatever the host's byte order: 0x12345678 is appended as 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// The cast makes the product a size_t, so large dimensions do not overflow int.
Indexed::Indexed(int width, int height, uint8_t fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

// Pixels outside the image are dropped silently. line, fillCircle, blit and mirroredCells depend
// on this, as they do no clipping of their own.
void Indexed::set(int x, int y, uint8_t c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = c;
}

// Clips the loop bounds once and then writes directly. With x = -3 and w = 5 only columns 0 and 1
// are filled; a zero or negative size fills nothing.
void Indexed::fillRect(int x, int y, int w, int h, uint8_t c) {
  for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx)
      pixels_[static_cast<size_t>(yy) * width_ + xx] = c;
}

// Four strips one pixel thick, lying inside the w by h area. Each is clipped separately, so an
// edge beyond the image disappears instead of moving to the border.
void Indexed::frameRect(int x, int y, int w, int h, uint8_t c) {
  fillRect(x, y, w, 1, c);
  fillRect(x, y + h - 1, w, 1, c);
  fillRect(x, y, 1, h, c);
  fillRect(x + w - 1, y, 1, h, c);
}

// Tests each offset in the bounding square against r squared. For r = 2 the rows are 1, 3, 5, 3
// and 1 pixels wide; r = 0 gives a single pixel.
void Indexed::fillCircle(int cx, int cy, int r, uint8_t c) {
  for (int dy = -r; dy <= r; ++dy)
    for (int dx = -r; dx <= r; ++dx)
      if (dx * dx + dy * dy <= r * r) set(cx + dx, cy + dy, c);
}

// Bresenham's algorithm for all directions, both end points included. dy is kept negative so that
// one error term serves both axes. From (0,0) to (3,1), err starts at 2 and the pixels are (0,0),
// (1,0), (2,1), (3,1).
void Indexed::line(int x0, int y0, int x1, int y1, uint8_t c) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    // Both tests must use this value from before either step; a diagonal move is the case where
    // both pass.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Indexed::gradient(int x, int y, int w, int h, uint8_t first, uint8_t last) {
  int span = last - first;
  for (int row = 0; row < h; ++row) {
    // The first row gets `first` and the last row exactly `last`: 16 to 31 over four rows gives
    // 16, 21, 26, 31. A single row would divide by zero, so it just takes `first`. The span may be
    // negative for a falling ramp.
    int c = first + (h > 1 ? span * row / (h - 1) : 0);
    fillRect(x, y + row, w, 1, static_cast<uint8_t>(c));
  }
}

void Indexed::stamp(int x, int y, const std::vector<std::string>& rows, const std::array<int, 128>& legend,
                    int scale) {
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t col = 0; col < rows[r].size(); ++col) {
      unsigned char ch = static_cast<unsigned char>(rows[r][col]);
      // '.' is transparent even if the legend gives it a colour. The range test has to come before
      // the lookup, because the legend has only 128 entries; a negative entry means no colour.
      if (ch == '.' || ch >= 128 || legend[ch] < 0) continue;
      fillRect(x + static_cast<int>(col) * scale, y + static_cast<int>(r) * scale, scale, scale,
               static_cast<uint8_t>(legend[ch]));
    }
}

void Indexed::blit(int x, int y, const Indexed& src, bool transparentZero) {
  for (int yy = 0; yy < src.height(); ++yy)
    for (int xx = 0; xx < src.width(); ++xx) {
      uint8_t c = src.at(xx, yy);
      if (transparentZero && c == 0) continue;
      set(x + xx, y + yy, c);
    }
}

// Flips each cell in place and keeps the order of the cells, as a strip of animation frames needs.
// With 16-pixel cells, column 18 is column 2 of cell 1 and lands at 16 + 13 = 29. cellWidth must
// not be zero, and the image width should be a multiple of it.
Indexed Indexed::mirroredCells(int cellWidth) const {
  Indexed out(width_, height_);
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) {
      int cell = x / cellWidth, inCell = x % cellWidth;
      out.set(cell * cellWidth + (cellWidth - 1 - inCell), y, at(x, y));
    }
  return out;
}

void Indexed::text(int x, int y, std::string_view s, uint8_t c, int scale) {
  int penX = x;
  for (char ch : s) {
    if (const Glyph* g = findGlyph(ch)) {
      for (int r = 0; r < 7; ++r)
        for (int col = 0; col < 5; ++col)
          if (g->rows[r][col] == '#') fillRect(penX + col * scale, y + r * scale, scale, scale, c);
    }
    // Five columns of glyph plus one of spacing, also for characters that have no glyph; textWidth
    // relies on the same advance.
    penX += 6 * scale;
  }
}

// Leaves out the spacing after the last character: two characters at scale 2 take 2 * 6 * 2 - 2 =
// 22 pixels.
int Indexed::textWidth(std::string_view s, int scale) {
  return s.empty() ? 0 : static_cast<int>(s.size()) * 6 * scale - scale;
}

std::vector<uint8_t> encodeBmp8(const Indexed& image, const Palette& palette) {
  // BMP rows are padded to a multiple of four bytes, so a width of 13 takes 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(image.width()) + 3u) & ~3u;
  const uint32_t tableBytes = 256 * 4;
  // File header, info header and colour table come before the pixels. The offset is right only if
  // the palette loop below writes exactly 256 entries.
  const uint32_t offset = 14 + 40 + tableBytes;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(image.height());
  std::vector<uint8_t> out;
  out.reserve(offset + imageBytes);
  out.push_back('B');
  out.push_back('M');
  put32(out, offset + imageBytes);
  put32(out, 0);
  put32(out, offset);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(image.width()));
  put32(out, static_cast<uint32_t>(image.height()));  // positive: bottom-up
  put16(out, 1);
  put16(out, 8);
  put32(out, 0);  // BI_RGB
  put32(out, imageBytes);
  put32(out, 2835);
  put32(out, 2835);
  put32(out, 256);
  put32(out, 0);
  for (const Rgb& c : palette) {
    out.push_back(c.b);
    out.push_back(c.g);
    out.push_back(c.r);
    out.push_back(0);
  }
  // The positive height in the header promises bottom-up rows, so the last image row is written
  // first.
  for (int y = image.height() - 1; y >= 0; --y) {
    for (int x = 0; x < image.width(); ++x) out.push_back(image.at(x, y));
    for (uint32_t pad = static_cast<uint32_t>(image.width()); pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

// Returns an empty list on any error, dropping blocks already read. `error` is written only on
// failure, so a caller should pass it in empty to tell a failure from text without art.
std::vector<ArtBlock> parseArt(std::string_view text, std::string& error) {
  std::vector<ArtBlock> blocks;
  std::istringstream in{std::string(text)};
  std::string line;
  int lineNo = 0;
  ArtBlock* current = nullptr;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // This applies inside a block too, so an art row cannot begin with '#'.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "art") {
      ArtBlock block;
      block.legend.fill(-1);
      words >> block.name >> block.width >> block.height;
      // The scale is optional; a missing or unreadable one becomes 1. An unreadable width or
      // height ends up as 0 and is refused below.
      if (!(words >> block.scale)) block.scale = 1;
      if (block.name.empty() || block.width <= 0 || block.height <= 0 || block.width > 1024 ||
          block.height > 1024 || block.scale < 1 || block.scale > 16) {
        error = "line " + std::to_string(lineNo) + ": bad art header";
        return {};
      }
      blocks.push_back(block);
      // push_back may move the blocks, so the pointer is taken afresh after each one.
      current = &blocks.back();
    } else if (word == "legend" && current) {
      std::string pair;
      while (words >> pair) {
        if (pair.size() < 3 || pair[1] != '=' || static_cast<unsigned char>(pair[0]) >= 128) {
          error = "line " + std::to_string(lineNo) + ": bad legend entry " + pair;
          return {};
        }
        // Only the low eight bits are kept, so 300 becomes 44, and text that is not a number
        // becomes 0. A repeated character takes the later value.
        current->legend[static_cast<unsigned char>(pair[0])] = std::atoi(pair.c_str() + 2) & 0xFF;
      }
    } else if (current && static_cast<int>(current->rows.size()) < current->height) {
      if (static_cast<int>(line.size()) != current->width) {
        error = "line " + std::to_string(lineNo) + ": row of " + current->name + " is " +
                std::to_string(line.size()) + " wide, not " + std::to_string(current->width);
        return {};
      }
      current->rows.push_back(line);
    } else {
      error = "line " + std::to_string(lineNo) + ": unexpected text";
      return {};
    }
  }
  // Too few rows show up only here, since a new header may start before the previous block is
  // full. Surplus rows were already refused as unexpected text.
  for (const ArtBlock& b : blocks)
    if (static_cast<int>(b.rows.size()) != b.height) {
      error = "art " + b.name + " has " + std::to_string(b.rows.size()) + " rows, not " +
              std::to_string(b.height);
      return {};
    }
  return blocks;
}

}  // namespace kestrova::demo
