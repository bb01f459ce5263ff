#pragma once
// What the shell needs of the game window beyond showing frames: creating and placing it,
// its events, and message boxes. The SDL window implements it on the main thread; --headless
// and tests use NullWindow.
#include "platform/display.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

struct WindowEvent {
  enum class Kind {
    Close,      // the close box, or the desktop asking the program to end
    KeyDown,    // vk: Windows virtual-key code (platform/virtual_keys.h); shift: Shift held
    MouseDown,  // x, y in the 640x480 logical screen
    MouseMove,
    Text,  // text: typed text (UTF-8), for the in-window dialogs' text entry
    Activated,
    Deactivated,
  };
  WindowEvent() = default;
  WindowEvent(Kind k) : kind(k) {}  // NOLINT: events are written as {Kind}

  Kind kind = Kind::Close;
  int vk = 0;
  bool shift = false;
  int x = 0;
  int y = 0;
  std::string text;
};

struct WindowPlacementRect {
  int left = 0;
  int top = 0;
  int width = 640;
  int height = 480;
  bool maximised = false;
  bool minimised = false;
};

struct WindowConfig {
  bool windowed = true;
  bool resizable = false;  // WindowMode 2
  bool vSync = true;
  // DirectDraw behaviour: the client area stays between 100x100 and 640x480.
  bool limitClientSize = false;
};

enum class BoxKind { Ok, YesNo };

class WindowHost : public Display {
 public:
  // Opens the hidden 640x480 game window at (100, 100) with an empty title. False on failure.
  virtual bool create() = 0;
  // Full screen or window, resizable frame, VSync.
  virtual void configure(const WindowConfig& config) = 0;
  virtual void moveTo(int left, int top) = 0;
  virtual void resizeTo(int width, int height) = 0;
  virtual void show(bool maximised) = 0;
  virtual std::optional<WindowPlacementRect> placement() const = 0;
  // Full-screen client size of the desktop (clamps stored window positions).
  virtual int desktopWidth() const = 0;
  virtual int desktopHeight() const = 0;
  virtual int desktopRefreshRate() const = 0;
  // One event without waiting; false when there is none.
  virtual bool pollEvent(WindowEvent& event) = 0;
  // Waits up to `ms` milliseconds for an event.
  virtual void waitEvent(int ms) = 0;
  // A message box owned by the window (true = OK / Yes).
  virtual bool messageBox(std::string_view text, std::string_view caption, BoxKind kind) = 0;
  virtual void destroy() = 0;
  // The name of the video driver, for the display report.
  virtual std::string driverName() const = 0;
  virtual bool headless() const = 0;
  // Puts the mouse pointer at (x, y) of the 640x480 screen.
  virtual void warpPointer(int, int) {}
};

// No window: frames are dropped, no events arrive, boxes are answered by `answer`.
class NullWindow final : public WindowHost {
 public:
  explicit NullWindow(bool yesAnswer = false) : yes_(yesAnswer) {}
  void present(const FrameView&) override {}
  void setTitle(const std::string& utf8) override { title_ = utf8; }
  int desktopBitsPerPixel() const override { return 32; }
  bool create() override { return true; }
  void configure(const WindowConfig&) override {}
  void moveTo(int left, int top) override {
    rect_.left = left;
    rect_.top = top;
  }
  void resizeTo(int width, int height) override {
    rect_.width = width;
    rect_.height = height;
  }
  void show(bool maximised) override { rect_.maximised = maximised; }
  std::optional<WindowPlacementRect> placement() const override { return rect_; }
  int desktopWidth() const override { return 1920; }
  int desktopHeight() const override { return 1080; }
  int desktopRefreshRate() const override { return 60; }
  bool pollEvent(WindowEvent&) override { return false; }
  void waitEvent(int) override {}
  bool messageBox(std::string_view, std::string_view, BoxKind kind) override {
    return kind == BoxKind::Ok || yes_;
  }
  void destroy() override {}
  std::string driverName() const override { return "headless"; }
  bool headless() const override { return true; }
  const std::string& title() const { return title_; }

 private:
  bool yes_;
  std::string title_;
  WindowPlacementRect rect_{100, 100, 640, 480, false, false};
};

}  // namespace kestrova
