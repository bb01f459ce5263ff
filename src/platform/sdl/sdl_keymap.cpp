/*
 * Translates between SDL scancodes and Windows virtual-key codes. A list of pairs is built once,
 * on first use, and two arrays are filled from it so that a lookup in either direction is a single
 * index. Several physical keys may lead to one code, but each code leads back to one main key. Key
 * events go through vkFromKey, which names letters by the keyboard layout and falls back to the
 * position for the rest.
 */
#include "platform/sdl/sdl_keymap.h"

#include <array>
#include <vector>

#include "platform/virtual_keys.h"

namespace kestrova::sdl {

namespace {

// Runs of keys are filled by loops where both numberings are consecutive; the others are listed by
// hand.
std::vector<VkScancode> buildTable() {
  std::vector<VkScancode> t;
  for (int i = 0; i < 26; ++i) t.push_back({vk::kA + i, static_cast<SDL_Scancode>(SDL_SCANCODE_A + i)});
  // SDL places 0 after 9 while the virtual-key codes start at 0, so 0 has its own entry. In the
  // loop, i = 3 pairs k0 + 3 with SDL_SCANCODE_1 + 2, the 3 key.
  t.push_back({vk::k0, SDL_SCANCODE_0});
  for (int i = 1; i <= 9; ++i) t.push_back({vk::k0 + i, static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i - 1)});
  for (int i = 0; i < 12; ++i) t.push_back({vk::kF1 + i, static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i)});
  // SDL's F13..F24 do not follow directly after F12, so they need a second loop; the virtual-key
  // codes run straight on.
  for (int i = 0; i < 12; ++i)
    t.push_back({vk::kF1 + 12 + i, static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + i)});
  // The keypad digits have the same order as the main row in SDL: 1 to 9, then 0.
  t.push_back({vk::kNumpad0, SDL_SCANCODE_KP_0});
  for (int i = 1; i <= 9; ++i) {
    t.push_back({vk::kNumpad0 + i, static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + i - 1)});
  }
  // Shift, Ctrl and Alt appear as left and right keys; the generic codes get no scancode here.
  const VkScancode rest[] = {
      {vk::kBack, SDL_SCANCODE_BACKSPACE},
      {vk::kTab, SDL_SCANCODE_TAB},
      {vk::kClear, SDL_SCANCODE_CLEAR},
      {vk::kReturn, SDL_SCANCODE_RETURN},
      {vk::kPause, SDL_SCANCODE_PAUSE},
      {vk::kCapital, SDL_SCANCODE_CAPSLOCK},
      {vk::kKana, SDL_SCANCODE_INTERNATIONAL2},
      {vk::kEscape, SDL_SCANCODE_ESCAPE},
      {vk::kConvert, SDL_SCANCODE_INTERNATIONAL4},
      {vk::kNonConvert, SDL_SCANCODE_INTERNATIONAL5},
      {vk::kSpace, SDL_SCANCODE_SPACE},
      {vk::kPrior, SDL_SCANCODE_PAGEUP},
      {vk::kNext, SDL_SCANCODE_PAGEDOWN},
      {vk::kEnd, SDL_SCANCODE_END},
      {vk::kHome, SDL_SCANCODE_HOME},
      {vk::kLeft, SDL_SCANCODE_LEFT},
      {vk::kUp, SDL_SCANCODE_UP},
      {vk::kRight, SDL_SCANCODE_RIGHT},
      {vk::kDown, SDL_SCANCODE_DOWN},
      {vk::kSnapshot, SDL_SCANCODE_PRINTSCREEN},
      {vk::kInsert, SDL_SCANCODE_INSERT},
      {vk::kDelete, SDL_SCANCODE_DELETE},
      {vk::kLWin, SDL_SCANCODE_LGUI},
      {vk::kRWin, SDL_SCANCODE_RGUI},
      {vk::kApps, SDL_SCANCODE_APPLICATION},
      {vk::kMultiply, SDL_SCANCODE_KP_MULTIPLY},
      {vk::kAdd, SDL_SCANCODE_KP_PLUS},
      {vk::kSeparator, SDL_SCANCODE_KP_COMMA},
      {vk::kSubtract, SDL_SCANCODE_KP_MINUS},
      {vk::kDecimal, SDL_SCANCODE_KP_PERIOD},
      {vk::kDivide, SDL_SCANCODE_KP_DIVIDE},
      {vk::kNumLock, SDL_SCANCODE_NUMLOCKCLEAR},
      {vk::kScroll, SDL_SCANCODE_SCROLLLOCK},
      {vk::kLShift, SDL_SCANCODE_LSHIFT},
      {vk::kRShift, SDL_SCANCODE_RSHIFT},
      {vk::kLControl, SDL_SCANCODE_LCTRL},
      {vk::kRControl, SDL_SCANCODE_RCTRL},
      {vk::kLMenu, SDL_SCANCODE_LALT},
      {vk::kRMenu, SDL_SCANCODE_RALT},
      {vk::kOem1, SDL_SCANCODE_SEMICOLON},
      {vk::kOemPlus, SDL_SCANCODE_EQUALS},
      {vk::kOemComma, SDL_SCANCODE_COMMA},
      {vk::kOemMinus, SDL_SCANCODE_MINUS},
      {vk::kOemPeriod, SDL_SCANCODE_PERIOD},
      {vk::kOem2, SDL_SCANCODE_SLASH},
      {vk::kOem3, SDL_SCANCODE_GRAVE},
      {vk::kOem4, SDL_SCANCODE_LEFTBRACKET},
      {vk::kOem5, SDL_SCANCODE_BACKSLASH},
      {vk::kOem6, SDL_SCANCODE_RIGHTBRACKET},
      {vk::kOem7, SDL_SCANCODE_APOSTROPHE},
      {vk::kOem102, SDL_SCANCODE_NONUSBACKSLASH},
  };
  t.insert(t.end(), std::begin(rest), std::end(rest));
  return t;
}

// Second keys for codes that already have one in the table.
constexpr VkScancode kExtraKeys[] = {
    {vk::kReturn, SDL_SCANCODE_KP_ENTER},
    {vk::kOem102, SDL_SCANCODE_INTERNATIONAL1},  // JIS ro
    {vk::kOem5, SDL_SCANCODE_INTERNATIONAL3},    // JIS yen
    {vk::kOem5, SDL_SCANCODE_NONUSHASH},         // ISO #~, where US keyboards have backslash
};

struct Maps {
  // Initialised before the constructor body runs, which reads it.
  std::vector<VkScancode> table = buildTable();
  // 0 stands for a scancode without a virtual-key code.
  std::array<int, SDL_NUM_SCANCODES> toVk{};
  std::array<SDL_Scancode, vk::kCount> toScancode{};

  Maps() {
    toScancode.fill(SDL_SCANCODE_UNKNOWN);
    for (const auto& e : table) {
      toVk[e.scancode] = e.vk;
      toScancode[e.vk] = e.scancode;
    }
    // The extra keys go into this direction alone. Keypad Enter gives kReturn, yet kReturn still
    // leads back to the main Return key.
    for (const auto& e : kExtraKeys) toVk[e.scancode] = e.vk;
  }
};

const Maps& maps() {
  // Initialisation of a local static is thread-safe, and the object is const afterwards, so
  // lookups need no lock.
  static const Maps m;
  return m;
}

}  // namespace

std::span<const VkScancode> virtualKeyTable() {
  // The span points into the static table, so it stays valid after the call and the caller owns
  // nothing.
  return maps().table;
}

int vkFromScancode(SDL_Scancode scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
  return maps().toVk[scancode];
}

SDL_Scancode scancodeFromVk(int code) {
  if (code < 0 || code >= vk::kCount) return SDL_SCANCODE_UNKNOWN;
  return maps().toScancode[code];
}

int vkFromKey(SDL_Scancode scancode, SDL_Keycode keycode) {
  // On a French layout the key in the US Q position prints A and so gives kA. SDLK_c gives kA + 2.
  // A layout whose keys print no Latin letters falls through to the position.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return vk::kA + (keycode - SDLK_a);
  return vkFromScancode(scancode);
}

}  // namespace kestrova::sdl
