/*
 * Turns bytes of a Windows bitmap into a Bitmap with rows top to bottom, and turns a Bitmap back
 * into such bytes. Loading resolves the stored path, reads the file under a size limit and hands
 * the bytes to the decoder. The decoder checks header, size, format and colour table in that order
 * before it sizes its pixel buffers from them. Indexed pictures are unpacked to indices first and
 * coloured through the table at the end, while the others go straight to colours. The encoder
 * builds the pixel data first, because the headers in front of it record its length.
 */
#include "gfx/bmp.h"

#include "gfx/colour.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <bit>
#include <cstring>

namespace kestrova::gfx {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// Reads byte by byte, so `p` may be unaligned and the host byte order does not matter: 34 12 gives
// 0x1234.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// The casts come before the shifts because a byte promoted to signed int could not hold a top byte
// of 0x80 or more shifted by 24.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Lets each check leave with a single return; `why` may be null, and then the reason is dropped.
std::optional<Bitmap> fail(std::string* why, const char* reason) {
  if (why) *why = reason;
  return std::nullopt;
}

// One channel described by a bit mask, widened to 8 bits by the channel conversion rule.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;

  // A zero mask keeps max at 0, which widen() tests before dividing. It also stays clear of
  // countr_zero(0), which is 32, a shift too wide for a 32-bit value.
  explicit MaskChannel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  // Scales the field from 0..max to 0..255, rounding down. With mask 0x7C00 shift is 10 and max
  // 31, so a field of 16 gives 16 * 255 / 31 = 131. The product is 64-bit because a wide mask
  // times 255 would overflow 32 bits.
  uint32_t widen(uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<uint32_t>((static_cast<uint64_t>((pixel & mask) >> shift) * 255) / max);
  }
};

// RLE bitmaps: decodes into `indices` (bottom-up row order of the file). Runs and deltas that
// go past the picture are cut off; the stream may end early, leaving index 0.
bool decodeRle(std::span<const uint8_t> data, bool four, int width, int height, std::vector<uint8_t>& rows) {
  size_t pos = 0;
  int x = 0, y = 0;
  // Every write goes through this bounds test. x advances even past the right edge, so the surplus
  // of a long run is dropped and does not wrap into the next row.
  auto put = [&](uint8_t index) {
    if (x < width && y < height) rows[static_cast<size_t>(y) * width + x] = index;
    ++x;
  };
  // Each code is a pair of bytes, so a lone last byte ends the decoding. A y at or beyond height,
  // after line ends or a delta, ends it too.
  while (pos + 1 < data.size() && y < height) {
    uint8_t count = data[pos], value = data[pos + 1];
    pos += 2;
    if (count > 0) {
      // In RLE4 the value byte holds two indices used in turn, high nibble first: 05 12 yields 1 2
      // 1 2 1.
      for (int i = 0; i < count; ++i) put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      // A delta moves right and up in file order without writing, so the skipped pixels keep index
      // 0.
      if (pos + 1 >= data.size()) return true;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      // RLE4 packs two pixels per byte, rounded up: 5 pixels take 3 bytes, and with the padding
      // pos moves on by 4. If the data ends inside the run, only the bytes present are decoded.
      size_t bytes = four ? (value + 1u) / 2u : value;
      if (pos + bytes > data.size()) bytes = data.size() - pos;
      for (int i = 0; i < value; ++i) {
        size_t at = pos + (four ? static_cast<size_t>(i / 2) : static_cast<size_t>(i));
        if (at >= pos + bytes) break;
        uint8_t b = data[at];
        put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
      }
      pos += (bytes + 1) & ~size_t{1};
    }
  }
  return true;
}

}  // namespace

std::optional<Bitmap> decodeBmp(std::span<const uint8_t> file, std::string* why) {
  if (file.size() < 14 + 12) return fail(why, "file too short for a bitmap header");
  if (file[0] != 'B' || file[1] != 'M') return fail(why, "not a bitmap file");
  const uint32_t offBits = le32(&file[10]);
  const uint8_t* info = &file[14];
  const uint32_t infoSize = le32(info);
  // 12 is the old short header with 16-bit sizes and 3-byte table entries. From 40 bytes on, the
  // fields read below sit at the same offsets, so longer headers need no branch of their own.
  if (infoSize != 12 && infoSize < 40) return fail(why, "unknown bitmap header");
  // Together with the size check above, this keeps every fixed header field read below inside the
  // file.
  if (infoSize > file.size() - 14) return fail(why, "bitmap header longer than the file");

  int64_t width = 0, height = 0;
  int bitCount = 0;
  uint32_t compression = kBiRgb, colourCount = 0;
  uint32_t masks[3] = {0, 0, 0};
  size_t tableAt = 14 + infoSize;
  int tableEntrySize = 4;
  if (infoSize == 12) {
    width = le16(info + 4);
    height = static_cast<int16_t>(le16(info + 6));
    // The cast through int16_t keeps the sign: 0xFFF0 becomes -16, a top-down picture of 16 rows.
    bitCount = le16(info + 10);
    tableEntrySize = 3;
  } else {
    width = static_cast<int32_t>(le32(info + 4));
    height = static_cast<int32_t>(le32(info + 8));
    bitCount = le16(info + 14);
    compression = le32(info + 16);
    colourCount = le32(info + 32);
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
      // Headers of 52 bytes and more hold the masks; shorter ones are followed by them.
      size_t maskAt = 14 + 40;
      if (infoSize < 52) {
        maskAt = tableAt;
        // The alpha variant has a fourth mask, which is stepped over but not read. After a 40-byte
        // header the masks start at 54 and end at 66 or 70.
        tableAt += compression == kBiAlphaBitfields ? 16 : 12;
        if (tableAt > file.size()) return fail(why, "colour masks beyond the end of the file");
      }
      for (int i = 0; i < 3; ++i) masks[i] = le32(&file[maskAt + 4 * i]);
    }
  }
  const bool topDown = height < 0;
  // Height is 64-bit here, so even the lowest 32-bit value can be negated.
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return fail(why, "bitmap has no pixels");
  // The sides are tested first, which keeps the product small. Later buffer sizes and int
  // conversions rely on these limits.
  if (width > kMaxBitmapSide || height > kMaxBitmapSide || width * height > kMaxBitmapPixels)
    return fail(why, "bitmap dimensions too large");

  switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return fail(why, "unsupported bits per pixel");
  }
  const bool rle = compression == kBiRle8 || compression == kBiRle4;
  if (compression == kBiRle8 && bitCount != 8) return fail(why, "RLE8 needs 8 bits per pixel");
  if (compression == kBiRle4 && bitCount != 4) return fail(why, "RLE4 needs 4 bits per pixel");
  if ((compression == kBiBitfields || compression == kBiAlphaBitfields) && bitCount != 16 && bitCount != 32)
    return fail(why, "bit fields need 16 or 32 bits per pixel");
  if (compression > kBiBitfields && compression != kBiAlphaBitfields)
    return fail(why, "unsupported compression");
  // The RLE branch below flips the rows unconditionally, so it can only serve bottom-up files.
  if (rle && topDown) return fail(why, "compressed bitmaps cannot be top-down");

  Bitmap bmp;
  bmp.width = static_cast<int>(width);
  bmp.height = static_cast<int>(height);
  bmp.bitCount = bitCount;
  const size_t pixelCount = static_cast<size_t>(width * height);

  if (bitCount <= 8) {
    const uint32_t full = 1u << bitCount;
    // A count of 0 means a full table, 2 to the power of bitCount entries.
    uint32_t count = colourCount == 0 ? full : colourCount;
    if (count > 256) return fail(why, "colour table too long");
    const size_t tableBytes = static_cast<size_t>(count) * tableEntrySize;
    if (tableAt > file.size() || tableBytes > file.size() - tableAt)
      return fail(why, "colour table longer than the file");
    // The table is always full size, with entries the file leaves out set to black, so any index
    // of this depth can be looked up. A 4-bit file that declares 20 colours must contain all 20,
    // but only the first 16 are kept.
    bmp.colourTable.assign(full, 0);
    for (uint32_t i = 0; i < count && i < full; ++i) {
      const uint8_t* e = &file[tableAt + static_cast<size_t>(i) * tableEntrySize];
      bmp.colourTable[i] = static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 | e[0];
    }
  }

  // The pixels start where the file header says, which need not be directly after the colour
  // table.
  if (offBits >= file.size()) return fail(why, "pixel data offset beyond the end of the file");
  std::span<const uint8_t> data = file.subspan(offBits);

  if (rle) {
    // Starts at index 0 so that pixels skipped by deltas, short lines or an early end have a
    // defined value. The rows are in file order and are flipped into `indices` afterwards.
    std::vector<uint8_t> rows(pixelCount, 0);
    decodeRle(data, compression == kBiRle4, bmp.width, bmp.height, rows);
    bmp.indices.resize(pixelCount);
    for (int y = 0; y < bmp.height; ++y)
      std::memcpy(&bmp.indices[static_cast<size_t>(y) * bmp.width],
                  &rows[static_cast<size_t>(bmp.height - 1 - y) * bmp.width], bmp.width);
  } else {
    // Rows are padded to 4 bytes. A 24-bit row of 3 pixels has 72 bits, so the stride is 12 while
    // the last row needs only 9.
    const size_t stride = ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4;
    // The last row need not carry its padding.
    const size_t lastRow = (static_cast<size_t>(width) * bitCount + 7) / 8;
    if (stride * (height - 1) + lastRow > data.size()) return fail(why, "pixel data truncated");
    if (bitCount <= 8) bmp.indices.resize(pixelCount);
    bmp.pixels.resize(pixelCount);
    MaskChannel red(0), green(0), blue(0);
    if (bitCount == 16) {
      bool fields = compression != kBiRgb;
      // Without explicit masks, 16-bit pixels are 5-5-5 with the top bit unused.
      red = MaskChannel(fields ? masks[0] : 0x7C00);
      green = MaskChannel(fields ? masks[1] : 0x03E0);
      blue = MaskChannel(fields ? masks[2] : 0x001F);
    } else if (bitCount == 32 && compression != kBiRgb) {
      red = MaskChannel(masks[0]);
      green = MaskChannel(masks[1]);
      blue = MaskChannel(masks[2]);
    }
    for (int y = 0; y < bmp.height; ++y) {
      const uint8_t* row = &data[stride * static_cast<size_t>(topDown ? y : bmp.height - 1 - y)];
      uint32_t* out = &bmp.pixels[static_cast<size_t>(y) * bmp.width];
      for (int x = 0; x < bmp.width; ++x) {
        switch (bitCount) {
          case 1:
          case 4:
          case 8: {
            const int perByte = 8 / bitCount;
            uint8_t b = row[x / perByte];
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 gives shift 4 and x =
            // 3 gives shift 0 in the same byte.
            int shift = 8 - bitCount * (x % perByte + 1);
            bmp.indices[static_cast<size_t>(y) * bmp.width + x] =
                static_cast<uint8_t>((b >> shift) & ((1 << bitCount) - 1));
            break;
          }
          case 16: {
            uint32_t p = le16(row + 2 * x);
            out[x] = 0xFF000000u | red.widen(p) << 16 | green.widen(p) << 8 | blue.widen(p);
            break;
          }
          case 24: {
            const uint8_t* p = row + 3 * x;
            out[x] =
                0xFF000000u | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
            break;
          }
          case 32: {
            uint32_t p = le32(row + 4 * x);
            if (compression == kBiRgb)
              out[x] = 0xFF000000u | (p & 0xFFFFFF);
            else
              out[x] = 0xFF000000u | red.widen(p) << 16 | green.widen(p) << 8 | blue.widen(p);
            break;
          }
        }
      }
    }
  }
  if (bitCount <= 8) {
    bmp.pixels.resize(pixelCount);
    // Runs for both packed and RLE pictures, since each has filled `indices` by now.
    for (size_t i = 0; i < pixelCount; ++i) bmp.pixels[i] = 0xFF000000u | bmp.colourTable[bmp.indices[i]];
  }
  return bmp;
}

// Each stage sets its own reason on failure; on success `why` is left as it was.
std::optional<Bitmap> loadBmp(std::string_view storedPath, std::string* why) {
  auto path = paths::project().find(storedPath);
  if (!path) return fail(why, "file not found");
  // The largest bitmap we accept with its headers fits comfortably in this bound.
  auto bytes = files::readAll(*path, static_cast<uint64_t>(kMaxBitmapPixels) * 4 + (1 << 20));
  if (!bytes) return fail(why, "file cannot be read");
  return decodeBmp(*bytes, why);
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// RLE8/RLE4 rows as encoded runs only (every count ≤ 255), which every reader accepts.
std::vector<uint8_t> encodeRle(const Bitmap& bmp, bool four) {
  std::vector<uint8_t> out;
  // Rows go out last to first because the file order is bottom-up.
  for (int y = bmp.height - 1; y >= 0; --y) {
    const uint8_t* row = &bmp.indices[static_cast<size_t>(y) * bmp.width];
    int x = 0;
    while (x < bmp.width) {
      if (four) {
        // A run alternates two indices; take pairs as they come.
        uint8_t a = row[x], b = x + 1 < bmp.width ? row[x + 1] : a;
        // Extends the run while pixels keep alternating. The row 1 2 1 2 2 becomes 04 12 and then
        // 01 22; a single pixel left at the row end uses its own index for both nibbles.
        int n = 1;
        while (x + n < bmp.width && n < 254 && row[x + n] == ((n & 1) ? b : a)) ++n;
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(a << 4 | (b & 0x0F)));
        x += n;
      } else {
        int n = 1;
        while (x + n < bmp.width && n < 255 && row[x + n] == row[x]) ++n;
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(row[x]);
        x += n;
      }
    }
    // 0 0 ends each row, the last one included, and 0 1 after the loop ends the picture.
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

}  // namespace

// The options are taken as given: callers pair Rle8 with 8 bits, Rle4 with 4 and Bitfields565 with
// 16. Indexed output needs `indices` filled for every pixel, the other kinds need `pixels`.
std::vector<uint8_t> encodeBmp(const Bitmap& bmp, const BmpWriteOptions& options) {
  const int bits = options.bitCount;
  const bool indexed = bits <= 8;
  const bool rle = options.compression == BmpCompression::Rle8 || options.compression == BmpCompression::Rle4;
  const bool fields = options.compression == BmpCompression::Bitfields565;
  const uint32_t tableCount = indexed ? (1u << bits) : 0;
  const size_t stride = ((static_cast<size_t>(bmp.width) * bits + 31) / 32) * 4;

  std::vector<uint8_t> pixelData;
  if (rle) {
    pixelData = encodeRle(bmp, options.compression == BmpCompression::Rle4);
  } else {
    // Zero filling supplies the row padding and lets the indexed branch OR several pixels into one
    // byte.
    pixelData.assign(stride * bmp.height, 0);
    for (int y = 0; y < bmp.height; ++y) {
      uint8_t* row = &pixelData[stride * (options.topDown ? y : bmp.height - 1 - y)];
      for (int x = 0; x < bmp.width; ++x) {
        const size_t i = static_cast<size_t>(y) * bmp.width + x;
        if (indexed) {
          const int perByte = 8 / bits;
          int shift = 8 - bits * (x % perByte + 1);
          row[x / perByte] |= static_cast<uint8_t>((bmp.indices[i] & ((1 << bits) - 1)) << shift);
          continue;
        }
        uint32_t p = bmp.pixels[i];
        uint32_t r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        if (bits == 16) {
          // The shifts match the layouts the decoder expects: 5-6-5 agrees with the masks written
          // after the header, 5-5-5 with its defaults for files without masks.
          uint32_t w = fields ? (narrow(r, 31) << 11 | narrow(g, 63) << 5 | narrow(b, 31))
                              : (narrow(r, 31) << 10 | narrow(g, 31) << 5 | narrow(b, 31));
          row[2 * x] = static_cast<uint8_t>(w);
          row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
        } else if (bits == 24) {
          row[3 * x] = static_cast<uint8_t>(b);
          row[3 * x + 1] = static_cast<uint8_t>(g);
          row[3 * x + 2] = static_cast<uint8_t>(r);
        } else {
          row[4 * x] = static_cast<uint8_t>(b);
          row[4 * x + 1] = static_cast<uint8_t>(g);
          row[4 * x + 2] = static_cast<uint8_t>(r);
          row[4 * x + 3] = 0;
        }
      }
    }
  }

  // Also serves as the pixel data offset, so it must count everything written before the pixels:
  // 14 + 40 + 1024 = 1078 for 8-bit, 66 for 5-6-5.
  const uint32_t headerBytes = 14 + 40 + (fields ? 12 : 0) + tableCount * 4;
  std::vector<uint8_t> out;
  out.reserve(headerBytes + pixelData.size());
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<uint32_t>(headerBytes + pixelData.size()));
  put32(out, 0);
  put32(out, headerBytes);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(bmp.width));
  // A negative height marks top-down rows and has to agree with the row order chosen above.
  put32(out, static_cast<uint32_t>(options.topDown ? -bmp.height : bmp.height));
  put16(out, 1);
  put16(out, static_cast<uint32_t>(bits));
  uint32_t compression = options.compression == BmpCompression::Rle8   ? kBiRle8
                         : options.compression == BmpCompression::Rle4 ? kBiRle4
                         : fields                                      ? kBiBitfields
                                                                       : kBiRgb;
  put32(out, compression);
  put32(out, static_cast<uint32_t>(pixelData.size()));
  put32(out, 2835);
  put32(out, 2835);
  put32(out, tableCount);
  put32(out, 0);
  // The header is the 40-byte kind, so the masks follow it, which is where the decoder looks for
  // them.
  if (fields) {
    put32(out, 0xF800);
    put32(out, 0x07E0);
    put32(out, 0x001F);
  }
  for (uint32_t i = 0; i < tableCount; ++i) {
    // The header promises tableCount entries, so a shorter colour table is filled up with black.
    uint32_t c = i < bmp.colourTable.size() ? bmp.colourTable[i] : 0;
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c >> 16));
    out.push_back(0);
  }
  out.insert(out.end(), pixelData.begin(), pixelData.end());
  return out;
}

}  // namespace kestrova::gfx
