#pragma once
// An input source the test drives by hand: held keys and joystick states, with a count of
// joystick reads.
#include <array>
#include <set>

#include "platform/input_source.h"

namespace kestrova::testing {

class FakeInput final : public InputSource {
 public:
  std::set<int> keys;
  std::array<JoystickState, 8> sticks{};
  PointerState pointerState;
  bool textEntry = false;
  mutable std::array<int, 8> reads{};

  bool keyDown(int vk) const override { return keys.count(vk) != 0; }
  PointerState pointer() const override { return pointerState; }
  void setTextEntry(bool on) override { textEntry = on; }
  JoystickState joystick(int index) const override {
    if (index < 0 || index >= 8) return {};
    ++reads[index];
    return sticks[index];
  }
  // A joystick at rest.
  static JoystickState stick(uint32_t x = 32767, uint32_t y = 32767, uint32_t buttons = 0) {
    JoystickState js;
    js.present = true;
    js.axes[0] = x;
    js.axes[1] = y;
    js.buttons = buttons;
    return js;
  }
};

}  // namespace kestrova::testing
