// A menu driven by --input must see exactly what it sees with the live keyboard: record the polled
// words of a keyboard session, feed the file back, and compare what the menu helpers pass on.
#include <gtest/gtest.h>

#include <vector>

#include "common/temp_dir.h"
#include "platform/virtual_keys.h"
#include "records/input_script.h"
#include "stage/fake_input.h"
#include "stage/input_device.h"

namespace kestrova {
namespace {

struct MenuFrame {
  uint16_t direction, buttons;
  int keypad;
  bool operator==(const MenuFrame&) const = default;
};

// One scene frame of a menu: repeat, one-shot with the title's mask, then history and edges.
MenuFrame menuStep(InputDevice& device) {
  menuRepeat(device);
  menuOneShot(device, 3);
  updateHistory(device);
  updateEdges(device);
  return {device.direction, device.buttons, device.keypad};
}

TEST(InputScriptDrive, MenuBehavesAsWithTheLiveKeyboard) {
  testing::TempDir dir;
  const auto file = dir / "menu.txt";

  // A keyboard session: down held long enough to repeat, Z tapped twice, X held, left+right.
  auto keysAt = [](int frame) {
    std::set<int> keys;
    if (frame >= 5 && frame < 45) keys.insert(vk::kDown);
    if ((frame >= 10 && frame < 14) || (frame >= 20 && frame < 21)) keys.insert(vk::kZ);
    if (frame >= 30 && frame < 50) keys.insert(vk::kX);
    if (frame >= 60 && frame < 70) keys.insert({vk::kLeft, vk::kRight});
    return keys;
  };
  constexpr int kFrames = 80;

  std::vector<MenuFrame> live;
  InputDevice liveDevice;
  setDefaultJoystickButtons(liveDevice);
  {
    testing::FakeInput input;
    InputRecorder recorder(file);
    for (int frame = 0; frame < kFrames; ++frame) {
      input.keys = keysAt(frame);
      input.beginFrame();
      pollFrame(liveDevice, input, KeyConfig::defaults());
      recorder.record(liveDevice.direction, liveDevice.buttons);
      live.push_back(menuStep(liveDevice));
    }
    ASSERT_TRUE(recorder.finish());
  }

  const auto script = loadInputScript(file);
  ASSERT_TRUE(script);
  EXPECT_EQ(script->badLines, 0);
  InputScriptPlayer player(*script);
  std::vector<MenuFrame> scripted;
  InputDevice scriptedDevice;
  InputFrame frame;
  while (player.next(frame)) {
    applyInputFrame(scriptedDevice, frame);
    scripted.push_back(menuStep(scriptedDevice));
  }
  EXPECT_EQ(scripted, live);
  for (int ago = 0; ago < kFrames; ++ago) {
    ASSERT_EQ(historyAt(scriptedDevice, InputDevice::kButtonWord, ago),
              historyAt(liveDevice, InputDevice::kButtonWord, ago));
  }

  // Sanity: the session did exercise the helpers.
  EXPECT_EQ(live[5].direction, kDirDown);
  EXPECT_EQ(live[6].direction, 0);
  EXPECT_EQ(live[23].direction, kDirDown);
  EXPECT_EQ(live[10].buttons, 1);
  EXPECT_EQ(live[11].buttons, 0);
  EXPECT_EQ(live[60].keypad, 5);

  // Past the end the script gives no input.
  EXPECT_FALSE(player.next(frame));
  EXPECT_EQ(frame, InputFrame{});
}

}  // namespace
}  // namespace kestrova
