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
};

struct DialogPainter {
  // A window (background and frame) over the rectangle.
  std::function<void(int x, int y, int w, int h)> window;
  // Shift-JIS text with the second font (16 pixels high, 8 per half-width character).
  std::function<void(int x, int y, const std::string& sjis)> text;
  // The selection bar under a row.
  std::function<void(int x, int y, int w, int h)> highlight;
};

enum class DialogStatus { Open, Confirmed, Cancelled };

// Characters of a Shift-JIS text (a double-byte character counts as one) and its width in
// half-width cells (a double-byte character counts two).
int sjisCharacters(const std::string& sjis);
int sjisCells(const std::string& sjis);
// The first `cells` half-width cells of `sjis`, never splitting a double-byte character.
std::string sjisPrefix(const std::string& sjis, int cells);

}  // namespace kestrova::ui
