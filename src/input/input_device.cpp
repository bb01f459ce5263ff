#include "input/input_device.h"

#include <algorithm>
#include <utility>

#include "platform/virtual_keys.h"

namespace kestrova {

namespace {

// The fixed keyboard buttons: Z X C V A S D F are game buttons 0..7.
constexpr std::array<int, kGameButtons> kDefaultButtonKeys = {vk::kZ, vk::kX, vk::kC, vk::kV,
                                                              vk::kA, vk::kS, vk::kD, vk::kF};

// Keypad directions are laid out as on a numeric keypad (7 8 9 on the top row), so a row up is +3.
constexpr int kPadRowUp = 3;

// The game loop polls with a retry of 60, so an absent joystick is asked again after 120 frames.
constexpr int kGameLoopRetryFrames = 60;

uint16_t directionFromStick(const JoystickState& js) {
  uint16_t dir = 0;
  if (js.axes[0] <= kAxisLow) dir |= kDirLeft;
  if (js.axes[0] > kAxisHighNeutral) dir |= kDirRight;
  if (js.axes[1] <= kAxisLow) dir |= kDirUp;
  if (js.axes[1] > kAxisHighNeutral) dir |= kDirDown;
  return dir;
}

// Reads a joystick unless it failed recently: an absent one is asked again only when its
// countdown has run out, and every failure restarts the countdown at 2 x retryFrames.
bool readJoystick(const InputSource& source, int id, int& present, int& retry, int retryFrames,
                  JoystickState& out) {
  if (present == 0 && retry > 0) {
    --retry;
    return false;
  }
  out = source.joystick(id);
  if (!out.present) {
    present = 0;
    retry = 2 * std::max(0, retryFrames);
    return false;
  }
  present = 1;
  return true;
}

bool isAxisCode(int code) {
  return code == KeyConfig::kAxisLeft || code == KeyConfig::kAxisRight || code == KeyConfig::kAxisUp ||
         code == KeyConfig::kAxisDown;
}

bool axisCodeHeld(int code, const JoystickState& js) {
  switch (code) {
    case KeyConfig::kAxisLeft:
      return js.axes[0] <= kAxisLow;
    case KeyConfig::kAxisRight:
      return js.axes[0] > kAxisHighNeutral;
    case KeyConfig::kAxisUp:
      return js.axes[1] <= kAxisLow;
    case KeyConfig::kAxisDown:
      return js.axes[1] > kAxisHighNeutral;
    default:
      return false;
  }
}

}  // namespace

void setDefaultJoystickButtons(InputDevice& device) {
  for (int i = 0; i < kGameButtons; ++i) device.joystickButtonMask[i] = static_cast<uint16_t>(1u << i);
}

void pollDefault(InputDevice& device, const InputSource& source, const KeyConfig& config, int joystickId,
                 int sources, int retryFrames) {
  if (config.enabled != 0) return;

  uint16_t direction = 0;
  uint16_t buttons = 0;
  if (sources & kSourceJoystick) {
    JoystickState js;
    if (readJoystick(source, joystickId, device.joystickPresent, device.joystickRetry, retryFrames, js)) {
      direction = directionFromStick(js);
      for (int i = 0; i < kGameButtons; ++i) {
        if (js.buttons & device.joystickButtonMask[i]) buttons |= static_cast<uint16_t>(1u << i);
      }
    }
  }
  int keypad = keypadFromDirection(direction);

  if (sources & kSourceKeyboard) {
    // Opposite arrows may be held together: both bits stay set and the keypad value cancels out.
    if (direction == 0) {
      static constexpr std::pair<int, uint16_t> kArrows[] = {
          {vk::kLeft, kDirLeft}, {vk::kRight, kDirRight}, {vk::kUp, kDirUp}, {vk::kDown, kDirDown}};
      for (const auto& [key, bit] : kArrows) {
        if (source.keyDown(key)) direction |= bit;
      }
      keypad = keypadFromArrows(direction);
    }
    // Any joystick button hides the whole keyboard for buttons in this frame.
    if (buttons == 0) {
      for (int i = 0; i < kGameButtons; ++i) {
        if (source.keyDown(kDefaultButtonKeys[i])) buttons |= static_cast<uint16_t>(1u << i);
      }
    }
  }
  device.direction = direction;
  device.buttons = buttons;
  device.keypad = keypad;
}

void pollConfigured(std::span<InputDevice> devices, const InputSource& source, const KeyConfig& config,
                    int players, int retryFrames) {
  if (devices.empty()) return;
  // The joystick bookkeeping lives in the first device: the joysticks are read once for everyone.
  InputDevice& first = devices[0];
  std::array<JoystickState, KeyConfig::kMaxJoysticks> sticks{};
  std::array<bool, KeyConfig::kMaxJoysticks> read{};
  for (int j = 0; j < config.polledJoysticks(); ++j) {
    read[j] = readJoystick(source, j, first.configuredJoystickPresent[j], first.configuredJoystickRetry[j],
                           retryFrames, sticks[j]);
  }

  auto held = [&](const KeyBinding& b) {
    if (b.device == KeyConfig::kKeyboard) return b.code >= 0 && b.code < vk::kCount && source.keyDown(b.code);
    if (b.device < 0 || b.device >= KeyConfig::kMaxJoysticks || !read[b.device]) return false;
    const JoystickState& js = sticks[b.device];
    if (isAxisCode(b.code)) return axisCodeHeld(b.code, js);
    return (js.buttons & static_cast<uint16_t>(b.code)) != 0;
  };

  const int count = std::clamp(players, 0, static_cast<int>(devices.size()));
  const int bindings = config.usedBindings();
  for (int p = 0; p < count; ++p) {
    InputDevice& device = devices[p];
    auto bound = [&](int k) { return k < bindings && held(config.bindings[k]); };
    uint16_t direction = 0;
    if (bound(0)) {
      direction |= kDirLeft;
    } else if (bound(1)) {
      direction |= kDirRight;
    }
    if (bound(2)) {
      direction |= kDirUp;
    } else if (bound(3)) {
      direction |= kDirDown;
    }
    uint16_t buttons = 0;
    for (int i = 0; i < config.usedButtons(); ++i) {
      if (bound(KeyConfig::kDirections + i)) buttons |= static_cast<uint16_t>(1u << i);
    }
    device.direction = direction;
    device.buttons = buttons;
    derivePad(device);
  }
}

void pollFrame(InputDevice& device, const InputSource& source, const KeyConfig& config) {
  if (config.enabled != 0) {
    pollConfigured(std::span(&device, 1), source, config, 1, kGameLoopRetryFrames);
  } else {
    pollDefault(device, source, config, 0, kSourceJoystick | kSourceKeyboard, kGameLoopRetryFrames);
  }
}

int keypadFromDirection(uint16_t direction) {
  int pad = (direction & kDirLeft) ? 4 : (direction & kDirRight) ? 6 : 5;
  if (direction & kDirUp) {
    pad += kPadRowUp;
  } else if (direction & kDirDown) {
    pad -= kPadRowUp;
  }
  return pad;
}

int keypadFromArrows(uint16_t direction) {
  int pad = 5;
  if (direction & kDirLeft) pad -= 1;
  if (direction & kDirRight) pad += 1;
  if (direction & kDirUp) pad += kPadRowUp;
  if (direction & kDirDown) pad -= kPadRowUp;
  return pad;
}

void derivePad(InputDevice& device) {
  device.keypad = keypadFromDirection(device.direction);
}

void updateHistory(InputDevice& device) {
  device.history[InputDevice::kDirectionWord].push(device.direction);
  device.history[InputDevice::kButtonWord].push(device.buttons);
}

void updateEdges(InputDevice& device) {
  for (size_t i = 0; i < InputDevice::kEdgeDirections.size(); ++i) {
    device.directionEdges[i].push(device.direction == InputDevice::kEdgeDirections[i] ? 1 : 0);
  }
  device.directionEdges[InputDevice::kAnyDirectionEdge].push(device.direction != 0 ? 1 : 0);
  device.buttonEdges[0].push(device.buttons == 0 ? 1 : 0);
  for (int i = 0; i < kGameButtons; ++i) device.buttonEdges[1 + i].push((device.buttons >> i) & 1);
}

uint16_t historyAt(const InputDevice& device, int which, int framesAgo) {
  if (which != InputDevice::kDirectionWord && which != InputDevice::kButtonWord) return 0;
  return device.history[which].at(framesAgo);
}

void resetHistory(InputDevice& device) {
  for (auto& ring : device.history) ring.reset();
}

void resetEdges(InputDevice& device) {
  for (auto& list : device.directionEdges) list.reset();
  for (auto& list : device.buttonEdges) list.reset();
}

int directionEdgeIndex(uint16_t direction) {
  const auto& values = InputDevice::kEdgeDirections;
  const auto it = std::find(values.begin(), values.end(), direction);
  return it == values.end() ? -1 : static_cast<int>(it - values.begin());
}

void menuRepeat(InputDevice& device) {
  static constexpr uint16_t kPairs[2] = {kDirLeft | kDirRight, kDirUp | kDirDown};
  const uint16_t current = device.direction;
  // A period below 1 would never repeat and divide by zero; treat it as every frame.
  const int period = std::max(1, device.repeatPeriod);
  for (int axis = 0; axis < 2; ++axis) {
    const uint16_t pair = kPairs[axis];
    int& counter = device.repeatCounter[axis];
    if ((current & pair) != (device.previousDirection & pair)) {
      counter = 0;
      continue;
    }
    // Keep the count from overflowing on a long hold without changing when it repeats.
    if (counter >= INT_MAX - period) counter -= period;
    ++counter;
    if (!(counter >= device.repeatDelay && counter % period == 0)) {
      device.direction = static_cast<uint16_t>(device.direction & ~pair);
    }
  }
  device.previousDirection = current;
}

void setRepeat(InputDevice& device, int delay, int period) {
  device.repeatDelay = delay;
  device.repeatPeriod = period;
}

void menuOneShot(InputDevice& device, uint16_t mask) {
  const uint16_t m = mask != 0 ? mask : 0xFF;
  if (device.oneShotLatch != 0) {
    if ((device.buttons & m) == 0) {
      device.oneShotLatch = 0;
    } else {
      device.buttons = static_cast<uint16_t>(device.buttons & ~m);
    }
    return;
  }
  if (device.buttons & m) device.oneShotLatch = 1;
}

void applyInputFrame(InputDevice& device, const InputFrame& frame) {
  device.direction = frame.direction;
  device.buttons = frame.buttons;
  // Only the arrow keys can set both bits of a pair, so the keyboard's rule gives back exactly the
  // keypad value that was live when the frame was recorded.
  device.keypad = keypadFromArrows(frame.direction);
}

uint16_t readStageKeys(const InputSource& source) {
  static constexpr std::pair<int, uint16_t> kKeys[] = {
      {vk::kSpace, kKeySpace},   {vk::kF1, kKeyF1},         {vk::kF2, kKeyF2},         {vk::kF3, kKeyF3},
      {vk::kEscape, kKeyEscape}, {vk::kReturn, kKeyReturn}, {vk::kBack, kKeyBackspace}};
  uint16_t held = 0;
  for (const auto& [code, bit] : kKeys)
    if (source.keyDown(code)) held = static_cast<uint16_t>(held | bit);
  return held;
}

}  // namespace kestrova
