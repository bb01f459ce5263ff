// The world around the characters: block characters, scrolling, deletion areas, activity, the
// state summary and determinism.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "platform/text.h"

#include "stage/state_dump.h"
#include "world_fixture.h"

namespace kestrova::stage::testing {
namespace {

using records::CharaDef;
using records::StageData;

// With flying left at 0 the block character needs something to stand on, so callers put a floor or
// a block under it.
records::CharaDef& placeBlockChara(WorldFixture& f, int x, int y, std::string_view name, int flying = 0) {
  records::CharaDef& d = f.place(x, y, 1, name);
  d.set(CharaDef::kBlockChara, 1);
  d.set(CharaDef::kFlying, flying);
  return d;
}

// The platform stays still until the hero has landed, because the script does nothing while moving
// is 0. From then on the horizontal offset between the two has to hold in each of 30 frames, which
// is what being carried means here.
TEST(BlockCharacters, ARiderLandsOnAndIsCarriedByABlockCharacter) {
  struct Case {
    const char* name;
    int flying;
    double dx, vy;  // the platform's motion per frame (N = 1)
  };
  for (Case c :
       {Case{"walking platform to the right", 0, 2, 0}, Case{"flying platform to the left", 1, -3, 0},
        Case{"flying platform going down", 1, 0, 3}, Case{"flying platform going up", 1, 1, -2}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(30, 20);
    f.floor(19);
    placeBlockChara(f, 10, 12, "台", c.flying);
    if (!c.flying) f.floor(13);  // the walking platform's ground
    f.placeHero(10, 11);
    int moving = 0;
    // moving is captured by reference, so setting it to 1 further down starts the platform without
    // installing a new callback.
    f.script.drive = [&](Stage&, Chara& ch) {
      if (!ch.blockChara || !moving) return;
      ch.dx += c.dx;
      // A walking platform's vy is left to the world, since gravity has to keep it on its ground;
      // a flying one gets its vertical speed from the case.
      if (c.flying) ch.vy = c.vy;
    };
    ASSERT_TRUE(f.start());
    f.stepUntil([&] { return f.hero().riding != 0; }, 20);
    ASSERT_TRUE(f.hero().riding);
    Chara& platform = *f.chara("台");
    EXPECT_EQ(f.hero().ridden, platform.serial);
    // The rider's bottom lies one dot above the platform's top: the bodies touch without
    // overlapping.
    EXPECT_DOUBLE_EQ(f.hero().bottom, platform.body.top - 1);
    EXPECT_GT(f.script.count(platform.serial, kTriggerRiddenByHero), 0);
    moving = 1;
    const double offset = f.hero().x - platform.x;
    for (int i = 0; i < 30; ++i) {
      f.step();
      ASSERT_TRUE(f.hero().riding) << "frame " << i;
      ASSERT_DOUBLE_EQ(f.hero().x - platform.x, offset) << "frame " << i;
      // A walking platform sinks by gravity for a sub-step now and then; its rider does not.
      ASSERT_NEAR(f.hero().bottom, platform.body.top - 1, c.flying ? 0 : 0.5) << "frame " << i;
    }
    EXPECT_GT(f.script.count(0, kTriggerOnBlockChara), 0);
  }
}

TEST(BlockCharacters, AnUpwardImpulseEndsTheRide) {
  WorldFixture f(30, 20);
  f.floor(19);
  placeBlockChara(f, 10, 12, "台");
  f.block(10, 13);
  f.placeHero(10, 11);
  ASSERT_TRUE(f.start());
  f.stepUntil([&] { return f.hero().riding != 0; }, 20);
  ASSERT_TRUE(f.hero().riding);
  // Negative y is upward, so -3 lifts the hero off. The very next step has to end the ride and
  // leave him with an upward speed.
  f.hero().impulseY = -3;
  f.step();
  EXPECT_FALSE(f.hero().riding);
  EXPECT_TRUE(f.hero().pushedAside);
  EXPECT_LT(f.hero().vy, 0);
}

TEST(BlockCharacters, AMovingBlockCharacterPushesAStandingCharacterAside) {
  for (int direction : {-1, 1}) {
    SCOPED_TRACE(direction);
    WorldFixture f(30, 15);
    f.floor(14);
    // The pusher starts four cells from the hero on the side it comes from: cell 14 when it moves
    // left, cell 6 when it moves right.
    placeBlockChara(f, direction < 0 ? 14 : 6, 13, "壁");
    f.placeHero(10, 13);
    f.script.drive = [&](Stage&, Chara& ch) {
      if (ch.blockChara) ch.dx += 2 * direction;
    };
    ASSERT_TRUE(f.start());
    const double start = f.hero().x;
    Chara& pusher = *f.chara("壁");
    f.stepUntil([&] { return f.hero().x != start; }, 100);
    // Ten more steps after the first contact show that the hero goes on being pushed at a constant
    // gap of 1.5 dots, not just moved once.
    for (int i = 0; i < 10; ++i) f.step();
    EXPECT_TRUE(f.hero().pushedAside);
    if (direction < 0)
      EXPECT_DOUBLE_EQ(f.hero().right, pusher.x - 1.5);
    else
      EXPECT_DOUBLE_EQ(f.hero().x, pusher.right + 1.5);
    EXPECT_FALSE(f.hero().dead);
  }
}

TEST(BlockCharacters, SqueezingKills) {
  {
    SCOPED_TRACE("the hero between a wall and a block character");
    WorldFixture f(30, 15);
    f.floor(14);
    // The wall covers rows 0 to 13 of column 5, right beside the hero, so he has no room to back
    // away to the left.
    for (int y = 0; y < 14; ++y) f.block(5, y);
    placeBlockChara(f, 9, 13, "壁");
    f.placeHero(6, 13);
    f.script.drive = [](Stage&, Chara& ch) {
      if (ch.blockChara) ch.dx -= 2;
    };
    ASSERT_TRUE(f.start());
    FrameResult r = FrameResult::Continue;
    // The loop stops at the first result other than Continue and keeps it, so the assertion sees
    // the death and not a later frame. The block character starts three cells away; 96 dots at 2 a
    // frame take at most 48 frames, well inside the 200.
    for (int i = 0; i < 200 && r == FrameResult::Continue; ++i) r = f.step();
    EXPECT_EQ(r, FrameResult::HeroDied);
    // Any of the three messages will do: the test fixes that the hero dies from the squeeze, not
    // which of them is logged.
    EXPECT_TRUE(f.events.logged("Dead SP") || f.events.logged("Dead 6") || f.events.logged("Dead 9"));
  }
  {
    SCOPED_TRACE("a character between two block characters");
    WorldFixture f(30, 15);
    f.floor(14);
    placeBlockChara(f, 6, 13, "左");
    placeBlockChara(f, 14, 13, "右");
    // The score of 7 shows that the squeezed character is credited as well as removed. The hero
    // stands at cell 20, out of the way of the two block characters closing in on cell 10.
    f.place(10, 13, 1, "敵").set(CharaDef::kScore, 7);
    f.placeHero(20, 13);
    f.script.drive = [&](Stage&, Chara& ch) {
      // Profile names are stored in Shift-JIS, so the UTF-8 literal has to be converted before the
      // comparison picks the direction.
      if (ch.blockChara) ch.dx += ch.profile.name == text::utf8ToSjis("左") ? 2 : -2;
    };
    ASSERT_TRUE(f.start());
    f.stepUntil([&] { return f.chara("敵") == nullptr; }, 200);
    EXPECT_EQ(f.chara("敵"), nullptr);
    EXPECT_EQ(f.world->score, 7);
  }
}

TEST(BlockCharacters, AFlyingCharacterOfBlockModeTwoDiesOnContact) {
  WorldFixture f(30, 15);
  f.floor(14);
  placeBlockChara(f, 12, 10, "壁", kFlyingPassBlocks);
  // The bat is in the same row as the block character, four cells to its left. At 3 dots a frame
  // those 128 dots take 43 frames at most, inside the limit of 100.
  f.place(8, 10, 1, "蝙蝠").set(CharaDef::kFlying, kFlyingDieOnBlocks);
  f.placeHero(3, 13);
  f.script.drive = [](Stage&, Chara& ch) {
    if (!ch.blockChara && !ch.isHero()) ch.dx += 3;
  };
  ASSERT_TRUE(f.start());
  f.stepUntil([&] { return f.chara("蝙蝠") == nullptr; }, 100);
  EXPECT_EQ(f.chara("蝙蝠"), nullptr);
}

// The contact's first test reads the map cells under the body; it may only say "none near"
// where the exact test over the block characters' bodies says so too. Block characters placed
// so that each edge of the contact's reach falls just across a cell edge, one of them large and
// one in the world's corner; the character on a grid that runs into, along and away from each,
// the outside of the map included.
TEST(BlockCharacters, TheCellTestBeforeTheContactNeverMissesOneInReach) {
  WorldFixture f(30, 15);
  struct Placed {
    int cellX, cellY;
    const char* name;
    double dx, dy;  // from the cell's corner, in dots
    int scale;
  };
  const Placed placed[] = {{12, 5, "左上", 3.75, 8.75, 1},
                           {20, 8, "右下", -3, -3, 1},
                           {24, 3, "大", 0.3, -0.7, 3},
                           {-10, -10, "隅", 0, 0.25, 1}};
  for (const Placed& p : placed)
    placeBlockChara(f, std::max(p.cellX, 0), std::max(p.cellY, 0), p.name, kFlyingPassBlocks);
  f.place(5, 5).set(CharaDef::kFlying, kFlyingPassBlocks);
  f.placeHero(3, 13);
  f.floor(14);
  ASSERT_TRUE(f.start());
  f.step();  // the world collects its block characters
  Stage& w = *f.world;
  std::vector<const Chara*> blocks;
  for (const Placed& p : placed) {
    Chara& b = *f.chara(p.name);
    if (p.scale != 1) b.setScale(p.scale, 1, false);
    b.x = (p.cellX + 10) * 32.0 + p.dx;
    b.y = (p.cellY + 10) * 32.0 + p.dy;
    b.updateBoxes();
    blocks.push_back(&b);
  }
  w.blockCharaMoved();
  Chara& c = *f.chara("敵");
  std::vector<double> xs, ys;
  for (double v = -48; v < 31 * 32 + 48; v += 3.5) xs.push_back(v);
  for (double v = -48; v < 16 * 32 + 48; v += 3.5) ys.push_back(v);
  for (const Chara* b : blocks)
    for (double d : {-9.0, -8.0, -5.0, -4.0, -3.5, -3.0, -0.5, 0.0, 0.5, 4.0, 4.5, 9.0, 9.5}) {
      xs.push_back(b->body.left - c.width + d);
      xs.push_back(b->body.right + d);
      ys.push_back(b->body.top - c.height + d);
      ys.push_back(b->body.bottom + d);
    }
  int near = 0, passed = 0;
  for (double x : xs)
    for (double y : ys) {
      c.x = x;
      c.y = y;
      c.updateBoxes();
      const bool maybe = w.blockCharaMaybeNear(c);
      const bool exact = w.blockCharaNear(Stage::blockCharaReach(c));
      ASSERT_TRUE(maybe || !exact) << "at (" << x << ", " << y << ")";
      near += exact;
      passed += !maybe;
    }
  // The grid reaches every one of them, and most of it is settled by the cells alone.
  EXPECT_GT(near, 300);
  EXPECT_GT(passed, static_cast<int>(xs.size() * ys.size()) / 2);
}

// The snapshot of the block characters follows them while they move by fractions of a dot
// (the same tiles and cells), across cell and tile edges, and while they leave and join the
// world: the cell test still never misses one in reach, and the tiles of a box still hold every
// block character touching it.
TEST(BlockCharacters, TheSnapshotFollowsBlockCharactersAsTheyMove) {
  WorldFixture f(40, 20);
  for (int i = 0; i < 8; ++i) placeBlockChara(f, 4 + i * 4, 3 + (i % 3) * 5, "台", kFlyingPassBlocks);
  f.place(2, 2).set(CharaDef::kFlying, kFlyingPassBlocks);
  f.placeHero(1, 18);
  f.floor(19);
  ASSERT_TRUE(f.start());
  f.step();
  Stage& w = *f.world;
  Random random(3);
  const records::CharaDef& def = *f.chara("台")->definition;
  int near = 0;
  for (int round = 0; round < 60; ++round) {
    if (round % 15 == 14) {  // one leaves, one joins; the world collects them again
      w.removeCharacter(*w.blockCharacters()[static_cast<size_t>(random.range(0, 6))]);
      ASSERT_NE(w.createCharacter(def, 12 + round / 15 * 3, 25), nullptr);
      f.step();
    }
    const auto& blocks = w.blockCharacters();
    for (Chara* b : blocks) {
      // Mostly a small step, now and then a jump across cells.
      const double step = round % 5 == 4 ? random.range(-80, 80) : random.range(-20, 20) / 40.0;
      b->x += step;
      b->y += round % 2 ? step : -step;
      b->updateBoxes();
    }
    w.blockCharaMoved();
    Chara& c = *f.chara("敵");
    const double homeX = c.x, homeY = c.y;
    for (double x = -40; x < 61 * 32; x += 13.25)
      for (double y = -40; y < 41 * 32; y += 13.25) {
        c.x = x;
        c.y = y;
        c.updateBoxes();
        const Box reach = Stage::blockCharaReach(c);
        const bool exact = w.blockCharaNear(reach);
        ASSERT_TRUE(w.blockCharaMaybeNear(c) || !exact)
            << "round " << round << " at (" << x << ", " << y << ")";
        near += exact;
        const std::vector<int> candidates = w.blockCandidates(reach);
        for (size_t i = 0; i < blocks.size(); ++i) {
          if (!blocks[i]->body.touches(reach)) continue;
          ASSERT_TRUE(std::binary_search(candidates.begin(), candidates.end(), static_cast<int>(i)))
              << "round " << round << " block character " << i;
        }
      }
    c.x = homeX;  // back where the world lets it stay
    c.y = homeY;
    c.updateBoxes();
  }
  EXPECT_GT(near, 3000);
}

// The contact looks only at the block characters in the tiles (256 dots square) of the box it
// tests; a body that touches the box must be among them, each once and in list order. Block
// characters in a row that crosses tile edges, and boxes of every size from a dot to several
// tiles, inside and outside the world.
TEST(BlockCharacters, TheTilesOfABoxHoldEveryBlockCharacterTouchingIt) {
  WorldFixture f(40, 20);
  for (int i = 0; i < 12; ++i) placeBlockChara(f, 3 + i * 3, 2 + (i % 4) * 4, "台", kFlyingPassBlocks);
  f.placeHero(1, 18);
  f.floor(19);
  ASSERT_TRUE(f.start());
  f.step();
  Stage& w = *f.world;
  const auto& blocks = w.blockCharacters();
  ASSERT_EQ(blocks.size(), 12u);
  // Some of them straddle tile edges.
  for (size_t i = 0; i < blocks.size(); ++i) {
    Chara& b = *blocks[i];
    b.x = b.x - 5.5 + static_cast<double>(i % 3) * 7;
    b.updateBoxes();
  }
  w.blockCharaMoved();
  ASSERT_FALSE(w.blockCharaNear(Box{-1e6, -1e6, -1e6 + 1, -1e6 + 1}));  // makes the snapshot
  int found = 0;
  for (double size : {0.0, 1.0, 31.0, 255.0, 600.0})
    for (double x = -300; x < 61 * 32; x += 37.5)
      for (double y = -300; y < 41 * 32; y += 37.5) {
        const Box box{x, y, x + size, y + size};
        const std::vector<int> candidates = w.blockCandidates(box);
        ASSERT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
        ASSERT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end());
        for (size_t i = 0; i < blocks.size(); ++i) {
          if (!blocks[i]->body.touches(box)) continue;
          ++found;
          ASSERT_TRUE(std::binary_search(candidates.begin(), candidates.end(), static_cast<int>(i)))
              << "block character " << i << " and the box at (" << x << ", " << y << ") size " << size;
        }
      }
  EXPECT_GT(found, 1000);
}

TEST(Scrolling, AutoScrollStopsAtItsLimitAndCarriesScrollSyncedCharacters) {
  WorldFixture f(40, 15);
  f.floor(14);
  f.stage.set(StageData::kScrollModeX, 1);
  f.stage.set(StageData::kAutoSpeedX, 60);  // 6 dots per frame
  f.placeHero(2, 13);
  records::CharaDef& carried = f.place(10, 5, 1, "雲");
  carried.set(CharaDef::kFlying, kFlyingPassBlocks);
  carried.set(CharaDef::kScrollSync, 1);
  ASSERT_TRUE(f.start());
  ScrollAxis& axis = f.world->scrollX;
  EXPECT_EQ(axis.lower, 320);
  // Stage cells begin ten cells in, so cell 0 lies at 320 and a stage of 40 cells ends at (40 +
  // 10) x 32 = 1600.
  EXPECT_EQ(axis.upper, (40 + 10) * 32);
  Chara& cloud = *f.chara("雲");
  double previous = axis.position;
  int frames = 0;
  // The position is the screen's left edge, so the furthest it can go is 1600 - 640 = 960. From
  // 320 that is 640 dots: 106 frames of 6 and a last one of 4. The bound of 500 ends the loop
  // should the scroll stall.
  while (axis.position < axis.upper - 640 && frames < 500) {
    const double cloudX = cloud.x;
    f.step();
    ++frames;
    // The frame that reaches the limit may move less than 6 dots, so the exact speed is checked
    // only while atLimit is clear.
    if (!axis.atLimit) {
      EXPECT_DOUBLE_EQ(axis.position - previous, 6);
      EXPECT_DOUBLE_EQ(cloud.x - cloudX, 6);
    }
    EXPECT_GE(f.hero().x, axis.position);  // the screen's left edge pushes the hero along
    previous = axis.position;
  }
  EXPECT_DOUBLE_EQ(axis.position, axis.upper - 640);
  // Once the scroll stands still, a synced character has to stand still with it.
  const double cloudX = cloud.x;
  for (int i = 0; i < 10; ++i) f.step();
  EXPECT_DOUBLE_EQ(axis.position, axis.upper - 640);
  EXPECT_TRUE(axis.atLimit);
  EXPECT_DOUBLE_EQ(cloud.x, cloudX);
}

TEST(Scrolling, TheCameraFollowsTheHeroWithinItsLimits) {
  WorldFixture f(60, 15);
  f.floor(14);
  f.placeHero(2, 13);
  f.script.drive = [](Stage&, Chara& c) {
    if (c.isHero()) c.dx += 4;
  };
  ASSERT_TRUE(f.start());
  EXPECT_DOUBLE_EQ(f.world->scrollX.position, 320);  // at the lower limit
  for (int i = 0; i < 200; ++i) {
    f.step();
    // Centring puts the hero's middle at 320, half of the 640-dot screen. Near the start this
    // gives less than 320 and the clamp holds the camera at the lower limit. His 800 dots in 200
    // frames do not take it as far as the upper bound of 1600.
    const double centred = f.hero().x - (320 - f.hero().width / 2);
    const double expected = std::clamp(centred, 320.0, (60 + 10) * 32.0 - 640);
    ASSERT_DOUBLE_EQ(f.world->scrollX.position, expected) << i;
  }
}

TEST(Scrolling, LimitsFromCells) {
  struct Case {
    bool useLower;
    int lowerCell;
    bool useUpper;
    int upperCell;
    int lower, upper;
    double clamped;  // where a position of 10000 ends
  };
  // The upper cell counts as part of the range: cell 5 gives (5 + 10) x 32 = 480, cell 30 gives
  // (30 + 10 + 1) x 32 = 1312, and 10000 ends at 1312 - 640 = 672. In the last case 672 - 640 = 32
  // is below the lower limit of 320, and the lower limit wins.
  for (Case c : {Case{false, 0, false, 0, 320, 1600, 960}, Case{true, 5, true, 30, 480, 1312, 672},
                 Case{true, 20, true, 3, 960, 960, 960},  // upper below lower: one screen at lower
                 Case{false, 0, true, 10, 320, 672, 320}}) {
    ScrollAxis a;
    a.stageStart = 320;
    a.stageEnd = (40 + 10) * 32;
    a.screenSize = 640;
    a.setLimits(c.useLower, c.lowerCell, c.useUpper, c.upperCell);
    EXPECT_EQ(a.lower, c.lower);
    EXPECT_EQ(a.upper, c.upper);
    a.position = 10000;
    a.clamp();
    EXPECT_DOUBLE_EQ(a.position, c.clamped);
    EXPECT_TRUE(a.atLimit);
  }
}

TEST(DeletionAreas, CharactersAndItemsBeyondTheAreaAreRemovedInSubStepOne) {
  WorldFixture f(80, 15, 2);
  f.floor(14);
  // Area 0 is for characters, 1 for block characters and 2 for items. A distance of 2 cells puts
  // the right boundary at 320 + 640 + 64 = 1024; cell 23 begins at (23 + 10) x 32 = 1056 and is
  // beyond it.
  f.stage.deletionAreas[0].set(records::DeletionArea::kRight, 1);
  f.stage.deletionAreas[0].set(records::DeletionArea::kRightDistance, 2);
  f.stage.deletionAreas[2].set(records::DeletionArea::kRight, 1);
  f.stage.deletionAreas[2].set(records::DeletionArea::kRightDistance, 2);
  f.placeHero(2, 13);
  f.place(21, 13, 1, "近い");  // right edge at 31 x 32 + 23, inside 320 + 640 + 64
  f.place(23, 13, 1, "遠い");
  placeBlockChara(f, 40, 13, "台");  // block characters use their own area, which is off
  f.placeItem(21, 12);
  f.placeItem(30, 12);
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.world->removeOutside, (std::array<int, 3>{1, 0, 1}));
  f.step();
  EXPECT_NE(f.chara("近い"), nullptr);
  EXPECT_EQ(f.chara("遠い"), nullptr);
  EXPECT_NE(f.chara("台"), nullptr);
  ASSERT_EQ(f.world->items.size(), 1u);
  // Placement 0 is the item placed first, at cell 21 (992). The one at cell 30 begins at 1280,
  // past the boundary of 1024.
  EXPECT_EQ(f.world->items[0]->placement, 0);
}

TEST(Activity, OnlyCharactersInRangeOrInAnActiveGroupMove) {
  WorldFixture f(80, 15);
  f.floor(14);
  f.placeHero(2, 13);
  // Range 0 replaces the fixture's 3, which would keep the character active wherever it stands.
  f.place(8, 13, 1, "見張り").set(CharaDef::kActivityRange, 0);  // on screen
  f.place(50, 13, 1, "遠く").set(CharaDef::kActivityRange, 0);
  // Two members of group 5, one on screen and one at cell 60, far outside the 20-cell screen. The
  // near one being active has to set the far one moving too, whereas the loner at cell 50 stays
  // put.
  records::CharaDef& caller = f.place(10, 13, 1, "呼ぶ");
  caller.set(CharaDef::kActivityRange, 0);
  caller.set(CharaDef::kGroupLink, 1);
  caller.set(CharaDef::kLinkedGroup, 5);
  records::CharaDef& called = f.place(60, 13, 1, "呼ばれる");
  called.set(CharaDef::kActivityRange, 0);
  called.set(CharaDef::kGroupLink, 1);
  called.set(CharaDef::kLinkedGroup, 5);
  f.script.drive = [](Stage&, Chara& c) {
    if (!c.isHero()) c.dx -= 1;
  };
  ASSERT_TRUE(f.start());
  std::map<std::string, double> start;
  for (const char* name : {"見張り", "遠く", "呼ぶ", "呼ばれる"}) start[name] = f.chara(name)->x;
  for (int i = 0; i < 10; ++i) f.step();
  EXPECT_DOUBLE_EQ(f.chara("見張り")->x, start["見張り"] - 10);
  EXPECT_DOUBLE_EQ(f.chara("遠く")->x, start["遠く"]);
  EXPECT_FALSE(f.chara("遠く")->active);
  EXPECT_DOUBLE_EQ(f.chara("呼ばれる")->x, start["呼ばれる"] - 10);
}

// Appearance conditions are checked while the sub-step's lifetimes and timers have not
// counted yet, and those count once a sub-step whether or not a condition is left to check.
TEST(Activity, AppearanceConditionsAreCheckedBeforeLifetimesAndTimersCount) {
  struct Seen {
    int subStep, lifetime, invincibility;
    bool removed;
  };
  struct Case {
    const char* name;
    int what;  // 0 a placed character, 1 a character summoned in the first sub-step, 2 an item
    int latched;
  };
  for (Case k : {Case{"placed character", 0, 0}, Case{"latched placed character", 0, 1},
                 Case{"summoned character", 1, 0}, Case{"latched summoned character", 1, 1},
                 Case{"item", 2, 0}, Case{"latched item", 2, 1}}) {
    SCOPED_TRACE(k.name);
    WorldFixture f(30, 15, 2);  // two sub-steps a frame
    Chara* shortLived = nullptr;
    std::vector<Seen> seen;
    // The conditions fail while the stage is set up and hold from the first sub-step on.
    f.script.appears = [&](Stage& s) {
      if (shortLived)
        seen.push_back(
            {s.subStepTotal, shortLived->lifetime, shortLived->hitInvincibility, shortLived->removed != 0});
      return s.subStepTotal > 0;
    };
    f.floor(14);
    f.placeHero(2, 13);
    f.place(6, 13, 1, "短命");
    f.place(8, 13, 1, "長命");
    const records::ConditionDef condition = records::MakeCondition(3, 0, 2);
    if (k.what == 0) {
      records::CharaDef& d = f.place(12, 13, 1, "条件");
      d.conditions = {condition};
      d.set(CharaDef::kConditionLatch, k.latched);
    } else if (k.what == 2) {
      f.placeItem(12, 12);
      records::ItemDef& d = f.stage.palette.items[1];  // placements inherit their conditions
      d.conditions = {condition};
      d.set(records::ItemDef::kConditionLatch, k.latched);
    }
    records::CharaDef summoned = records::MakeChara("召喚", 1);
    summoned.conditions = {condition};
    summoned.set(CharaDef::kConditionLatch, k.latched);
    f.script.drive = [&](Stage& s, Chara& c) {
      if (k.what == 1 && c.isHero() && s.subStepTotal == 1) {
        EXPECT_NE(s.createCharacter(summoned, 24, 23), nullptr);
      }
    };
    ASSERT_TRUE(f.start());
    Chara& longLived = *f.chara("長命");
    shortLived = f.chara("短命");
    shortLived->lifetime = 3;  // runs out in sub-step 4
    shortLived->hitInvincibility = 100;
    longLived.hitInvincibility = 100;
    f.step();
    EXPECT_NE(f.chara("短命"), nullptr);
    f.step();
    shortLived = nullptr;
    EXPECT_EQ(f.chara("短命"), nullptr);
    for (int i = 0; i < 3; ++i) f.step();
    EXPECT_EQ(longLived.hitInvincibility, 100 - 10);
    ASSERT_FALSE(seen.empty());
    if (k.latched) {
      EXPECT_EQ(seen.size(), 1u);
    } else {
      EXPECT_EQ(seen.back().subStep, 4);
    }
    for (const Seen& s : seen) {
      SCOPED_TRACE(s.subStep);
      EXPECT_FALSE(s.removed);
      EXPECT_EQ(s.lifetime, 3 - (s.subStep - 1));
      EXPECT_EQ(s.invincibility, 100 - (s.subStep - 1));
    }
  }
}

TEST(StateSummary, HasTheKeysOfAStateLine) {
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(2, 13);
  f.place(8, 13, 1, "敵");
  f.placeItem(5, 12);
  ASSERT_TRUE(f.start());
  f.world->variables[7] = -3;
  f.step();
  const auto j = stateJson(*f.world);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The keys are collected in the order they are stored, so this fixes their order as well as
  // their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"stage_frame", "substeps", "score", "time", "scroll", "hero",
                                            "characters", "items", "shots", "variables", "hash"}));
  EXPECT_EQ(j["stage_frame"], 1);
  EXPECT_TRUE(j["time"].is_null());
  EXPECT_EQ(j["scroll"], nlohmann::ordered_json::array({320.0, 320.0}));
  std::vector<std::string> heroKeys;
  for (auto it = j["hero"].begin(); it != j["hero"].end(); ++it) heroKeys.push_back(it.key());
  EXPECT_EQ(heroKeys, (std::vector<std::string>{"serial", "x", "y", "width", "height", "vy", "hp", "max_hp",
                                                "direction", "alive", "flying", "jumping", "floor"}));
  EXPECT_EQ(j["characters"][0]["name"], "敵");
  EXPECT_EQ(j["characters"][0]["block_character"], false);
  EXPECT_EQ(j["items"][0]["name"], "コイン");
  // Variables the test did not set are absent; number 7 appears under its number as a string key.
  EXPECT_EQ(j["variables"], nlohmann::ordered_json({{"7", -3}}));
  // The hash is text of 16 characters, the width of a 64-bit value in hex.
  EXPECT_EQ(j["hash"].get<std::string>().size(), 16u);
  // Doubles print in their shortest round-trip form.
  const std::string line = j.dump();
  // A character's x is its cell plus ten, times 32, plus 8: the hero at cell 2 gives 12 x 32 + 8 =
  // 392, the enemy at cell 8 gives 18 x 32 + 8 = 584.
  EXPECT_NE(line.find("\"x\":392.0,"), std::string::npos) << line;
  EXPECT_NE(line.find("\"x\":584.0,"), std::string::npos) << line;
}

// A busy stage: walkers steered by the world's random numbers, platforms and items.
std::vector<uint64_t> play(uint32_t seed, int frames) {
  WorldFixture f(60, 20, 3);
  f.floor(19);
  for (int x = 5; x < 55; x += 7) f.block(x, 18);
  // Columns 10, 19, 28, 37 and 46: the odd ones, 19 and 37, become springs and the rest solid
  // blocks.
  for (int x = 10; x < 50; x += 9) f.block(x, 15, x % 2 ? kSpring : kSolid);
  f.placeHero(2, 18);
  for (int i = 0; i < 12; ++i) f.place(4 + i * 4, 10 + i % 5, 1, "敵").set(CharaDef::kActivityRange, 3);
  placeBlockChara(f, 20, 12, "台", kFlyingPassBlocks);
  f.placeItem(30, 17);
  // The random choices are drawn from the world's own generator, one character after another. A
  // change in the number or order of draws shifts the later ones, which then shows in the hashes.
  f.script.drive = [](Stage& s, Chara& c) {
    if (c.isHero()) {
      c.inertiaX = s.random.range(-20, 20) * 0.1;
    } else if (c.blockChara) {
      // The platform turns round every 60 frames: it moves by -1 while frameCount is 0 to 59 and
      // by 1 from 60 to 119.
      c.dx += (s.frameCount / 60) % 2 ? 1 : -1;
    } else {
      c.dx += s.random.range(-3, 3);
      if (s.random.range(0, 50) == 0 && c.vy == 0) c.vy = -4;
    }
  };
  // An ASSERT returns without a value, so it cannot be used in a function that returns the hashes.
  EXPECT_TRUE(f.start(seed));
  std::vector<uint64_t> hashes;
  for (int i = 0; i < frames; ++i) {
    f.step(static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i % 5 == 0));
    hashes.push_back(stateHash(*f.world));
  }
  return hashes;
}

TEST(Determinism, TheSameStageInputAndSeedGiveTheSameStateEveryFrame) {
  const auto a = play(7, 400);
  const auto b = play(7, 400);
  ASSERT_EQ(a.size(), b.size());
  // Comparing frame by frame names the first frame where the two runs part, which is where to look
  // for the cause.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "frame " << i;
  EXPECT_GT(std::set<uint64_t>(a.begin(), a.end()).size(), 300u);  // the world does change
  const auto c = play(8, 400);
  EXPECT_NE(a, c);
}

}  // namespace
}  // namespace kestrova::stage::testing

namespace kestrova::stage::testing {
namespace {

TEST(StageInput, TheFrameAppliesInputOffFlagsAndTheKeyReleaseLatchBeforeRecording) {
  struct Frame {
    uint16_t direction, buttons;
    int directionOff, buttonOff, latch;
    uint16_t seenDirection, seenButtons;
    int latchAfter;
  };
  // Rows run in sequence on one world. A latch of -1 leaves the value the previous row produced:
  // row four sets it to 1, row five still holds button 1 and gets 0, row six releases it and
  // clears the latch, and row seven's button 4 passes.
  const Frame frames[] = {
      {kDirRight, 1, 0, 0, 0, kDirRight, 1, 0},
      {kDirLeft, 3, 1, 0, 0, 0, 3, 0},         // direction input off
      {kDirUp, 2, 0, 1, 0, kDirUp, 0, 0},      // button input off
      {kDirDown, 1, 0, 0, 1, kDirDown, 0, 1},  // a menu just closed: the held button is swallowed
      {0, 1, 0, 0, -1, 0, 0, 1},               // still held: still swallowed
      {0, 0, 0, 0, -1, 0, 0, 0},               // released: the latch clears
      {0, 4, 0, 0, -1, 0, 4, 0},
  };
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(2, 13);
  ASSERT_TRUE(f.start());
  f.world->recordReplay = 1;
  for (const Frame& fr : frames) {
    f.hero().directionInputOff = fr.directionOff;
    f.hero().buttonInputOff = fr.buttonOff;
    if (fr.latch >= 0) f.world->keyReleaseLatch = fr.latch;
    f.step(fr.direction, fr.buttons);
    // The step changes the fixture's input device in place, so it now holds the words the stage
    // acted on and not those passed in.
    EXPECT_EQ(f.input.direction, fr.seenDirection);
    EXPECT_EQ(f.input.buttons, fr.seenButtons);
    EXPECT_EQ(f.world->keyReleaseLatch, fr.latchAfter);
    ASSERT_FALSE(f.events.recorded.empty());
    // The recorder has to get the masked words, not the raw ones, or a replay would contain input
    // that never took effect.
    EXPECT_EQ(f.events.recorded.back(), std::make_pair(fr.seenDirection, fr.seenButtons));
  }
  EXPECT_EQ(f.events.recorded.size(), std::size(frames));
  // Offset 0 is the newest entry, here the 4 of the last row.
  EXPECT_EQ(historyAt(f.input, InputDevice::kButtonWord, 0), 4);
}

TEST(StageInput, ReplayPlaybackTakesTheRecordedWordsAndEndsWithTheReplay) {
  // Hands out two frames of words and then returns false, which the world has to turn into
  // ReplayEnded on the third step.
  struct Replay : RecordingEvents {
    std::vector<std::pair<uint16_t, uint16_t>> words{{kDirRight, 1}, {kDirLeft, 0}};
    size_t next = 0;
    bool replayInput(uint16_t& d, uint16_t& b) override {
      if (next >= words.size()) return false;
      d = words[next].first;
      b = words[next].second;
      ++next;
      return true;
    }
  } replay;
  // Declared after replay, so the world that points to it is destroyed first.
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(2, 13);
  ASSERT_TRUE(f.start());
  f.world->setEvents(&replay);
  StageStart start;
  start.replayPlayback = true;
  start.input = &f.input;
  // start() has already set the stage up for live play; setting it again with replayPlayback
  // switches the same world to the recorded words.
  ASSERT_EQ(f.world->SetStage(start), SetStageResult::Ok);
  EXPECT_EQ(f.step(kDirDown, 8), FrameResult::Continue);  // the live words are ignored
  EXPECT_EQ(f.input.direction, kDirRight);
  EXPECT_EQ(f.input.keypad, 6);
  EXPECT_EQ(f.step(), FrameResult::Continue);
  EXPECT_EQ(f.input.direction, kDirLeft);
  EXPECT_EQ(f.step(), FrameResult::ReplayEnded);
}

}  // namespace
}  // namespace kestrova::stage::testing
