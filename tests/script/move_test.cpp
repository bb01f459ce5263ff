// Movement commands driven through real stages: straight moves, walkers at ledges and walls,
// circles, charges, homing, dodging, cancelling, turning and jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "records/stage_fixtures.h"
#include "script_fixture.h"

namespace kestrova::script::testing {
namespace {

using records::CharaDef;
using records::MakeMove;

// Setting numbers for MakeMove and move->set. The enum is unscoped so that its names convert to
// the int half of a setting pair. Settings 21 and 26 appear below as bare numbers.
enum : int {
  kAimMode = 1,
  kDirection = 2,
  kAngle = 3,
  kMirrorAngle = 5,
  kTargetXOn = 6,
  kTargetYOn = 7,
  kTargetX = 8,
  kTargetDotX = 10,
  kTargetDotY = 11,
  kCoordinates = 12,
  kSpeed = 22,
  kDistance = 24,
  kRadius = 27,
  kTargetSlot = 33,
};

// A character at (10, 6) (flying unless told) running one move, then waiting.
struct Mover {
  ScriptFixture f;
  // Null until start() has found the character in the running world.
  stage::Chara* c = nullptr;
  double x0 = 0, y0 = 0;

  // The wait of 2000 tenths is 12000 frames, far longer than any test here, so the flow does not
  // come round and run the move a second time.
  Mover(records::CommandDef move, int hitLevel, bool flying = true, int direction = 0) : f(40, 20, hitLevel) {
    CharaDef& d = f.place(10, 6, "敵");
    d.set(CharaDef::kFlying, flying ? 1 : 0);
    d.set(CharaDef::kDirection, direction);
    d.flows.assign(std::vector{flow(0, {std::move(move), wait(2000)})});
    f.placeHero(2, 17);
    f.floor(18);
  }
  // Call this before reading `c`, `x0` or `y0`. Anything added to the stage, such as a floor, goes
  // in before it. The start position is kept so that tests can check displacements.
  bool start() {
    if (!f.start()) return false;
    c = f.chara("敵");
    if (!c) return false;
    x0 = c->x, y0 = c->y;
    return true;
  }
};

TEST(MoveCommands, StraightMovesGoTheirWayAtTheirSpeed) {
  // A diagonal covers 10 dots along its own line, so each axis gets 10 / sqrt(2), about 7.07.
  const double k = 10 / std::sqrt(2.0);
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, int32_t>> settings;
    int direction;  // initial
    double dx, dy;  // after 10 frames
  };
  // y grows downwards, and a positive angle turns clockwise on the screen, from left to up.
  // Mirroring turns 30 degrees into 330, so that move goes left and down. The point (300, -400) is
  // 500 dots away, and 10 dots towards it are (6, -8).
  const Case cases[] = {
      {"left", {{kDirection, 2}}, 0, -10, 0},
      {"right", {{kDirection, 3}}, 0, 10, 0},
      {"up", {{kDirection, 6}}, 0, 0, -10},
      {"down", {{kDirection, 7}}, 0, 0, 10},
      {"up-left", {{kDirection, 8}}, 0, -k, -k},
      {"down-right", {{kDirection, 11}}, 0, k, k},
      {"forward when facing right", {{kDirection, 0}}, 1, 10, 0},
      {"back when facing left", {{kDirection, 1}}, 0, 10, 0},
      {"left turned 90 degrees goes up", {{kDirection, 2}, {kAngle, 90}}, 0, 0, -10},
      {"angle 400 is 40",
       {{kDirection, 2}, {kAngle, 400}},
       0,
       -10 * std::cos(40 * std::numbers::pi / 180),
       -10 * std::sin(40 * std::numbers::pi / 180)},
      {"mirrored angle for a right-facing placement",
       {{kDirection, 2}, {kAngle, 30}, {kMirrorAngle, 1}},
       1,
       -10 * std::cos(330 * std::numbers::pi / 180),
       -10 * std::sin(330 * std::numbers::pi / 180)},
      {"towards a point relative to its place",
       {{kAimMode, 1}, {kTargetXOn, 1}, {kTargetYOn, 1}, {kTargetDotX, 300}, {kTargetDotY, -400}},
       0,
       6,
       -8},
      {"only the switched-on component of a point",
       {{kAimMode, 1}, {kTargetXOn, 1}, {kTargetX, -5}, {kTargetDotY, 500}, {kCoordinates, 1}},
       0,
       -10,
       0},
  };
  // Level 3 splits a frame into three steps; the distance covered in a frame must not change with
  // it.
  for (int level : {1, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      // An initializer_list cannot grow, so the settings are copied before the speed is added.
      std::vector<std::pair<int, int32_t>> settings(c.settings);
      settings.emplace_back(kSpeed, 10);  // a dot per frame
      records::CommandDef move = MakeMove(2, {}, 200);
      for (auto [m, v] : settings) move.move->set(m, v);
      Mover m(move, level, true, c.direction);
      ASSERT_TRUE(m.start());
      m.f.steps(10);
      EXPECT_NEAR(m.c->x - m.x0, c.dx, 1e-6);
      EXPECT_NEAR(m.c->y - m.y0, c.dy, 1e-6);
    }
  }
}

// Of the up-left heading the walker keeps only the horizontal share, 7.07 dots in 10 frames; it is
// not stretched to the full 10.
TEST(MoveCommands, AWalkingCharacterMovesOnlyAlongTheGround) {
  Mover m(MakeMove(2, {{kDirection, 8}, {kSpeed, 10}}, 200), 2, false);
  // Ground directly under the walker in row 6; the fixture's own floor is far below, in row 18.
  m.f.floor(7);
  ASSERT_TRUE(m.start());
  m.f.steps(10);
  EXPECT_NEAR(m.c->x - m.x0, -10 / std::sqrt(2.0), 1e-6);
  EXPECT_EQ(m.c->direction, 0);
}

// Setting 21 picks which two of speed, duration and distance are given; the third is worked out
// from them.
TEST(MoveCommands, AmountModesDeriveSpeedOrDuration) {
  // Speed and distance: 10 half-blocks at a dot per frame last 160 frames.
  Mover a(MakeMove(2, {{kDirection, 3}, {kSpeed, 10}, {21, 2}, {kDistance, 10}}, 0), 2);
  ASSERT_TRUE(a.start());
  // 40 frames more than the move needs, so a move that failed to stop at 160 dots would show.
  a.f.steps(200);
  EXPECT_NEAR(a.c->x - a.x0, 160, 1e-6);
  // Duration and distance: 64 dots in 2 seconds (the flow restarts after it).
  Mover b(MakeMove(2, {{kDirection, 3}, {21, 1}, {kDistance, 64}, {26, 1}}, 20), 2);
  ASSERT_TRUE(b.start());
  // Half of the 120 frames that 20 tenths last, hence half of the 64 dots.
  b.f.steps(60);
  EXPECT_NEAR(b.c->x - b.x0, 32, 1e-6);
}

// A walker at (4, 11) on a floor from column 2 to `last`, with a wall at `wall` (0 none).
struct Walker {
  ScriptFixture f{30, 15, 2};
  stage::Chara* c = nullptr;
  Walker(int last, int wall, int speed) {
    // The strip begins at column 2, so the walker meets a ledge on its left in every case.
    for (int x = 2; x <= last; ++x)
      f.stage.blocks.push_back(records::PlaceBlock(static_cast<int16_t>(x), 12, records::kLinkStage, 1));
    // The wall stands in row 11, the walker's own row, on top of the floor.
    if (wall)
      f.stage.blocks.push_back(records::PlaceBlock(static_cast<int16_t>(wall), 11, records::kLinkStage, 1));
    CharaDef& d = f.place(4, 11, "敵");
    d.set(CharaDef::kDirection, 1);
    // The move lasts 100 tenths, 600 frames, which is as long as the test watches it.
    d.flows.assign(std::vector{flow(0, {MakeMove(3, {{kSpeed, speed}}, 100)})});
    f.placeHero(20, 13);
    // The hero gets a separate piece of floor, out of the walker's reach.
    for (int x = 18; x < 23; ++x)
      f.stage.blocks.push_back(records::PlaceBlock(static_cast<int16_t>(x), 14, records::kLinkStage, 1));
  }
};

TEST(MoveCommands, WalkersTurnBackAtLedgesAndWalls) {
  struct Case {
    const char* name;
    int last, wall, speed;
    double maxRight;  // world dots the body's right edge may reach
  };
  // World dots are (column + 10) * 32. The ledge is the right edge of column 8, 19 * 32 = 608; the
  // wall is met at the left edge of column 8, 18 * 32 = 576. Speed 60 is 6 dots a frame, or 3 in
  // each of the two steps.
  const Case cases[] = {
      {"ledge", 8, 0, 20, (8 + 10 + 1) * 32.0},
      {"wall", 12, 8, 20, (8 + 10) * 32.0},
      {"fast walker at a ledge", 8, 0, 60, (8 + 10 + 1) * 32.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Walker w(k.last, k.wall, k.speed);
    ASSERT_TRUE(w.f.start());
    w.c = w.f.chara("敵");
    ASSERT_NE(w.c, nullptr);
    const double y0 = w.c->y;
    // `lo` follows the left edge and `hi` the right edge, so both limits apply to the whole body.
    double lo = w.c->x, hi = w.c->right;
    bool turnedLeft = false, turnedRight = false;
    int last = w.c->direction;
    // At 2 dots a frame this is up to 1200 dots, several lengths of a strip 224 dots long, enough
    // for turns at both ends.
    for (int i = 0; i < 600; ++i) {
      w.f.step();
      ASSERT_FALSE(w.c->removed);
      lo = std::min(lo, w.c->x);
      hi = std::max(hi, w.c->right);
      // The conditional picks which flag to set: a change to direction 1 is a turn to the right.
      if (w.c->direction != last) (w.c->direction ? turnedRight : turnedLeft) = true;
      last = w.c->direction;
    }
    EXPECT_NEAR(w.c->y, y0, 1.0);  // never fell
    EXPECT_TRUE(turnedLeft);
    EXPECT_TRUE(turnedRight);
    EXPECT_LT(hi, k.maxRight);
    EXPECT_GE(lo, (2 + 10) * 32.0);
    // Within one block of the limit; a walker that turned back too early would fail here.
    EXPECT_GT(hi, k.maxRight - 32);  // it went all the way
  }
}

TEST(MoveCommands, CirclesKeepTheirRadiusAndPeriod) {
  // Radius 2 half-blocks, 6 degrees a frame: a turn takes 60 frames.
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    // The radius is 32 dots and the centre lies to the left of the start, so half a turn ends 64
    // dots further left.
    Mover m(MakeMove(4, {{kRadius, 2}, {kSpeed, 60}}, 200), level);
    ASSERT_TRUE(m.start());
    m.f.steps(30);
    EXPECT_NEAR(m.c->x - m.x0, -64, 0.5);
    EXPECT_NEAR(m.c->y - m.y0, 0, 0.5);
    m.f.steps(15);  // three quarters, clockwise: above the centre
    EXPECT_NEAR(m.c->x - m.x0, -32, 0.5);
    EXPECT_NEAR(m.c->y - m.y0, -32, 0.5);
    m.f.steps(15);
    EXPECT_NEAR(m.c->x - m.x0, 0, 0.5);
    EXPECT_NEAR(m.c->y - m.y0, 0, 0.5);
  }
  // A radius beyond 20 half-blocks is 20 (starting at 180 degrees: the centre is to the right).
  Mover big(MakeMove(4, {{kRadius, 25}, {kSpeed, 6}, {kAngle, 180}}, 900), 1);
  ASSERT_TRUE(big.start());
  // Speed 6 is 0.6 degrees a frame, so 300 frames are half a turn. The distance is then the
  // diameter, 2 * 20 * 16 = 640; an unlimited radius of 25 would give 800.
  big.f.steps(300);
  EXPECT_NEAR(big.c->x - big.x0, 640, 0.5);
}

TEST(MoveCommands, ChargeAndHomingReachTheirTarget) {
  for (int type : {5, 6}) {
    for (bool flying : {false, true}) {
      SCOPED_TRACE(std::to_string(type) + (flying ? " flying" : " walking"));
      Mover m(MakeMove(type, {{kSpeed, 30}, {kTargetSlot, 1}}, 200), 2, flying);
      m.f.floor(7);
      ASSERT_TRUE(m.start());
      stage::Chara& hero = m.f.hero();
      // The serial belongs to the running world, so the slot can only be filled after start(). Its
      // index is the value of kTargetSlot.
      m.c->targets[1] = hero.serial;
      // Walkers close in along the ground only.
      auto distance = [&] { return std::hypot(hero.x - m.c->x, flying ? hero.y - m.c->y : 0.0); };
      const double d0 = distance();
      m.f.steps(20);
      // 20 frames at 3 dots are 60 dots at most; asking for 50 leaves some slack.
      EXPECT_LT(distance(), d0 - 50);
      EXPECT_EQ(m.c->direction, hero.x < m.c->x ? 0 : 1);
    }
  }
  // An empty slot: no move.
  Mover idle(MakeMove(5, {{kSpeed, 30}, {kTargetSlot, 2}}, 200), 2);
  ASSERT_TRUE(idle.start());
  idle.f.steps(20);
  EXPECT_EQ(idle.c->x, idle.x0);
  // Homing settles on a target that stands still.
  Mover h(MakeMove(6, {{kSpeed, 30}, {kTargetSlot, 0}, {kRadius, 2}}, 200), 2, true);
  ASSERT_TRUE(h.start());
  h.c->targets[0] = h.f.hero().serial;
  h.f.steps(600);
  stage::Chara& hero = h.f.hero();
  // Centres are compared, as the two bodies need not be the same size.
  EXPECT_NEAR(h.c->x + h.c->width / 2.0, hero.x + hero.width / 2.0, 1.0);
  EXPECT_NEAR(h.c->y + h.c->height / 2.0, hero.y + hero.height / 2.0, 1.0);
}

TEST(MoveCommands, DodgingLeavesTheScreen) {
  Mover m(MakeMove(7, {{kSpeed, 40}}, 200), 2);
  ASSERT_TRUE(m.start());
  m.f.step();
  EXPECT_TRUE(m.c->onScreen);
  int frames = 1;
  // The cap ends the loop if the character never leaves; the check after it then fails.
  while (m.c->onScreen && frames < 200) {
    m.f.step();
    ++frames;
  }
  EXPECT_FALSE(m.c->onScreen);
  EXPECT_LE(frames, 1 + 340 / 4);  // straight off the nearest edge at 4 dots a frame
}

TEST(MoveCommands, CancelHoldsTheCharacterInTheAir) {
  // Neither flying nor standing on anything, the character would fall without the command.
  Mover m(MakeMove(8, {}, 200), 2, false);
  ASSERT_TRUE(m.start());
  m.f.steps(30);
  EXPECT_EQ(m.c->y, m.y0);
}

TEST(MoveCommands, TurningNeedsTheFixedDirectionFlag) {
  for (bool fixed : {false, true}) {
    ScriptFixture f;
    f.floor(12);
    CharaDef& d = f.place(5, 11, "敵");
    d.set(CharaDef::kFixedDirection, fixed ? 1 : 0);
    d.flows.assign(std::vector{flow(0, {command(9, {1}, 1)})});
    // The hero is to the right, so direction 1 is a real turn from the initial 0.
    f.placeHero(10, 11);
    ASSERT_TRUE(f.start());
    f.steps(3);
    EXPECT_EQ(f.chara("敵")->direction, fixed ? 1 : 0);
  }
}

// Returns the height of the jump in dots for a button held that many frames.
TEST(MoveCommands, TheHeroJumpsOnItsButtonAndReleasingCutsTheJump) {
  auto jumpHeight = [](int holdFrames) {
    ScriptFixture f(20, 15, 2);
    f.floor(12);
    records::FlowDef jump = flow(0, {command(10, {1, 0, 4, 0, 0})});
    jump.keySteps = {keyStep({{8, 1}})};
    f.placeHero(5, 11).flows.assign(std::vector{jump});
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a lambda
    // returning double does not allow.
    EXPECT_TRUE(f.start());
    // Lets the hero settle on the floor before its resting height is read.
    f.steps(5);
    const double y0 = f.hero().y;
    double top = y0;
    for (int i = 0; i < 80; ++i) {
      f.step(0, i < holdFrames ? 1 : 0);
      // y grows downwards, so the top of the jump is the smallest y.
      top = std::min(top, f.hero().y);
    }
    EXPECT_NEAR(f.hero().y, y0, 1.0);  // landed again
    return y0 - top;
  };
  // Held through all 80 frames, so the jump is never cut. Height 4 is 4 * 16 = 64 dots, and the
  // accepted range is 57.6 to 67.2.
  const double full = jumpHeight(80);
  EXPECT_GT(full, 4 * 16 * 0.9);
  EXPECT_LT(full, 4 * 16 * 1.05);
  EXPECT_LT(jumpHeight(3), full / 2);
}

}  // namespace
}  // namespace kestrova::script::testing
