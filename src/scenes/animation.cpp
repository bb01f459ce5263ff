#include "scenes/animation.h"

namespace kestrova::scenes {

const std::vector<records::FrameStep>* AnimationPlayer::table() const {
  if (animation_ < 0 || static_cast<size_t>(animation_) >= tables_.size()) return nullptr;
  const auto& t = tables_[static_cast<size_t>(animation_)];
  return t.empty() ? nullptr : &t;
}

bool AnimationPlayer::start(int animation, bool forced) {
  if (!forced) {
    const auto* t = table();
    if (t && !ended_ && static_cast<size_t>(entry_) < t->size() && (*t)[static_cast<size_t>(entry_)].repeat)
      return false;
  }
  animation_ = animation;
  entry_ = 0;
  counter_ = 0;
  ended_ = false;
  return true;
}

bool AnimationPlayer::change(int animation, bool forced) {
  if (animation == animation_) return true;
  return start(animation, forced);
}

bool AnimationPlayer::settle(bool once) {
  // A table with jumps between animations could send the walk round in a circle: a few hops
  // are plenty for any table an author makes, and a circle ends as a held picture.
  for (int hops = 0; hops < 16; ++hops) {
    const auto* t = table();
    if (!t) return false;
    if (entry_ < 0) entry_ = 0;
    if (static_cast<size_t>(entry_) >= t->size()) entry_ = static_cast<int>(t->size()) - 1;
    const records::FrameStep& e = (*t)[static_cast<size_t>(entry_)];
    switch (e.pattern) {
      case kPatternJump:
        start(e.frames, true);
        continue;
      case kPatternRestart:
        entry_ = 0;
        if ((*t)[0].pattern == kPatternRestart) return true;  // an empty looping table
        continue;
      case kPatternHold:
        entry_ = entry_ > 0 ? entry_ - 1 : 0;
        return true;
      case kPatternEnded: {
        // The table's end: an animation with a repeated part goes back to its first repeated
        // entry; one without it (or one played once) has ended.
        if (!once)
          for (size_t i = 0; i + 1 < t->size(); ++i)
            if ((*t)[i].repeat) {
              entry_ = static_cast<int>(i);
              return true;
            }
        ended_ = true;
        return false;
      }
      default:
        return true;
    }
  }
  entry_ = 0;
  return true;
}

int32_t AnimationPlayer::step(bool once) {
  if (tables_.empty()) return 0;
  if (ended_) return kPatternEnded;
  const auto* t = table();
  if (!t) {
    ended_ = true;
    return kPatternEnded;
  }
  if (static_cast<size_t>(entry_) < t->size()) {
    ++counter_;
    if (counter_ >= (*t)[static_cast<size_t>(entry_)].frames) {
      counter_ = 0;
      ++entry_;
    }
  }
  if (!settle(once)) return kPatternEnded;
  return pattern();
}

int32_t AnimationPlayer::pattern() const {
  if (tables_.empty()) return 0;
  if (ended_) return kPatternEnded;
  const auto* t = table();
  if (!t || static_cast<size_t>(entry_) >= t->size()) return kPatternEnded;
  const int32_t p = (*t)[static_cast<size_t>(entry_)].pattern;
  return p < 0 ? kPatternEnded : p;
}

}  // namespace kestrova::scenes
