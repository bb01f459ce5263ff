// The effect runner: how long each kind of effect runs, forward, reversed, there and back and
// repeating.
#include "gfx/effects.h"
#include "gfx/blit.h"
#include "gfx_fixture.h"

#include <gtest/gtest.h>

namespace kestrova::gfx {
namespace {

// Steps until the runner reports the end (at most `limit`); -1 when it never ended.
int stepsToEnd(EffectRunner& r, int limit, double* lowest = nullptr, double* highest = nullptr) {
  for (int n = 1; n <= limit; ++n) {
    if (lowest) *lowest = std::min(*lowest, r.value);
    if (highest) *highest = std::max(*highest, r.value);
    if (stepEffect(r)) return n;
  }
  return -1;
}

TEST(EffectRunner, EachModeRunsForItsTime) {
  const EffectParams move{kScreenMove, 10, {0, 0, 640, 0}};
  const EffectParams iris{kScreenIris, 10, {640, 0, 8, 0}};
  const EffectParams steady{kCharaZoom, 5, {32, 32, 0, 0}};
  const EffectParams blink{kCharaBlink, 10, {2, 0, 0, 0}};
  struct Case {
    const char* name;
    EffectParams effect;
    bool screen;
    int mode, repeat;
    int steps;  // until it ends; -1 never
  } cases[] = {
      // The value counts tenths: the 61st frame draws the end position, then the effect ends.
      {"move", move, true, 0, 0, 61},
      {"iris forward", iris, true, 0, 0, 61},
      {"iris reversed", iris, true, 1, 0, 61},
      {"iris there and back", iris, true, 2, 0, 122},
      {"iris repeating", iris, true, 0, 1, -1},
      {"iris there and back, repeating", iris, true, 2, 1, -1},
      {"start equals end: only its time", steady, false, 0, 0, 31},
      {"blink", blink, false, 0, 0, 61},
  };
  for (const Case& c : cases) {
    EffectRunner r;
    startEffect(r, 1, c.effect, c.mode, c.repeat, c.screen);
    ASSERT_TRUE(r.running()) << c.name;
    double lowest = 1e9, highest = -1e9;
    EXPECT_EQ(stepsToEnd(r, 1000, &lowest, &highest), c.steps) << c.name;
    EXPECT_EQ(r.running(), c.steps < 0) << c.name;
    if (c.effect.kind == kScreenIris && c.mode == 2) {
      EXPECT_LE(lowest, 0.5) << c.name;   // it shrank to nothing
      EXPECT_GE(highest, 639) << c.name;  // and grew back
    }
  }
}

TEST(EffectRunner, TheReversedCopySwapsStartAndEndAndEffectZeroEndsIt) {
  EXPECT_EQ(reversedEffect({kScreenMove, 10, {1, 2, 3, 4}}, true).p, (std::array<int, 4>{3, 4, 1, 2}));
  EXPECT_EQ(reversedEffect({kScreenIris, 10, {1, 2, 3, 4}}, true).p, (std::array<int, 4>{2, 1, 3, 4}));
  EffectRunner r;
  startEffect(r, 3, {kScreenIris, 10, {640, 0, 8, 0}}, 1, 0, true);
  EXPECT_EQ(r.value, 0);
  startEffect(r, 0, {kScreenIris, 10, {640, 0, 8, 0}}, 0, 0, true);
  EXPECT_FALSE(r.running());
  // A record with no kind, or a time of 0, cannot run for ever.
  startEffect(r, 2, {0, 10, {}}, 0, 0, true);
  EXPECT_FALSE(r.running());
  startEffect(r, 2, {kScreenZoom, 0, {640, 1280, 0, 0}}, 0, 0, true);
  EXPECT_EQ(stepsToEnd(r, 10), 1);
}

// Effect records come from a project file: any values must draw something or nothing, never
// crash or take for ever.
class HostileEffects : public kestrova::gfx::testing::GfxTest {};

TEST_F(HostileEffects, ExtremeParametersDrawOnEveryKindAndBothBehaviourSets) {
  const int extremes[] = {INT32_MIN, -1, 0, 1, 7, INT32_MAX};
  for (bool direct3D : {true, false}) {
    start(direct3D, direct3D ? 32 : 16);
    Surface work, sprite;
    ASSERT_TRUE(createBlank(sprite, 32, 32, true, 0, DTMEMORYTYPE_SYSTEM, false));
    fillRect(sprite, 8, 8, 16, 16, 40);
    for (bool screen : {true, false}) {
      for (int kind = 1; kind < (screen ? int{kScreenKinds} : int{kCharaKinds}); ++kind) {
        for (int a : extremes) {
          for (int b : {INT32_MIN, 3, INT32_MAX}) {
            EffectRunner r;
            startEffect(r, 1, {kind, b == 3 ? 1 : 9999, {a, b, a, b}}, 2, 0, screen);
            for (int frame = 0; frame < 3 && r.running(); ++frame) {
              if (screen)
                drawScreenEffect(back(), work, r, 320, 240, direct3D);
              else
                drawCharaEffect(back(), sprite, 300, 200, r, 16, 0xFF0000, direct3D);
              stepEffect(r);
            }
          }
        }
      }
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace kestrova::gfx
