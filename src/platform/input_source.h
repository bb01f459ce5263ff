#pragma once
// What the game needs of the keyboard and joysticks, in the terms the Windows player used: keys by
// Windows virtual-key code, joystick axes 0..65535 and buttons as bits. The SDL
// implementation lives in platform/sdl; tests use a fake.
#include <cstdint>

namespace kestrova {

struct JoystickState {
  bool present = false;
  // X, Y, Z, R, U, V as 0..65535 (centre 32767/32768).
  uint32_t axes[6] = {32767, 32767, 32767, 32767, 32767, 32767};
  uint32_t buttons = 0;   // bit i = button i
  uint32_t pov = 0xFFFF;  // hundredths of a degree, 0xFFFF centred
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
};

class NullInputSource final : public InputSource {
 public:
  bool keyDown(int) const override { return false; }
  JoystickState joystick(int) const override { return {}; }
};

}  // namespace kestrova
