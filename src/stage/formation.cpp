#include "stage/formation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stage/numeric.h"

namespace kestrova::stage {

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kDiagonal = std::sqrt(0.5);  // 1 / sqrt 2

// Horizontal and vertical sense of a direction code: -1, 0 or 1 each.
struct Sense {
  int x = 0, y = 0;
};

Sense senseOf(int direction) {
  switch (direction) {
    case 2:
      return {-1, 0};
    case 3:
      return {1, 0};
    case 6:
      return {0, -1};
    case 7:
      return {0, 1};
    case 8:
      return {-1, -1};
    case 9:
      return {-1, 1};
    case 10:
      return {1, -1};
    case 11:
      return {1, 1};
    default:
      return {-1, 0};
  }
}

double trunc(double v) {
  return static_cast<double>(toInt(v));
}

// The common values of the body-relative formations.
struct Body {
  int sl, st, sr, sb, ws, hs, cx, cy;
};

Body bodyOf(const FormationInput& in) {
  return {in.left,
          in.top,
          in.right,
          in.bottom,
          in.width,
          in.height,
          in.left + in.width / 2,
          in.top + in.height / 2};
}

// The point just outside the shooter in the flight direction (top-left of the shot).
Point frontPoint(const Body& b, Sense d, int w, int h) {
  if (d.y == 0) return {d.x < 0 ? double(b.sl + 1 - w) : double(b.sr + 1), double(b.cy - h / 2)};
  if (d.x == 0) return {double(b.cx - w / 2), d.y < 0 ? double(b.st - h) : double(b.sb + 1)};
  const double ex =
      d.x < 0 ? -trunc(kDiagonal * (b.ws / 2 + w / 2 - 1)) : trunc(kDiagonal * (b.sr - b.cx + 1 + w / 2));
  const double ey =
      d.y < 0 ? -trunc(kDiagonal * (b.hs / 2 + h / 2)) : trunc(kDiagonal * (b.sb - b.cy + 1 + h / 2));
  return {b.cx + ex - w / 2, b.cy + ey - h / 2};
}

// Angled placement: the shot sits just outside the shooter's outline along the turned
// direction; the shots of a line stand across that direction, centred on it.
std::vector<Point> angledPoints(const Body& b, double degrees, int n, int gap, int w, int h, bool line) {
  const Point u = velocityAt(degrees, 1);
  auto reach = [&](double halfW, double halfH) {
    const double inf = std::numeric_limits<double>::infinity();
    const double tx = std::fabs(u.x) > 1e-12 ? halfW / std::fabs(u.x) : inf;
    const double ty = std::fabs(u.y) > 1e-12 ? halfH / std::fabs(u.y) : inf;
    return std::min(tx, ty);
  };
  const double t = reach(b.ws / 2.0, b.hs / 2.0) + reach(w / 2.0, h / 2.0);
  const Point centre{b.cx + u.x * t, b.cy + u.y * t};
  const Point across{-u.y, u.x};
  const double span = w * std::fabs(across.x) + h * std::fabs(across.y);
  std::vector<Point> points;
  for (int i = 0; i < (line ? n : 1); ++i) {
    const double along = line ? (i - (n - 1) / 2.0) * (gap + span) : 0.0;
    points.push_back(
        {trunc(centre.x + across.x * along - w / 2), trunc(centre.y + across.y * along - h / 2)});
  }
  return points;
}

double normalised(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  return a;
}

// The aim angle of a shot whose top-left is `p`, or the direction's angle without a target.
double aimAngle(const FormationInput& in, Point p, double directionDegrees) {
  if (!in.aimAt) return directionDegrees;
  const double dx = in.aimAt->x - (p.x + in.shotWidth / 2);
  const double dy = in.aimAt->y - (p.y + in.shotHeight / 2);
  if (dx == 0 && dy == 0) return directionDegrees;
  return angleOf(dx, dy);
}

void bodyFormation(const FormationInput& in, std::vector<ShotStart>& out) {
  const Body b = bodyOf(in);
  const Sense d = senseOf(in.direction);
  const int n = std::max(1, in.count);
  const int w = in.shotWidth, h = in.shotHeight;
  const double dirAngle = directionAngle(in.direction);
  auto add = [&](Point p, double degrees) {
    const Point v = velocityAt(degrees, in.speed);
    out.push_back({p.x + in.offsetX, p.y + in.offsetY, v.x, v.y});
  };

  if (in.formation == 2) {  // "拡散": a fan from the front point
    const double step = in.values[0];
    const double first = n % 2 ? n / 2 : n / 2 - 0.5;
    Point p = frontPoint(b, d, w, h);
    double base = aimAngle(in, p, dirAngle);
    if (in.angledPlacement) {
      p = angledPoints(b, base + in.cloneAngle, 1, 0, w, h, false).front();
      base = aimAngle(in, p, dirAngle);
    }
    for (int i = 0; i < n; ++i) add(p, base + in.cloneAngle - step * first + step * i);
    return;
  }

  const int gap = in.values[0] * 16;  // W
  std::vector<Point> points;
  if (in.formation == 0 && in.angledPlacement) {
    const Point centre{double(b.cx - w / 2), double(b.cy - h / 2)};
    points = angledPoints(b, aimAngle(in, centre, dirAngle) + in.cloneAngle, n, gap, w, h, true);
  } else if (in.formation == 0) {  // "直進A": a line across the flight, centred on the front point
    const Point f = frontPoint(b, d, w, h);
    if (d.y == 0) {
      const int y0 = b.cy - (n - 1) * gap / 2 - n * (h / 2);
      for (int i = 0; i < n; ++i) points.push_back({f.x, double(y0 + i * (gap + h))});
    } else if (d.x == 0) {
      const int x0 = b.cx - (n - 1) * gap / 2 - n * (w / 2);
      for (int i = 0; i < n; ++i) points.push_back({double(x0 + i * (gap + w)), f.y});
    } else {
      // Up-left and down-right lines run from lower left to upper right, the others from upper
      // left to lower right.
      const int slope = d.x == d.y ? -1 : 1;
      const double x0 = f.x - trunc(kDiagonal * (n - 1) * (gap / 2 + w / 2));
      const double y0 = f.y - slope * trunc(kDiagonal * (n - 1) * (h / 2 + gap / 2));
      for (int i = 0; i < n; ++i)
        points.push_back(
            {x0 + trunc(kDiagonal * i * (gap + w)), y0 + slope * trunc(kDiagonal * i * (gap + h))});
    }
  } else {  // "直進B": a column standing on the shooter's bottom, beside it
    const bool leftSide = d.x < 0 || (d.x == 0 && in.facing == 0);
    const double x = leftSide ? b.sl + 1 - w : b.sr + 1;
    for (int i = 0; i < n; ++i) points.push_back({x, double(b.sb + 1 - h - i * (gap + h))});
  }
  for (const Point& p : points) add(p, aimAngle(in, p, dirAngle) + in.cloneAngle);
}

void lightning(const FormationInput& in, std::vector<ShotStart>& out) {
  if (!in.reference) return;
  const int n = std::max(1, in.count);
  const int lines = std::max(1, in.values[1]);
  const int w = in.shotWidth, h = in.shotHeight;
  const double s = in.speed, k = kDiagonal;
  const double u = in.lightningNoGap ? 0 : in.values[0] * 16;
  const double c = in.values[2] * 16;
  const double cx = trunc(in.reference->x - in.scrollX), cy = trunc(in.reference->y - in.scrollY);
  Point start, step, velocity, offset;
  switch (in.direction) {
    case 2:
      start = {640.0 - w, cy - h / 2};
      step = {-(w + u), 0};
      velocity = {-s, 0};
      offset = {0, c};
      break;
    case 3:
      start = {0, cy - h / 2};
      step = {w + u, 0};
      velocity = {s, 0};
      offset = {0, c};
      break;
    case 6:
      start = {cx - w / 2, 480.0 - h};
      step = {0, -(h + u)};
      velocity = {0, -s};
      offset = {c, 0};
      break;
    case 7:
      start = {cx - w / 2, 0};
      step = {0, h + u};
      velocity = {0, s};
      offset = {c, 0};
      break;
    case 8: {  // up-left: comes from the right or the bottom edge
      const double t = std::min(640 - cx, 480 - cy);
      start = {cx + t - w, cy + t - h};
      step = {-k * (w + u), -k * (h + u)};
      velocity = {-k * s, -k * s};
      offset = {k * c, -k * c};
      break;
    }
    case 9: {  // down-left: from the right or the top edge
      const double t = std::min(640 - cx, cy);
      start = {cx + t - w, cy - t};
      step = {-k * (w + u), k * (h + u)};
      velocity = {-k * s, k * s};
      offset = {k * c, k * c};
      break;
    }
    case 10: {  // up-right: from the left or the bottom edge
      const double t = std::min(cx, 480 - cy);
      start = {cx - t, cy + t - h};
      step = {k * (w + u), -k * (h + u)};
      velocity = {k * s, -k * s};
      offset = {k * c, k * c};
      break;
    }
    default: {  // down-right: from the left or the top edge
      const double t = std::min(cx, cy);
      start = {cx - t, cy - t};
      step = {k * (w + u), k * (h + u)};
      velocity = {k * s, k * s};
      offset = {k * c, -k * c};
      break;
    }
  }
  if (in.cloneAngle != 0) velocity = velocityAt(directionAngle(in.direction) + in.cloneAngle, s);
  // The lines are centred on the start point.
  const double back = (lines - 1) / 2.0;
  const double ox = trunc(in.scrollX) + in.offsetX, oy = trunc(in.scrollY) + in.offsetY;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < lines; ++j) {
      const double x = start.x + trunc(step.x * i) + trunc(offset.x * (j - back));
      const double y = start.y + trunc(step.y * i) + trunc(offset.y * (j - back));
      out.push_back({x + ox, y + oy, velocity.x, velocity.y});
    }
}

}  // namespace

double directionAngle(int direction) {
  switch (direction) {
    case 3:
      return 180;
    case 6:
      return 90;
    case 7:
      return 270;
    case 8:
      return 45;
    case 9:
      return 315;
    case 10:
      return 135;
    case 11:
      return 225;
    default:
      return 0;
  }
}

Point velocityAt(double degrees, double speed) {
  const double a = normalised(degrees);
  double c, s;
  if (std::fmod(a, 45.0) == 0) {
    // Exact on the eight principal directions: a straight shot has no stray sideways drift.
    static const double kCos[8] = {1, kDiagonal, 0, -kDiagonal, -1, -kDiagonal, 0, kDiagonal};
    static const double kSin[8] = {0, kDiagonal, 1, kDiagonal, 0, -kDiagonal, -1, -kDiagonal};
    const int i = static_cast<int>(a / 45.0) & 7;
    c = kCos[i];
    s = kSin[i];
  } else {
    c = std::cos(a * kPi / 180);
    s = std::sin(a * kPi / 180);
  }
  return {-c * speed, -s * speed};
}

double angleOf(double dx, double dy) {
  return normalised(std::atan2(-dy, -dx) * 180 / kPi);
}

std::vector<ShotStart> placeFormation(const FormationInput& in) {
  std::vector<ShotStart> out;
  const int n = std::max(1, in.count);
  const int w = in.shotWidth, h = in.shotHeight;
  switch (in.formation) {
    case 0:
    case 1:
    case 2:
      bodyFormation(in, out);
      break;
    case 3:
      lightning(in, out);
      break;
    case 4: {  // "爆発": all from the centre, evenly over the full circle
      const Body b = bodyOf(in);
      const Point p{double(b.cx - w / 2), double(b.cy - h / 2)};
      const double first = aimAngle(in, p, directionAngle(in.direction)) + in.cloneAngle;
      for (int i = 0; i < n; ++i) {
        const Point v = velocityAt(first + 360.0 * i / n, in.speed);
        out.push_back({p.x + in.offsetX, p.y + in.offsetY, v.x, v.y});
      }
      break;
    }
    case 5: {  // "包囲": a ring around the reference, every shot flying to its centre
      if (!in.reference) break;
      const double r = in.values[0] * 16.0;
      const double cx = trunc(in.reference->x), cy = trunc(in.reference->y);
      const double first = directionAngle(in.direction) + in.cloneAngle;
      for (int i = 0; i < n; ++i) {
        const double a = first + 360.0 * i / n;
        const Point unit = velocityAt(a, 1);  // (-cos a, -sin a)
        const double x = std::round(cx - r * unit.x), y = std::round(cy - r * unit.y);
        out.push_back({x - w / 2 + in.offsetX, y - h / 2 + in.offsetY, unit.x * in.speed, unit.y * in.speed});
      }
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace kestrova::stage
