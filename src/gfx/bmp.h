#pragma once
// Windows bitmap files: a bounded reader for every kind the editor or a paint program writes
// (1/4/8/16/24/32-bit, BI_RGB, BI_BITFIELDS, RLE4/RLE8, bottom-up and top-down) and a writer
// used by the tools and the test fixtures.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::gfx {

// A decoded bitmap, rows top to bottom.
struct Bitmap {
  int width = 0;
  int height = 0;
  int bitCount = 0;  // bits per pixel as stored in the file
  // 0xFFRRGGBB per pixel (the file's alpha is ignored, as a DIB section draws it).
  std::vector<uint32_t> pixels;
  // Indexed bitmaps (1/4/8-bit): the index of every pixel and the colour table 0x00RRGGBB.
  std::vector<uint8_t> indices;
  std::vector<uint32_t> colourTable;

  bool indexed() const { return bitCount <= 8; }
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Largest picture we accept: far beyond anything the editor makes, small enough that a hostile
// header cannot ask for a huge allocation.
inline constexpr int kMaxBitmapSide = 16384;
inline constexpr int64_t kMaxBitmapPixels = 16 * 1024 * 1024;

// Decodes a whole file image. On failure returns nothing and, when `why` is given, a short
// English reason.
std::optional<Bitmap> decodeBmp(std::span<const uint8_t> file, std::string* why = nullptr);

// Reads a bitmap named by a stored (Shift-JIS, '\') project path through the path resolver.
std::optional<Bitmap> loadBmp(std::string_view storedPath, std::string* why = nullptr);

enum class BmpCompression { Rgb, Rle8, Rle4, Bitfields565 };

struct BmpWriteOptions {
  int bitCount = 24;  // 1, 4, 8 (indexed), 16, 24, 32
  BmpCompression compression = BmpCompression::Rgb;
  bool topDown = false;
};

// Encodes `bitmap` (indexed kinds use `indices` and `colourTable`, the others `pixels`).
std::vector<uint8_t> encodeBmp(const Bitmap& bitmap, const BmpWriteOptions& options = {});

}  // namespace kestrova::gfx
