// The block tests of a character of the usual size read plain cells straight from the block
// map (and settle a pair of sides at once where all their cells are empty); they go the
// general way (full cell records, kept samples) when a cell has a passable group or appearance
// conditions. Both ways must give the same: here the same layout is built twice, once of plain
// blocks and empty cells, and once of blocks that pass only a group nobody belongs to and of
// blocks that pass the characters' own group where the first has none, so that every test of
// the second takes the general way. Every test is run from a grid of places around it, cell
// edges and the map's edges included.
#include <gtest/gtest.h>

#include <vector>

#include "records/fixture_builder.h"
#include "world_fixture.h"

namespace kestrova::stage::testing {
namespace {

using records::BlockDef;

// Palette entries appended to the fixture's: a kind of block, plain or passable for group 7,
// and for the general way a solid block the characters' group 0 passes through.
struct Kinds {
  int solid, lethal, odd;  // odd: a kind above 2, as a damaged file may hold
  int empty;               // 0: no block
};

Kinds addKinds(WorldFixture& f, bool needsRecord) {
  auto add = [&](int kind, int passGroup) {
    BlockDef b = records::MakeBlock("試", 1, kind);
    if (needsRecord) b.set(BlockDef::kPassGroup, passGroup);
    f.stage.palette.blocks.push_back(b);
    return static_cast<int>(f.stage.palette.blocks.size()) - 1;
  };
  Kinds k;
  k.solid = add(1, 7);
  k.lethal = add(2, 7);
  k.odd = add(5, 7);
  k.empty = needsRecord ? add(1, 0) : 0;
  return k;
}

// What one side test did to the character.
struct Outcome {
  int result;
  double x, y, vy;
  int left, right, up, down, floorCell, airCount, falling;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Outcome& r) {
  return o << "result " << r.result << " at (" << r.x << ", " << r.y << ") vy " << r.vy << " contacts "
           << r.left << r.right << r.up << r.down << " floor " << r.floorCell << " air " << r.airCount
           << " falling " << r.falling;
}

// The side tests one at a time, the pairs in the order of a sub-step, and the re-checks.
enum Test { kLeft, kRight, kFloor, kCeiling, kCollideX, kCollideY, kRecheckX, kRecheckY, kTests };

class SideTests {
 public:
  explicit SideTests(bool needsRecord) : f_(12, 10, 10, 0.5) {
    const Kinds k = addKinds(f_, needsRecord);
    std::vector<int> cells(12 * 10, k.empty);
    auto put = [&](int x, int y, int entry) { cells[static_cast<size_t>(y * 12 + x)] = entry; };
    // A cluster of mixed cells, and blocks on the stage's first and last columns and rows.
    const int layout[3][3] = {
        {k.solid, k.lethal, k.odd}, {k.lethal, k.empty, k.solid}, {k.odd, k.solid, k.lethal}};
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) put(4 + col, 4 + r, layout[r][col]);
    for (int i = 0; i < 10; ++i) {
      put(0, i, i % 2 ? k.lethal : k.solid);
      put(11, i, k.solid);
    }
    // Pairs of equal cells: a floor over both is the left one's.
    for (int col : {3, 4}) put(col, 8, k.solid);
    for (int col : {6, 7}) put(col, 8, k.lethal);
    put(5, 0, k.odd);
    put(5, 9, k.lethal);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        if (const int entry = cells[static_cast<size_t>(y * 12 + x)]) f_.block(x, y, entry);
    f_.placeHero(1, 1);
    f_.place(8, 1);
    ok_ = f_.start();
  }
  bool ok() const { return ok_; }

  // Runs `test` on the hero or the other character, its body's top-left at (x, y).
  Outcome run(bool hero, int test, double x, double y) {
    Stage& w = *f_.world;
    Chara& c = hero ? w.hero() : *w.charas.front();
    c.x = x;
    c.y = y;
    c.vy = 1;
    c.dx = test == kCollideX ? -1 : 0;
    c.inertiaY = 0;
    c.contactLeft = c.contactRight = c.contactUp = c.contactDown = 0;
    c.floorCell = 7;
    c.airCount = 3;
    c.falling = 0;
    c.updateBoxes();
    int r = 0;
    switch (test) {
      case kLeft:
        r = w.hitLeft(c);
        break;
      case kRight:
        r = w.hitRight(c);
        break;
      case kFloor:
        r = w.hitFloor(c);
        break;
      case kCeiling:
        r = w.hitCeiling(c);
        break;
      case kCollideX:
        r = w.blockCollideX(c);
        break;
      case kCollideY:
        r = w.blockCollideY(c);
        break;
      case kRecheckX:
        r = w.recheckX(c);
        break;
      default:
        r = w.recheckY(c);
        break;
    }
    return {r,           c.x,           c.y,         c.vy,       c.contactLeft, c.contactRight,
            c.contactUp, c.contactDown, c.floorCell, c.airCount, c.falling};
  }

 private:
  WorldFixture f_;
  bool ok_ = false;
};

TEST(BlockSampling, PlainCellsAndCellsThatNeedTheirRecordGiveTheSameBlockTests) {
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
    for (int test = 0; test < kTests; ++test)
      for (double x : xs)
        for (double y : ys) {
          const Outcome a = plain.run(hero, test, x, y);
          const Outcome b = general.run(hero, test, x, y);
          ASSERT_EQ(a, b) << (hero ? "hero" : "character") << " test " << test << " at (" << x << ", " << y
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
