#pragma once
// The one table between Windows virtual-key codes (what KeyConfig.dat stores and the game asks
// about) and SDL scancodes. Keys are tracked by scancode; letters are named by keycode so that
// the keyboard layout behaves as it does on Windows.
#include <SDL.h>

#include <span>

namespace kestrova::sdl {

struct VkScancode {
  int vk;
  SDL_Scancode scancode;
};

// Every key a key configuration can name, each virtual-key code once, with its scancode.
std::span<const VkScancode> virtualKeyTable();

// The virtual-key code of a physical key (0 when it has none). Several scancodes may share one
// code (keypad Enter is Return, the JIS ro key is the ISO extra key).
int vkFromScancode(SDL_Scancode scancode);
// The scancode of a virtual-key code (SDL_SCANCODE_UNKNOWN when none).
SDL_Scancode scancodeFromVk(int vk);
// The code a key event stands for: a letter by what the layout prints on it, anything else by
// its position.
int vkFromKey(SDL_Scancode scancode, SDL_Keycode keycode);

}  // namespace kestrova::sdl
