#pragma once
// PNG pictures: screenshots of the back buffer and the golden images of the tests.
#include "platform/display.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kestrova::gfx {

struct Surface;

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top to bottom
};

// Encodes RGB (alpha dropped, as the screen shows it) or RGBA.
std::vector<uint8_t> encodePng(const uint32_t* pixels, int width, int height, int pitch, bool withAlpha);
std::optional<Image> decodePng(const std::vector<uint8_t>& bytes);

// Writes the frame as an RGB PNG (through a temporary file). False with a report-log line on
// failure.
bool writePng(const std::filesystem::path& path, const FrameView& frame);
bool writePng(const std::filesystem::path& path, const Surface& surface, bool withAlpha = false);
std::optional<Image> readPng(const std::filesystem::path& path);

}  // namespace kestrova::gfx
