#pragma once
// Where the shots of one formation start and how fast they fly: plain geometry over the
// shooter's body, the view and the pattern's values, with no world behind it.
#include <optional>
#include <vector>

namespace kestrova::stage {

struct Point {
  double x = 0, y = 0;
};

// A shot to create: its top-left in world dots and its velocity in dots per sub-step.
struct ShotStart {
  double x = 0, y = 0;
  double velX = 0, velY = 0;
};

struct FormationInput {
  int formation = 0;
  int count = 1;
  int values[3] = {0, 0, 0};
  int direction = 2;  // a resolved direction code: 2, 3, 6..11
  int facing = 0;     // the shooter's: 0 left, 1 right
  double cloneAngle = 0;
  bool angledPlacement = false;
  // The shooter's body in whole dots (left, top, right, bottom) and size.
  int left = 0, top = 0, right = 0, bottom = 0, width = 0, height = 0;
  int shotWidth = 32, shotHeight = 32;
  double speed = 0;                // dots per sub-step
  std::optional<Point> aimAt;      // world centre of the aim target
  std::optional<Point> reference;  // world centre "落雷" and "包囲" line up with
  double scrollX = 0, scrollY = 0;
  bool lightningNoGap = false;
  int offsetX = 0, offsetY = 0;  // the clone's position offsets
};

// The angle of a direction code (0 left, 90 up, 180 right, 270 down).
double directionAngle(int direction);
// Velocity of `speed` at `degrees`: (-cos a, -sin a) x speed, exact on every multiple of 45.
Point velocityAt(double degrees, double speed);
// The angle whose velocity points along (dx, dy).
double angleOf(double dx, double dy);

// The shots of one formation, in creation order. Empty when "落雷" or "包囲" lack a reference.
std::vector<ShotStart> placeFormation(const FormationInput& in);

}  // namespace kestrova::stage
