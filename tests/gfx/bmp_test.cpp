/*
 * Encodes small pictures as BMP files, decodes them again and compares size, colours, indices and
 * colour table. Other tests start from such a file, or from one built by hand, and patch header
 * fields or the pixel stream to check that the decoder follows the format's escapes and refuses
 * damaged input with a reason. Patches go to fixed byte offsets of the standard headers, so they
 * depend on the 14-byte file header and 40-byte info header that the encoder writes.
 */
#include "gfx/bmp.h"
#include "gfx/colour.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kestrova::gfx {
namespace {

using testing::makeBitmap;
using testing::makeIndexed;

// 13 x 5 so that rows need padding in every depth, with an asymmetric picture so a wrong row
// order shows.
Bitmap indexedPicture(int bits) {
  const int colours = 1 << bits;
  std::vector<uint32_t> table;
  // Channels follow different steps, so swapped ones show: entry 1 is 0x2861FE, made of 40, 97 and
  // 254.
  for (int i = 0; i < colours; ++i)
    table.push_back(static_cast<uint32_t>(i * 40 % 256) << 16 | (i * 97 % 256) << 8 | (255 - i));
  Bitmap b = makeIndexed(13, 5, table, [colours](int x, int y) {
    return static_cast<uint8_t>((x * 3 + y * 5 + x * y) % colours);
  });
  b.bitCount = bits;
  // Cuts the table to the entries this depth can index, so that it can equal the table read from
  // the file.
  b.colourTable.erase(b.colourTable.begin() + colours, b.colourTable.end());
  return b;
}

struct DepthCase {
  const char* name;
  int bits;
  BmpCompression compression;
  bool topDown;
};

class BmpDepths : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BmpDepths, DecodesWhatTheWriterWrote) {
  const DepthCase& c = GetParam();
  // The largest channel values are 12 * 19 = 228, 4 * 50 = 200 and 12 * 4 * 3 = 144, so none
  // spills into its neighbour.
  Bitmap source = c.bits <= 8 ? indexedPicture(c.bits) : makeBitmap(13, 5, [](int x, int y) {
    return static_cast<uint32_t>(x * 19) << 16 | (y * 50) << 8 | (x * y * 3);
  });
  source.bitCount = c.bits;
  auto file = encodeBmp(source, {c.bits, c.compression, c.topDown});
  std::string why;
  auto decoded = decodeBmp(file, &why);
  ASSERT_TRUE(decoded) << why;
  EXPECT_EQ(decoded->width, 13);
  EXPECT_EQ(decoded->height, 5);
  EXPECT_EQ(decoded->bitCount, c.bits);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) {
      uint32_t want = source.at(x, y);
      if (c.bits == 16) {
        // 16-bit files keep 5 (or 6) bits; reading widens them by the conversion rule.
        const uint32_t gm = c.compression == BmpCompression::Bitfields565 ? 63 : 31;
        want = argb(255, widen(narrow(want >> 16 & 0xFF, 31), 31), widen(narrow(want >> 8 & 0xFF, gm), gm),
                    widen(narrow(want & 0xFF, 31), 31));
      }
      ASSERT_EQ(decoded->at(x, y), want) << c.name << " at " << x << "," << y;
      // Comparing indices as well as colours checks the unpacking of pixels apart from the table
      // lookup.
      if (c.bits <= 8) {
        ASSERT_EQ(decoded->indices[static_cast<size_t>(y) * 13 + x],
                  source.indices[static_cast<size_t>(y) * 13 + x]);
      }
    }
  if (c.bits <= 8) {
    EXPECT_EQ(decoded->colourTable, source.colourTable);
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, BmpDepths,
                         ::testing::Values(DepthCase{"1-bit", 1, BmpCompression::Rgb, false},
                                           DepthCase{"4-bit", 4, BmpCompression::Rgb, false},
                                           DepthCase{"8-bit", 8, BmpCompression::Rgb, false},
                                           DepthCase{"8-bit top-down", 8, BmpCompression::Rgb, true},
                                           DepthCase{"RLE8", 8, BmpCompression::Rle8, false},
                                           DepthCase{"RLE4", 4, BmpCompression::Rle4, false},
                                           DepthCase{"16-bit 555", 16, BmpCompression::Rgb, false},
                                           DepthCase{"16-bit 565 bit fields", 16,
                                                     BmpCompression::Bitfields565, false},
                                           DepthCase{"24-bit", 24, BmpCompression::Rgb, false},
                                           DepthCase{"24-bit top-down", 24, BmpCompression::Rgb, true},
                                           DepthCase{"32-bit", 32, BmpCompression::Rgb, false}),
                         [](const auto& info) {
                           // Test names may hold just letters, digits and underscores, so "24-bit
                           // top-down" becomes "24_bit_top_down".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(Bmp, RleEscapesSkipAndEndEarly) {
  // 4 x 3 RLE8 by hand: row 0 (bottom) an absolute run of 3 then end of line; a delta that
  // skips to (1, 2); a run of 2; end of bitmap. Skipped pixels stay index 0.
  Bitmap b = makeIndexed(4, 3, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF}, [](int, int) { return uint8_t{0}; });
  auto file = encodeBmp(b, {8, BmpCompression::Rle8, false});
  // In pairs: 0, 3 announces three literal indices, padded with a 0 to an even length; 0, 0 ends
  // the line; 0, 2, 1, 1 moves one right and one up; 2, 2 writes index 2 twice; 0, 1 ends the
  // bitmap.
  const uint8_t stream[] = {0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
  uint32_t offBits;
  // Bytes 10 to 13 hold the offset of the pixel data. Cutting there keeps the headers and colour
  // table and drops the encoder's own stream.
  std::memcpy(&offBits, &file[10], 4);
  file.resize(offBits);
  file.insert(file.end(), std::begin(stream), std::end(stream));
  auto decoded = decodeBmp(file);
  ASSERT_TRUE(decoded);
  const uint8_t want[3][4] = {{0, 2, 2, 0}, {0, 0, 0, 0}, {1, 2, 3, 0}};  // top row first
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(decoded->indices[static_cast<size_t>(y) * 4 + x], want[y][x]) << x << "," << y;
}

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  // memcpy copes with offsets that are not multiples of 4, such as 14 or 18. The value lands in
  // the host's byte order, which must be little-endian to match the format.
  std::memcpy(&f[at], &v, 4);
}

struct BadCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> damage;
};

class BmpBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BmpBadInput, RefusedWithAReason) {
  // Starts from a well-formed file, so the damage applied to it is what causes the refusal.
  Bitmap b = indexedPicture(8);
  auto file = encodeBmp(b, {8, BmpCompression::Rgb, false});
  GetParam().damage(file);
  std::string why;
  EXPECT_FALSE(decodeBmp(file, &why));
  EXPECT_FALSE(why.empty());
}

// The offsets patched below are pixel offset at 10, header size at 14, width at 18, height at 22,
// depth at 28, compression at 30 and colour count at 46. Cutting at 14 + 40 + 100 leaves 25 of the
// 256 four-byte table entries.
INSTANTIATE_TEST_SUITE_P(
    Damaged, BmpBadInput,
    ::testing::Values(BadCase{"empty", [](auto& f) { f.clear(); }},
                      BadCase{"not a bitmap", [](auto& f) { f[0] = 'X'; }},
                      BadCase{"truncated pixels", [](auto& f) { f.erase(f.end() - 20, f.end()); }},
                      BadCase{"header longer than file", [](auto& f) { put32(f, 14, 5000); }},
                      BadCase{"absurd width", [](auto& f) { put32(f, 18, 1000000); }},
                      BadCase{"absurd height", [](auto& f) { put32(f, 22, 0x7FFFFFFF); }},
                      BadCase{"zero width", [](auto& f) { put32(f, 18, 0); }},
                      BadCase{"colour table longer than file",
                              [](auto& f) { f.erase(f.begin() + 14 + 40 + 100, f.end()); }},
                      BadCase{"colour count beyond 256", [](auto& f) { put32(f, 46, 100000); }},
                      BadCase{"pixel offset beyond file", [](auto& f) { put32(f, 10, 0x10000000); }},
                      BadCase{"unknown depth", [](auto& f) { f[28] = 7; }},
                      BadCase{"RLE with 24 bits",
                              [](auto& f) {
                                f[28] = 24;
                                // Compression 1 is RLE8, which goes with 8 bits per pixel and not
                                // with the 24 set above.
                                put32(f, 30, 1);
                              }}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Bmp, BitFieldMasksAfterAnOddSizedHeader) {
  // A 42-byte header with bit fields: the masks follow it (found by fuzzing, read beyond the
  // file before).
  const std::string file = std::string("BM") + std::string(8, '\0') + std::string("\x44\0\0\0", 4) +
                           std::string("\x2A\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x10\0\x03\0\0\0", 20) +
                           std::string(22, '\0') + std::string("\0\xF8\0\0\xE0\x07\0\0\x1F\0\0\0", 12) +
                           std::string("\xFF\xFF\0\0", 4);
  std::vector<uint8_t> bytes(file.begin(), file.end());
  auto decoded = decodeBmp(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->at(0, 0), 0xFFFFFFFFu);
  // Leaves 62 of the 72 bytes, which ends the file inside the masks at 56 to 67.
  bytes.resize(bytes.size() - 10);  // masks cut off
  EXPECT_FALSE(decodeBmp(bytes));
}

TEST(Bmp, HugeRleCannotAskForMoreThanTheBound) {
  Bitmap b = indexedPicture(8);
  auto file = encodeBmp(b, {8, BmpCompression::Rle8, false});
  // The length of an RLE file does not reveal how many pixels it describes, so a limit on the
  // dimensions has to refuse this one.
  put32(file, 18, 16384);
  put32(file, 22, 16384);
  EXPECT_FALSE(decodeBmp(file));  // 256M pixels is beyond the limit
  put32(file, 18, 4096);
  put32(file, 22, 4096);
  auto decoded = decodeBmp(file);  // allowed: the short stream leaves index 0
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->indices.size(), 4096u * 4096u);
}

}  // namespace
}  // namespace kestrova::gfx
