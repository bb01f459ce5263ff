// Compares a window dump taken from the X server (xwd, ZPixmap, 24 or 32 bits a pixel) with a
// PNG the player wrote of the same frame. Prints how many pixels differ and where the first one
// is; exits 0 when none does, 1 when some do, 2 when a file cannot be read. With a third
// argument the window is also written there as a PNG, to look at when they differ.
#include "gfx/png.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace {

struct Dump {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

uint32_t bigEndian(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The channel of a pixel under `mask`, widened to eight bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1u)) {
    mask >>= 1;
    pixel >>= 1;
    ++shift;
  }
  uint32_t value = pixel & mask;
  int bits = 0;
  for (uint32_t m = mask; m; m >>= 1) ++bits;
  return bits >= 8 ? value >> (bits - 8) : value * 255 / mask;
}

std::optional<Dump> readXwd(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  constexpr size_t kFields = 25;
  if (b.size() < kFields * 4) return std::nullopt;
  auto field = [&](int n) { return bigEndian(b, static_cast<size_t>(n) * 4); };
  const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
  const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
  const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
      width > 8192 || height > 8192 || bytesPerLine < width * (bitsPerPixel / 8) || colours > 65536)
    return std::nullopt;
  const size_t start = size_t{headerSize} + size_t{colours} * 12;
  if (start > b.size() || (b.size() - start) / bytesPerLine < height) return std::nullopt;
  Dump d;
  d.width = static_cast<int>(width);
  d.height = static_cast<int>(height);
  d.pixels.resize(size_t{width} * height);
  const size_t bytes = bitsPerPixel / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = &b[start + size_t{y} * bytesPerLine + x * bytes];
      uint32_t v = 0;
      for (size_t i = 0; i < bytes; ++i) {
        const size_t shift = byteOrder == 0 ? i : bytes - 1 - i;  // 0: least significant byte first
        v |= uint32_t{p[i]} << (8 * shift);
      }
      d.pixels[size_t{y} * width + x] =
          channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask);
    }
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: window_compare WINDOW.xwd FRAME.png [WINDOW.png]\n");
    return 2;
  }
  const std::optional<Dump> window = readXwd(argv[1]);
  if (!window) {
    std::fprintf(stderr, "%s: not a ZPixmap window dump of 24 or 32 bits a pixel\n", argv[1]);
    return 2;
  }
  if (argc == 4) {
    const std::vector<uint8_t> png =
        kestrova::gfx::encodePng(window->pixels.data(), window->width, window->height, window->width, false);
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const std::optional<kestrova::gfx::Image> frame = kestrova::gfx::readPng(argv[2]);
  if (!frame) {
    std::fprintf(stderr, "%s: not a PNG picture\n", argv[2]);
    return 2;
  }
  if (window->width != frame->width || window->height != frame->height) {
    std::printf("the window is %dx%d, the frame %dx%d\n", window->width, window->height, frame->width,
                frame->height);
    return 1;
  }
  long differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(frame->width) + static_cast<size_t>(x);
      if ((window->pixels[i] & 0xFFFFFF) == (frame->pixels[i] & 0xFFFFFF)) continue;
      if (differing++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (differing == 0) {
    std::printf("identical: %dx%d\n", frame->width, frame->height);
    return 0;
  }
  std::printf("%ld pixels differ, the first at (%d, %d)\n", differing, firstX, firstY);
  return 1;
}
