/*
 * Drives the polling code with hand-set keys and sticks and checks the direction, button and
 * keypad values it leaves in an InputDevice, then the later steps that work on those values.
 * pollFrame reads the fixed keys and joystick 0 when the configuration is not enabled, and goes
 * through the binding table when it is. History and edge updates record the current words once per
 * call, while the menu functions rewrite them in place, so tests of these steps set the words
 * before each call. The wait after a missing joystick carries over between polls of one device.
 */
#include "input/input_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/fake_input.h"
#include "platform/virtual_keys.h"

namespace kestrova {
namespace {

using testing::FakeInput;

// Polling picks its mode by this flag: the plain defaults mean fixed keys, the same table with
// enabled set means configured bindings.
KeyConfig enabledDefaults() {
  KeyConfig config = KeyConfig::defaults();
  config.enabled = 1;
  return config;
}

InputDevice freshDevice() {
  InputDevice device;
  setDefaultJoystickButtons(device);
  return device;
}

// Held arrow keys, with the fixed keys and through an enabled configuration of the same keys.
struct ArrowCase {
  std::set<int> keys;
  bool configured;
  uint16_t direction;
  int keypad;
};

// Readable, stable names for the test listing.
void PrintTo(const ArrowCase& c, std::ostream* os) {
  *os << (c.configured ? "configured" : "fixed") << "_keys";
  for (const int k : c.keys) *os << '_' << k;
}

class ArrowKeys : public ::testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowKeys, GiveDirectionAndKeypad) {
  const ArrowCase& c = GetParam();
  FakeInput input;
  input.keys = c.keys;
  InputDevice device = freshDevice();
  pollFrame(device, input, c.configured ? enabledDefaults() : KeyConfig::defaults());
  EXPECT_EQ(device.direction, c.direction);
  EXPECT_EQ(device.keypad, c.keypad);
}

// With the fixed keys an opposite pair cancels out in the keypad value, 5 for left and right,
// though both bits stay in the direction. That differs from derivePad, which gives 4 for the same
// word.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrowKeys,
    ::testing::Values(
        // Opposite arrows together: both bits with the fixed keys, left/up only when configured.
        ArrowCase{{vk::kLeft, vk::kRight}, false, kDirLeft | kDirRight, 5},
        ArrowCase{{vk::kLeft, vk::kRight}, true, kDirLeft, 4},
        ArrowCase{{vk::kUp, vk::kDown}, false, kDirUp | kDirDown, 5},
        ArrowCase{{vk::kUp, vk::kDown}, true, kDirUp, 8},
        ArrowCase{{vk::kLeft, vk::kRight, vk::kUp}, false, kDirLeft | kDirRight | kDirUp, 8},
        ArrowCase{{vk::kRight, vk::kDown}, false, kDirRight | kDirDown, 3},
        ArrowCase{{vk::kRight, vk::kDown}, true, kDirRight | kDirDown, 3},
        ArrowCase{{vk::kLeft, vk::kUp}, false, kDirLeft | kDirUp, 7}, ArrowCase{{}, false, 0, 5},
        ArrowCase{{}, true, 0, 5}));

// Stick positions at and around the thresholds, read with the fixed keys and with axis bindings.
struct StickCase {
  uint32_t x, y;
  uint16_t direction;
};

void PrintTo(const StickCase& c, std::ostream* os) {
  *os << "x" << c.x << "_y" << c.y;
}

class StickThresholds : public ::testing::TestWithParam<StickCase> {};

TEST_P(StickThresholds, MatchInBothModes) {
  const StickCase& c = GetParam();
  FakeInput input;
  input.sticks[0] = FakeInput::stick(c.x, c.y);

  InputDevice fixed = freshDevice();
  pollFrame(fixed, input, KeyConfig::defaults());
  EXPECT_EQ(fixed.direction, c.direction);

  KeyConfig config = enabledDefaults();
  const int16_t axisCodes[4] = {KeyConfig::kAxisLeft, KeyConfig::kAxisRight, KeyConfig::kAxisUp,
                                KeyConfig::kAxisDown};
  // The first four bindings are left, right, up and down; here each reads an axis of joystick 0 in
  // place of its arrow key.
  for (int k = 0; k < 4; ++k) config.bindings[k] = {0, axisCodes[k], 0};
  InputDevice configured = freshDevice();
  pollFrame(configured, input, config);
  EXPECT_EQ(configured.direction, c.direction);
}

// The pressed ranges include their limits: 10000 and below is left or up, 55535 and above is right
// or down, so 10001 and 55534 still count as centred.
INSTANTIATE_TEST_SUITE_P(Cases, StickThresholds,
                         ::testing::Values(StickCase{10000, 32767, kDirLeft}, StickCase{10001, 32767, 0},
                                           StickCase{55534, 32767, 0}, StickCase{55535, 32767, kDirRight},
                                           StickCase{32767, 10000, kDirUp}, StickCase{32767, 55534, 0},
                                           StickCase{32767, 55535, kDirDown},
                                           StickCase{0, 65535, kDirLeft | kDirDown}));

TEST(PollDefault, JoystickHidesKeyboardPerWordForThatFrame) {
  FakeInput input;
  input.keys = {vk::kX, vk::kLeft};  // keyboard button 1 and left
  InputDevice device = freshDevice();

  pollFrame(device, input, KeyConfig::defaults());  // joystick 0 absent
  EXPECT_EQ(device.buttons, 2);
  EXPECT_EQ(device.direction, kDirLeft);

  // Needed because the first poll found no joystick and began the waiting time, during which the
  // old device would not look at the new stick.
  device = freshDevice();
  input.sticks[0] = FakeInput::stick(32767, 32767, /*buttons=*/1);
  pollFrame(device, input, KeyConfig::defaults());
  EXPECT_EQ(device.buttons, 1) << "a joystick button hides every keyboard button";
  EXPECT_EQ(device.direction, kDirLeft) << "a centred stick leaves the arrows alone";

  input.sticks[0] = FakeInput::stick(65535, 32767, 0);
  pollFrame(device, input, KeyConfig::defaults());
  EXPECT_EQ(device.direction, kDirRight) << "a pushed stick hides the arrows";
  EXPECT_EQ(device.keypad, 6);
  EXPECT_EQ(device.buttons, 2) << "no joystick button: the keyboard buttons count again";
}

TEST(PollDefault, JoystickButtonMapAndSources) {
  FakeInput input;
  input.keys = {vk::kZ, vk::kF, vk::kRight};
  input.sticks[0] = FakeInput::stick(32767, 32767, 0x80);
  InputDevice device = freshDevice();
  device.joystickButtonMask[3] = 0x80;  // joystick button 7 is game button 3
  // Moves button 7 onto another bit, so that 0x80 sets button 3 alone.
  device.joystickButtonMask[7] = 0x08;
  pollDefault(device, input, KeyConfig::defaults(), 0, kSourceJoystick, 60);
  EXPECT_EQ(device.buttons, 1 << 3);
  EXPECT_EQ(device.direction, 0) << "keyboard not asked for";

  input.sticks[0].buttons = 0;
  pollDefault(device, input, KeyConfig::defaults(), 0, kSourceKeyboard, 60);
  EXPECT_EQ(device.buttons, (1 << 0) | (1 << 7));
  EXPECT_EQ(device.direction, kDirRight);
  // The one read is from the joystick poll above; a keyboard poll must not touch the stick.
  EXPECT_EQ(input.reads[0], 1);

  // An enabled configuration leaves the fixed keys alone.
  const InputDevice before = device;
  // With the keys released, a poll that went ahead would clear the words, so unchanged values show
  // that it left them alone.
  input.keys.clear();
  pollDefault(device, input, enabledDefaults(), 0, kSourceKeyboard | kSourceJoystick, 60);
  EXPECT_EQ(device.buttons, before.buttons);
  EXPECT_EQ(device.direction, before.direction);
}

// An absent joystick is asked once, then left alone for 120 frames (both polling modes).
TEST(PollFrame, AbsentJoystickRetriedAfter120Frames) {
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "configured" : "fixed keys");
    const KeyConfig config = configured ? enabledDefaults() : KeyConfig::defaults();
    FakeInput input;
    InputDevice device = freshDevice();
    std::vector<int> readFrames;
    for (int frame = 0; frame < 250; ++frame) {
      const int before = input.reads[0];
      if (frame == 200) input.sticks[0] = FakeInput::stick(0, 32767);  // plugged in
      pollFrame(device, input, config);
      if (input.reads[0] != before) readFrames.push_back(frame);
    }
    // Asked at 0, 121 and 242 (plugged in at 200, seen at 242), then every frame.
    ASSERT_GE(readFrames.size(), 4u);
    // The failed read at frame 0 sets the wait to 120; frames 1 to 120 use it up and frame 121
    // asks again. The same step leads to 242, which is 42 frames after the stick was plugged in.
    EXPECT_EQ(readFrames[0], 0);
    EXPECT_EQ(readFrames[1], 121);
    EXPECT_EQ(readFrames[2], 242);
    EXPECT_EQ(readFrames[3], 243);
    EXPECT_EQ(device.direction, configured ? 0 : kDirLeft)
        << "the default configuration binds the keyboard only";
  }
}

TEST(PollFrame, JoystickLostWhilePresentStartsTheCountdown) {
  FakeInput input;
  input.sticks[0] = FakeInput::stick();
  InputDevice device = freshDevice();
  pollFrame(device, input, KeyConfig::defaults());
  EXPECT_EQ(device.joystickPresent, 1);
  input.sticks[0] = {};
  pollFrame(device, input, KeyConfig::defaults());
  EXPECT_EQ(device.joystickPresent, 0);
  EXPECT_EQ(device.joystickRetry, 120);
}

TEST(PollConfigured, BindingsFromJoysticksAndKeyboard) {
  KeyConfig config = enabledDefaults();
  // Entries from 4 on are buttons. The first number is the device, 0 to 7 for joysticks and 8 for
  // the keyboard; the second is a button mask, axis code or key.
  config.joystickCount = 2;
  config.bindings[4] = {1, 0x04, 0};        // button 0: joystick 1, its button 2
  config.bindings[5] = {0, 0x01, 0};        // button 1: joystick 0, its button 0
  config.bindings[6] = {8, vk::kSpace, 0};  // button 2: Space
  config.bindings[7] = {9, vk::kSpace, 0};  // button 3: no such device
  config.bindings[1] = {1, KeyConfig::kAxisRight, 0};
  FakeInput input;
  input.keys = {vk::kSpace};
  input.sticks[1] = FakeInput::stick(60000, 32767, 0x04);
  InputDevice device = freshDevice();
  pollFrame(device, input, config);
  // Button 0 comes from joystick 1 and button 2 from Space. Button 1 stays off as joystick 0 is
  // absent, and button 3 stays off though Space is held, because device 9 does not exist.
  EXPECT_EQ(device.buttons, 0b101);
  EXPECT_EQ(device.direction, kDirRight);
  EXPECT_EQ(device.keypad, 6);
  EXPECT_EQ(input.reads[0], 1);
  EXPECT_EQ(input.reads[1], 1);
  EXPECT_EQ(input.reads[2], 0) << "only the configured number of joysticks is read";
}

// Counts stored in the file far beyond the table are clamped where they are used.
TEST(PollConfigured, HugeCountsStayInsideTheTable) {
  KeyConfig config = enabledDefaults();
  config.bindingCount = 1000;
  config.joystickCount = 1000;
  FakeInput input;
  input.keys = {vk::kF, vk::kDown};
  InputDevice device = freshDevice();
  pollFrame(device, input, config);
  EXPECT_EQ(device.buttons, 1 << 7);
  EXPECT_EQ(device.direction, kDirDown);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(input.reads[j], 1);

  // Four direction entries plus two buttons: Z sets button 0, while C lies past the limit and is
  // ignored. A negative joystick count must not disturb this.
  config.bindingCount = 6;  // two buttons only
  config.joystickCount = -5;
  input.keys = {vk::kZ, vk::kC};
  pollFrame(device, input, config);
  EXPECT_EQ(device.buttons, 1);
}

TEST(Keypad, FromDirectionWord) {
  const struct {
    uint16_t direction;
    int keypad;
  } cases[] = {{0, 5},
               {kDirLeft, 4},
               {kDirRight, 6},
               {kDirUp, 8},
               {kDirDown, 2},
               {kDirLeft | kDirUp, 7},
               {kDirRight | kDirUp, 9},
               {kDirLeft | kDirDown, 1},
               {kDirRight | kDirDown, 3},
               {kDirLeft | kDirRight, 4},
               {kDirUp | kDirDown, 8}};
  // Opposite pairs resolve to one side here: left wins over right and up over down, giving 4 and
  // 8.
  for (const auto& c : cases) {
    InputDevice device;
    device.direction = c.direction;
    derivePad(device);
    EXPECT_EQ(device.keypad, c.keypad) << "direction " << c.direction;
  }
}

// historyAt must give back every frame's word as long as the ring holds its run.
TEST(History, HistoryAtWalksBackOverRuns) {
  std::vector<uint16_t> words;
  for (int run = 0; run < 40; ++run) {  // 40 runs: the oldest 8 fall out of the 32-entry ring
    // Runs last 1, 2 or 3 frames in turn. No run's value is 0 or used twice, so a lookup that
    // lands in the wrong run, or past the ring, shows up.
    for (int f = 0; f <= run % 3; ++f) words.push_back(static_cast<uint16_t>(run % 2 ? run : 0x100 + run));
  }
  InputDevice device;
  resetHistory(device);
  for (size_t i = 0; i < words.size(); ++i) {
    device.direction = words[i];
    // The complement gives the second word the same run boundaries with other values, so a mix-up
    // of the two histories is caught.
    device.buttons = static_cast<uint16_t>(~words[i]);
    updateHistory(device);
  }
  // Frames held by the newest 32 runs.
  int kept = 0;
  // Runs 8 to 39 hold 3 + 60 + 1 = 64 of the 79 frames, so 63 frames ago still answers and 64
  // gives 0.
  for (int run = 39; run >= 8; --run) kept += run % 3 + 1;
  for (int ago = 0; ago < static_cast<int>(words.size()) + 3; ++ago) {
    const uint16_t expected = ago < kept ? words[words.size() - 1 - ago] : 0;
    ASSERT_EQ(historyAt(device, InputDevice::kDirectionWord, ago), expected) << "frames ago " << ago;
    ASSERT_EQ(historyAt(device, InputDevice::kButtonWord, ago), ago < kept ? uint16_t(~expected) : 0);
  }
  EXPECT_EQ(historyAt(device, InputDevice::kDirectionWord, -1), 0);
  EXPECT_EQ(historyAt(device, 7, 0), 0);

  resetHistory(device);
  EXPECT_EQ(historyAt(device, InputDevice::kDirectionWord, 0), 0);
}

TEST(History, RunLengthStopsAtIntMax) {
  InputDevice device;
  device.direction = kDirUp;
  updateHistory(device);
  auto& ring = device.history[InputDevice::kDirectionWord];
  // Set directly, as reaching the limit by updates would take over two billion calls. The next
  // update counts up to INT_MAX and the one after it must leave it there, without opening a new
  // entry.
  ring.entries[ring.head].frames = INT_MAX - 1;
  updateHistory(device);
  updateHistory(device);
  EXPECT_EQ(ring.entries[ring.head].frames, INT_MAX);
  EXPECT_EQ(ring.head, 0);
  EXPECT_EQ(historyAt(device, InputDevice::kDirectionWord, INT_MAX - 1), kDirUp);
}

TEST(Edges, RecordChangesOfEachDirectionAndButton) {
  InputDevice device;
  resetEdges(device);
  // Frames: none x2, right x3, right+down x1, none x1; button 1 held on frames 2..4.
  const std::vector<std::pair<uint16_t, uint16_t>> frames = {
      {0, 0}, {0, 0}, {kDirRight, 2}, {kDirRight, 2}, {kDirRight, 2}, {kDirRight | kDirDown, 0}, {0, 0}};
  for (const auto& [dir, buttons] : frames) {
    device.direction = dir;
    device.buttons = buttons;
    updateEdges(device);
  }
  // Lists the runs newest first and stops at the first unused slot, which has frames 0, or at the
  // end of the ring.
  auto runs = [](const EdgeList& list) {
    std::vector<std::pair<int, int>> out;
    for (int back = 0; back < EdgeList::kSize && list.run(back).frames > 0; ++back) {
      out.emplace_back(list.run(back).value, list.run(back).frames);
    }
    return out;
  };
  using Runs = std::vector<std::pair<int, int>>;
  EXPECT_EQ(runs(device.directionEdges[directionEdgeIndex(0)]), (Runs{{1, 1}, {0, 4}, {1, 2}}));
  // Edges compare the whole direction word: right with down does not count as right, so this list
  // shows 2 frames off, 3 on and 2 off.
  EXPECT_EQ(runs(device.directionEdges[directionEdgeIndex(kDirRight)]), (Runs{{0, 2}, {1, 3}, {0, 2}}));
  EXPECT_EQ(runs(device.directionEdges[directionEdgeIndex(kDirRight | kDirDown)]),
            (Runs{{0, 1}, {1, 1}, {0, 5}}));
  EXPECT_EQ(runs(device.directionEdges[directionEdgeIndex(kDirLeft)]), (Runs{{0, 7}}));
  EXPECT_EQ(runs(device.directionEdges[InputDevice::kAnyDirectionEdge]), (Runs{{0, 1}, {1, 4}, {0, 2}}));
  // Slot 0 stands for no button held, so button b has its list at 1 + b.
  EXPECT_EQ(runs(device.buttonEdges[0]), (Runs{{1, 2}, {0, 3}, {1, 2}}));
  EXPECT_EQ(runs(device.buttonEdges[1 + 1]), (Runs{{0, 2}, {1, 3}, {0, 2}}));
  EXPECT_EQ(runs(device.buttonEdges[1 + 0]), (Runs{{0, 7}}));

  // Opposite directions have no list, so a result of -1 must be ruled out before it is used as an
  // index.
  EXPECT_EQ(directionEdgeIndex(kDirLeft | kDirRight), -1);
  resetEdges(device);
  EXPECT_EQ(device.buttonEdges[0].run(0).frames, 0);
}

// Right held for 40 frames under delay 18 / period 6; up tapped in the middle repeats on its own.
TEST(MenuRepeat, DelayThenPeriodPerAxis) {
  InputDevice device;
  setRepeat(device, 18, 6);
  std::vector<int> rightFrames, upFrames;
  for (int frame = 0; frame < 40; ++frame) {
    // Written anew for each frame, since menuRepeat clears suppressed bits in this same word.
    device.direction = kDirRight | ((frame >= 10 && frame < 13) ? kDirUp : 0);
    menuRepeat(device);
    if (device.direction & kDirRight) rightFrames.push_back(frame);
    if (device.direction & kDirUp) upFrames.push_back(frame);
  }
  // The press passes at once, the first repeat after 18 frames and the next ones 6 apart. Up is
  // held for 3 frames, too short for a repeat, and does not disturb the count for right.
  EXPECT_EQ(rightFrames, (std::vector<int>{0, 18, 24, 30, 36}));
  EXPECT_EQ(upFrames, (std::vector<int>{10}));

  // Changing the held side restarts the delay.
  device.direction = kDirLeft;
  menuRepeat(device);
  EXPECT_EQ(device.direction, kDirLeft);
  device.direction = kDirLeft;
  menuRepeat(device);
  EXPECT_EQ(device.direction, 0);

  // A period of 0 does not divide by zero: every frame repeats once the delay is reached.
  setRepeat(device, 2, 0);
  std::vector<uint16_t> seen;
  for (int frame = 0; frame < 4; ++frame) {
    device.direction = kDirDown;
    menuRepeat(device);
    seen.push_back(device.direction);
  }
  // Frame 0 is the press, frame 1 is held back, and from frame 2 on the delay is over.
  EXPECT_EQ(seen, (std::vector<uint16_t>{kDirDown, 0, kDirDown, kDirDown}));
}

TEST(MenuOneShot, LatchPassesEachPressOnce) {
  const struct {
    uint16_t mask;
    std::vector<uint16_t> in;
    std::vector<uint16_t> out;
  } cases[] = {
      // held for three frames, released, pressed again
      {3, {1, 1, 1, 0, 1}, {1, 0, 0, 0, 1}},
      // a second button pressed while the first is held waits for both to be released
      {3, {1, 3, 2, 0, 2}, {1, 0, 0, 0, 2}},
      // buttons outside the mask are left alone and do not set the latch
      {3, {4, 4, 5, 5, 4}, {4, 4, 5, 4, 4}},
      // mask 0 means all eight buttons
      {0, {0x80, 0x80, 0, 0x40}, {0x80, 0, 0, 0x40}},
  };
  for (const auto& c : cases) {
    InputDevice device;
    std::vector<uint16_t> out;
    for (const uint16_t b : c.in) {
      device.buttons = b;
      // The mask picks the buttons that share one latch. With mask 3, input 5 first passes as 5,
      // then as 4: bit 0 is held back while bit 2, outside the mask, goes through.
      menuOneShot(device, c.mask);
      out.push_back(device.buttons);
    }
    EXPECT_EQ(out, c.out) << "mask " << c.mask;
  }
}

TEST(StageKeys, ReadFromTheKeyboard) {
  FakeInput input;
  input.keys = {vk::kSpace, vk::kF3, vk::kReturn, vk::kZ};
  // Z is held too but is not a stage key, so it leaves no bit.
  EXPECT_EQ(readStageKeys(input), kKeySpace | kKeyF3 | kKeyReturn);
  input.keys = {vk::kF1, vk::kF2, vk::kEscape};
  EXPECT_EQ(readStageKeys(input), kKeyF1 | kKeyF2 | kKeyEscape);
}

}  // namespace
}  // namespace kestrova
