/*
 * Turns SDL events into a keyboard, mouse and joystick state that stays fixed for a whole game
 * frame. handleEvent runs on the main thread and updates the live state under the lock; beginFrame
 * copies that state on the game thread, and keyDown and joystick answer from the copy without
 * locking. Keys are kept as counts per virtual-key code, because several physical keys can stand
 * for one code. Presses, clicks, wheel steps and text add up between frames, so beginFrame must
 * run once per frame to hand them over and start again.
 */
#include "platform/sdl/sdl_input.h"

#include <algorithm>

#include "platform/sdl/sdl_keymap.h"

namespace kestrova::sdl {

namespace {

// Indexed directly by SDL's button number. SDL counts the middle button as 2 and the right one as
// 3, so 3 gives 0x02; entry 0 is a filler, since SDL's numbers start at 1.
constexpr int kMouseVk[] = {0, 0x01, 0x04, 0x02, 0x05, 0x06};  // SDL button 1..5 -> L, M, R, X1, X2

// Shifts SDL's signed range up to 0..65535: -32768 becomes 0, a centred 0 becomes 32768 and 32767
// becomes 65535.
uint32_t axisValue(Sint16 value) {
  return static_cast<uint32_t>(value + 32768);
}

// Hat position as the Windows point-of-view value: hundredths of a degree clockwise from up.
uint32_t povFromHat(Uint8 hat) {
  // The hat is a bit mask, so a diagonal is its own value. A centred hat falls to the default,
  // 0xFFFF, which no direction uses.
  switch (hat) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return 0xFFFF;
  }
}

// A pad's d-pad moves like its stick: the game only reads X and Y.
void foldHat(JoystickState& js, Uint8 hat) {
  // A pressed direction overwrites the stick's value with the end of the range, so this must run
  // after the axes are read. Right and up together give X 65535, Y 0 and a pov of 4500; a centred
  // hat leaves both axes as the stick set them.
  if (hat & SDL_HAT_LEFT) js.axes[0] = 0;
  if (hat & SDL_HAT_RIGHT) js.axes[0] = 65535;
  if (hat & SDL_HAT_UP) js.axes[1] = 0;
  if (hat & SDL_HAT_DOWN) js.axes[1] = 65535;
  js.pov = povFromHat(hat);
}

// Game-controller buttons in the order Windows lists a pad's buttons (A, B, X, Y, shoulders,
// Back, Start, stick clicks), so button i is the same bit it was on Windows.
constexpr SDL_GameControllerButton kControllerButtons[] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE,
};

// The position in this list is the index in JoystickState::axes. SDL reports triggers from 0 to
// 32767, so after axisValue a released trigger reads 32768, not 0.
constexpr SDL_GameControllerAxis kControllerAxes[] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};

}  // namespace

SdlInput::SdlInput() = default;

SdlInput::~SdlInput() {
  closeJoysticks();
}

void SdlInput::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      // Auto-repeat is dropped because the counts need exactly one press for each release.
      if (!event.key.repeat) {
        press(event.key.keysym.scancode, vkFromKey(event.key.keysym.scancode, event.key.keysym.sym));
      }
      break;
    case SDL_KEYUP:
      // No key code is needed here: release looks up the one stored at the press.
      release(event.key.keysym.scancode);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // The size test also keeps the index inside mouseHeld_, which is larger than kMouseVk.
      if (event.button.button < std::size(kMouseVk) && kMouseVk[event.button.button] != 0) {
        pressMouse(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
      }
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        // Taken after pressMouse has returned, because pressMouse locks the same non-recursive
        // mutex itself.
        std::lock_guard lock(mutex_);
        movePointer(event.button.x, event.button.y);
        if (event.button.button == SDL_BUTTON_LEFT) {
          if (livePointer_.clicks < 255) ++livePointer_.clicks;
          if (event.button.clicks >= 2) livePointer_.doubleClick = true;
        }
      }
      break;
    case SDL_MOUSEMOTION: {
      std::lock_guard lock(mutex_);
      movePointer(event.motion.x, event.motion.y);
      break;
    }
    case SDL_MOUSEWHEEL: {
      std::lock_guard lock(mutex_);
      // A flipped wheel ("natural" scrolling) reports the opposite sign, so negating it gives one
      // direction for both settings.
      const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
      livePointer_.wheel = std::clamp(livePointer_.wheel + steps, -1000, 1000);
      break;
    }
    case SDL_TEXTINPUT: {
      std::lock_guard lock(mutex_);
      // A frame's worth of typing; a flood (a paste into an IME) is cut off.
      if (textWanted_.load() && livePointer_.text.size() < kMaxTextBytes)
        livePointer_.text += event.text.text;
      break;
    }
    case SDL_WINDOWEVENT:
      // Keys released while another window has the focus would otherwise stay down.
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) releaseAllKeys();
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
        std::lock_guard lock(mutex_);
        // The last position is kept; only the inside flag changes, and moved tells the next frame
        // about it.
        livePointer_.inside = false;
        livePointer_.moved = true;
      }
      break;
    // An added event carries a device index, a removed event an instance id, so the two calls take
    // different kinds of number.
    case SDL_JOYDEVICEADDED:
      openJoystick(event.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      closeJoystick(event.jdevice.which);
      openWaitingJoysticks();
      break;
    case SDL_JOYAXISMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      // Every event of a device carries its instance id at the same place.
      if (const int slot = slotOf(event.jaxis.which); slot >= 0) refreshJoystick(slot);
      break;
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (const int slot = slotOf(event.caxis.which); slot >= 0) refreshJoystick(slot);
      break;
    default:
      break;
  }
}

// Remembers which code the physical key was pressed as, then counts it. Keys without a virtual-key
// code arrive as 0 and are ignored.
void SdlInput::press(SDL_Scancode scancode, int code) {
  if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES || code <= 0 || code >= vk::kCount) {
    return;
  }
  // A scancode already held is not counted again, as its single release could not undo two
  // presses.
  if (heldVk_[scancode] != 0) return;
  heldVk_[scancode] = code;
  std::lock_guard lock(mutex_);
  addKeyCount(code, +1);
}

void SdlInput::release(SDL_Scancode scancode) {
  if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES) return;
  // Uses the stored code rather than working it out again: if the keyboard layout changes while a
  // key is held, the count that went up is still the one that comes down. A key not recorded as
  // held is ignored.
  const int code = heldVk_[scancode];
  if (code == 0) return;
  heldVk_[scancode] = 0;
  std::lock_guard lock(mutex_);
  addKeyCount(code, -1);
}

// Called with the lock held. Left and right Shift, Ctrl and Alt also hold the generic code.
void SdlInput::addKeyCount(int code, int delta) {
  // With both Shift keys held the generic code counts 2; letting one go leaves 1, so Shift still
  // reads as down. The count stops at 255 and at 0 instead of wrapping.
  auto bump = [&](int c) {
    uint8_t& n = live_.keys[c];
    if (delta > 0) {
      if (n < 255) ++n;
      tapped_[c] = true;
    } else if (n > 0) {
      --n;
    }
  };
  bump(code);
  if (const int generic = vk::genericModifier(code); generic != 0) bump(generic);
}

void SdlInput::pressMouse(int button, bool down) {
  // Ignores a change to the state already recorded, such as a button-up that arrives after
  // releaseAllKeys.
  if (mouseHeld_[button] == down) return;
  mouseHeld_[button] = down;
  std::lock_guard lock(mutex_);
  addKeyCount(kMouseVk[button], down ? +1 : -1);
}

void SdlInput::releaseAllKeys() {
  // The held tables are cleared along with the counts, so a late key-up finds nothing to release
  // and cannot take away from a newer press. tapped_ is left alone: a press from just before still
  // reaches the next frame.
  heldVk_.fill(0);
  mouseHeld_.fill(false);
  std::lock_guard lock(mutex_);
  live_.keys.fill(0);
}

void SdlInput::openJoystick(int deviceIndex) {
  const auto free = std::find_if(devices_.begin(), devices_.end(), [](const Device& d) { return d.id < 0; });
  if (free == devices_.end()) return;  // more pads than a configuration can name
  Device device;
  if (SDL_IsGameController(deviceIndex)) {
    device.controller = SDL_GameControllerOpen(deviceIndex);
    // This joystick belongs to the controller, so a device with a controller is closed through the
    // controller alone.
    if (device.controller) device.joystick = SDL_GameControllerGetJoystick(device.controller);
  }
  // Covers plain joysticks and also a controller that failed to open as one.
  if (!device.joystick) device.joystick = SDL_JoystickOpen(deviceIndex);
  if (!device.joystick) return;
  device.id = SDL_JoystickInstanceID(device.joystick);
  // SDL counts opens per device, so the second open is given back while the slot already in use
  // keeps its own.
  if (slotOf(device.id) >= 0) {  // already open (a repeated added event)
    if (device.controller) {
      SDL_GameControllerClose(device.controller);
    } else {
      SDL_JoystickClose(device.joystick);
    }
    return;
  }
  *free = device;
  // Reads the state at once, so the pad shows as present before it sends its first event.
  refreshJoystick(static_cast<int>(free - devices_.begin()));
}

void SdlInput::closeJoystick(SDL_JoystickID id) {
  const int slot = slotOf(id);
  if (slot < 0) return;
  Device& device = devices_[slot];
  if (device.controller) {
    SDL_GameControllerClose(device.controller);
  } else {
    SDL_JoystickClose(device.joystick);
  }
  // Resets the id to -1, which marks the slot as free for openJoystick.
  device = {};
  std::lock_guard lock(mutex_);
  live_.joysticks[slot] = {};
}

// A device that arrived while every slot was taken gets the slot that has just come free.
void SdlInput::openWaitingJoysticks() {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (slotOf(SDL_JoystickGetDeviceInstanceID(i)) < 0) openJoystick(i);
  }
}

void SdlInput::closeJoysticks() {
  for (const Device& device : devices_) {
    if (device.id >= 0) closeJoystick(device.id);
  }
}

int SdlInput::slotOf(SDL_JoystickID id) const {
  // Free slots hold -1, so a negative id would otherwise match one of them.
  if (id < 0) return -1;
  for (int i = 0; i < kMaxJoysticks; ++i) {
    if (devices_[i].id == id) return i;
  }
  return -1;
}

// Reads the whole device again instead of applying one event. The SDL calls run outside the lock,
// and only the finished state is stored under it, so the game thread is not held up.
void SdlInput::refreshJoystick(int slot) {
  const Device& device = devices_[slot];
  JoystickState js;
  js.present = true;
  if (device.controller) {
    SDL_GameController* pad = device.controller;
    for (size_t a = 0; a < std::size(kControllerAxes); ++a) {
      js.axes[a] = axisValue(SDL_GameControllerGetAxis(pad, kControllerAxes[a]));
    }
    for (size_t b = 0; b < std::size(kControllerButtons); ++b) {
      if (SDL_GameControllerGetButton(pad, kControllerButtons[b])) js.buttons |= 1u << b;
    }
    Uint8 hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    foldHat(js, hat);
  } else {
    SDL_Joystick* joy = device.joystick;
    const int axes = std::min(SDL_JoystickNumAxes(joy), 6);
    for (int a = 0; a < axes; ++a) js.axes[a] = axisValue(SDL_JoystickGetAxis(joy, a));
    // Buttons are bits 0..31 of one word; shifting by 32 or more would be undefined.
    const int buttons = std::min(SDL_JoystickNumButtons(joy), 32);
    for (int b = 0; b < buttons; ++b) {
      if (SDL_JoystickGetButton(joy, b)) js.buttons |= 1u << b;
    }
    if (SDL_JoystickNumHats(joy) > 0) foldHat(js, SDL_JoystickGetHat(joy, 0));
  }
  std::lock_guard lock(mutex_);
  live_.joysticks[slot] = js;
}

// Called with the lock held.
void SdlInput::movePointer(int x, int y) {
  const bool inside = x >= 0 && x < 640 && y >= 0 && y < 480;
  // Or-ed in effect: moved stays set until beginFrame clears it, even if the pointer returns to
  // where it was.
  if (x != livePointer_.x || y != livePointer_.y || inside != livePointer_.inside) livePointer_.moved = true;
  livePointer_.x = x;
  livePointer_.y = y;
  livePointer_.inside = inside;
}

void SdlInput::setTextEntry(bool on) {
  // Only records the wish; serveMainThread makes the SDL call on the main thread.
  textWanted_.store(on);
}

void SdlInput::warpPointer(int x, int y) {
  // Both coordinates travel in one atomic, so they cannot be torn apart. (639, 479) packs to
  // 307199, which serveMainThread splits back with % 640 and / 640. Clamping keeps the value at 0
  // or more, leaving -1 free for "none"; a newer request replaces one not yet served.
  warpWanted_.store(std::clamp(y, 0, 479) * 640 + std::clamp(x, 0, 639));
}

void SdlInput::beginFrame() {
  std::lock_guard lock(mutex_);
  frame_ = live_;
  // A key pressed and released between two frames still counts for this one.
  for (int c = 0; c < vk::kCount; ++c) {
    if (tapped_[c] && frame_.keys[c] == 0) frame_.keys[c] = 1;
  }
  tapped_.fill(false);
  // While a text field has the keyboard, the keys that type are not the game's.
  if (textWanted_.load()) {
    for (int c = 0; c < vk::kCount; ++c) {
      if (vk::typesText(c)) frame_.keys[c] = 0;
    }
  }
  // Position and inside flag carry over to the next frame; what is reset below is counted per
  // frame.
  framePointer_ = livePointer_;
  livePointer_.moved = false;
  livePointer_.clicks = 0;
  livePointer_.doubleClick = false;
  livePointer_.wheel = 0;
  livePointer_.text.clear();
}

bool SdlInput::keyDown(int code) const {
  // A code out of range reads as up.
  return code >= 0 && code < vk::kCount && frame_.keys[code] > 0;
}

JoystickState SdlInput::joystick(int index) const {
  if (index < 0 || index >= kMaxJoysticks) return {};
  return frame_.joysticks[index];
}

}  // namespace kestrova::sdl
