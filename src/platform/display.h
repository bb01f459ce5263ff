#pragma once
// What the game needs of the screen: a place to show finished 640x480 frames. The SDL window
// implements it on the main thread; --headless and tests use NullDisplay.
#include <cstdint>
#include <string>

namespace kestrova {

// A finished frame: 32-bit pixels 0xAARRGGBB (alpha ignored), `pitch` pixels per row.
struct FrameView {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows the frame (scaled nearest-neighbour, letterboxed to 4:3). Called on the main thread.
  virtual void present(const FrameView& frame) = 0;
  // Window title, UTF-8.
  virtual void setTitle(const std::string& utf8) = 0;
  // Bits per pixel of the desktop (the display-mode rules compare against it).
  virtual int desktopBitsPerPixel() const = 0;
};

class NullDisplay final : public Display {
 public:
  void present(const FrameView&) override {}
  void setTitle(const std::string&) override {}
  int desktopBitsPerPixel() const override { return 32; }
};

}  // namespace kestrova
