#pragma once
// The game window over SDL2: one window, one streaming texture, nearest-neighbour scaling
// letterboxed to 4:3, full screen on the desktop resolution or a window, Alt+Enter, VSync,
// message boxes. This header stays free of SDL so the shell can create the window without
// including it.
#include "platform/window.h"

#include <functional>
#include <memory>

union SDL_Event;

namespace kestrova::sdl {

// Keyboard, mouse, text, joystick, game-controller and window events go to this hook (the
// input module fills it) as well as being turned into window events where the shell needs them.
using InputEventHook = std::function<void(const SDL_Event& event)>;

class SdlWindowHost : public WindowHost {
 public:
  virtual void setInputEventHook(InputEventHook hook) = 0;
  // Runs on the main thread at the start of every pollEvent.
  virtual void setPumpHook(std::function<void()> hook) = 0;
};

std::unique_ptr<SdlWindowHost> createSdlWindow();

// The Windows virtual-key code of an SDL keycode (0 when it has none).

}  // namespace kestrova::sdl
