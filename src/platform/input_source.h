#pragma once
// What the game needs of the keyboard and joysticks, in the terms the Windows player used: keys by
// Windows virtual-key code, joystick axes 0..65535 and buttons as bits. The SDL
// implementation lives in platform/sdl; tests use a fake.
#include <cstdint>
#include <string>

namespace kestrova {

struct JoystickState {
  bool present = false;
  // X, Y, Z, R, U, V as 0..65535 (centre 32767/32768).
  uint32_t axes[6] = {32767, 32767, 32767, 32767, 32767, 32767};
  uint32_t buttons = 0;   // bit i = button i
  uint32_t pov = 0xFFFF;  // hundredths of a degree, 0xFFFF centred
};

// The mouse pointer and typed text as one frame saw them, for the in-window dialogs.
struct PointerState {
  bool inside = false;       // over the 640x480 picture
  int x = 0, y = 0;          // in the 640x480 logical screen
  bool moved = false;        // the pointer moved this frame
  int clicks = 0;            // left-button presses this frame
  bool doubleClick = false;  // one of them was the second of a double click
  int wheel = 0;             // wheel steps this frame, positive away from the player
  std::string text;          // text typed this frame (UTF-8), while text entry is on

  bool operator==(const PointerState&) const = default;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Called by the game thread once per frame before it reads anything: what keyDown and joystick
  // report stays the same until the next call, whatever the event pump does meanwhile.
  virtual void beginFrame() {}
  // True while the key with Windows virtual-key code `vk` (0..255) is held.
  virtual bool keyDown(int vk) const = 0;
  // Joystick `index` (0-based); `present` false when there is none.
  virtual JoystickState joystick(int index) const = 0;
  // The pointer and the text typed, as beginFrame took them: the clicks, wheel steps and text
  // are those since the previous beginFrame.
  virtual PointerState pointer() const { return {}; }
  // Text entry on or off: while it is on, typed text arrives in pointer().text and the keys that
  // type (letters, digits, signs, Space) belong to the text field, not to the game. Any thread.
  virtual void setTextEntry(bool /*on*/) {}
  // Puts the pointer at (x, y) of the 640x480 screen, where a window can. Any thread.
  virtual void warpPointer(int /*x*/, int /*y*/) {}
};

class NullInputSource final : public InputSource {
 public:
  bool keyDown(int) const override { return false; }
  JoystickState joystick(int) const override { return {}; }
};

}  // namespace kestrova
