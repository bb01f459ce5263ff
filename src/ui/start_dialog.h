#pragma once
// The start dialog (dialog 103), drawn inside the game window: the drawing mode (Direct3D or
// DirectDraw), "do not show again", start and cancel. Keyboard: arrows/Tab move the focus,
// Space or Enter acts, Escape cancels. Mouse: a click acts on the control under it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::ui {

// Draws UTF-8 text into a 32-bit pixel buffer (the start dialog draws its texts with it).
using TextDrawer =
    std::function<void(uint32_t* pixels, int pitch, int x, int y, const std::string& utf8, uint32_t colour)>;

class StartDialog {
 public:
  enum class Result { Open, Start, Cancel };
  enum ControlId {
    kStart = 1000,
    kCancel = 1001,
    kDirect3D = 1002,
    kDirectDraw = 1003,
    kDoNotShow = 1004,
    kNote = 1005,
    kGroup = 1006,
  };
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  };
  struct Control {
    int id;
    Rect rect;  // screen coordinates
    std::string text;
  };

  // The dialog is 374x272, centred on the 640x480 screen; `caption` is the game title (UTF-8).
  StartDialog(int drawMode, bool doNotShowAgain, bool english, std::string caption);

  Result handleKey(int vk, bool shift);
  Result handleClick(int x, int y);
  Result result() const { return result_; }

  int drawMode() const { return drawMode_; }  // 1 Direct3D, 0 DirectDraw
  bool doNotShowAgain() const { return doNotShow_; }
  int focus() const { return focusOrder_[focus_]; }
  const std::vector<Control>& controls() const { return controls_; }
  const Control* control(int id) const;
  const std::string& caption() const { return caption_; }
  Rect frame() const { return frame_; }
  // Where the mouse pointer is put when the dialog opens: on the start button.
  void startButtonPoint(int& x, int& y) const;

  // Draws the dialog over a 640x480 32-bit buffer.
  void render(uint32_t* pixels, int pitch, const TextDrawer& drawText) const;

 private:
  Result activate(int id);

  Rect frame_;
  std::string caption_;
  std::vector<Control> controls_;
  std::vector<int> focusOrder_;
  int focus_ = 0;
  int drawMode_;
  bool doNotShow_;
  Result result_ = Result::Open;
};

}  // namespace kestrova::ui
