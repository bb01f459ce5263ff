#pragma once
// The input record every consumer reads: the hero's key conditions, the menus (key repeat and
// one-shot buttons) and the replay recorder. The game loop polls input device 0 once per frame,
// with the fixed keys (keyboard plus joystick 0) or through the player's key configuration.
#include <array>
#include <climits>
#include <cstdint>
#include <span>

#include "input/input_script.h"
#include "platform/input_source.h"
#include "records/key_config.h"

namespace kestrova {

// Direction word bits.
inline constexpr uint16_t kDirLeft = 1;
inline constexpr uint16_t kDirRight = 2;
inline constexpr uint16_t kDirUp = 4;
inline constexpr uint16_t kDirDown = 8;
inline constexpr int kGameButtons = 8;

// Polling sources (`pollDefault`).
inline constexpr int kSourceJoystick = 1;
inline constexpr int kSourceKeyboard = 2;

// Joystick axis thresholds: at or below kAxisLow is left/up, above kAxisHighNeutral (55534) is
// right/down, so 55535 is the first value that counts.
inline constexpr uint32_t kAxisLow = 10000;
inline constexpr uint32_t kAxisHighNeutral = 55534;

// A run-length ring: each entry is a value and how many frames in a row it held.
template <typename T>
struct RunRing {
  static constexpr int kSize = 32;
  struct Entry {
    T value{};
    int frames = 0;
  };
  std::array<Entry, kSize> entries{};
  int head = 0;  // the newest entry

  void reset() { *this = {}; }
  // One more frame with `value`: lengthens the newest run (up to INT_MAX) or starts a new one.
  void push(T value) {
    Entry& newest = entries[head];
    if (newest.frames > 0 && newest.value == value) {
      if (newest.frames < INT_MAX) ++newest.frames;
      return;
    }
    if (newest.frames > 0) head = (head + 1) % kSize;
    entries[head] = {value, 1};
  }
  // The entry `back` runs before the newest (0 = the newest), for readers that walk the runs.
  const Entry& run(int back) const { return entries[((head - back) % kSize + kSize) % kSize]; }
  // The value as it was `framesAgo` frames ago (0 = this frame); T{} beyond what the ring holds.
  T at(int framesAgo) const {
    if (framesAgo < 0) return T{};
    long long remaining = framesAgo;
    for (int back = 0; back < kSize; ++back) {
      const Entry& e = run(back);
      if (e.frames <= 0) break;
      if (remaining < e.frames) return e.value;
      remaining -= e.frames;
    }
    return T{};
  }
};

using EdgeList = RunRing<int>;  // state 0/1 and how long it held

struct InputDevice {
  // Direction edge lists: one per direction value below, then one for "any direction".
  static constexpr std::array<uint16_t, 9> kEdgeDirections = {0, 1, 2, 4, 5, 6, 8, 9, 10};
  static constexpr int kAnyDirectionEdge = 9;
  static constexpr int kDirectionEdges = 10;
  // Button edge lists: 0 no button, 1 + i button i.
  static constexpr int kButtonEdges = 9;
  enum Word { kDirectionWord = 0, kButtonWord = 1 };

  uint16_t direction = 0;
  uint16_t buttons = 0;
  uint16_t previousDirection = 0;  // what menuRepeat saw last frame

  std::array<RunRing<uint16_t>, 2> history{};  // kDirectionWord, kButtonWord; each has its head
  std::array<EdgeList, kDirectionEdges> directionEdges{};
  std::array<EdgeList, kButtonEdges> buttonEdges{};

  int keypad = 5;                      // 5 neutral, 4 left, 6 right, 8 up, 2 down, 7/9/1/3 diagonals
  std::array<int, 2> repeatCounter{};  // horizontal, vertical
  int repeatDelay = 18;
  int repeatPeriod = 6;
  int oneShotLatch = 0;

  std::array<uint16_t, kGameButtons> joystickButtonMask{};  // see setDefaultJoystickButtons
  int joystickPresent = 0;
  int joystickRetry = 0;
  // The same two for every joystick the key configuration polls.
  std::array<int, KeyConfig::kMaxJoysticks> configuredJoystickPresent{};
  std::array<int, KeyConfig::kMaxJoysticks> configuredJoystickRetry{};
};

// Joystick button i stands for game button i (start-up, before the key configuration is read).
void setDefaultJoystickButtons(InputDevice& device);

// Fixed keys: joystick `joystickId` (source bit 1) and the keyboard (source bit 2). Does nothing
// when the key configuration is enabled. A joystick that fails to answer is left alone for
// 2 x retryFrames frames.
void pollDefault(InputDevice& device, const InputSource& source, const KeyConfig& config, int joystickId,
                 int sources, int retryFrames);
// Through the key configuration: every configured joystick is read once, then each of the first
// `players` devices gets its words from the bindings.
void pollConfigured(std::span<InputDevice> devices, const InputSource& source, const KeyConfig& config,
                    int players, int retryFrames);
// The game loop's poll of input device 0, once per frame: configured when the key configuration is
// enabled, otherwise the fixed keys with joystick 0; an absent joystick is retried after 120 frames.
void pollFrame(InputDevice& device, const InputSource& source, const KeyConfig& config);

// Keypad direction from the direction word (left before right, up before down).
int keypadFromDirection(uint16_t direction);
// Keypad direction as the arrow keys give it: every held arrow moves it, so opposite arrows cancel.
int keypadFromArrows(uint16_t direction);
void derivePad(InputDevice& device);

// Once per frame after the words are final.
void updateHistory(InputDevice& device);
void updateEdges(InputDevice& device);
// The direction word (which = kDirectionWord) or button word as it was `framesAgo` frames ago.
uint16_t historyAt(const InputDevice& device, int which, int framesAgo);
void resetHistory(InputDevice& device);
void resetEdges(InputDevice& device);
// Index of the direction edge list for a direction value; -1 when the value has none.
int directionEdgeIndex(uint16_t direction);

// Menu helpers. menuRepeat masks a held direction pair out of the word except on the first frame
// and, after `repeatDelay` frames, every `repeatPeriod` frames. menuOneShot (mask 0 = all eight
// buttons) passes a masked button on the frame it is pressed only.
void menuRepeat(InputDevice& device);
void setRepeat(InputDevice& device, int delay, int period);
void menuOneShot(InputDevice& device, uint16_t mask);

// Feeds one scripted frame (`--input`) in place of polling: the words and the keypad direction,
// so that everything downstream sees what live polling gave when the script was recorded.
void applyInputFrame(InputDevice& device, const InputFrame& frame);

// The keys the game reads straight from the keyboard (StageKey bits) in one frame.
struct StageKeys {
  uint16_t held = 0;     // down this frame
  uint16_t pressed = 0;  // down this frame and not the frame before

  bool down(uint16_t key) const { return (held & key) != 0; }
  bool newlyDown(uint16_t key) const { return (pressed & key) != 0; }
};
// The StageKey bits the keyboard holds.
uint16_t readStageKeys(const InputSource& source);

}  // namespace kestrova
