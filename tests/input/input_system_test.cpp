// The game loop's input: start-up settings, polling through the key configuration file, and a
// menu driven by --input behaving exactly as with the live keyboard it was recorded from.
#include "input/input_system.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/temp_dir.h"
#include "input/fake_input.h"
#include "platform/virtual_keys.h"

namespace kestrova {
namespace {

using testing::FakeInput;
using testing::TempDir;

TEST(InputSystem, StartUpSettingsAndKeyConfigFile) {
  TempDir dir;
  FakeInput input;
  input.keys = {vk::kLeft, vk::kRight, vk::kSpace};

  InputSystem missing(input);
  missing.startUp(dir / "user_data" / "KeyConfig.dat");
  EXPECT_EQ(missing.keyConfig(), KeyConfig::defaults());
  EXPECT_EQ(missing.device().repeatDelay, 18);
  EXPECT_EQ(missing.device().repeatPeriod, 6);
  EXPECT_EQ(missing.device().joystickButtonMask[5], 1 << 5);
  missing.pollFrame();
  EXPECT_EQ(missing.device().direction, kDirLeft | kDirRight);
  EXPECT_TRUE(missing.stageKeys().down(kKeySpace));

  KeyConfig config = KeyConfig::defaults();
  config.enabled = 1;
  ASSERT_TRUE(saveKeyConfig(dir / "KeyConfig.dat", config));
  InputSystem configured(input);
  configured.startUp(dir / "KeyConfig.dat");
  configured.pollFrame();
  EXPECT_EQ(configured.device().direction, kDirLeft);
}

struct MenuFrame {
  uint16_t direction, buttons;
  int keypad;
  uint16_t keysHeld, keysPressed;
  bool operator==(const MenuFrame&) const = default;
};

// One frame of a menu scene with the title's button mask, then history and edges as the stage
// would update them.
MenuFrame menuStep(InputSystem& system) {
  InputDevice& device = system.device();
  menuFrame(device, 3);
  updateHistory(device);
  updateEdges(device);
  return {device.direction, device.buttons, device.keypad, system.stageKeys().held,
          system.stageKeys().pressed};
}

TEST(InputSystem, MenuDrivenByScriptBehavesAsWithTheLiveKeyboard) {
  TempDir dir;
  const auto file = dir / "menu.txt";
  // Down held long enough to repeat, Z tapped twice, X held, left and right together.
  auto keysAt = [](int frame) {
    std::set<int> keys;
    if (frame >= 5 && frame < 45) keys.insert(vk::kDown);
    if ((frame >= 10 && frame < 14) || frame == 20) keys.insert(vk::kZ);
    if (frame >= 30 && frame < 50) keys.insert(vk::kX);
    if (frame >= 60 && frame < 70) keys.insert({vk::kLeft, vk::kRight});
    if (frame >= 40 && frame < 43) keys.insert(vk::kSpace);
    if (frame == 41 || frame == 75) keys.insert(vk::kF1);
    if (frame == 76) keys.insert({vk::kEscape, vk::kF3});
    return keys;
  };
  constexpr int kFrames = 80;

  FakeInput keyboard;
  InputSystem live(keyboard);
  live.startUp(std::nullopt);
  live.recordTo(file);
  std::vector<MenuFrame> liveFrames;
  for (int frame = 0; frame < kFrames; ++frame) {
    keyboard.keys = keysAt(frame);
    live.pollFrame();
    liveFrames.push_back(menuStep(live));
  }
  ASSERT_TRUE(live.finish());

  NullInputSource nothing;
  InputSystem scripted(nothing);
  scripted.startUp(std::nullopt);
  ASSERT_TRUE(scripted.useScript(file));
  std::vector<MenuFrame> scriptedFrames;
  for (int frame = 0; frame < kFrames; ++frame) {
    EXPECT_FALSE(scripted.scriptFinished());
    scripted.pollFrame();
    scriptedFrames.push_back(menuStep(scripted));
  }
  EXPECT_TRUE(scripted.scriptFinished());
  EXPECT_EQ(scriptedFrames, liveFrames);
  for (int ago = 0; ago < kFrames; ++ago) {
    ASSERT_EQ(historyAt(scripted.device(), InputDevice::kButtonWord, ago),
              historyAt(live.device(), InputDevice::kButtonWord, ago));
  }

  // The session did exercise repeat, one-shot and opposite arrows.
  EXPECT_EQ(liveFrames[5].direction, kDirDown);
  EXPECT_EQ(liveFrames[6].direction, 0);
  EXPECT_EQ(liveFrames[23].direction, kDirDown);
  EXPECT_EQ(liveFrames[10].buttons, 1);
  EXPECT_EQ(liveFrames[11].buttons, 0);
  EXPECT_EQ(liveFrames[20].buttons, 1);
  EXPECT_EQ(liveFrames[60].keypad, 5);
  // ... and the stage keys: Space held three frames, pressed on the first only.
  EXPECT_EQ(liveFrames[40].keysPressed, kKeySpace);
  EXPECT_EQ(liveFrames[41].keysHeld, kKeySpace | kKeyF1);
  EXPECT_EQ(liveFrames[41].keysPressed, kKeyF1);
  EXPECT_EQ(liveFrames[43].keysHeld, 0);
  EXPECT_EQ(liveFrames[76].keysPressed, kKeyEscape | kKeyF3);

  // A secondary frame loop polling its own copy takes the script's frames too.
  InputSystem twoLoops(nothing);
  twoLoops.startUp(std::nullopt);
  ASSERT_TRUE(twoLoops.useScript(file));
  twoLoops.pollFrame();
  InputDevice pauseCopy = twoLoops.device();
  for (int frame = 1; frame < 6; ++frame) twoLoops.poll(pauseCopy);
  EXPECT_EQ(pauseCopy.direction, kDirDown) << "frame 5 of the script";
  twoLoops.pollFrame();
  EXPECT_EQ(twoLoops.device().direction, kDirDown) << "frame 6 follows in the game loop";

  // Past its end the script gives no input.
  scripted.pollFrame();
  EXPECT_EQ(scripted.device().direction, 0);
  EXPECT_EQ(scripted.device().buttons, 0);

  // A script that cannot be read leaves live input in place.
  InputSystem fallback(keyboard);
  EXPECT_FALSE(fallback.useScript(dir / "missing.txt"));
  keyboard.keys = {vk::kUp};
  fallback.pollFrame();
  EXPECT_EQ(fallback.device().direction, kDirUp);
}

TEST(InputSystem, ThePointerAndTypedTextComeFromTheWindowOrTheScript) {
  TempDir dir;
  FakeInput window;
  InputSystem live(window);
  live.startUp(std::nullopt);
  live.recordTo(dir / "rec.txt");
  live.setTextEntry(true);
  EXPECT_TRUE(window.textEntry);
  window.pointerState = {true, 100, 200, true, 1, true, -1, "あ"};
  live.pollFrame();
  EXPECT_EQ(live.pointer(), window.pointerState);
  window.pointerState = {};  // off the picture, nothing done
  window.pointerState.moved = true;
  live.pollFrame();
  window.pointerState.moved = false;
  live.pollFrame();
  ASSERT_TRUE(live.finish());

  // The recording plays back the same pointer; it stays where it was put.
  NullInputSource nothing;
  InputSystem scripted(nothing);
  scripted.startUp(std::nullopt);
  ASSERT_TRUE(scripted.useScript(dir / "rec.txt"));
  scripted.pollFrame();
  EXPECT_EQ(scripted.pointer(), (PointerState{true, 100, 200, true, 1, true, -1, "あ"}));
  scripted.pollFrame();
  EXPECT_FALSE(scripted.pointer().inside);
  EXPECT_TRUE(scripted.pointer().moved);

  dir.write("move.txt", "0 0 @10,20\n0 0\n0 0 click\n");
  ASSERT_TRUE(scripted.useScript(dir / "move.txt"));
  scripted.pollFrame();
  scripted.pollFrame();
  EXPECT_EQ(scripted.pointer(), (PointerState{true, 10, 20, false, 0, false, 0, ""}));
  scripted.pollFrame();
  EXPECT_EQ(scripted.pointer().clicks, 1);
  EXPECT_EQ(scripted.pointer().x, 10);
}

}  // namespace
}  // namespace kestrova
