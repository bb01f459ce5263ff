#include "platform/sdl/sdl_input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace kestrova::sdl {
namespace {

SDL_Event keyEvent(Uint32 type, SDL_Scancode scancode, SDL_Keycode keycode, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = keycode;
  e.key.repeat = repeat;
  return e;
}

void press(SdlInput& input, SDL_Scancode sc, SDL_Keycode key) {
  input.handleEvent(keyEvent(SDL_KEYDOWN, sc, key));
}
void release(SdlInput& input, SDL_Scancode sc, SDL_Keycode key) {
  input.handleEvent(keyEvent(SDL_KEYUP, sc, key));
}

TEST(SdlInput, KeysChangeOnlyAtTheFrameBoundary) {
  SdlInput input;
  press(input, SDL_SCANCODE_LEFT, SDLK_LEFT);
  EXPECT_FALSE(input.keyDown(vk::kLeft)) << "not before the game thread takes its frame";
  input.beginFrame();
  EXPECT_TRUE(input.keyDown(vk::kLeft));
  release(input, SDL_SCANCODE_LEFT, SDLK_LEFT);
  EXPECT_TRUE(input.keyDown(vk::kLeft)) << "the frame keeps what it saw";
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(vk::kLeft));

  // A tap between two frames still shows for one frame.
  press(input, SDL_SCANCODE_Z, SDLK_z);
  release(input, SDL_SCANCODE_Z, SDLK_z);
  input.beginFrame();
  EXPECT_TRUE(input.keyDown(vk::kZ));
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(vk::kZ));

  EXPECT_FALSE(input.keyDown(-1));
  EXPECT_FALSE(input.keyDown(1000));
}

TEST(SdlInput, LettersByLayoutReleasedByPosition) {
  SdlInput input;
  press(input, SDL_SCANCODE_Q, SDLK_a);  // AZERTY
  input.beginFrame();
  EXPECT_TRUE(input.keyDown(vk::kA));
  EXPECT_FALSE(input.keyDown('Q'));
  // Released with another keycode (layout switched while held): still the key that went down.
  release(input, SDL_SCANCODE_Q, SDLK_q);
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(vk::kA));
}

TEST(SdlInput, ModifiersRepeatsAndFocus) {
  SdlInput input;
  press(input, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
  press(input, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
  input.handleEvent(keyEvent(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, /*repeat=*/1));
  release(input, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
  input.beginFrame();
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(vk::kLShift));
  EXPECT_TRUE(input.keyDown(vk::kRShift));
  EXPECT_TRUE(input.keyDown(vk::kShift)) << "right Shift still holds Shift";

  press(input, SDL_SCANCODE_SPACE, SDLK_SPACE);
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  input.handleEvent(focus);
  input.beginFrame();
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(vk::kSpace));
  EXPECT_FALSE(input.keyDown(vk::kShift));
  // A key-up that arrives after the focus loss changes nothing.
  release(input, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
  press(input, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT);
  input.beginFrame();
  EXPECT_TRUE(input.keyDown(vk::kShift));
}

TEST(SdlInput, MouseButtonsAsKeys) {
  SdlInput input;
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_RIGHT;
  input.handleEvent(e);
  e.button.button = 200;  // no such button: ignored
  input.handleEvent(e);
  input.beginFrame();
  EXPECT_TRUE(input.keyDown(0x02));
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_RIGHT;
  input.handleEvent(e);
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(0x02));
}

// The main thread pumps while the game thread takes frames; each frame sees a consistent state.
TEST(SdlInput, PumpAndFramesOnTwoThreads) {
  SdlInput input;
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  constexpr int kOverlappingFrames = 100;
  std::thread pump([&] {
    // A start gate: the events begin once frames run, and go on until enough frames have run
    // beside them, however the two threads are scheduled.
    while (frames == 0) std::this_thread::yield();
    for (int i = 0; i < 20000 || frames < kOverlappingFrames; ++i) {
      press(input, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
      release(input, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT);
    }
    stop = true;
  });
  while (!stop) {
    input.beginFrame();
    ++frames;
    // Left Shift and Shift change together, never half of it.
    ASSERT_EQ(input.keyDown(vk::kLShift), input.keyDown(vk::kShift));
  }
  pump.join();
  input.beginFrame();
  input.beginFrame();
  EXPECT_FALSE(input.keyDown(vk::kShift));
  EXPECT_GE(frames, kOverlappingFrames);
}

// Hot-plugging through SDL's virtual joysticks (no hardware needed).
class SdlJoysticks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
      GTEST_SKIP() << "no joystick subsystem: " << SDL_GetError();
    }
  }
  void TearDown() override { SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER); }

  void pump(SdlInput& input) {
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e)) input.handleEvent(e);
    input.beginFrame();
  }
};

TEST_F(SdlJoysticks, PlugMoveAndUnplug) {
  SdlInput input;
  pump(input);
  EXPECT_FALSE(input.joystick(0).present);

  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* handle = SDL_JoystickOpen(index);  // the test's own handle, to move the stick
  ASSERT_NE(handle, nullptr);
  pump(input);
  ASSERT_TRUE(input.joystick(0).present);
  EXPECT_EQ(input.joystick(0).axes[0], 32768u);
  EXPECT_FALSE(input.joystick(1).present);

  SDL_JoystickSetVirtualAxis(handle, 0, -32768);
  SDL_JoystickSetVirtualAxis(handle, 1, 32767);
  SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(handle, 11, SDL_PRESSED);
  pump(input);
  JoystickState js = input.joystick(0);
  EXPECT_EQ(js.axes[0], 0u);
  EXPECT_EQ(js.axes[1], 65535u);
  EXPECT_EQ(js.buttons, 1u | 1u << 11);

  SDL_JoystickSetVirtualAxis(handle, 0, 0);
  SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_RIGHT);
  pump(input);
  js = input.joystick(0);
  EXPECT_EQ(js.axes[0], 65535u) << "the hat moves like the stick";
  EXPECT_EQ(js.pov, 9000u);

  SDL_JoystickClose(handle);
  SDL_JoystickDetachVirtual(index);
  pump(input);
  EXPECT_FALSE(input.joystick(0).present);

  // Plugged in again: found again.
  const int again = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
  ASSERT_GE(again, 0);
  pump(input);
  EXPECT_TRUE(input.joystick(0).present);
  input.closeJoysticks();
  SDL_JoystickDetachVirtual(again);
}

// Joystick numbers 0..7: a ninth device waits for a free number.
TEST_F(SdlJoysticks, NinthDeviceTakesTheFirstFreedNumber) {
  SdlInput input;
  std::vector<SDL_JoystickID> ids;
  for (int i = 0; i < 9; ++i) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, i + 1, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ids.push_back(SDL_JoystickGetDeviceInstanceID(index));
    pump(input);
  }
  for (int slot = 0; slot < 8; ++slot) EXPECT_TRUE(input.joystick(slot).present) << slot;
  EXPECT_FALSE(input.joystick(8).present);

  auto detach = [](SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
  };
  detach(ids[3]);
  pump(input);
  ASSERT_TRUE(input.joystick(3).present) << "the waiting device took number 3";
  SDL_Joystick* ninth = SDL_JoystickFromInstanceID(ids[8]);
  ASSERT_NE(ninth, nullptr);
  SDL_JoystickSetVirtualButton(ninth, 8, SDL_PRESSED);  // only the ninth device has a button 8
  pump(input);
  EXPECT_EQ(input.joystick(3).buttons, 1u << 8);
  input.closeJoysticks();
  for (const SDL_JoystickID id : ids) detach(id);
}

// A game controller's buttons come in the order Windows lists a pad's (A B X Y LB RB Back Start),
// and its d-pad moves like the stick.
TEST_F(SdlJoysticks, GameControllerLayout) {
  SdlInput input;
  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  if (!SDL_IsGameController(index)) {
    SDL_JoystickDetachVirtual(index);
    GTEST_SKIP() << "this SDL gives virtual pads no controller mapping";
  }
  SDL_Joystick* handle = SDL_JoystickOpen(index);
  ASSERT_NE(handle, nullptr);
  pump(input);
  ASSERT_TRUE(input.joystick(0).present);

  // Virtual pads are mapped button n = SDL controller button n.
  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_START, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pump(input);
  const JoystickState js = input.joystick(0);
  EXPECT_EQ(js.buttons, 1u << 1 | 1u << 4 | 1u << 7);
  EXPECT_EQ(js.axes[0], 65535u);
  EXPECT_EQ(js.axes[1], 0u);
  EXPECT_EQ(js.pov, 0u);

  SDL_JoystickClose(handle);
  SDL_JoystickDetachVirtual(index);
  pump(input);
  EXPECT_FALSE(input.joystick(0).present);
}

TEST(SdlInput, PointerClicksWheelAndTextArriveFrameByFrame) {
  SdlInput input;
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 100;
  e.motion.y = 50;
  input.handleEvent(e);
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 2;
  e.button.x = 120;
  e.button.y = 60;
  input.handleEvent(e);
  e = {};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = -2;
  input.handleEvent(e);
  e = {};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "z");
  input.handleEvent(e);  // text entry is off: not kept
  EXPECT_EQ(input.pointer(), PointerState{}) << "not before the frame takes it";
  input.beginFrame();
  EXPECT_EQ(input.pointer(), (PointerState{true, 120, 60, true, 1, true, -2, ""}));
  input.beginFrame();
  EXPECT_EQ(input.pointer(), (PointerState{true, 120, 60, false, 0, false, 0, ""}))
      << "the position stays, the rest was this frame's";

  // While text entry is on, text comes through and the keys that type are the text field's.
  input.setTextEntry(true);
  press(input, SDL_SCANCODE_Z, SDLK_z);
  press(input, SDL_SCANCODE_RETURN, SDLK_RETURN);
  press(input, SDL_SCANCODE_LEFT, SDLK_LEFT);
  std::snprintf(e.text.text, sizeof e.text.text, "%s", "zあ");
  input.handleEvent(e);
  input.beginFrame();
  EXPECT_EQ(input.pointer().text, "zあ");
  EXPECT_FALSE(input.keyDown(vk::kZ));
  EXPECT_TRUE(input.keyDown(vk::kReturn));
  EXPECT_TRUE(input.keyDown(vk::kLeft));
  input.setTextEntry(false);
  input.beginFrame();
  EXPECT_TRUE(input.keyDown(vk::kZ)) << "held, and the game's again";
  EXPECT_EQ(input.pointer().text, "");

  // Leaving the window, or a point off the picture.
  e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = 700;
  e.motion.y = 10;
  input.handleEvent(e);
  input.beginFrame();
  EXPECT_FALSE(input.pointer().inside);
}

}  // namespace
}  // namespace kestrova::sdl
