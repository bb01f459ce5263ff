/*
 * Converts between 0xAARRGGBB pixel arrays and PNG data with libpng, working in memory so that the
 * file functions only load or store finished bytes. encodePng and decodePng create the libpng
 * structures and set the jump point, and the row helpers make the calls that may fail. A libpng
 * error jumps back to that point, and the caller gets an empty vector or no image.
 */
#include "gfx/png.h"

#include "diag/report_log.h"
#include "gfx/surface.h"
#include "platform/files.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace kestrova::gfx {
namespace {

// libpng delivers its output in pieces, so each one is appended in the order it arrives.
void writeToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// A read position over the caller's bytes. It does not own them, so they have to outlive the
// decoding.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
};

void readFromVector(png_structp png, png_bytep data, png_size_t length) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below is never reached with too few bytes left.
  if (r->pos + length > r->bytes->size()) png_error(png, "truncated");
  std::memcpy(data, r->bytes->data() + r->pos, length);
  r->pos += length;
}

// The libpng calls of one encoding; errors jump back to encodePng, which owns nothing that the
// jump could skip.
[[gnu::noinline]] void encodeRows(png_structp png, png_infop info, std::vector<uint8_t>& out,
                                  const uint32_t* pixels, int width, int height, int pitch, bool withAlpha) {
  png_set_write_fn(png, &out, writeToVector, nullptr);
  const int channels = withAlpha ? 4 : 3;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
  for (int y = 0; y < height; ++y) {
    // The pitch counts pixels, not bytes, and may be larger than the width; the extra pixels at
    // the end of a row are skipped.
    const uint32_t* in = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      uint8_t* o = &row[static_cast<size_t>(x) * channels];
      o[0] = static_cast<uint8_t>(in[x] >> 16);
      o[1] = static_cast<uint8_t>(in[x] >> 8);
      o[2] = static_cast<uint8_t>(in[x]);
      if (withAlpha) o[3] = static_cast<uint8_t>(in[x] >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
}

[[gnu::noinline]] void decodeRows(png_structp png, png_infop info, Reader& reader, Image& image) {
  png_set_read_fn(png, &reader, readFromVector);
  png_read_info(png, info);
  // These conversions have to be requested before png_read_update_info. Together they turn
  // palette, grey, 16-bit and alpha-less pictures into 8-bit RGBA, which is why the row buffer
  // below can count on four bytes per pixel.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  // Checked before the resize, so a damaged header cannot ask for more than 16384 x 16384 pixels.
  if (width == 0 || height == 0 || width > 16384 || height > 16384) png_error(png, "size");
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<size_t>(width) * height);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    for (png_uint_32 x = 0; x < width; ++x) {
      const uint8_t* p = &row[x * 4];
      // libpng delivers the bytes as red, green, blue, alpha: 1, 2, 3, 255 becomes 0xFF010203.
      image.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(p[3]) << 24 |
                                                         static_cast<uint32_t>(p[0]) << 16 |
                                                         static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
  }
}

}  // namespace

std::vector<uint8_t> encodePng(const uint32_t* pixels, int width, int height, int pitch, bool withAlpha) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 when first called and nonzero when a libpng error jumps back, so this block
  // handles both a failed creation and a failed encoding. info is null only in the first case.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  encodeRows(png, info, out, pixels, width, height, pitch, withAlpha);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<Image> decodePng(const std::vector<uint8_t>& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  Image image;
  Reader reader{&bytes};
  // An error part way through the rows also ends here, and the partly filled image is dropped.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return std::nullopt;
  }
  decodeRows(png, info, reader, image);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

bool writePng(const std::filesystem::path& path, const FrameView& frame) {
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) {
    diag::reportf("screenshot %s: there is no frame to write", path.string().c_str());
    return false;
  }
  auto bytes = encodePng(frame.pixels, frame.width, frame.height, frame.pitch, false);
  // Empty bytes mean the encoding failed, and the test order then keeps the file from being
  // touched.
  if (bytes.empty() || !files::writeAtomic(path, bytes)) {
    diag::reportf("screenshot %s cannot be written", path.string().c_str());
    return false;
  }
  return true;
}

// A surface's rows lie next to each other, so its width serves as the pitch. Unlike the frame
// version, this one fails without a log line.
bool writePng(const std::filesystem::path& path, const Surface& s, bool withAlpha) {
  if (!s.hasStore()) return false;
  auto bytes = encodePng(s.pixels.data(), s.width, s.height, s.width, withAlpha);
  return !bytes.empty() && files::writeAtomic(path, bytes);
}

// A file that cannot be read and one that is not a valid PNG give the same empty result.
std::optional<Image> readPng(const std::filesystem::path& path) {
  auto bytes = files::readAll(path, 64ull << 20);
  if (!bytes) return std::nullopt;
  return decodePng(*bytes);
}

}  // namespace kestrova::gfx
