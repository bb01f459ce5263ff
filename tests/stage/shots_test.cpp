// Shots and swords through the world's frame update: firing patterns, flight, steering,
// ranges and lifetimes, blocks and deletion areas, swords on their owners.
#include <gtest/gtest.h>

#include <cmath>

#include "combat.h"
#include "records/database.h"
#include "stage/formation.h"

namespace kestrova::stage::testing {
namespace {

using records::CharaDef;
using records::StageData;

// Fires shots and swings swords in a small world and compares their course with figures worked out
// by hand. A test places its characters, calls startCombat, hands a ShotPattern to fireShots or a
// frame list to startSword, and steps the fixture. Records are edited before startCombat, while
// pointers to characters can be fetched only after it. The Stage owns the shots, so the pointers
// gathered here are for reading while the shots live, not for keeping. Pattern speeds are tenths
// of a dot per frame, and angles run clockwise from left: up is 90, right 180.
std::vector<Shot*> live(Stage& s) {
  std::vector<Shot*> out;
  for (auto& p : s.shots)
    if (p->live()) out.push_back(p.get());
  return out;
}

TEST(ShotFlight, AShotMovesAtItsSpeedAndStopsAtAWallUnlessItPassesBlocks) {
  struct Case {
    const char* name;
    int level;
    int passes;
    int deletionArea;  // the hero side's area removes shots right of the view
    double lastXAtLeast, lastXBelow;
  };
  // The wall's left edge is at 704; the view ends at 960; the world at 1280.
  for (Case c : {Case{"stopped by the wall", 1, 0, 0, 704 - 16 - 5, 704 - 16},
                 Case{"stopped by the wall, four sub-steps a frame", 4, 0, 0, 704 - 16 - 5, 704 - 16},
                 Case{"passes the wall and leaves the world", 1, 1, 0, 1280 - 16 - 5, 1280},
                 Case{"passes the wall, removed by its deletion area", 4, 1, 1, 960 - 5, 960 + 5}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15, c.level);
    f.floor(12);
    // The wall fills the rows from the top down to the floor at row 12, so a shot at the hero's
    // height cannot slip past it. Its left edge is (12 + 10) * 32 = 704.
    for (int y = 0; y < 12; ++y) f.block(12, y);
    f.placeHero(3, 11);
    f.stage.deletionAreas[3].set(records::DeletionArea::kRight, c.deletionArea);
    ASSERT_TRUE(startCombat(f));
    ShotPattern p = straightShot(kShotRight, 50);
    p.passesBlocks = c.passes;
    ASSERT_EQ(fireShots(*f.world, f.hero(), p), 1);
    Shot& shot = *firstShot(*f.world);
    EXPECT_DOUBLE_EQ(shot.base.x, f.hero().body.right + 1);  // the front point
    const double x0 = shot.base.x;
    for (int i = 0; i < 10; ++i) f.step();
    ASSERT_EQ(liveShots(*f.world), 1);
    // The speed belongs to the frame and is shared out among the sub-steps: at level 4 each moves
    // 1.25 dots, and ten frames still make 50.
    EXPECT_NEAR(shot.base.x - x0, 50, 1e-9);  // 5 dots a frame at any level
    EXPECT_EQ(shot.base.direction, 1);
    double lastX = shot.base.x;
    // The limit of 400 frames only guards against a shot that never ends: crossing all 1280 dots
    // of the world at 5 a frame takes 256.
    for (int i = 0; i < 400 && liveShots(*f.world) == 1; ++i) {
      // Read before the step, so lastX keeps the position at the end of the shot's last living
      // frame. It can lie up to one 5-dot move short of the place where the shot ended, which is
      // why the cases give a range.
      lastX = shot.base.x;
      f.step();
    }
    EXPECT_EQ(liveShots(*f.world), 0);
    EXPECT_GE(lastX, c.lastXAtLeast);
    EXPECT_LT(lastX, c.lastXBelow);
  }
}

TEST(ShotFlight, AShotMeetsABlockUnderACornerOrUnderEveryThirtyTwoDots) {
  WorldFixture f(20, 15, 1);
  f.placeHero(3, 11);
  f.block(6, 5);  // the world cell (16, 15): the stage starts 10 cells in
  ASSERT_TRUE(startCombat(f));
  Stage& st = *f.world;
  const double bx = 16 * 32, by = 15 * 32;
  // A width of 20 gives 39 and so a stride of 64; the map's right edge is at 64 * 32 = 2048 dots.
  // A shot at x = 2040 in row 2 reaches column 64, and without a range check 2 * 64 + 64 would be
  // the index of row 3, column 0, where a block waits.
  const int stride = st.blocks.stride();
  // Blocks in the map's first column, in the world's margin: rows 8 and 3 (where a cell past
  // the end of row 2 would wrongly land).
  for (int row : {8, 3})
    st.blocks.set(st.blocks.index(0, row), BlockCell::from(st.working.palette.blocks[1]));
  ASSERT_EQ(fireShots(st, f.hero(), straightShot(kShotRight, 50)), 1);
  Shot& shot = *firstShot(st);
  // What a shot meets: the cells under its corners, and for a large one every 32 dots between.
  auto reference = [&](const Chara& b) {
    // Sample points advance by 32 dots and are clamped to the far edge, so that edge is tested
    // even when the size is no multiple of 32. No cell can fit between two samples, as a cell is
    // itself 32 dots wide.
    for (double y = b.y;; y += 32) {
      for (double x = b.x;; x += 32) {
        if (st.solidityAt(std::min(x, b.right), std::min(y, b.bottom), b) != 0) return true;
        if (x >= b.right) break;
      }
      if (y >= b.bottom) break;
    }
    return false;
  };
  struct Case {
    const char* name;
    double x, y;
    int width, height;
    bool hits;
  };
  // The shot around the block has its four corners outside it: it spans bx - 8 to about bx + 40
  // and by - 30 to by + 66. Only the inner sample at (bx + 24, by + 2) finds the block, so testing
  // corners alone would fail this case.
  for (Case c : {Case{"clear of the block", bx - 32, by - 20, 16, 16, false},
                 Case{"its bottom-right corner in the block", bx - 12, by - 10, 16, 16, true},
                 Case{"its top-left corner in the block", bx + 23, by + 25, 16, 16, true},
                 Case{"just right of the block", bx + 32, by, 16, 16, false},
                 Case{"half out of the world, over a block", -8, 8 * 32 + 4, 16, 16, true},
                 Case{"wholly left of the world", -40, 8 * 32 + 4, 16, 16, false},
                 Case{"above the world", bx, -40, 16, 16, false},
                 Case{"across the map's right edge", stride * 32.0 - 8, 2 * 32 + 4, 16, 16, false},
                 Case{"a large shot over the block", bx - 40, by - 40, 64, 64, true},
                 Case{"a large shot around the block", bx - 8, by - 30, 48, 96, true},
                 Case{"a large shot beside it", bx - 100, by - 100, 48, 48, false}}) {
    SCOPED_TRACE(c.name);
    Chara& b = shot.base;
    b.width = c.width;
    b.height = c.height;
    b.x = c.x;
    b.y = c.y;
    // The right and bottom edges follow from position and size, and both checks below read them.
    // One shot serves all the cases because no frame is stepped between them.
    b.updateBoxes();
    // The real check and the plain reference are each compared with the expected value, so a
    // mistake in the table cannot hide behind two results that agree.
    EXPECT_EQ(shotHitsBlock(st, shot), c.hits);
    EXPECT_EQ(reference(b), c.hits);
  }
}

TEST(Firing, PatternsGiveTheirShotsTheirAngles) {
  struct Case {
    const char* name;
    ShotPattern pattern;
    int facing;
    std::vector<double> angles;  // of the velocities, in creation order
  };
  // The first formation value is the angle between neighbouring shots of a spread; the line and
  // explosion cases leave it at 0.
  auto pattern = [](int formation, int count, int v1, int direction) {
    ShotPattern p = straightShot(direction, 40);
    p.formation = formation;
    p.count = count;
    p.formationValues = {v1, 1, 0};
    return p;
  };
  ShotPattern clones = pattern(kFormationLine, 1, 0, kShotForward);
  // Clones come on top of the first shot, so 2 makes three shots, at 180, 190 and 200 degrees.
  clones.clones = 2;
  clones.anglePerClone = 10;
  ShotPattern mirrored = pattern(kFormationLine, 1, 0, kShotForward);
  // Facing right, forward is 180. The mirrored angle is subtracted, 180 - 30 = 150, so the shot
  // rises just as it would from a left-facing shooter, where it is 0 + 30.
  mirrored.angle = 30;
  mirrored.mirrorAngle = 1;
  // A spread is centred on its direction. Five shots around 180 start at 180 - 2 * 30 = 120. Four
  // have no middle shot and lie 15 and 45 degrees to either side of 0, which wraps to 315 and 345.
  // An explosion divides the circle, 360 / 8 = 45, beginning at the facing.
  for (const Case& c : {
           Case{"a spread of 5, 30 degrees apart",
                pattern(kFormationSpread, 5, 30, kShotForward),
                1,
                {120, 150, 180, 210, 240}},
           Case{"a spread of 4", pattern(kFormationSpread, 4, 30, kShotLeft), 1, {315, 345, 15, 45}},
           Case{"an explosion of 8",
                pattern(kFormationExplosion, 8, 0, kShotForward),
                0,
                {0, 45, 90, 135, 180, 225, 270, 315}},
           Case{"backward, up-right", pattern(kFormationLine, 1, 0, kShotUpRight), 0, {135}},
           Case{"three clones 10 degrees apart", clones, 1, {180, 190, 200}},
           Case{"an angle mirrored for a right-facing shooter", mirrored, 1, {150}},
       }) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(8, 11).set(CharaDef::kDirection, c.facing);
    ASSERT_TRUE(startCombat(f));
    ASSERT_EQ(fireShots(*f.world, f.hero(), c.pattern), static_cast<int>(c.angles.size()));
    const auto shots = live(*f.world);
    for (size_t i = 0; i < shots.size(); ++i) {
      // Shots are matched to angles by position, so the order of creation is checked as well as
      // the set of angles.
      EXPECT_NEAR(angleOf(shots[i]->velX, shots[i]->velY), c.angles[i], 1e-9) << i;
      EXPECT_NEAR(std::hypot(shots[i]->velX, shots[i]->velY), 4, 1e-9) << i;
    }
  }
}

TEST(Firing, PerCloneStepsAndTheSpreadDrawFromTheGamesGenerator) {
  WorldFixture f(20, 15);
  f.floor(12);
  f.placeHero(8, 11);
  ASSERT_TRUE(startCombat(f, 77));
  ShotPattern p = straightShot(kShotLeft, 20);
  p.clones = 1;
  p.speedPerClone = 20;
  p.offsetY = -4;
  p.offsetYPerClone = -10;
  p.spread = 20;
  // A second generator with the same seed predicts the draws. This holds only while startCombat
  // draws nothing and each shot takes exactly one number, in creation order; an added draw
  // anywhere before would shift both angles.
  Random expected(77);
  const int first = expected.range(-20, 20), second = expected.range(-20, 20);
  ASSERT_EQ(fireShots(*f.world, f.hero(), p), 2);
  const auto shots = live(*f.world);
  EXPECT_NEAR(std::hypot(shots[0]->velX, shots[0]->velY), 2, 1e-9);
  EXPECT_NEAR(std::hypot(shots[1]->velX, shots[1]->velY), 4, 1e-9);
  // Left is 0, so the draw itself is the angle. Adding 360 and taking the remainder brings a
  // negative one into range: -7 becomes 353.
  EXPECT_NEAR(angleOf(shots[0]->velX, shots[0]->velY), std::fmod(360.0 + first, 360), 1e-9);
  EXPECT_NEAR(angleOf(shots[1]->velX, shots[1]->velY), std::fmod(360.0 + second, 360), 1e-9);
  // The plain offset of -4 applies to both shots and cancels out; only the step per clone remains.
  EXPECT_DOUBLE_EQ(shots[1]->base.y - shots[0]->base.y, -10);
  EXPECT_EQ(shots[1]->clone, 1);
}

TEST(Steering, AimingHomingAndFalling) {
  struct Case {
    const char* name;
    int moveType;
    std::array<int, 3> values;
    int frames;
    // What the shot's velocity points at after `frames`: the hero, or still straight left.
    bool towardHero;
  };
  // The first move value is the distance flown before steering starts, in units of 16 dots. Four
  // of them are 64 dots, or 16 frames at 4 dots a frame, so the shot is still straight after 15
  // and has turned after 17. For homing the second value is where it ends; for the nearest
  // character it is the group searched.
  for (Case c : {Case{"aims at the hero on its first sub-step", kMoveAimHero, {0, 0, 0}, 1, true},
                 Case{"aims only once it has flown 4 hbl", kMoveAimHero, {4, 0, 0}, 15, false},
                 Case{"... and then turns", kMoveAimHero, {4, 0, 0}, 17, true},
                 Case{"homes at the hero", kMoveHomeHero, {0, 999, 0}, 10, true},
                 Case{"an end of 0 never homes", kMoveHomeHero, {0, 0, 0}, 10, false},
                 Case{"aims at the nearest of group 0", kMoveAimNearest, {0, 0, 0}, 1, true},
                 Case{"no one in group 5: no change", kMoveAimNearest, {0, 5, 0}, 1, false}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(30, 15);
    f.floor(12);
    f.placeHero(4, 4);
    f.place(20, 11, 1, "砲台").set(CharaDef::kGroup, 1);
    ASSERT_TRUE(startCombat(f));
    ShotPattern p = straightShot(kShotLeft, 40, 1);
    p.moveType = c.moveType;
    p.moveValues = c.values;
    fireShots(*f.world, *f.chara("砲台"), p);
    for (int i = 0; i < c.frames; ++i) f.step();
    Shot& s = *firstShot(*f.world);
    // Both directions are taken between centres and after the frame's moves, whereas the shot
    // aimed before moving. The tolerance of 5 degrees below covers that gap.
    const double toHero = angleOf(f.hero().x + f.hero().width / 2 - (s.base.x + s.base.width / 2),
                                  f.hero().y + f.hero().height / 2 - (s.base.y + s.base.height / 2));
    const double heading = angleOf(s.velX, s.velY);
    if (c.towardHero)
      EXPECT_NEAR(heading, toHero, 5);
    else
      EXPECT_DOUBLE_EQ(heading, 0);
    // Steering may turn the velocity but must keep its length, also in the cases where nothing
    // turns.
    EXPECT_NEAR(std::hypot(s.velX, s.velY), 4, 1e-9);
  }
}

TEST(Steering, BothNearestCharacterHomingTypesFlyTheSameCourse) {
  std::vector<std::pair<double, double>> course[2];
  for (int i = 0; i < 2; ++i) {
    WorldFixture f(30, 15);
    f.floor(12);
    f.placeHero(4, 11);
    f.place(18, 5, 1, "鳥").set(CharaDef::kFlying, kFlyingPassBlocks);
    f.place(25, 11, 1, "砲台").set(CharaDef::kGroup, 1);
    Chara* bird = nullptr;
    // The hook captures bird by reference and may be called while it is still null, which matches
    // no character. The drift of half a dot starts once the pointer is filled in after
    // startCombat.
    f.script.drive = [&](Stage&, Chara& c) {
      if (&c == bird) c.dx -= 0.5;
    };
    ASSERT_TRUE(startCombat(f));
    bird = f.chara("鳥");
    ShotPattern p = straightShot(kShotLeft, 30, 1);
    // Everything but the move type is the same in both runs. The bird, in the hero's group by
    // default, is much nearer to the gun than the hero is and so becomes the target.
    p.moveType = i == 0 ? kMoveHomeNearest : kMoveHomeNearestAgain;
    p.moveValues = {2, 999, 0};
    fireShots(*f.world, *f.chara("砲台"), p);
    Shot& s = *firstShot(*f.world);
    for (int frame = 0; frame < 40; ++frame) {
      f.step();
      course[i].emplace_back(s.base.x, s.base.y);
    }
  }
  // The positions are compared for exact equality, so both types must go through the same
  // arithmetic; merely similar courses fail.
  EXPECT_EQ(course[0], course[1]);
  EXPECT_LT(course[0].back().second, course[0].front().second) << "it climbed toward the bird";
}

TEST(Steering, AFallingShotStopsFlyingAtItsDistance) {
  WorldFixture f(30, 15);
  f.floor(14);
  f.placeHero(4, 4);
  ASSERT_TRUE(startCombat(f));
  ShotPattern p = straightShot(kShotRight, 40);
  p.moveType = kMoveFall;
  p.moveValues = {2, 0, 0};  // 32 dots: 8 frames at 4 dots a frame
  fireShots(*f.world, f.hero(), p);
  Shot& s = *firstShot(*f.world);
  const double y0 = s.base.y;
  // The eighth frame completes the 32 dots, and up to then the height must not change at all. The
  // drop shows in the ten frames that follow.
  for (int i = 0; i < 8; ++i) f.step();
  EXPECT_DOUBLE_EQ(s.base.y, y0);
  for (int i = 0; i < 10; ++i) f.step();
  EXPECT_GT(s.base.y, y0 + 10);
  EXPECT_EQ(s.base.flying, kFlyingOff);
}

TEST(Steering, AWaveSwingsAcrossItsLine) {
  WorldFixture f(40, 15, 2, 0.5);
  f.placeHero(4, 6).set(CharaDef::kFlying, kFlyingPassBlocks);
  ASSERT_TRUE(startCombat(f));
  ShotPattern p = straightShot(kShotRight, 30);
  p.moveType = kMoveWave;
  p.moveValues = {1, 6, 0};  // 16 dots, 6 degrees a frame: one swing a second
  fireShots(*f.world, f.hero(), p);
  Shot& s = *firstShot(*f.world);
  const double y0 = s.base.y, x0 = s.base.x;
  double low = 0, high = 0;
  // Sixty frames at 6 degrees each make one full turn. y grows downward, so high records the
  // lowest point on the screen and low the highest.
  for (int i = 0; i < 60; ++i) {
    f.step();
    low = std::min(low, s.base.y - y0);
    high = std::max(high, s.base.y - y0);
  }
  EXPECT_NEAR(high, 16, 1.5);
  // At each turn the sideways speed stops for a sub-step (its sign would flip), so the swing
  // back falls a little short.
  EXPECT_LT(low, -12);
  EXPECT_GT(low, -16.5);
  // The forward way is 60 frames at 3 dots, 180, whatever the swing does across it.
  EXPECT_NEAR(s.base.x - x0, 180, 1e-6) << "the wave does not slow the flight";
}

TEST(ShotFlight, RangeLifetimeAndAcceleration) {
  struct Case {
    const char* name;
    ShotPattern pattern;
    int frames;
    bool alive;
    double distance;  // flown after `frames` (when alive), or the last distance seen
  };
  ShotPattern range = straightShot(kShotRight, 50);
  range.rangeOn = 1;
  range.range = 4;  // 64 dots less its 16-dot width: 48 dots, a count of 9 sub-steps of 5
  ShotPattern stops = range;
  // A copy of the finished range pattern, so the two cases differ only in what happens when the
  // count runs out.
  stops.rangeStops = 1;
  ShotPattern lifetime = straightShot(kShotRight, 10);
  lifetime.lifetimeOn = 1;
  lifetime.lifetime = 1;  // a tenth of a second: 6 frames
  ShotPattern accelerating = straightShot(kShotRight, 10);
  accelerating.accelerationOn = 1;
  // Six dots a frame gained over 60 frames is 0.1 dots for each frame.
  accelerating.acceleration = 60;  // 6 dots a frame more every second
  // The count runs out in the ninth sub-step, before that sub-step's move.
  for (const Case& c :
       {Case{"vanishes when its range is flown", range, 10, false, 40},
        Case{"stops where its range ends", stops, 30, true, 40},
        Case{"lives its lifetime", lifetime, 6, true, 6}, Case{"then goes", lifetime, 7, false, 6}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(30, 15);
    f.placeHero(4, 4).set(CharaDef::kFlying, kFlyingPassBlocks);
    ASSERT_TRUE(startCombat(f));
    fireShots(*f.world, f.hero(), c.pattern);
    const double x0 = firstShot(*f.world)->base.x;
    double last = 0;
    // The loop ends early when the shot vanishes. last is refreshed after a step only while a shot
    // exists, so it keeps the final distance seen.
    for (int i = 0; i < c.frames && firstShot(*f.world); ++i) {
      last = firstShot(*f.world)->base.x - x0;
      f.step();
      if (Shot* s = firstShot(*f.world)) last = s->base.x - x0;
    }
    EXPECT_EQ(firstShot(*f.world) != nullptr, c.alive);
    EXPECT_NEAR(last, c.distance, 1e-9);
  }
  // The limit is 6 dots a sub-step, so level 2 allows 12 a frame. At level 1 the expected 7 dots
  // would be cut to 6.
  WorldFixture f(60, 15, 2);  // a per-frame speed limit of 12 dots
  f.placeHero(4, 4).set(CharaDef::kFlying, kFlyingPassBlocks);
  ASSERT_TRUE(startCombat(f));
  fireShots(*f.world, f.hero(), accelerating);
  Shot& s = *firstShot(*f.world);
  for (int i = 0; i < 60; ++i) f.step();
  const double before = s.base.x;
  f.step();
  // The 61st frame is measured, when the speed is 1 + 6 = 7. The tolerance leaves room for the 0.1
  // that one more frame of acceleration adds.
  EXPECT_NEAR(s.base.x - before, 7, 0.15) << "1 dot a frame plus 6 after a second";
}

TEST(ShotFlight, AnAimedShotLeadsATargetTheAutoScrollCarries) {
  WorldFixture f(80, 15);
  f.floor(14);
  f.stage.set(StageData::kScrollModeX, 1);
  f.stage.set(StageData::kAutoSpeedX, 30);  // 3 dots a frame
  f.placeHero(2, 13);
  CharaDef& gun = f.place(12, 13, 1, "砲台");
  gun.set(CharaDef::kGroup, 1);
  CharaDef& cloud = f.place(12, 7, 1, "雲");
  cloud.set(CharaDef::kFlying, kFlyingPassBlocks);
  cloud.set(CharaDef::kScrollSync, 1);
  cloud.set(CharaDef::kGroup, 2);
  ASSERT_TRUE(startCombat(f));
  Chara& shooter = *f.chara("砲台");
  Chara& target = *f.chara("雲");
  // This type of aiming follows the shooter's own target list, so the serial must be stored there
  // before the shot first steers.
  shooter.targets[0] = target.serial;
  ShotPattern p = straightShot(kShotUp, 40, 1, 1);
  p.moveType = kMoveAimTarget;
  p.vanishesOnHit = 1;
  fireShots(*f.world, shooter, p);
  // A lead exists only because the shot's 4 dots a frame exceed the cloud's 3. Matching 3 sideways
  // leaves about 2.6 upward, so the six rows, 192 dots, take some 73 frames; 120 is ample.
  for (int i = 0; i < 120; ++i) f.step();
  // Straight up it would pass 140 dots behind the cloud.
  EXPECT_EQ(f.script.count(target.serial, kTriggerShot), 1);
  // One point gone from 10: the shot struck once and vanished, in line with the single trigger
  // above.
  EXPECT_EQ(target.hp, 9);
}

// Builds a sword type from rows of ten numbers, copied unchanged. The rows are played in the order
// given; in the tests below the first number selects the side of the owner and the second is the
// duration in tenths of a second.
records::SwordType swordType(std::vector<std::array<int, 10>> frames) {
  records::SwordType t;
  for (const auto& values : frames) {
    records::SwordFrame frame;
    std::copy(values.begin(), values.end(), frame.values);
    t.frames.push_back(frame);
  }
  return t;
}

TEST(Swords, ASwordHitsOnlyOnTheFramesThatReachAndEndsWithItsList) {
  // Both levels must give the same frame counts, so the sword's timing is kept in frames and not
  // in sub-steps.
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    WorldFixture f(20, 15, level);
    f.floor(12);
    f.placeHero(5, 11).set(CharaDef::kDirection, 1);
    f.place(6, 11, 1, "敵").set(CharaDef::kGroup, 1);
    ASSERT_TRUE(startCombat(f));
    // Three tenths above the hero, then three tenths in front of it.
    const auto type = swordType({{2, 3, 0, 0, 24, 16, 0, 0, 0, 0}, {0, 3, 0, 0, 24, 16, 0, 0, 1, 0}});
    ShotPattern p;
    p.group = 0;
    p.power = 2;
    Shot* sword = startSword(*f.world, f.hero(), p, type);
    ASSERT_NE(sword, nullptr);
    Chara& enemy = *f.chara("敵");
    // Three tenths of a second are 18 frames. The sword stays above for all of them and moves to
    // the front on the nineteenth, which is also the frame that hits.
    for (int i = 0; i < 18; ++i) f.step();
    EXPECT_EQ(enemy.hp, 10) << "above the hero it reaches no one";
    EXPECT_DOUBLE_EQ(sword->base.body.bottom, f.hero().body.top - 1);
    f.step();
    EXPECT_EQ(enemy.hp, 8);
    EXPECT_DOUBLE_EQ(sword->base.x, f.hero().body.right + 1);
    // The sword goes on overlapping the enemy for the rest of its second part, 1 + 17 = 18 frames,
    // yet the power of 2 is taken off just once.
    for (int i = 0; i < 17; ++i) f.step();
    EXPECT_EQ(enemy.hp, 8) << "one hit per swing";
    EXPECT_EQ(liveShots(*f.world), 1) << "36 frames in all";
    // The thirty-seventh frame finds no entry left in the list and removes the sword.
    f.step();
    EXPECT_EQ(liveShots(*f.world), 0) << "the list has ended";
  }
}

TEST(Swords, ASwordFollowsItsOwnerAndGoesWithIt) {
  WorldFixture f(20, 15);
  f.floor(12);
  f.placeHero(3, 11);
  f.place(10, 11, 1, "剣士").set(CharaDef::kGroup, 1);
  Chara* owner = nullptr;
  f.script.drive = [&](Stage&, Chara& c) {
    if (&c == owner) c.dx += 1;
  };
  ASSERT_TRUE(startCombat(f));
  owner = f.chara("剣士");
  owner->direction = 0;
  // Behind the owner, 4 dots down with the offset mirrored when it faces right.
  const auto type = swordType({{1, 50, 1, 0, 20, 8, 3, 4, 0, 0}});
  ShotPattern p;
  p.group = 1;
  Shot* sword = startSword(*f.world, *owner, p, type);
  for (int i = 0; i < 5; ++i) {
    f.step();
    // The owner faces left, so behind is its right side: one dot clear of the body plus the offset
    // of 3. It moves every frame, so this holds only if the sword is placed after its owner's
    // move.
    EXPECT_DOUBLE_EQ(sword->base.x, owner->body.right + 1 + 3);
    // Half the sword's height of 8 is subtracted to centre it on the owner, then the offset of 4
    // is added.
    EXPECT_DOUBLE_EQ(sword->base.y, owner->body.top + owner->height / 2 - 4 + 4);
    EXPECT_EQ(sword->base.direction, 1);
  }
  // The hook still holds this pointer afterwards but merely compares it. The sword needs no
  // separate removal; the next step drops it along with its owner.
  f.world->removeCharacter(*owner);
  f.step();
  EXPECT_EQ(liveShots(*f.world), 0);
}

}  // namespace
}  // namespace kestrova::stage::testing
