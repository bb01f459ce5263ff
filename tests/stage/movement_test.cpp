// Movement through the real frame update: gravity and landing, walls and ceilings, passable
// groups, lethal blocks, block effects, the floor item and leaving the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "world_fixture.h"

namespace kestrova::stage::testing {
namespace {

using records::CharaDef;
using records::StageData;

// Stage rows start ten blocks into the world and a block is 32 dots, so row 14 has its top at 24 *
// 32 = 768. Columns follow the same sum, and one test below uses it for a wall's left edge.
constexpr double kFloorTop(int row) {
  return (row + 10) * 32.0;
}

// Compares the recorded fall with a formula at each sub-step up to the landing, then checks that
// the hero rests there. The levels change the size and number of the sub-steps, but each must
// follow the same law.
TEST(StageMovement, FallFollowsTheClosedFormAndLandsOnTheBlockTop) {
  for (int level : {1, 2, 5, 10, 11, 13}) {
    SCOPED_TRACE(level);
    WorldFixture f(20, 15, level, 0.5);
    f.floor(14);
    f.placeHero(2, 2);
    // The hero's position after every sub-step (seen at the start of the next one).
    std::vector<double> ys, vys;
    // Runs before the movement of each sub-step, so ys[0] is the starting place and ys[k] the
    // place after k sub-steps.
    f.script.drive = [&](Stage&, Chara& c) {
      if (!c.isHero()) return;
      ys.push_back(c.y);
      vys.push_back(c.vy);
    };
    ASSERT_TRUE(f.start());
    for (int frame = 0; frame < 120; ++frame) f.step();
    const StageSettings& s = f.world->settings;
    const double y0 = ys.at(0);
    // The hero is 24 dots high, so standing on the floor at 768 puts its top at 744.
    const double landing = kFloorTop(14) - 24;
    const double g = s.gravity;
    // The number of sub-steps the speed can grow before it reaches the limit. Afterwards each
    // sub-step adds maxStep.
    const int free = static_cast<int>(s.maxStep / g);
    size_t k = 1;
    for (; k < ys.size(); ++k) {
      // k sub-steps of free fall: the speed grows by g up to the limit.
      const double n = static_cast<double>(k);
      // The speed is increased before it is applied, so the first sub-step already moves by g.
      // Three sub-steps give g + 2g + 3g = 6g, which is g * 3 * 4 / 2.
      const double fall = k <= static_cast<size_t>(free) ? g * n * (n + 1) / 2
                                                         : g * free * (free + 1) / 2 + (n - free) * s.maxStep;
      // The feet enter the floor's cell at landing + 1.
      if (y0 + fall < landing + 1) {
        ASSERT_NEAR(ys[k], y0 + fall, 1e-9) << "sub-step " << k;
      } else {
        // In the landing sub-step the hero is put exactly on the block's top and its speed is
        // cleared, however deep the fall would have gone.
        EXPECT_DOUBLE_EQ(ys[k], landing) << "sub-step " << k;
        EXPECT_DOUBLE_EQ(vys[k], 0);
        break;
      }
    }
    // The loop ends early only at the landing, so this fails if the hero never came down.
    ASSERT_LT(k, ys.size());
    // Standing: gravity pulls less than a dot before the floor catches the feet again.
    for (++k; k < ys.size(); ++k) {
      ASSERT_GE(ys[k], landing);
      ASSERT_LT(ys[k], landing + 1);
    }
    EXPECT_FALSE(f.hero().falling);
  }
}

TEST(StageMovement, WallsStopEveryScaleAtTheBlockEdge) {
  // A single block at head height: the samples along the edge must find it at every scale.
  for (int scale : {1, 2, 3}) {
    for (int direction : {1, -1}) {
      SCOPED_TRACE(::testing::Message() << "scale " << scale << " direction " << direction);
      WorldFixture f(20, 15);
      f.floor(14);
      // The row that holds the hero's top: 744 / 32 - 10 = 13 at scale 1, 12 at scale 2 and 11 at
      // scale 3. For the larger scales the block is above the feet, so testing the lower edge
      // alone would miss it.
      const int headRow = static_cast<int>(kFloorTop(14) - 24 * scale) / 32 - 10;
      const int wall = direction > 0 ? 12 : 2;
      f.block(wall, headRow);
      f.placeHero(7, 13).set(CharaDef::kScale, scale);
      f.script.drive = [direction](Stage&, Chara& c) {
        if (c.isHero()) c.dx += 3 * direction;
      };
      ASSERT_TRUE(f.start());
      EXPECT_EQ(f.hero().width, 16 * scale);
      EXPECT_DOUBLE_EQ(f.hero().bottom, kFloorTop(14) - 1);  // the feet stay on the floor
      f.stepUntil([&] { return f.hero().contactLeft || f.hero().contactRight; }, 200);
      // The push goes on for five more frames, which shows that the wall holds the hero and
      // doesn't just stop it for a moment.
      for (int i = 0; i < 5; ++i) f.step();
      if (direction > 0) {
        EXPECT_TRUE(f.hero().contactRight);
        // The hero's right edge is its last dot, so it stops one dot before the block: 22 * 32 - 1
        // = 703. On the left its x is the first dot after the block, 13 * 32 = 416.
        EXPECT_DOUBLE_EQ(f.hero().right, (wall + 10) * 32.0 - 1);
      } else {
        EXPECT_TRUE(f.hero().contactLeft);
        EXPECT_DOUBLE_EQ(f.hero().x, (wall + 11) * 32.0);
      }
      EXPECT_FALSE(f.hero().dead);
    }
  }
}

TEST(StageMovement, CeilingsStopARiseAtEveryScale) {
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    WorldFixture f(20, 15);
    f.floor(14);
    const int top = static_cast<int>(kFloorTop(14) - 24 * scale) / 32 - 10;
    // Two rows above the hero's top row, which leaves 40, 48 and 56 dots to rise at scales 1, 2
    // and 3.
    const int ceiling = top - 2;
    f.floor(ceiling);
    f.placeHero(7, 13).set(CharaDef::kScale, scale);
    f.script.drive = [](Stage& s, Chara& c) {
      // The upward speed is set again in each sub-step, so gravity can't end the rise before the
      // ceiling does.
      if (c.isHero() && s.frameCount < 60) c.vy = -5;
    };
    ASSERT_TRUE(f.start());
    f.stepUntil([&] { return f.hero().contactUp != 0; }, 100);
    EXPECT_TRUE(f.hero().contactUp);
    // The hero's top comes to rest on the first dot below the ceiling's block, and its upward
    // speed is lost.
    EXPECT_DOUBLE_EQ(f.hero().y, kFloorTop(ceiling) + 32);
    EXPECT_DOUBLE_EQ(f.hero().vy, 0);
    EXPECT_TRUE(f.hero().jumpCut);
    EXPECT_GT(f.script.count(0, kTriggerBlockUp), 0);
  }
}

TEST(StageMovement, PassableGroupsLetTheirGroupThrough) {
  struct Case {
    int group;
    bool passes;
  };
  for (Case c : {Case{3, true}, Case{0, false}, Case{2, false}}) {
    SCOPED_TRACE(c.group);
    WorldFixture f(20, 15);
    f.floor(14);
    for (int y = 0; y < 14; ++y) f.block(10, y, kGroup3Passes);
    // A character standing over a pit covered by the group's floor.
    f.block(4, 14, kPassable);
    // The block below is passable, so this one alone decides whether the enemy stands or falls.
    f.block(4, 13, kGroup3Passes);
    f.placeHero(7, 12).set(CharaDef::kGroup, c.group);
    // The enemy gets the same group as the hero, so one run checks the rule sideways on the wall
    // and downwards on the floor.
    f.place(4, 12, 1, "敵").set(CharaDef::kGroup, c.group);
    f.script.drive = [](Stage&, Chara& ch) {
      if (ch.isHero()) ch.dx += 3;
    };
    ASSERT_TRUE(f.start());
    for (int i = 0; i < 60; ++i) f.step();
    // Column 10 starts at 20 * 32 = 640. A hero stopped by the wall has its right edge at 639, so
    // its x can't exceed 640.
    EXPECT_EQ(f.hero().x > (10 + 10) * 32, c.passes);
    Chara* enemy = f.chara("敵");
    if (c.passes) {
      // It fell through its group's floor and out of the stage.
      EXPECT_EQ(enemy, nullptr);
    } else {
      ASSERT_NE(enemy, nullptr);
      EXPECT_DOUBLE_EQ(enemy->bottom, kFloorTop(13) - 1);
    }
  }
}

TEST(StageMovement, LethalBlocksKillTheHeroButHoldOtherCharacters) {
  struct Case {
    const char* name;
    int wallEntry, floorEntry;
    int hero;  // 1 hero, 0 enemy
    const char* log;
  };
  for (Case c : {Case{"hero walks into", kLethal, kSolid, 1, "Dead 1"},
                 Case{"hero lands on", kSolid, kLethal, 1, "Dead 4"},
                 Case{"enemy walks into", kLethal, kSolid, 0, nullptr},
                 Case{"enemy lands on", kSolid, kLethal, 0, nullptr}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(14, c.floorEntry);
    f.floor(0);
    for (int y = 0; y < 14; ++y) f.block(10, y, c.wallEntry);
    f.block(2, 9);  // a safe place for the one that stays
    // The tested character starts in the air three columns before the wall and meets both wall and
    // floor. The other one waits on the single block in column 2.
    f.placeHero(c.hero ? 7 : 2, c.hero ? 11 : 8);
    f.place(c.hero ? 2 : 7, c.hero ? 8 : 11, 1, "敵");
    f.script.drive = [&](Stage&, Chara& ch) {
      // True for the hero in the hero cases and for the enemy in the others, so only the tested
      // character is pushed.
      if (ch.isHero() == (c.hero == 1)) ch.dx += 3;
    };
    ASSERT_TRUE(f.start());
    FrameResult last = FrameResult::Continue;
    // Ends with the frame in which the hero dies, so that its sound is still the last one
    // recorded.
    for (int i = 0; i < 60 && last == FrameResult::Continue; ++i) last = f.step();
    if (c.hero) {
      EXPECT_EQ(last, FrameResult::HeroDied);
      EXPECT_TRUE(f.hero().dead);
      EXPECT_TRUE(f.events.logged(c.log));
      EXPECT_EQ(f.events.sounds.back(), 8);
    } else {
      EXPECT_EQ(last, FrameResult::Continue);
      Chara* enemy = f.chara("敵");
      ASSERT_NE(enemy, nullptr);
      EXPECT_FALSE(enemy->dead);
      EXPECT_GE(enemy->bottom, kFloorTop(14) - 1);  // on the floor, within the sub-dot of gravity
      EXPECT_LT(enemy->bottom, kFloorTop(14));
      // Here the sum is used for a column: the wall at column 10 starts at 640, and the enemy
      // stops at 639.
      EXPECT_DOUBLE_EQ(enemy->right, kFloorTop(10) - 1);
    }
  }
}

TEST(StageMovement, ASpringSendsTheHeroUpByItsHeightCorrectedByTheHeroFactor) {
  for (double gravity : {0.5, 0.8}) {
    SCOPED_TRACE(gravity);
    WorldFixture f(20, 30, 10, gravity);
    f.floor(29, kSpring);
    f.placeHero(5, 28);
    // Starts above any real y, so the first recorded position replaces it. The smallest y is the
    // highest point.
    double top = 1e9;
    f.script.drive = [&](Stage&, Chara& c) {
      if (c.isHero()) top = std::min(top, c.y);
    };
    ASSERT_TRUE(f.start());
    const double start = f.hero().y;
    for (int i = 0; i < 60; ++i) f.step();
    const double g = gravity / 100;  // per sub-step squared, N = 10
    const double factor = 0.99 - 0.025 * gravity;
    // The first part is the starting speed for a rise of exactly 4 * 16 = 64 dots under stepwise
    // gravity. The factor then lowers it, so at gravity 0.5 the hero rises about 61 dots.
    const double v = (-g - std::sqrt(g * (g + 8 * 4 * 16))) / 2 * factor;
    // The formula for the height holds only if the speed limit doesn't cut the start.
    ASSERT_LT(-v, f.world->settings.maxStep);
    const double height = (v * v + g * v) / (2 * g);  // the rise of a jump starting at v
    // The top of the curve usually lies between two sub-steps. That makes a difference of at most
    // g / 8, and the rest allows for rounding.
    EXPECT_NEAR(start - top, height, g / 8 + 1e-9);
    EXPECT_EQ(f.events.sounds.front(), 10);
  }
}

TEST(StageMovement, FloorEffectsChangeTheHeroesMotion) {
  struct Case {
    const char* name;
    int entry;
    double inertia;
    double advance;  // x change in the first frame on the block
  };
  // A plain floor moves the hero by its inertia alone, and the speed block doubles the motion. The
  // last case ends at -1 and not at 2 - 1 = 1, because a push against the inertia takes its place.
  for (Case c : {Case{"plain", kSolid, 2, 2}, Case{"speed x2", kSpeed200, 2, 2 * (2 + 4.0 / 60)},
                 Case{"push right", kPushRight, 0, 1}, Case{"push left", kPushLeft, 0, -1},
                 Case{"push left stops rightward inertia", kPushLeft, 2, -1}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(14, c.entry);
    f.placeHero(7, 13);
    ASSERT_TRUE(f.start());
    // Set on the live character after the start; the placed definition isn't touched.
    f.hero().inertiaX = c.inertia;
    f.stepUntil([&] { return f.hero().floorCell >= 0; }, 10);  // effects apply once it stands
    const double x = f.hero().x;
    f.step();
    EXPECT_NEAR(f.hero().x - x, c.advance, 1e-9);
  }
}

TEST(StageMovement, ANoJumpBlockBlocksTheJumpStep) {
  for (auto [entry, jumps] : {std::pair{kSolid, true}, {kNoJump, false}}) {
    SCOPED_TRACE(entry);
    WorldFixture f(20, 15);
    f.floor(14, entry);
    f.placeHero(7, 13);
    f.script.drive = [](Stage& s, Chara& c) {
      // Waits until the hero stands on the floor, since a block can only forbid the jump of
      // someone on it.
      if (!c.isHero() || s.frameCount < 5) return;
      JumpParams p;
      p.height = 3;
      p.holdLimit = 20;
      s.jumpStep(c, p);
    };
    ASSERT_TRUE(f.start());
    for (int i = 0; i < 6; ++i) f.step();
    EXPECT_EQ(f.hero().jumping != 0, jumps);
    EXPECT_EQ(f.hero().vy < 0, jumps);
    EXPECT_EQ(f.hero().jumpBlocked != 0, !jumps);
  }
}

TEST(StageMovement, ReleasingTheJumpKeyEarlyCutsTheRiseOnce) {
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(7, 13);
  double cutFrom = 0, cutTo = 0;
  f.script.drive = [&](Stage& s, Chara& c) {
    if (!c.isHero() || s.frameCount < 2) return;
    JumpParams p;
    p.mode = 1;
    p.height = 5;
    p.holdLimit = 30;
    p.held = s.frameCount < 6;
    // Read directly around jumpStep, so that a change made by gravity isn't taken for the cut.
    const double before = c.vy;
    s.jumpStep(c, p);
    // At take-off the speed is not yet negative, so the start of the jump doesn't count as a
    // change here.
    if (before < 0 && c.vy != before) {
      cutFrom = before;
      cutTo = c.vy;
    }
  };
  ASSERT_TRUE(f.start());
  for (int i = 0; i < 12; ++i) f.step();
  EXPECT_LT(cutFrom, 0);
  EXPECT_DOUBLE_EQ(cutTo, cutFrom * 0.3);
  EXPECT_TRUE(f.hero().jumpCut);
}

TEST(StageMovement, StandingOnAnItemBlockGivesTheItemOncePerSecond) {
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    WorldFixture f(20, 15, level);
    f.floor(14);
    f.block(7, 14, kItemBlock);
    f.placeHero(7, 13);
    ASSERT_TRUE(f.start());
    std::vector<int> frames;
    for (int frame = 1; frame <= 300; ++frame) {
      // The counter is compared across one frame, which turns it into a list of the frames that
      // gave an item.
      const int before = f.hits.obtained;
      f.step();
      if (f.hits.obtained != before) frames.push_back(frame);
    }
    // 300 frames are five seconds at 60 frames each. The count must be the same at both levels, so
    // the wait doesn't depend on the number of sub-steps.
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_NEAR(frames[i] - frames[i - 1], 60, 1);
  }
}

TEST(StageMovement, AWalkingHeroFallingBelowTheStageDies) {
  WorldFixture f(20, 15);
  f.placeHero(7, 10);
  ASSERT_TRUE(f.start());
  const double stageBottom = (15 + 10) * 32.0;
  FrameResult r = FrameResult::Continue;
  int frames = 0;
  while (r == FrameResult::Continue && frames < 200) {
    r = f.step();
    ++frames;
  }
  EXPECT_EQ(r, FrameResult::HeroDied);
  EXPECT_TRUE(f.events.logged("Dead 2"));
  // The speed is added to the lower edge, so a hero less than one step above the stage's bottom at
  // 800 meets the condition too.
  EXPECT_GE(f.hero().y + f.hero().height + f.hero().vy, stageBottom);
}

TEST(StageMovement, AFlyingHeroIsHeldByTheScrollLimitsInstead) {
  WorldFixture f(20, 15);
  f.placeHero(7, 10).set(CharaDef::kFlying, kFlyingHitBlocks);
  f.script.drive = [](Stage&, Chara& c) {
    if (c.isHero()) c.vy = 6;
  };
  ASSERT_TRUE(f.start());
  // Each frame is checked, so a death at any point of the 200 frames fails at once.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(f.step(), FrameResult::Continue);
  EXPECT_FALSE(f.hero().dead);
  EXPECT_DOUBLE_EQ(f.hero().bottom, f.world->scrollY.upper - 1);
}

TEST(StageMovement, ACharacterFallingOutOfTheStageDiesAndScores) {
  WorldFixture f(20, 15);
  f.floor(14);
  // Opens a hole in the floor under the enemy, while the hero stands on solid ground in column 3.
  f.block(12, 14, kPassable);
  f.placeHero(3, 13);
  f.place(12, 10, 1, "敵").set(CharaDef::kScore, 150);
  ASSERT_TRUE(f.start());
  f.stepUntil([&] { return f.chara("敵") == nullptr; }, 200);
  EXPECT_EQ(f.chara("敵"), nullptr);
  EXPECT_EQ(f.world->score, 150);
  // The enemy is gone by now, so its trigger is looked up by its serial, 1.
  EXPECT_EQ(f.script.count(1, kTriggerDeath), 1);
}

TEST(StageMovement, AnImpulseReplacesTheCharactersOwnMotionAndDecays) {
  WorldFixture f(20, 15, 2);
  f.floor(14);
  f.placeHero(7, 13);
  f.script.drive = [](Stage&, Chara& c) {
    if (c.isHero()) c.dx += 5;  // ignored while the impulse lasts
  };
  ASSERT_TRUE(f.start());
  f.hero().impulseX = -1;
  f.hero().inertiaX = 3;
  const double x = f.hero().x;
  f.step();  // two sub-steps: -1, then -0.5
  // Neither the push of 5 nor the inertia of 3 adds anything. The impulse halves after each
  // sub-step, -1 and then -0.5, and what would be -0.25 is already set to 0.
  EXPECT_DOUBLE_EQ(f.hero().x, x - 1.5);
  EXPECT_DOUBLE_EQ(f.hero().impulseX, 0);
}

// A character that nothing moves across is left where it is; the move it skips gives the
// same to the bit: the position, the step and every box, where its place is on a world edge,
// where the boxes lag behind a position a script set, for either zero and for no number.
TEST(StageMovement, ACharacterStandingStillAcrossKeepsItsPlaceAndBoxes) {
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(2, 13);
  f.place(8, 13);
  ASSERT_TRUE(f.start());
  Stage& w = *f.world;
  Chara& c = *f.chara("敵");
  const double worldRight = w.worldWidth();
  struct Case {
    const char* name;
    double x, dx;
    bool stale;  // x changed without its boxes
    int result;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& k :
       {Case{"inside", 300.25, 0.0, false, 0}, Case{"inside, negative zero", 300.25, -0.0, false, 0},
        Case{"boxes behind", 300.25, 0.0, true, 0}, Case{"left edge", 0.0, 0.0, false, 0},
        Case{"left edge, negative zero", -0.0, 0.0, false, 0},
        Case{"left edge, both negative zeros", -0.0, -0.0, false, 0},
        Case{"just inside the right edge", worldRight - c.width + 0.5, 0.0, false, 0},
        Case{"on the right edge", worldRight - c.width + 1, 0.0, false, 4},
        Case{"past the right edge, boxes behind", worldRight - c.width + 1.5, 0.0, true, 4},
        Case{"not a number", nan, 0.0, false, 0}}) {
    SCOPED_TRACE(k.name);
    c.x = k.stale ? 100 : k.x;
    c.updateBoxX();
    c.x = k.x;
    c.dx = k.dx;
    c.impulseX = c.inertiaX = 0;
    // What the move gives: the step added, the world clamp, the boxes of the new place.
    Chara expected = c;
    expected.x += expected.dx;
    int result = 0;
    if (expected.x + expected.width - 1 >= worldRight) {
      expected.x = worldRight - expected.width;
      result = 4;
    }
    expected.updateBoxX();
    EXPECT_EQ(w.moveX(c), k.result);
    EXPECT_EQ(result, k.result);
    auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
    EXPECT_EQ(bits(c.x), bits(expected.x));
    EXPECT_EQ(bits(c.dx), bits(expected.dx));
    EXPECT_EQ(bits(c.right), bits(expected.right));
    for (auto [got, want] : {std::pair{c.body, expected.body},
                             {c.contactBox.box, expected.contactBox.box},
                             {c.shotBox.box, expected.shotBox.box}}) {
      EXPECT_EQ(bits(got.left), bits(want.left));
      EXPECT_EQ(bits(got.right), bits(want.right));
    }
    EXPECT_EQ(c.cellLeft, expected.cellLeft);
    EXPECT_EQ(c.cellRight, expected.cellRight);
    EXPECT_EQ(c.cellSampleRight, expected.cellSampleRight);
  }
}

// The vertical move of a character other than the hero, as its step reads it, gives what the
// full move gives for a lethal fall or a flight out of the world, and 0 for every other result,
// with the same place, speed and boxes: at and past the world's top and bottom, the stage's top
// and bottom, and for bodies too tall for the world clamp.
TEST(StageMovement, TheCharacterStepsVerticalMoveAgreesWithTheFullOne) {
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(2, 13);
  f.place(8, 5);
  ASSERT_TRUE(f.start());
  Stage& w = *f.world;
  const Chara& placed = *f.chara("敵");
  const double worldBottom = w.worldHeight(), stageTop = w.scrollY.stageStart,
               stageBottom = w.scrollY.stageEnd;
  auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  std::vector<double> ys = {-5, -0.5, 0, 10, stageTop - 1, stageTop, stageBottom - 40, 400};
  for (double d : {-1.5, -1.0, -0.5, 0.0, 0.5}) {
    ys.push_back(stageBottom - 30 + d);
    ys.push_back(worldBottom - 30 + d);
    ys.push_back(worldBottom - 300 + d);
  }
  int falls = 0, flights = 0;
  for (int flying : {kFlyingOff, kFlyingPassBlocks, kFlyingHitBlocks})
    for (int height : {30, 319, 320, 400, 600})
      for (double y : ys)
        for (double vy : {-3.0, 0.0, 2.5}) {
          Chara a = placed;
          a.flying = flying;
          a.height = height;
          a.y = y;
          a.vy = vy;
          a.updateBoxes();
          Chara b = a;
          const int full = w.moveY(a);
          const int other = w.moveYOther(b);
          ASSERT_EQ(other, full == 7 || full == 8 ? full : 0)
              << "flying " << flying << " height " << height << " y " << y << " vy " << vy;
          ASSERT_EQ(bits(b.y), bits(a.y));
          ASSERT_EQ(bits(b.vy), bits(a.vy));
          ASSERT_EQ(bits(b.bottom), bits(a.bottom));
          ASSERT_EQ(b.body, a.body);
          ASSERT_EQ(b.shotBox.box, a.shotBox.box);
          ASSERT_EQ(b.cellBottom, a.cellBottom);
          falls += full == 7;
          flights += full == 8;
        }
  EXPECT_GT(falls, 10);
  EXPECT_GT(flights, 10);
}

// Impulses lose 1 / N a sub-step and stop at zero; a character without one (either zero) keeps
// a positive zero, as the decay of a zero gives.
TEST(StageMovement, ImpulsesDecayToZeroFromEitherSide) {
  WorldFixture f(20, 15, 4);
  f.floor(14);
  f.placeHero(2, 13);
  ASSERT_TRUE(f.start());
  Stage& w = *f.world;
  Chara& c = f.hero();
  auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  struct Case {
    double x, y, wantX, wantY;
  };
  for (const Case& k : {Case{0.0, 0.0, 0.0, 0.0}, Case{-0.0, 0.0, 0.0, 0.0}, Case{0.0, -0.0, 0.0, 0.0},
                        Case{-0.0, -0.0, 0.0, 0.0}, Case{1.0, -0.0, 0.75, 0.0}, Case{-0.0, -1.0, 0.0, -0.75},
                        Case{0.25, -0.25, 0.0, 0.0}, Case{0.1, -3.0, 0.0, -2.75}}) {
    SCOPED_TRACE(::testing::Message() << k.x << ", " << k.y);
    c.impulseX = k.x;
    c.impulseY = k.y;
    w.decayImpulses(c);
    EXPECT_EQ(bits(c.impulseX), bits(k.wantX));
    EXPECT_EQ(bits(c.impulseY), bits(k.wantY));
  }
}

}  // namespace
}  // namespace kestrova::stage::testing
