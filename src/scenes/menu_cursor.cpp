/*
 * Moves a menu's selection from direction bits and turns it into pixel positions. Steps change
 * just the top state of the stack, so a sub-menu can push its own state and the menu below finds
 * its place again after a pop. The stack holds at least one state from construction on, and
 * current() relies on that.
 */
#include "scenes/menu_cursor.h"

#include <algorithm>

namespace kestrova {

void MenuCursor::reset() {
  stack_.assign(1, State{});
}

void MenuCursor::push(bool copy) {
  State next{};
  if (copy && stack_.size() >= 2) next = stack_.back();
  stack_.push_back(next);
}

void MenuCursor::pop(PopMode mode) {
  if (stack_.size() < 2) return;
  State removed = stack_.back();
  stack_.pop_back();
  switch (mode) {
    case PopMode::Zero:
      stack_.back() = State{};
      break;
    case PopMode::Keep:
      break;
    case PopMode::Restore:
      stack_.back() = removed;
      break;
  }
}

void MenuCursor::gridStep(uint32_t dirs, int x0, int y0, int dx, int dy, int columns, int rows) {
  // A negative count leaves the state untouched, while a count of 0 still places the cursor at the
  // origin.
  if (columns < 0 || rows < 0) return;
  State& s = current();
  if (dirs & kDirLeft)
    --s.column;
  else if (dirs & kDirRight)
    ++s.column;
  if (dirs & kDirUp)
    --s.row;
  else if (dirs & kDirDown)
    ++s.row;
  // Wrap around; an empty axis keeps the cursor at 0.
  auto wrap = [](int32_t v, int count) {
    if (count <= 0) return 0;
    if (v < 0) return count - 1;
    if (v >= count) return 0;
    return static_cast<int>(v);
  };
  s.column = wrap(s.column, columns);
  s.row = wrap(s.row, rows);
  s.x = x0 + dx * s.column;
  s.y = y0 + dy * s.row;
}

void MenuCursor::listStep(uint32_t dirs, Axis axis, int32_t& top, int origin, int step, int other,
                          int visible, int total, bool paging) {
  State& s = current();
  int32_t& index = axis == Axis::Row ? s.row : s.column;
  if (dirs & kDirUp) {
    // The list scrolls when the cursor stands on the edge row of the view; a step past either end
    // is undone by the clamps below.
    if (index == top) --top;
    --index;
  } else if (dirs & kDirDown) {
    if (index == top + visible - 1) ++top;
    ++index;
  }
  if (paging) {
    if (dirs & kDirRight) {
      if (top >= total - visible) {
        index = total - 1;
      } else {
        // Paging by visible - 1 keeps one old row in view: with 10 of 99 rows visible, top 0 and
        // index 3 become 9 and 12.
        top += visible - 1;
        index += visible - 1;
      }
    } else if (dirs & kDirLeft) {
      if (top <= 0) {
        index = 0;
      } else {
        top -= visible - 1;
        index -= visible - 1;
      }
    }
  }
  // The inner std::max keeps the upper bound at 0 or more, which std::clamp needs for an empty
  // list.
  index = std::clamp(index, 0, std::max(0, total - 1));
  top = std::clamp(top, 0, std::max(0, total - visible));
  int moving = origin + step * (index - top);
  if (axis == Axis::Row) {
    s.y = moving;
    s.x = other;
  } else {
    s.x = moving;
    s.y = other;
  }
}

bool MenuCursor::cursorSound(uint32_t dirs, int axes) {
  return ((axes & 1) && (dirs & (kDirLeft | kDirRight))) || ((axes & 2) && (dirs & (kDirUp | kDirDown)));
}

}  // namespace kestrova
