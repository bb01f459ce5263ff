/*
 * Checks the mapping between SDL scancodes and virtual key codes in both directions, where 0 and
 * SDL_SCANCODE_UNKNOWN mean no match. Two tests walk the table and the plain lookups; the last one
 * adds the keycode of the active layout, which can override the key's position. No state passes
 * between the tests.
 */
#include "platform/sdl/sdl_keymap.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/virtual_keys.h"

namespace kestrova::sdl {
namespace {

// A repeat on either side would make one lookup direction ambiguous; insert reports it by
// returning false in second.
TEST(VirtualKeyTable, RoundTripsEveryEntry) {
  std::set<int> codes;
  std::set<int> scancodes;
  for (const VkScancode& e : virtualKeyTable()) {
    EXPECT_TRUE(codes.insert(e.vk).second) << "code listed twice: " << e.vk;
    EXPECT_TRUE(scancodes.insert(e.scancode).second) << "scancode listed twice: " << e.scancode;
    EXPECT_EQ(scancodeFromVk(e.vk), e.scancode) << "code " << e.vk;
    EXPECT_EQ(vkFromScancode(e.scancode), e.vk) << "scancode " << e.scancode;
  }
  // Keys that share a code lead back to the table's key for that code.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    // Several scancodes may give one code, so the way back need not reach sc itself. Comparing
    // codes rather than scancodes allows for that.
    const int code = vkFromScancode(static_cast<SDL_Scancode>(sc));
    if (code != 0) {
      EXPECT_EQ(vkFromScancode(scancodeFromVk(code)), code) << "scancode " << sc;
    }
  }
}

TEST(VirtualKeyTable, CoversWhatAConfigurationNames) {
  std::vector<int> needed = {
      vk::kBack,       vk::kTab,      vk::kReturn, vk::kEscape,   vk::kSpace,   vk::kPrior,    vk::kNext,
      vk::kEnd,        vk::kHome,     vk::kInsert, vk::kDelete,   vk::kLShift,  vk::kRShift,   vk::kLControl,
      vk::kRControl,   vk::kLMenu,    vk::kRMenu,  vk::kOem1,     vk::kOemPlus, vk::kOemComma, vk::kOemMinus,
      vk::kOemPeriod,  vk::kOem2,     vk::kOem3,   vk::kOem4,     vk::kOem5,    vk::kOem6,     vk::kOem7,
      vk::kOem102,     vk::kMultiply, vk::kAdd,    vk::kSubtract, vk::kDecimal, vk::kDivide,   vk::kConvert,
      vk::kNonConvert, vk::kKana,     vk::kLeft,   vk::kRight,    vk::kUp,      vk::kDown};
  // Relies on the letter codes being consecutive from kA; the digit, numpad and function key loops
  // below need the same.
  for (int i = 0; i < 26; ++i) needed.push_back(vk::kA + i);
  for (int i = 0; i < 10; ++i) {
    needed.push_back(vk::k0 + i);
    needed.push_back(vk::kNumpad0 + i);
  }
  for (int i = 0; i < 24; ++i) needed.push_back(vk::kF1 + i);
  for (const int code : needed) EXPECT_NE(scancodeFromVk(code), SDL_SCANCODE_UNKNOWN) << "code " << code;

  // One step outside each range: codes run from 0 to 255, and SDL_NUM_SCANCODES is one past the
  // last scancode.
  EXPECT_EQ(scancodeFromVk(-1), SDL_SCANCODE_UNKNOWN);
  EXPECT_EQ(scancodeFromVk(256), SDL_SCANCODE_UNKNOWN);
  EXPECT_EQ(vkFromScancode(static_cast<SDL_Scancode>(-1)), 0);
  EXPECT_EQ(vkFromScancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)), 0);
}

TEST(VirtualKeyTable, LettersFollowTheLayout) {
  // A Latin letter keycode wins over position. Cyrillic 0x430 is no such letter, so the Z position
  // decides, and an unmapped key gives 0.
  const struct {
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    int vk;
  } cases[] = {
      {SDL_SCANCODE_Q, SDLK_a, vk::kA},       // AZERTY: the key where US has Q prints A
      {SDL_SCANCODE_SEMICOLON, SDLK_m, 'M'},  // AZERTY M
      {SDL_SCANCODE_Z, SDLK_z, vk::kZ},
      {SDL_SCANCODE_Z, 0x430, vk::kZ},  // Cyrillic layout: by position
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, vk::kReturn},
      {SDL_SCANCODE_INTERNATIONAL1, SDLK_UNKNOWN, vk::kOem102},
      {SDL_SCANCODE_F3, SDLK_F3, vk::kF3},
      {SDL_SCANCODE_MUTE, SDLK_MUTE, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(vkFromKey(c.scancode, c.keycode), c.vk) << "scancode " << c.scancode;
}

}  // namespace
}  // namespace kestrova::sdl
