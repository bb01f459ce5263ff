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
#include <atomic>
#include <mutex>

#include "platform/input_source.h"
#include "platform/virtual_keys.h"

namespace kestrova::sdl {

class SdlInput final : public InputSource {
 public:
  // Joystick numbers 0..7, as a key configuration names them.
  static constexpr int kMaxJoysticks = 8;
  // Text typed between two frames is kept up to this many bytes.
  static constexpr size_t kMaxTextBytes = 256;

  SdlInput();
  ~SdlInput() override;
  SdlInput(const SdlInput&) = delete;
  SdlInput& operator=(const SdlInput&) = delete;

  // Main thread: keyboard, mouse, text, joystick, game-controller, hot-plug and focus events.
  // Everything else is ignored. Mouse positions are those of the 640x480 logical screen (the
  // renderer's logical size maps them).
  void handleEvent(const SDL_Event& event);
  // Main thread, before each pump: starts or stops SDL text input as setTextEntry asked and
  // passes a pointer warp asked for to `warp`.
  template <typename Warp>
  void serveMainThread(Warp&& warp) {
    const bool want = textWanted_.load();
    if (want != textStarted_) {
      textStarted_ = want;
      if (want) {
        SDL_StartTextInput();
      } else {
        SDL_StopTextInput();
      }
    }
    const int packed = warpWanted_.exchange(-1);
    if (packed >= 0) warp(packed % 640, packed / 640);
  }
  // Main thread: every key up (for example when the window loses the focus).
  void releaseAllKeys();
  // Main thread: closes every open joystick.
  void closeJoysticks();

  // Game thread.
  void beginFrame() override;
  bool keyDown(int vk) const override;
  JoystickState joystick(int index) const override;
  PointerState pointer() const override { return framePointer_; }
  void setTextEntry(bool on) override;
  void warpPointer(int x, int y) override;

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
  void movePointer(int x, int y);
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
  PointerState livePointer_;               // clicks, wheel and text since the last beginFrame

  // Any thread.
  std::atomic<bool> textWanted_{false};
  std::atomic<int> warpWanted_{-1};  // y * 640 + x, -1 none
  // Main thread only.
  bool textStarted_ = true;  // SDL starts with text input on; the first pump turns it off

  // Game thread only.
  State frame_;
  PointerState framePointer_;
};

}  // namespace kestrova::sdl
