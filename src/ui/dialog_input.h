#pragma once
// What the in-window dialogs read each frame and how they draw. The dialogs run inside the
// game's frame loop: the caller turns the frame's input (keyboard, gamepad, an input script)
// into a DialogInput and gives a painter that draws with the game's own window and fonts.
#include <cstdint>
#include <functional>
#include <string>

namespace kestrova::ui {

struct DialogInput {
  // One step each, after key repeat.
  bool up = false, down = false, left = false, right = false;
  bool accept = false;  // decide button or Return, newly pressed
  bool cancel = false;  // cancel button or Escape, newly pressed
  bool erase = false;   // a text field loses its last character
  std::string typed;    // UTF-8 text typed this frame (when the input layer gives text)
  // The mouse, in the 640x480 screen.
  bool pointerInside = false;  // the pointer is over the screen
  int pointerX = 0, pointerY = 0;
  bool pointerMoved = false;  // it moved this frame (hovering follows it only then)
  bool click = false;         // a left click this frame, at the pointer
  bool doubleClick = false;   // the click completed a double click
  int wheel = 0;              // wheel steps, positive away from the player
};

struct DialogPainter {
  // A window (background and frame) over the rectangle.
  std::function<void(int x, int y, int w, int h)> window;
  // Shift-JIS text with the second font: 16 pixels high, every character 16 pixels wide.
  std::function<void(int x, int y, const std::string& sjis)> text;
  // The mark around the selected row or cell.
  std::function<void(int x, int y, int w, int h)> highlight;
  // The lighter mark around what the pointer is over (the highlight when not given).
  std::function<void(int x, int y, int w, int h)> hover;
};
inline constexpr int kCharWidth = 16;

enum class DialogStatus { Open, Confirmed, Cancelled };

// Characters of a Shift-JIS text (a double-byte character counts as one).
int sjisCharacters(const std::string& sjis);
// The first `characters` characters of `sjis`, never splitting a double-byte character.
std::string sjisPrefix(const std::string& sjis, int characters);

}  // namespace kestrova::ui
