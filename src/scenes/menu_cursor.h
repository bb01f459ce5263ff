#pragma once
// The menu cursor shared by every menu scene: a stack of cursor states, the top one current,
// with grid stepping (wrapping) and list stepping (scrolling, clamped, optional paging).
#include "input/input_device.h"

#include <cstdint>
#include <vector>

namespace kestrova {

class MenuCursor {
 public:
  struct State {
    int32_t column = 0;
    int32_t row = 0;
    int32_t x = 0;
    int32_t y = 0;
  };

  enum class PopMode { Zero = 0, Keep = 1, Restore = 2 };
  enum class Axis { Column = 0, Row = 1 };

  MenuCursor() { reset(); }

  // Exactly one state, all zero.
  void reset();
  // A new state on top; with `copy` and at least two states it starts as a copy of the state
  // below it, otherwise zero.
  void push(bool copy);
  // Only with at least two states: removes the top. Zero clears the new top, Keep leaves it,
  // Restore overwrites it with the removed state's values.
  void pop(PopMode mode);

  // Grid stepping: left/right move the column, up/down the row, both wrapping around.
  void gridStep(uint32_t dirs, int x0, int y0, int dx, int dy, int columns, int rows);
  // List stepping on one axis with a scrolling top; no wrap-around. `top` is the caller's
  // list top, updated in place.
  void listStep(uint32_t dirs, Axis axis, int32_t& top, int origin, int step, int other, int visible,
                int total, bool paging);
  // True when the cursor sound (sound-table entry 0) should play for this input: `axes` bit 1
  // listens to left/right, bit 2 to up/down.
  static bool cursorSound(uint32_t dirs, int axes);

  State& current() { return stack_.back(); }
  const State& current() const { return stack_.back(); }
  size_t depth() const { return stack_.size(); }

 private:
  std::vector<State> stack_;
};

}  // namespace kestrova
