#pragma once
// The animation player of drawn objects: it walks a frame table (pattern, duration in frames,
// repeat flag; see records::FrameStep) one game frame at a time.
#include "records/database.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kestrova::scenes {

// Patterns of a frame table with a meaning of their own.
inline constexpr int32_t kPatternHold = -1;     // step back one entry: the last picture holds
inline constexpr int32_t kPatternRestart = -2;  // back to entry 0
inline constexpr int32_t kPatternJump = -3;     // start the animation named by the entry's frames
inline constexpr int32_t kPatternEnded = -4;    // the animation has ended

class AnimationPlayer {
 public:
  // The object's frame tables, one per animation number (they must outlive the player).
  void setTables(std::span<const std::vector<records::FrameStep>> tables) { tables_ = tables; }
  bool hasTables() const { return !tables_.empty(); }

  // Refused (false) unless `forced` while the current entry belongs to the repeated part.
  bool start(int animation, bool forced);
  // Asking for the animation that already plays (or has played out) succeeds and changes
  // nothing.
  bool change(int animation, bool forced);
  // One frame: the pattern to draw, or kPatternEnded once the animation has run out. Without
  // frame tables the result is 0. With `once`, reaching the table's end ends the animation even
  // when it has a repeated part (a death plays once).
  int32_t step(bool once = false);
  // The pattern to draw without stepping.
  int32_t pattern() const;

  int animation() const { return animation_; }
  int entry() const { return entry_; }
  bool ended() const { return ended_; }

 private:
  const std::vector<records::FrameStep>* table() const;
  // Resolves the entry the index points at after a step; false when the animation ended.
  bool settle(bool once);

  std::span<const std::vector<records::FrameStep>> tables_;
  int animation_ = 0;
  int entry_ = 0;
  int counter_ = 0;
  bool ended_ = false;
};

}  // namespace kestrova::scenes
