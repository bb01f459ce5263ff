// Where the shots of each formation start and how they fly, for a 16 x 30 shooter at
// (100, 200) and 16 x 16 shots.
#include <gtest/gtest.h>

#include <cmath>

#include "stage/formation.h"

namespace kestrova::stage {
namespace {

// The x or y part of a unit step along a diagonal; a diagonal shot at speed 2 moves 2 * k dots on
// each axis.
const double k = std::sqrt(0.5);

// The box edges are inclusive, so right is 100 + 16 - 1 and bottom is 200 + 30 - 1. Reference and
// target points are left unset; a case that needs one adds it.
FormationInput shooter(int formation, int count, int direction, std::array<int, 3> values = {0, 0, 0}) {
  FormationInput in;
  in.formation = formation;
  in.count = count;
  in.direction = direction;
  for (int i = 0; i < 3; ++i) in.values[i] = values[static_cast<size_t>(i)];
  in.left = 100;
  in.top = 200;
  in.right = 115;
  in.bottom = 229;
  in.width = 16;
  in.height = 30;  // centre (108, 215)
  in.shotWidth = in.shotHeight = 16;
  in.speed = 2;
  in.scrollX = in.scrollY = 320;
  return in;
}

TEST(Formation, StartPointsAndVelocities) {
  struct Case {
    const char* name;
    FormationInput in;
    std::vector<ShotStart> expected;
  };
  // The values ask for three lines. They start at x 944, where a 16-dot shot touches 960, the
  // scroll of 320 plus a 640-dot view. The middle line is centred on the reference: 400 - 8 = 392.
  FormationInput lightning = shooter(3, 1, 2, {0, 3, 2});
  lightning.reference = Point{600, 400};  // (280, 80) in the view
  FormationInput lightningDiagonal = shooter(3, 2, 11, {0, 1, 0});
  lightningDiagonal.reference = Point{600, 400};
  // A shot centred on the reference has its corner at (492, 392). The four starts lie 32 dots from
  // there, a quarter turn apart, and fly inwards at speed 2.
  FormationInput ring = shooter(5, 4, 2, {2, 0, 0});
  ring.reference = Point{500, 400};
  // Direction 3 flies right and puts the shot at (116, 207), its centre at (124, 215). The target
  // shares that x, so the flight turns straight up while the start stays the same.
  FormationInput aimed = shooter(0, 1, 3);
  aimed.aimAt = Point{124, 15};  // straight above the shot's centre
  // Angles run from 0 at left through 90 at up to 180 at right. Right turned by -90 is up, and
  // steps of 20 degrees around it give flights at 70, 90 and 110.
  FormationInput turned = shooter(2, 3, 3, {20, 0, 0});
  turned.cloneAngle = -90;
  turned.angledPlacement = true;
  // Compare the plain leftward case, whose first shot starts at (85, 214): the offsets move it to
  // (82, 219).
  FormationInput offset = shooter(1, 1, 2);
  offset.offsetX = -3;
  offset.offsetY = 5;
  // In the first case a first value of 1 spaces the shots 32 dots apart, and in the second a value
  // of 0 sets them edge to edge at 16.
  for (const Case& c : {
           Case{"直進A right: a column centred on the front point",
                shooter(0, 3, 3, {1, 0, 0}),
                {{116, 175, 2, 0}, {116, 207, 2, 0}, {116, 239, 2, 0}}},
           Case{"直進A up: a row", shooter(0, 2, 6), {{92, 184, 0, -2}, {108, 184, 0, -2}}},
           Case{"直進A up-right", shooter(0, 1, 10), {{111, 191, 2 * k, -2 * k}}},
           Case{"直進A up-left: a line across the flight",
                shooter(0, 2, 8),
                {{85, 196, -2 * k, -2 * k}, {96, 185, -2 * k, -2 * k}}},
           Case{"直進B left: a column standing on the shooter's bottom",
                shooter(1, 2, 2),
                {{85, 214, -2, 0}, {85, 198, -2, 0}}},
           Case{"直進B with the clone's offsets", offset, {{82, 219, -2, 0}}},
           Case{"落雷 left: three lines 2 hbl apart at the view's right edge",
                lightning,
                {{944, 360, -2, 0}, {944, 392, -2, 0}, {944, 424, -2, 0}}},
           Case{"落雷 down-right: from the top edge",
                lightningDiagonal,
                {{520, 320, 2 * k, 2 * k}, {531, 331, 2 * k, 2 * k}}},
           Case{"包囲: a ring flying to its centre",
                ring,
                {{524, 392, -2, 0}, {492, 424, 0, -2}, {460, 392, 2, 0}, {492, 360, 0, 2}}},
           Case{"爆発: all from the centre",
                shooter(4, 4, 7),
                {{100, 207, 0, 2}, {100, 207, -2, 0}, {100, 207, 0, -2}, {100, 207, 2, 0}}},
           Case{"aimed: the line keeps its place and turns to the target", aimed, {{116, 207, 0, -2}}},
           Case{"拡散 laid around the turned direction",
                turned,
                {{100, 184, -2 * std::cos(70 * M_PI / 180), -2 * std::sin(70 * M_PI / 180)},
                 {100, 184, 0, -2},
                 {100, 184, -2 * std::cos(110 * M_PI / 180), -2 * std::sin(110 * M_PI / 180)}}},
       }) {
    SCOPED_TRACE(c.name);
    const auto shots = placeFormation(c.in);
    // Fatal, so that the loop cannot index past the shorter list.
    ASSERT_EQ(shots.size(), c.expected.size());
    for (size_t i = 0; i < shots.size(); ++i) {
      EXPECT_DOUBLE_EQ(shots[i].x, c.expected[i].x) << i;
      EXPECT_DOUBLE_EQ(shots[i].y, c.expected[i].y) << i;
      // Velocities come from sines and cosines and may differ in the last digits, so they get a
      // small tolerance.
      EXPECT_NEAR(shots[i].velX, c.expected[i].velX, 1e-12) << i;
      EXPECT_NEAR(shots[i].velY, c.expected[i].velY, 1e-12) << i;
    }
  }
}

// Formations 3 and 5 are placed around a reference point. Without one there is nowhere to put the
// shots, and the result is an empty list, not a default position.
TEST(Formation, ReferenceFormationsWithoutAReferenceFireNothing) {
  EXPECT_TRUE(placeFormation(shooter(3, 4, 2)).empty());
  EXPECT_TRUE(placeFormation(shooter(5, 4, 2)).empty());
}

TEST(Formation, PrincipalDirectionsFlyExactly) {
  // No stray sideways drift: a shot fired straight up never changes its x.
  EXPECT_EQ(velocityAt(90, 4).x, 0);
  // -270 is the same direction as 90, so angles outside 0 to 360 must give exact results too. A
  // sine or cosine of a converted angle can leave a tiny remainder, which these exact comparisons
  // would reject.
  EXPECT_EQ(velocityAt(-270, 4).y, -4);
  EXPECT_EQ(velocityAt(225, 4).x, 4 * k);
  EXPECT_DOUBLE_EQ(angleOf(0, 1), 270);
  EXPECT_DOUBLE_EQ(angleOf(-1, -1), 45);
}

}  // namespace
}  // namespace kestrova::stage
