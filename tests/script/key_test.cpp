// Key sequences of the hero's flows, driven by input words frame by frame.
#include <gtest/gtest.h>

#include "script_fixture.h"

namespace kestrova::script::testing {
namespace {

// Key numbers as the key steps name them. The constants below are bits of the input words, so key
// 8 in a step is matched by bit 0 of a frame's button word.
constexpr int kLeft = 2, kRight = 3, kButton = 8;
constexpr uint16_t L = kDirLeft, R = kDirRight;
constexpr uint16_t B = 1;  // button 0

// An empty frame, {}, means that nothing is held.
struct Frame {
  uint16_t direction = 0, buttons = 0;
};

// `starts` is how often the flow may begin over the whole run of `frames`, not whether it begins
// at all.
struct Case {
  const char* name;
  std::vector<records::KeyConditionDef> steps;
  int interval;
  bool repeat;
  std::vector<Frame> frames;
  int starts;
};

// Joined with the operator below, runs of equal frames read as a timeline: times({R}, 1) +
// times({}, 2) + times({0, B}, 1) is right, two idle frames, then the button.
std::vector<Frame> times(Frame f, int n) {
  return std::vector<Frame>(static_cast<size_t>(n), f);
}
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KeySequences, StartFlowsAsTheHistoryAllows) {
  const auto right = keyStep({{kRight, 1}});
  const auto button = keyStep({{kButton, 1}});
  // The counts follow from the frames. A step of 3 to 5 frames, held for 8, matches on frames 3, 4
  // and 5: three starts. Without repeat, 5 held, 1 idle and 2 held frames are two presses: two
  // starts. With interval 2, two idle frames between the steps still pass, three do not.
  const Case cases[] = {
      {"held right, repeating", {right}, 0, true, times({R}, 5) + times({}, 3), 5},
      {"held right, not repeating", {right}, 0, false, times({R}, 5) + times({}, 1) + times({R}, 2), 2},
      {"held for 3 to 5 frames", {keyStep({{kRight, 1}}, 3, 5, false)}, 0, true, times({R}, 8), 3},
      {"right then button, adjacent", {right, button}, 2, false, {{R}, {0, B}}, 1},
      {"right then button, 2 frames apart",
       {right, button},
       2,
       false,
       times({R}, 1) + times({}, 2) + times({0, B}, 1),
       1},
      {"right then button, 3 frames apart",
       {right, button},
       2,
       false,
       times({R}, 1) + times({}, 3) + times({0, B}, 1),
       0},
      {"forward is left when facing left",
       {keyStep({{kRight, 1}}, 0, 0, true, 0, true)},
       0,
       true,
       times({L}, 3),
       3},
      {"right is not forward when facing left",
       {keyStep({{kRight, 1}}, 0, 0, true, 0, true)},
       0,
       true,
       times({R}, 3),
       0},
      {"released after a charge",
       {keyStep({{kButton, 1}}, 10, 999, false), keyStep({{kButton, 2}})},
       0,
       false,
       times({0, B}, 12) + times({}, 3),
       1},
      {"released after a short charge",
       {keyStep({{kButton, 1}}, 10, 999, false), keyStep({{kButton, 2}})},
       0,
       false,
       times({0, B}, 5) + times({}, 3),
       0},
      {"a key never pressed is not released", {keyStep({{kButton, 2}})}, 0, true, times({}, 3), 0},
      {"any of two keys", {keyStep({{kLeft, 1}, {kRight, 1}}, 0, 0, true, 1)}, 0, true, {{L}, {R}, {}}, 2},
      {"exactly one of two keys",
       {keyStep({{kLeft, 1}, {kButton, 1}}, 0, 0, true, 2)},
       0,
       true,
       {{L}, {L, B}, {0, B}},
       2},
      {"diagonals are their own keys", {right}, 0, true, times({R | kDirUp}, 3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The code line ends in the step that starts it, so the flow is free again on the next frame
    // and S1 counts its starts.
    records::FlowDef fl = flow(0, {code("S1 = S1 + 1")});
    fl.keySteps = c.steps;
    fl.set(records::FlowDef::kKeyInterval, c.interval);
    fl.set(records::FlowDef::kKeyRepeat, c.repeat ? 1 : 0);
    // A new fixture for each case keeps the key history of one from leaking into the next.
    ScriptFixture f;
    f.floor(12);
    f.placeHero(3, 11).flows.assign(std::vector{fl});
    ASSERT_TRUE(f.start());
    for (const Frame& frame : c.frames) f.step(frame.direction, frame.buttons);
    EXPECT_EQ(f.stageVar(1), c.starts);
  }
}

}  // namespace
}  // namespace kestrova::script::testing
