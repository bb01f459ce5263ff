#include "script/key_sequence.h"

#include <algorithm>
#include <vector>

namespace kestrova::script {

using records::KeyStepEntry;

namespace {

constexpr uint8_t kPressed = 1, kReleased = 2;

const EdgeList* edgeListOf(const InputDevice& input, int key, bool swap) {
  if (swap && key >= 2 && key < 8) key ^= 1;  // left <-> right, and the diagonals
  if (key < 8) {
    const int index = directionEdgeIndex(kKeyDirections[key]);
    return index >= 0 ? &input.directionEdges[static_cast<size_t>(index)] : nullptr;
  }
  return &input.buttonEdges[static_cast<size_t>(1 + key - 8)];
}

// Whether one key matches its mark at every time of [from, to] (frames ago), written into
// `out[t - from]`. The runs of the key's edge list are walked once, newest first; beyond the
// runs the ring holds the key counts as up and never released.
void keyMatches(const EdgeList& list, uint8_t mark, const KeyStepEntry& step, int from, int to,
                std::vector<uint8_t>& out) {
  std::fill(out.begin(), out.end(), 0);
  int64_t start = 0;  // frames ago of the run's newest frame
  for (int back = 0; back < EdgeList::kSize && start <= to; ++back) {
    const auto& run = list.run(back);
    if (run.frames <= 0) break;
    const int64_t end = start + run.frames - 1;  // its oldest frame
    const int64_t lo = std::max<int64_t>(start, from), hi = std::min<int64_t>(end, to);
    if (lo <= hi) {
      if (mark == kPressed && run.value == 1) {
        for (int64_t t = lo; t <= hi; ++t) {
          const int64_t hold = end - t + 1;
          if (step.anyDuration ? hold >= 1 : (hold >= step.minHold && hold <= step.maxHold))
            out[static_cast<size_t>(t - from)] = 1;
        }
      } else if (mark == kReleased && run.value == 0 && back + 1 < EdgeList::kSize &&
                 list.run(back + 1).frames > 0) {
        for (int64_t t = lo; t <= hi; ++t) out[static_cast<size_t>(t - from)] = 1;
      }
    }
    start = end + 1;
  }
}

// Where step `step` matches in [from, to]: out[t - from].
void stepMatches(const InputDevice& input, const records::ScriptBlock& block, const KeyStepEntry& step,
                 bool facingLeft, int from, int to, std::vector<uint8_t>& out,
                 std::vector<uint8_t>& scratch) {
  const size_t width = static_cast<size_t>(to - from + 1);
  std::vector<uint8_t> count(width, 0);
  scratch.resize(width);
  int marked = 0;
  const auto keys = block.keysOf(step);
  const bool swap = step.relative && facingLeft;
  for (int k = 0; k < kKeyCount && static_cast<size_t>(k) < keys.size(); ++k) {
    const uint8_t mark = keys[static_cast<size_t>(k)];
    if (mark != kPressed && mark != kReleased) continue;
    ++marked;
    const EdgeList* list = edgeListOf(input, k, swap);
    if (!list) continue;
    keyMatches(*list, mark, step, from, to, scratch);
    for (size_t i = 0; i < width; ++i) count[i] = static_cast<uint8_t>(std::min(count[i] + scratch[i], 255));
  }
  out.assign(width, 0);
  for (size_t i = 0; i < width; ++i) {
    switch (step.keyMode) {
      case 0:
        out[i] = count[i] == marked;
        break;  // every marked key (none marked: holds)
      case 1:
        out[i] = count[i] >= 1;
        break;
      case 2:
        out[i] = count[i] == 1;
        break;
      default:
        out[i] = 0;
        break;
    }
  }
}

}  // namespace

bool matchKeySequence(const InputDevice& input, const records::ScriptBlock& block,
                      const records::FlowEntry& flow, bool facingLeft) {
  const auto steps = block.keyStepsOf(flow);
  if (steps.empty()) return true;
  if (steps.size() > kMaxKeySteps) return false;
  const int gap = flow.keyInterval + 1;  // a step matches 1..gap frames before the next one
  std::vector<uint8_t> matches, scratch;
  // Times (frames ago) at which the steps from the current one to the last can match.
  stepMatches(input, block, steps.back(), facingLeft, 0, 0, matches, scratch);
  if (!matches[0]) return false;
  std::vector<uint8_t> reach{1};  // over [reachFrom, reachFrom + size)
  int reachFrom = 0;
  for (size_t j = steps.size() - 1; j-- > 0;) {
    int first = -1, last = -1;
    for (size_t i = 0; i < reach.size(); ++i)
      if (reach[i]) {
        if (first < 0) first = reachFrom + static_cast<int>(i);
        last = reachFrom + static_cast<int>(i);
      }
    const int from = first + 1;
    const int to = std::min(last + gap, kMaxKeyWindow);
    if (from > to) return false;
    stepMatches(input, block, steps[j], facingLeft, from, to, matches, scratch);
    // prefix[i]: matches of the later step at times before reachFrom + i.
    std::vector<int> prefix(reach.size() + 1, 0);
    for (size_t i = 0; i < reach.size(); ++i) prefix[i + 1] = prefix[i] + reach[i];
    const int reachEnd = reachFrom + static_cast<int>(reach.size());  // exclusive
    std::vector<uint8_t> next(static_cast<size_t>(to - from + 1), 0);
    bool any = false;
    for (int t = from; t <= to; ++t) {
      if (!matches[static_cast<size_t>(t - from)]) continue;
      // The later step matched at some t' with t - gap <= t' < t.
      const int lo = std::max(t - gap, reachFrom), hi = std::min(t, reachEnd);
      if (lo < hi &&
          prefix[static_cast<size_t>(hi - reachFrom)] > prefix[static_cast<size_t>(lo - reachFrom)]) {
        next[static_cast<size_t>(t - from)] = 1;
        any = true;
      }
    }
    if (!any) return false;
    reach = std::move(next);
    reachFrom = from;
  }
  return true;
}

bool lastKeyHeld(const InputDevice& input, const records::ScriptBlock& block, const records::FlowEntry& flow,
                 bool facingLeft) {
  const auto steps = block.keyStepsOf(flow);
  if (steps.empty()) return true;
  const KeyStepEntry& step = steps.back();
  const auto keys = block.keysOf(step);
  const bool swap = step.relative && facingLeft;
  int marked = 0, held = 0;
  for (int k = 0; k < kKeyCount && static_cast<size_t>(k) < keys.size(); ++k) {
    if (keys[static_cast<size_t>(k)] != kPressed) continue;
    ++marked;
    const EdgeList* list = edgeListOf(input, k, swap);
    if (list && list->at(0) == 1) ++held;
  }
  if (marked == 0) return true;
  switch (step.keyMode) {
    case 0:
      return held == marked;
    case 2:
      return held == 1;
    default:
      return held >= 1;
  }
}

}  // namespace kestrova::script
