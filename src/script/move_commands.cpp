// The movement commands: straight moves, walking that turns back at walls and ledges,
// circles, charges, homing, dodging off the screen and cancelling movement, and the turn and
// jump commands. Each step works out the character's velocity for this sub-step and a facing,
// and leaves the moving and colliding to the world's movement step: the horizontal part is
// added to the sub-step's displacement, the vertical part (flying characters only) to the
// vertical velocity.
#include <algorithm>
#include <cmath>

#include "script/move_commands.h"

#include "script/key_sequence.h"
#include "script/script_runtime.h"

namespace kestrova::script {

using stage::Chara;
using stage::Stage;

namespace {

// The movement settings a command reads.
enum MoveMember : int {
  kAimMode = 1,
  kDirection = 2,
  kAngle = 3,
  kAnglePerClone = 4,
  kMirrorAngle = 5,
  kTargetXOn = 6,
  kTargetYOn = 7,
  kTargetX = 8,
  kTargetY = 9,
  kTargetDotX = 10,
  kTargetDotY = 11,
  kCoordinates = 12,
  kLockX = 14,
  kLockY = 15,
  kMirrorX = 16,
  kMirrorY = 17,
  kFollowTurns = 18,
  kAmountMode = 21,
  kSpeed = 22,
  kSpeedPerClone = 23,
  kDistance = 24,
  kDistancePerClone = 25,
  kDistanceInDots = 26,
  kRadius = 27,
  kRadiusPerClone = 28,
  kTargetSlot = 33,
};

// Absolute directions.
enum Dir : int {
  kFront = 0,
  kBack = 1,
  kLeft = 2,
  kRight = 3,
  kFrontY = 4,
  kBackY = 5,
  kUp = 6,
  kDown = 7,
  kUpLeft = 8,
  kDownLeft = 9,
  kUpRight = 10,
  kDownRight = 11,
  kInput = 12,
};

// Working values every movement keeps (CommandContext::work): begun, then per type from 3.
enum Work : size_t { kBegun = 0, kLastDirection = 1, kLastX = 2, kW3 = 3, kW4, kW5, kW6, kW7 };
// Prepared values (CommandContext::prepared).
enum Prepared : size_t { kSpeedValue = 0, kStartAngle = 1, kRadiusValue = 2, kAngularSpeed = 3 };

constexpr double kPi = 3.14159265358979323846;
const double kInvSqrt2 = 1.0 / std::sqrt(2.0);

// Facing requests.
constexpr int kFaceNone = 0, kFaceLeft = 1, kFaceRight = 2;

int64_t member(const CommandContext& ctx, int number) {
  const records::MoveSettings* m = ctx.move();
  return m ? m->get(number) : 0;
}

bool initiallyRight(const Chara& c) {
  return c.profile.direction == 1;
}

double centreX(const Chara& c) {
  return (c.body.left + c.body.right + 1) / 2;
}
double centreY(const Chara& c) {
  return (c.body.top + c.body.bottom + 1) / 2;
}

// The angle of the settings (degrees, 0..359) for this character.
double settingAngle(const CommandContext& ctx) {
  int64_t a = ctx.chara.cloneValue * member(ctx, kAnglePerClone) + member(ctx, kAngle);
  if (member(ctx, kMirrorAngle) && initiallyRight(ctx.chara)) a = 360 - a;
  a %= 360;
  if (a < 0) a += 360;
  return static_cast<double>(a);
}

// The target offset in dots (mirrored for a character placed facing right).
void targetOffset(const CommandContext& ctx, double& x, double& y) {
  x = static_cast<double>(member(ctx, kTargetDotX) + member(ctx, kTargetX) * 32);
  y = static_cast<double>(member(ctx, kTargetDotY) + member(ctx, kTargetY) * 32);
  if (initiallyRight(ctx.chara)) {
    if (member(ctx, kMirrorX)) x = -x;
    if (member(ctx, kMirrorY)) y = -y;
  }
}

// The hero's input direction as one of the absolute directions; nothing held is "前".
int inputDirection(const Stage& stage) {
  const uint16_t w = stage.inputDirection;
  int h = 0, v = 0;
  if ((w & kDirLeft) && !(w & kDirRight)) h = -1;
  if ((w & kDirRight) && !(w & kDirLeft)) h = 1;
  if ((w & kDirUp) && !(w & kDirDown)) v = -1;
  if ((w & kDirDown) && !(w & kDirUp)) v = 1;
  if (h < 0) return v < 0 ? kUpLeft : v > 0 ? kDownLeft : kLeft;
  if (h > 0) return v < 0 ? kUpRight : v > 0 ? kDownRight : kRight;
  if (v != 0) return v < 0 ? kUp : kDown;
  return kFront;
}

}  // namespace

// Resolves the relative directions against the facing (0 left, 1 right).
int absoluteDirection(const Stage& stage, int direction, int facing) {
  if (direction == kInput) direction = inputDirection(stage);
  switch (direction) {
    case kFront:
      return facing == 1 ? kRight : kLeft;
    case kBack:
      return facing == 1 ? kLeft : kRight;
    case kFrontY:
      return kUp;
    case kBackY:
      return kDown;
    default:
      return direction >= kLeft && direction <= kDownRight ? direction : kLeft;
  }
}

// Unit vector of an absolute direction (diagonals 1/sqrt(2) on both axes).
void directionVector(int direction, double& x, double& y) {
  x = y = 0;
  switch (direction) {
    case kLeft:
      x = -1;
      break;
    case kRight:
      x = 1;
      break;
    case kUp:
      y = -1;
      break;
    case kDown:
      y = 1;
      break;
    case kUpLeft:
      x = -kInvSqrt2, y = -kInvSqrt2;
      break;
    case kDownLeft:
      x = -kInvSqrt2, y = kInvSqrt2;
      break;
    case kUpRight:
      x = kInvSqrt2, y = -kInvSqrt2;
      break;
    case kDownRight:
      x = kInvSqrt2, y = kInvSqrt2;
      break;
    default:
      break;
  }
}

namespace {

double baseAngle(int direction) {
  switch (direction) {
    case kRight:
      return 180;
    case kUp:
      return 90;
    case kDown:
      return 270;
    case kUpLeft:
      return 45;
    case kDownLeft:
      return 315;
    case kUpRight:
      return 135;
    case kDownRight:
      return 225;
    default:
      return 0;
  }
}

int facingOf(int direction) {
  switch (direction) {
    case kLeft:
    case kUpLeft:
    case kDownLeft:
      return kFaceLeft;
    case kRight:
    case kUpRight:
    case kDownRight:
      return kFaceRight;
    default:
      return kFaceNone;
  }
}

int facingOfVelocity(double vx) {
  return vx < 0 ? kFaceLeft : vx > 0 ? kFaceRight : kFaceNone;
}

// Hands the velocity and facing to the character for this sub-step.
void drive(CommandContext& ctx, double vx, double vy, int facing) {
  Chara& c = ctx.chara;
  const bool flying = c.flying != stage::kFlyingOff;
  if (!member(ctx, kLockX)) c.dx += vx;
  if (flying && !member(ctx, kLockY)) c.vy += vy;
  if (facing != kFaceNone && !c.fixedDirection) c.direction = facing == kFaceRight ? 1 : 0;
  // Moving shows the walking (flying: flying-move) animation of the set unless the command
  // brings its own.
  const bool moving = (!member(ctx, kLockX) && vx != 0) || (flying && !member(ctx, kLockY) && vy != 0);
  if (moving && ctx.command.animation == 0 && !c.animationMarked) {
    c.animation = flying ? 3 : 1;
    c.animationMarked = 1;
  }
}

Chara* targetOf(CommandContext& ctx) {
  const int64_t slot = member(ctx, kTargetSlot);
  if (slot < 0 || slot > 3) return nullptr;
  const int serial = ctx.chara.targets[static_cast<size_t>(slot)];
  if (serial < 0) return nullptr;
  Chara* t = ctx.stage.findBySerial(serial);
  return t && t->alive() ? t : nullptr;
}

// Set-up shared by the movements: the speed and, for the straight-type moves, the amount
// mode.
int prepareMove(CommandContext& ctx) {
  const double n = std::max(1, ctx.script.subSteps());
  CommandState& s = ctx.state;
  double speed =
      static_cast<double>(member(ctx, kSpeedPerClone) * ctx.chara.cloneValue + member(ctx, kSpeed)) * 0.1 / n;
  const int64_t amount = member(ctx, kAmountMode);
  if (amount == 1 || amount == 2) {
    double d =
        static_cast<double>(member(ctx, kDistance) + member(ctx, kDistancePerClone) * ctx.chara.cloneValue);
    if (member(ctx, kDistanceInDots) != 1) d *= 16;
    if (amount == 1) {
      speed = s.duration > 0 ? d / s.duration : 0;
    } else if (speed != 0) {
      const double steps = std::fabs(d / speed);
      s.duration = steps < 2147483647.0 ? static_cast<int32_t>(steps) : 2147483647;
    }
  }
  ctx.prepared()[kSpeedValue] = speed;
  return 0;
}

// ---- 2 "直線移動"

int straight(CommandContext& ctx) {
  Chara& c = ctx.chara;
  auto& w = ctx.work();
  const double speed = ctx.prepared()[kSpeedValue];
  if (w[kBegun] == 0) {
    w[kBegun] = 1;
    w[kLastDirection] = c.direction;
    double vx = 0, vy = 0;
    int facing = kFaceNone;
    if (member(ctx, kAimMode) == 0) {
      const int dir = absoluteDirection(ctx.stage, static_cast<int>(member(ctx, kDirection)), c.direction);
      const double angle = settingAngle(ctx);
      if (angle == 0) {
        directionVector(dir, vx, vy);
        vx *= speed;
        vy *= speed;
      } else {
        const double a = (angle + baseAngle(dir)) * kPi / 180;
        vx = -std::cos(a) * speed;
        vy = -std::sin(a) * speed;
      }
      facing = facingOf(dir);
    } else {
      double ox, oy;
      targetOffset(ctx, ox, oy);
      double px = 0, py = 0;
      switch (member(ctx, kCoordinates)) {
        case 0: {
          const CharaFlows& cf = ctx.flows;
          px = cf.homeX + ox, py = cf.homeY + oy;
          break;
        }
        case 1:
          px = centreX(c) + ox, py = centreY(c) + oy;
          break;
        case 2:
          px = (member(ctx, kTargetX) + 10) * 32.0 + 16 + static_cast<double>(member(ctx, kTargetDotX));
          py = (member(ctx, kTargetY) + 10) * 32.0 + 16 + static_cast<double>(member(ctx, kTargetDotY));
          break;
        default:
          px = ctx.stage.scrollX.position + ox, py = ctx.stage.scrollY.position + oy;
          break;
      }
      const double dx = member(ctx, kTargetXOn) ? px - centreX(c) : 0;
      const double dy = member(ctx, kTargetYOn) ? py - centreY(c) : 0;
      const double len = std::hypot(dx, dy);
      if (len > 0) {
        vx = dx / len * speed;
        vy = dy / len * speed;
      }
      facing = facingOfVelocity(vx);
    }
    if (c.flying == stage::kFlyingOff) vy = 0;
    w[kW3] = vx, w[kW4] = vy, w[kW5] = facing;
  } else if (member(ctx, kFollowTurns) && w[kLastDirection] != c.direction) {
    w[kW3] = -w[kW3], w[kW4] = -w[kW4];
    w[kW5] = w[kW5] == kFaceLeft ? kFaceRight : w[kW5] == kFaceRight ? kFaceLeft : kFaceNone;
  }
  drive(ctx, w[kW3], w[kW4], static_cast<int>(w[kW5]));
  w[kLastDirection] = c.direction;
  return 0;
}

// ---- 3 "地上折り返し移動"

// Whether a solid block lies where the front of the body would be after moving `step` dots.
bool wallAhead(Stage& stage, Chara& c, int dir, double step) {
  const double fx = dir == 1 ? c.right + step : c.x - step;
  const double rows[3] = {c.y + 1, (c.y + c.bottom) / 2, c.bottom};
  for (double y : rows)
    if (stage.solidityAt(fx, y, c) != 0) return true;
  return false;
}

// Whether the front foot would step over nothing.
bool ledgeAhead(Stage& stage, Chara& c, int dir, double step) {
  if (c.riding) return false;
  const double fx = dir == 1 ? c.right + step : c.x - step;
  return stage.solidityAt(fx, c.bottom + 2, c) == 0;
}

int walk(CommandContext& ctx) {
  Chara& c = ctx.chara;
  if (c.stopped) return 0;
  auto& w = ctx.work();
  const double speed = std::fabs(ctx.prepared()[kSpeedValue]);
  if (w[kBegun] == 0) {
    w[kBegun] = 1;
    w[kW3] = c.direction;
    w[kW4] = 0;  // drove last step
  }
  int dir = c.fixedDirection ? static_cast<int>(w[kW3]) : c.direction;
  Stage& stage = ctx.stage;
  // The floor reference comes and goes while standing (gravity pulls the feet into the floor
  // only now and then): look at the cell under the feet instead.
  const bool grounded = stage.standing(c) && c.vy >= 0;
  if (grounded && speed > 0) {
    // Held back last step (a block character, the screen's edge) counts as a wall too.
    const bool stuck = w[kW4] != 0 && std::fabs(c.x - w[kLastX]) < speed * 0.5;
    if (stuck || wallAhead(stage, c, dir, speed) || ledgeAhead(stage, c, dir, speed)) {
      dir = 1 - dir;
      if (wallAhead(stage, c, dir, speed) || ledgeAhead(stage, c, dir, speed)) {
        // Nowhere to go: stand, facing the other way.
        w[kW3] = dir;
        w[kW4] = 0;
        w[kLastX] = c.x;
        drive(ctx, 0, 0, dir == 1 ? kFaceRight : kFaceLeft);
        return 0;
      }
    }
  }
  w[kW3] = dir;
  w[kW4] = speed > 0 ? 1 : 0;
  w[kLastX] = c.x;
  drive(ctx, dir == 1 ? speed : -speed, 0, dir == 1 ? kFaceRight : kFaceLeft);
  return 0;
}

// ---- 4 "円移動"

int prepareCircle(CommandContext& ctx) {
  const double n = std::max(1, ctx.script.subSteps());
  CommandState& s = ctx.state;
  const int64_t c = ctx.chara.cloneValue;
  ctx.prepared()[kRadiusValue] = static_cast<double>(
      std::clamp<int64_t>(member(ctx, kRadiusPerClone) * c + member(ctx, kRadius), 0, 20) * 16);
  const double a = initiallyRight(ctx.chara) && member(ctx, kMirrorX) ? 180 : 0;
  const double start = a + static_cast<double>(member(ctx, kAnglePerClone) * c + member(ctx, kAngle));
  const double end = a + static_cast<double>(member(ctx, kDistancePerClone) * c + member(ctx, kDistance));
  ctx.prepared()[kStartAngle] = start;
  // Speed in tenths of a degree per frame; or from the angle to turn through.
  double omega = static_cast<double>(member(ctx, kSpeedPerClone) * c + member(ctx, kSpeed)) * 0.1 / n;
  const int64_t amount = member(ctx, kAmountMode);
  if (amount == 1) {
    omega = s.duration > 0 ? std::fabs(end - start) / s.duration : 0;
  } else if (amount == 2 && omega != 0) {
    const double steps = std::fabs((end - start) / omega);
    s.duration = steps < 2147483647.0 ? static_cast<int32_t>(steps) : 2147483647;
  }
  ctx.prepared()[kAngularSpeed] = std::fabs(omega);
  return 0;
}

int circle(CommandContext& ctx) {
  Chara& c = ctx.chara;
  auto& w = ctx.work();
  const double r = ctx.prepared()[kRadiusValue];
  if (w[kBegun] == 0) {
    w[kBegun] = 1;
    const double t = ctx.prepared()[kStartAngle] * kPi / 180;
    w[kW3] = centreX(c) - r * std::cos(t);
    w[kW4] = centreY(c) + r * std::sin(t);
    w[kW5] = ctx.prepared()[kStartAngle];
  }
  // Positions on the circle are centre + r (cos t, -sin t): a growing angle turns anticlockwise
  // on the screen.
  int sense = -1;  // "右回り"
  switch (member(ctx, kDirection)) {
    case 1:
      sense = 1;
      break;
    case 2:
      sense = c.direction == 0 ? -1 : 1;
      break;
    case 3:
      sense = c.direction == 0 ? 1 : -1;
      break;
    default:
      break;
  }
  if (initiallyRight(c)) {
    if (member(ctx, kMirrorX)) sense = -sense;
    if (member(ctx, kMirrorY)) sense = -sense;
  }
  w[kW5] = std::fmod(w[kW5] + sense * ctx.prepared()[kAngularSpeed], 360.0);
  const double t = w[kW5] * kPi / 180;
  const double vx = w[kW3] + r * std::cos(t) - centreX(c);
  double vy = w[kW4] - r * std::sin(t) - centreY(c);
  if (c.flying == stage::kFlyingOff) vy = 0;
  drive(ctx, vx, vy, facingOfVelocity(vx));
  return 0;
}

// ---- 5 "突撃移動"

int charge(CommandContext& ctx) {
  Chara& c = ctx.chara;
  auto& w = ctx.work();
  if (w[kBegun] == 0) {
    w[kBegun] = 1;
    w[kW3] = w[kW4] = 0;
    w[kW5] = -1;  // no target: the move does nothing
    Chara* t = targetOf(ctx);
    if (!t) return 0;
    const double speed = ctx.prepared()[kSpeedValue];
    double dx = centreX(*t) - centreX(c), dy = centreY(*t) - centreY(c);
    const double angle = settingAngle(ctx);
    if (angle != 0) {
      // Turned on the screen (y down): a positive angle turns the aim anticlockwise.
      const double a = -angle * kPi / 180;
      const double rx = dx * std::cos(a) - dy * std::sin(a);
      const double ry = dx * std::sin(a) + dy * std::cos(a);
      dx = rx, dy = ry;
    }
    if (c.flying != stage::kFlyingOff) {
      const double len = std::hypot(dx, dy);
      if (len > 0) w[kW3] = dx / len * speed, w[kW4] = dy / len * speed;
    } else {
      w[kW3] = dx < 0 ? -speed : dx > 0 ? speed : 0;
    }
    w[kW5] = facingOfVelocity(w[kW3]);
  }
  if (w[kW5] < 0) return 0;
  drive(ctx, w[kW3], w[kW4], static_cast<int>(w[kW5]));
  return 0;
}

// ---- 6 "誘導移動"

int prepareHoming(CommandContext& ctx) {
  prepareMove(ctx);
  const int64_t s = member(ctx, kRadiusPerClone) * ctx.chara.cloneValue + member(ctx, kRadius);
  ctx.prepared()[kRadiusValue] = static_cast<double>(std::max<int64_t>(0, s) * ctx.script.subSteps());
  return 0;
}

int homing(CommandContext& ctx) {
  Chara& c = ctx.chara;
  auto& w = ctx.work();
  Chara* t = targetOf(ctx);
  if (!t) return 0;
  double ox, oy;
  targetOffset(ctx, ox, oy);
  const double tx = centreX(*t) + ox, ty = centreY(*t) + oy;
  const double sluggish = ctx.prepared()[kRadiusValue];
  if (w[kBegun] == 0) {
    w[kBegun] = 1;
    w[kW3] = w[kW5] = tx;
    w[kW4] = w[kW6] = ty;
    w[kW7] = 0;
  }
  // The aim point follows the target one renewal behind: every `sluggish` steps it takes the
  // position recorded at the renewal before.
  if (sluggish <= 0) {
    w[kW3] = tx, w[kW4] = ty;
  } else if (++w[kW7] >= sluggish) {
    w[kW7] = 0;
    w[kW3] = w[kW5], w[kW4] = w[kW6];
    w[kW5] = tx, w[kW6] = ty;
  }
  const double speed = std::fabs(ctx.prepared()[kSpeedValue]);
  const double dx = w[kW3] - centreX(c), dy = w[kW4] - centreY(c);
  double vx = 0, vy = 0;
  if (c.flying != stage::kFlyingOff) {
    const double len = std::hypot(dx, dy);
    if (len <= speed) {
      vx = dx, vy = dy;
    } else if (len > 0) {
      vx = dx / len * speed, vy = dy / len * speed;
    }
  } else {
    vx = std::clamp(dx, -speed, speed);
  }
  // Close enough on the axis: keep the facing (no turning back and forth over the point).
  drive(ctx, vx, vy, std::fabs(dx) >= 1 ? facingOfVelocity(vx) : kFaceNone);
  return 0;
}

// ---- 7 "画面外回避移動"

int dodge(CommandContext& ctx) {
  Chara& c = ctx.chara;
  const double speed = std::fabs(ctx.prepared()[kSpeedValue]);
  auto& w = ctx.work();
  if (w[kBegun] == 0) {
    // Away from the screen's centre, by the shortest way off it.
    w[kBegun] = 1;
    const double sx = ctx.stage.scrollX.position + 320, sy = ctx.stage.scrollY.position + 240;
    double dx = centreX(c) - sx, dy = centreY(c) - sy;
    if (c.flying == stage::kFlyingOff) dy = 0;
    if (dx == 0 && dy == 0) dx = c.direction == 1 ? 1 : -1;
    // Which edge is nearer decides the axis for flying characters.
    if (dy != 0) {
      const double toX = 320 - std::fabs(dx), toY = 240 - std::fabs(dy);
      if (toX <= toY)
        dy = 0;
      else
        dx = 0;
    }
    w[kW3] = dx < 0 ? -speed : dx > 0 ? speed : 0;
    w[kW4] = dy < 0 ? -speed : dy > 0 ? speed : 0;
  }
  drive(ctx, w[kW3], w[kW4], facingOfVelocity(w[kW3]));
  return 0;
}

// ---- 8 "移動の無効化"

int cancelMove(CommandContext& ctx) {
  Chara& c = ctx.chara;
  c.dx = 0;
  c.vy = 0;
  c.inertiaX = c.inertiaY = 0;
  c.jumping = 0;
  c.stopped = 1;
  c.anchorX = c.anchorY = 0;
  return 0;
}

// ---- 9 "向き変更"

int turn(CommandContext& ctx) {
  if (!ctx.oncePerFrame()) return 0;
  Chara& c = ctx.chara;
  if (!c.fixedDirection) return 0;
  const int choice = ctx.parameter(0);
  int direction = c.direction;
  if (choice == 0 || choice == 1) {
    direction = choice;
  } else if (choice >= 2 && choice <= 9) {
    const int serial = c.targets[static_cast<size_t>((choice - 2) / 2)];
    const Chara* t = serial >= 0 ? ctx.stage.findBySerial(serial) : nullptr;
    if (!t || t->removed) return 0;
    direction = centreX(*t) > centreX(c) ? 1 : 0;
    if (choice % 2 == 1) direction = 1 - direction;
  } else if (choice == 10 || choice == 11) {
    direction = c.lastHitSide == 1 ? 1 : 0;
    if (choice == 11) direction = 1 - direction;
  } else {
    return 0;
  }
  c.direction = direction;
  ctx.playSound();
  return 0;
}

// ---- 10 "ジャンプ"

int jump(CommandContext& ctx) {
  Chara& c = ctx.chara;
  stage::JumpParams p;
  p.mode = c.isHero() ? ctx.parameter(0) : 0;
  p.fullSpeed = ctx.parameter(1);
  p.height = ctx.parameter(2);
  p.lowSpeed = ctx.parameter(3);
  p.lowHeight = ctx.parameter(4);
  p.holdLimit = ctx.state.duration;
  p.sound = ctx.command.soundOnScreen && !c.onScreen ? 0 : ctx.command.sound;
  if (ctx.flow && ctx.flow->entry().keyStepCount) {
    p.keyCondition = true;
    p.held = !ctx.stage.inputDevice ||
             lastKeyHeld(*ctx.stage.inputDevice, *ctx.flow->block, ctx.flow->entry(), c.direction == 0);
  }
  // "Started" belongs to this run of the command: a key held since the last landing may
  // start the next jump command's jump.
  if (ctx.work()[kBegun] == 0) {
    ctx.work()[kBegun] = 1;
    c.jumpStarted = 0;
  }
  c.anchorX = c.anchorY = 0;
  ctx.stage.jumpStep(c, p);
  return 0;
}

}  // namespace

void registerMoveCommands(CommandTable& table) {
  table.set(2, {straight, prepareMove, true});
  table.set(3, {walk, prepareMove, true});
  table.set(4, {circle, prepareCircle, true});
  table.set(5, {charge, prepareMove, true});
  table.set(6, {homing, prepareHoming, true});
  table.set(7, {dodge, prepareMove, true});
  table.set(8, {cancelMove, nullptr, true});
  table.set(9, {turn, nullptr, false});
  table.set(10, {jump, nullptr, false});
}

}  // namespace kestrova::script
