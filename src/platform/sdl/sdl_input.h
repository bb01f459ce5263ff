#pragma once
// The keyboard and joysticks through SDL, as the game asks for them: keys by Windows virtual-key
// code, joystick axes 0..65535 and buttons as bits.
//
// Two threads meet here. The main thread pumps SDL events and hands each one to handleEvent; the
// game thread calls beginFrame once per frame and then reads keyDown and joystick, which answer
// from the copy beginFrame took. Needs SDL_INIT_JOYSTICK and SDL_INIT_GAMECONTROLLER for the
// joysticks (devices present at start arrive as device-added events like hot-plugged ones).
// Create and destroy it on the main thread, before SDL_Quit (destruction closes the joysticks).
#include <SDL.h>

#include <array>
#include <mutex>

#include "platform/input_source.h"
#include "platform/virtual_keys.h"

namespace kestrova::sdl {

class SdlInput final : public InputSource {
 public:
  // Joystick numbers 0..7, as a key configuration names them.
  static constexpr int kMaxJoysticks = 8;

  SdlInput();
  ~SdlInput() override;
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;

  // Main thread: keyboard, mouse-button, joystick, game-controller, hot-plug and focus events.
  // Everything else is ignored.
  void handleEvent(const SDL_Event& event);
  // Main thread: every key up (for example when the window loses the focus).
  void releaseAllKeys();
  // Main thread: closes every open joystick.
  void closeJoysticks();

  // Game thread.
  void beginFrame() override;
  bool keyDown(int vk) const override;
  JoystickState joystick(int index) const override;

 private:
  struct State {
    std::array<uint8_t, vk::kCount> keys{};  // how many held scancodes stand for each code
    std::array<JoystickState, kMaxJoysticks> joysticks{};
  };
  struct Device {
    SDL_JoystickID id = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
  };

  void press(SDL_Scancode scancode, int vk);
  void release(SDL_Scancode scancode);
  void addKeyCount(int vk, int delta);
  void pressMouse(int vk, bool down);
  void openJoystick(int deviceIndex);
  void closeJoystick(SDL_JoystickID id);
  void openWaitingJoysticks();
  int slotOf(SDL_JoystickID id) const;
  void refreshJoystick(int slot);

  // Main thread only.
  std::array<int, SDL_NUM_SCANCODES> heldVk_{};  // code each held scancode was pressed as; 0 = up
  std::array<bool, 8> mouseHeld_{};
  std::array<Device, kMaxJoysticks> devices_{};

  // Shared: written by the main thread, copied by the game thread, both under the lock.
  mutable std::mutex mutex_;
  State live_;
  std::array<bool, vk::kCount> tapped_{};  // pressed since the last beginFrame

  // Game thread only.
  State frame_;
};

}  // namespace kestrova::sdl
