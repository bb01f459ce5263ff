// The block tests of a character of the usual size read plain cells straight from the block
// map and go the general way (full cell records, kept samples) when a cell has a passable group
// or appearance conditions. Both ways must give the same: here the same layout is built twice,
// once of plain blocks and once of blocks that pass only a group nobody belongs to, and every
// side test is run from a grid of places around it, cell edges and the map's edges included.
#include <gtest/gtest.h>

#include <vector>

#include "records/fixture_builder.h"
#include "world_fixture.h"

namespace kestrova::stage::testing {
namespace {

using records::BlockDef;

// Palette entries appended to the fixture's: a kind of block, plain or passable for group 7.
struct Kinds {
  int solid, lethal, odd;  // odd: a kind above 2, as a damaged file may hold
};

Kinds addKinds(WorldFixture& f, bool needsRecord) {
  auto add = [&](int kind) {
    BlockDef b = records::MakeBlock("試", 1, kind);
    if (needsRecord) b.set(BlockDef::kPassGroup, 7);
    f.stage.palette.blocks.push_back(b);
    return static_cast<int>(f.stage.palette.blocks.size()) - 1;
  };
  Kinds k;
  k.solid = add(1);
  k.lethal = add(2);
  k.odd = add(5);
  return k;
}

// What one side test did to the character.
struct Outcome {
  int result;
  double x, y, vy;
  int left, right, up, down, floorCell;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Outcome& r) {
  return o << "result " << r.result << " at (" << r.x << ", " << r.y << ") vy " << r.vy << " contacts "
           << r.left << r.right << r.up << r.down << " floor " << r.floorCell;
}

class SideTests {
 public:
  explicit SideTests(bool needsRecord) : f_(12, 10, 10, 0.5) {
    const Kinds k = addKinds(f_, needsRecord);
    // A cluster of mixed cells, and blocks on the stage's first and last columns and rows.
    const int layout[3][3] = {{k.solid, k.lethal, k.odd}, {k.lethal, 0, k.solid}, {k.odd, k.solid, k.lethal}};
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col)
        if (layout[r][col]) f_.block(4 + col, 4 + r, layout[r][col]);
    for (int i = 0; i < 10; ++i) {
      f_.block(0, i, i % 2 ? k.lethal : k.solid);
      f_.block(11, i, k.solid);
    }
    // Pairs of equal cells: a floor over both is the left one's.
    for (int col : {3, 4}) f_.block(col, 8, k.solid);
    for (int col : {6, 7}) f_.block(col, 8, k.lethal);
    f_.block(5, 0, k.odd);
    f_.block(5, 9, k.lethal);
    f_.placeHero(1, 1);
    f_.place(8, 1);
    ok_ = f_.start();
  }
  bool ok() const { return ok_; }

  // Runs side test `side` (0 left, 1 right, 2 floor, 3 ceiling) on the hero or the other
  // character, its body's top-left at (x, y).
  Outcome run(bool hero, int side, double x, double y) {
    Stage& w = *f_.world;
    Chara& c = hero ? w.hero() : *w.charas.front();
    c.x = x;
    c.y = y;
    c.vy = 1;
    c.inertiaY = 0;
    c.contactLeft = c.contactRight = c.contactUp = c.contactDown = 0;
    c.floorCell = -1;
    c.updateBoxes();
    int r = 0;
    switch (side) {
      case 0:
        r = w.hitLeft(c);
        break;
      case 1:
        r = w.hitRight(c);
        break;
      case 2:
        r = w.hitFloor(c);
        break;
      default:
        r = w.hitCeiling(c);
        break;
    }
    return {r, c.x, c.y, c.vy, c.contactLeft, c.contactRight, c.contactUp, c.contactDown, c.floorCell};
  }

 private:
  WorldFixture f_;
  bool ok_ = false;
};

TEST(BlockSampling, PlainCellsAndCellsThatNeedTheirRecordGiveTheSameSideTests) {
  SideTests plain(false), general(true);
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(general.ok());
  // Across the cluster in steps that fall on, just before and just after cell edges; and
  // along the map's edges, outside the map included.
  std::vector<double> xs, ys;
  for (double v = 13 * 32 - 40; v <= 19 * 32 + 8; v += 4) {
    for (double d : {0.0, -0.5, 0.25}) {
      xs.push_back(v + d);
      ys.push_back(v + d);
    }
  }
  for (double v : {-64.0, -33.0, -32.0, -0.5, 0.0, 8.0, 300.0, 319.5, 320.0, 351.0, 352.5}) {
    xs.push_back(v);
    ys.push_back(v);
  }
  for (double v : {22 * 32 - 8.0, 22 * 32 - 0.5, 22 * 32.0, 32 * 32.0 - 24, 32 * 32.0, 32 * 32.0 + 40}) {
    xs.push_back(v);
    ys.push_back(v);
  }
  int touched = 0, lethal = 0;
  for (bool hero : {false, true})
    for (int side = 0; side < 4; ++side)
      for (double x : xs)
        for (double y : ys) {
          const Outcome a = plain.run(hero, side, x, y);
          const Outcome b = general.run(hero, side, x, y);
          ASSERT_EQ(a, b) << (hero ? "hero" : "character") << " side " << side << " at (" << x << ", " << y
                          << ")";
          touched += a.left | a.right | a.up | a.down;
          lethal += a.result == 2;
        }
  // The grid does reach the blocks, and the lethal ones kill the hero.
  EXPECT_GT(touched, 1000);
  EXPECT_GT(lethal, 100);
}

}  // namespace
}  // namespace kestrova::stage::testing
