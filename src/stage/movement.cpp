// Character movement of one sub-step: the horizontal and vertical moves, gravity, jumps, the
// position clamps and the hero's floor effects.
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

#include "stage/numeric.h"
#include "stage/stage.h"

namespace kestrova::stage {

namespace {

// |value| reduced by `amount`; 0 when that would cross zero.
double reduceMagnitude(double value, double amount) {
  if (value > 0) return value - amount > 0 ? value - amount : 0.0;
  if (value < 0) return value + amount < 0 ? value + amount : 0.0;
  return 0.0;
}

double clampStep(double v, double limit) {
  if (v > limit) return limit;
  if (v < -limit) return -limit;
  return v;
}

}  // namespace

// Solves for the take-off speed whose rise, with gravity added before each move, adds up to the
// height. With gravity 8 and a height of 3, h is 48, d is 3136 and v is -32; the steps are then
// 24, 16 and 8 dots up, which total 48.
double Stage::jumpVelocity(double heightHbl, bool isHero) const {
  const double g = settings.gravity;
  const double h = heightHbl * 16;
  const double d = g * (g + 8 * h);
  // Without gravity (or with a height that cannot be reached) there is no jump to make.
  if (g <= 0 || d < 0) return 0.0;
  double v = (-g - std::sqrt(d)) / 2;
  if (isHero) v *= 0.99 - 0.025 * settings.gravitySetting;
  return v;
}

// -v / g is the number of gravity steps that use up the take-off speed. With n at 4 and v / g at
// -92 the result is (4 + 92) / 4 / 6 + 1 = 5. Zero or negative gravity returns before the
// division.
int Stage::jumpDuration(double heightHbl, bool isHero) const {
  const double g = settings.gravity;
  if (g <= 0) return 1;
  const double v = jumpVelocity(heightHbl, isHero);
  return toInt((settings.n - v / g) / settings.n / 6 + 1);
}

void Stage::jumpStep(Chara& c, const JumpParams& p) {
  if (c.flying != kFlyingOff || c.jumpRan) return;
  c.jumpRan = 1;
  const bool held = p.mode == 0 ? true : p.held;
  double height = p.height;
  // In mode 2 the hero's run-up sets the height. With lowHeight 2 and height 6, half of the full
  // speed gives 2 + 4 * 0.5 = 4, provided that is above the low speed.
  if (p.mode == 2 && c.isHero()) {
    const double speed = std::fabs(c.inertiaX);
    const double full = p.fullSpeed * 0.1 / settings.n;
    const double low = p.lowSpeed * 0.1 / settings.n;
    if (speed >= full)
      height = p.height;
    else if (speed <= low)
      height = p.lowHeight;
    else
      height = p.lowHeight + (p.height - p.lowHeight) * speed / full;
  }
  const double v0 = jumpVelocity(height, c.isHero());

  if (!held || c.jumpBlocked) {
    // Letting go before holdLimit shortens a jump that is still rising: vy -10 becomes -3. jumpCut
    // then bars another start except from a ridden character. A blocked jump takes the same path
    // as a released key.
    if (c.jumpCount > 0 && c.jumpCount < p.holdLimit && !c.jumpCut && !c.jumpFinished) {
      c.riding = 0;
      if (c.vy < 0) c.vy *= 0.3;
      c.jumpCut = 1;
    }
    c.jumpCount = 0;
    c.jumpAllowed = 1;
    c.jumpFinished = 0;
  } else {
    ++c.jumpCount;
    // Held to the limit while still rising: jumpAllowed stays 0 until a release or the landing
    // code below sets it, so a key kept down does not start a second jump in the air.
    if (c.jumpCount >= p.holdLimit && (c.vy < 0 || c.riding)) {
      c.jumpCut = 1;
      c.jumpAllowed = 0;
      c.jumpFinished = 1;
    } else if (!c.falling && c.jumpCount <= settings.subSteps && (!c.jumpCut || c.riding) && c.jumpAllowed &&
               !c.jumpStarted) {
      // The press is at most one frame of sub-steps old here, because jumpCount grows with each
      // held step. A key held since long before a landing is too old to start a jump, unless the
      // landing code below resets the count.
      bool start = true;
      if (c.riding) {
        // From a ridden character the jump leaves in the frame's last sub-step.
        start = subStep == settings.subSteps;
        if (start) {
          c.vy = v0 * 1.02;
          c.riding = 0;
        }
      } else {
        c.vy = v0;
      }
      if (start) {
        c.jumping = 1;
        c.jumpStarted = 1;
        if (p.sound > 0) events_->playSound(16 + p.sound);
      }
    }
  }
  // With keyCondition set, landing resets the state once the key is up; without it, landing resets
  // at once and a held key can jump again.
  if (onGround(c) && c.vy >= 0 && (!p.keyCondition || !held)) {
    c.jumpCount = 0;
    c.jumpAllowed = 1;
    c.jumpFinished = 0;
    if (!p.keyCondition) c.jumpStarted = 0;
  }
}

bool Stage::onGround(const Chara& c) const {
  if (c.riding) return true;
  if (c.floorCell < 0) return false;
  return const_cast<Stage*>(this)->solidity(c.floorCell, c) != 0;
}

void Stage::decayMovingImpulses(Chara& c) const {
  const double d = 1.0 / settings.n;
  c.impulseX = reduceMagnitude(c.impulseX, d);
  c.impulseY = reduceMagnitude(c.impulseY, d);
}

// The world clamp across: 3 when the body was put back inside the world's sides. (Its other
// results, outside the stage edges or the scroll limits, are read by no one across.)
inline int Stage::clampWorldX(Chara& c) {
  int r = 0;
  if (c.x < 0) {
    c.x = 0;
    c.dx = 0;
    r = 3;
  } else if (c.x + c.width - 1 >= worldWidth()) {
    c.x = worldWidth() - c.width;
    r = 3;
  }
  c.updateBoxX();
  return r;
}

int Stage::moveX(Chara& c) {
  // A character that nothing moves across stays where it is: its boxes are those of its place
  // already (the body's left edge is still its x, to the bit) and the world clamp keeps it.
  if (c.impulseX == 0 && c.inertiaX == 0 && c.dx == 0 && !c.isHero() &&
      std::bit_cast<uint64_t>(c.body.left) == std::bit_cast<uint64_t>(c.x) && c.x > 0 &&
      c.right < worldWidth())
    return 0;
  if (c.impulseX != 0) {
    c.dx = c.impulseX;
  } else if (c.inertiaX != 0) {
    if (c.frictionOnX) c.inertiaX = reduceMagnitude(c.inertiaX, c.friction);
    if (c.isHero() && c.speedSteps > 0) {
      const double change = (c.speedFactor - 1) * 4 / (60 * settings.n * settings.n);
      const double next = c.inertiaX + (c.inertiaX > 0 ? change : -change);
      c.inertiaX = (next > 0) == (c.inertiaX > 0) ? next : 0.0;
    }
    c.dx += c.inertiaX;
  }
  if (c.isHero()) {
    bool ranOut = false;
    if (c.speedSteps > 0) {
      c.dx *= c.speedFactor;
      ranOut |= --c.speedSteps == 0;
    }
    if (c.pushSteps > 0) {
      c.dx += c.pushSpeed;
      ranOut |= --c.pushSteps == 0;
    }
    if (ranOut) applyHeroFloorPull(c);
  }
  c.dx = clampStep(c.dx, settings.maxStep);
  c.x += c.dx;
  if (c.isHero()) {
    afterMoveX(c);
    return 0;
  }
  // The clamp after the move is the same world clamp again; once clamped it changes nothing.
  return clampWorldX(c) == 3 ? 4 : 0;
}

void Stage::applyHeroFloorPull(Chara& h) {
  if (system.floorPullDownMode) {
    if (h.vy >= 0) h.vy += 1;
    return;
  }
  // Outside floorPullDownMode the hero must be hardly moving down to be pulled: with n at 4, a vy
  // from 0 to 0.25 becomes 1.75 if something solid lies 4 dots below the next position of the
  // feet.
  if (h.vy < 0 || h.vy > 1.0 / settings.n || h.riding || h.falling) return;
  const double cx = h.x + h.dx + h.width / 2;
  if (solidityAt(cx, h.bottom + h.vy + 4, h) != 0) h.vy = 7.0 / settings.n;
}

inline void Stage::moveYMotion(Chara& c) {
  if (c.impulseY != 0) {
    if (c.flying != kFlyingOff) {
      c.vy += c.impulseY;
    } else if (c.impulseY > 0 && onGround(c)) {
      c.impulseY = 0;
    } else {
      c.vy = c.impulseY + (c.vy - c.previousImpulseY);
    }
    c.previousImpulseY = c.impulseY;
  } else if (c.flying != kFlyingOff && c.inertiaY != 0) {
    if (c.frictionOnY) c.inertiaY = reduceMagnitude(c.inertiaY, c.friction);
    c.vy += c.inertiaY;
  }
  c.vy = clampStep(c.vy, settings.maxStep);
  c.y += c.vy;
}

int Stage::moveY(Chara& c) {
  moveYMotion(c);
  const int r = c.isHero() && c.flying != kFlyingOff ? clampScreenY(c) : clampWorldY(c);
  if (c.isHero()) afterMoveY(c);
  if (c.flying == kFlyingOff && (r == 5 || r == 6)) return 7;
  if (!c.isHero() && c.flying != kFlyingOff && (r == 3 || r == 6)) return 8;
  return r;
}

int Stage::moveYOther(Chara& c) {
  assert(!c.isHero());
  moveYMotion(c);
  const int r = clampWorldYEdges(c);
  if (c.flying != kFlyingOff) return r ? 8 : 0;
  if (r) return r == 6 ? 7 : 0;
  // Not put back into the world: at or below the stage's bottom (and not above its top) is
  // the fall the world clamp reports as 5.
  return !(c.y < scrollY.stageStart) && c.bottom >= scrollY.stageEnd ? 7 : 0;
}

void Stage::afterMoveX(Chara& c) {
  if (!c.isHero()) {
    clampWorldX(c);
    return;
  }
  if (!scrollX.autoScroll) scrollX.follow(c.x, c.width);
  if (c.flying != kFlyingOff)
    clampScreenX(c);
  else
    clampStageX(c);
}

void Stage::afterMoveY(Chara& c) {
  if (!c.isHero()) {
    clampWorldY(c);
    return;
  }
  if (!scrollY.autoScroll) scrollY.follow(c.y, c.height);
  if (c.flying != kFlyingOff)
    clampScreenY(c);
  else
    clampStageY(c);
}

// The bounds are the scroll limits, not the camera's present position. upper is exclusive: with
// upper 960 and width 32, x stops at 928 and the last dot is 959.
int Stage::clampScreenX(Chara& c) {
  if (c.x < scrollX.lower) c.x = scrollX.lower;
  if (c.x + c.width - 1 >= scrollX.upper) c.x = scrollX.upper - c.width;
  c.updateBoxX();
  return 0;
}

int Stage::clampScreenY(Chara& c) {
  if (c.y < scrollY.lower) c.y = scrollY.lower;
  if (c.y + c.height - 1 >= scrollY.upper) c.y = scrollY.upper - c.height;
  c.updateBoxY();
  return 0;
}

int Stage::clampStageX(Chara& c) {
  if (c.x < scrollX.stageStart)
    c.x = scrollX.stageStart;
  else if (c.x + c.width - 1 >= scrollX.stageEnd)
    c.x = scrollX.stageEnd - c.width;
  c.updateBoxX();
  return c.x < scrollX.lower || c.right >= scrollX.upper ? 1 : 0;
}

int Stage::clampStageY(Chara& c) {
  if (c.y < scrollY.stageStart)
    c.y = scrollY.stageStart;
  else if (c.y + c.height - 1 >= scrollY.stageEnd)
    c.y = scrollY.stageEnd - c.height;
  c.updateBoxY();
  if (c.y < scrollY.lower) return 1;
  if (c.bottom >= scrollY.upper) return 4;
  return 0;
}

inline int Stage::clampWorldYEdges(Chara& c) {
  int r = 0;
  if (c.height < 320) {
    if (c.y < 0) {
      c.y = 0;
      c.vy = 0;
      r = 3;
    } else if (c.y + c.height - 1 >= worldHeight()) {
      c.y = worldHeight() - c.height;
      r = 6;
    }
  }
  c.updateBoxY();
  return r;
}

int Stage::clampWorldY(Chara& c) {
  if (const int r = clampWorldYEdges(c)) return r;
  if (c.y < scrollY.stageStart) return 2;
  if (c.bottom >= scrollY.stageEnd) return 5;
  if (c.y < scrollY.lower) return 1;
  if (c.bottom >= scrollY.upper) return 4;
  return 0;
}

int Stage::screenEdgeX(Chara& h) {
  const double sx = h.x - scrollX.position;
  if (sx < 0) {
    h.contactLeft = 1;
    h.x = scrollX.position;
  } else if (sx + h.width - 1 >= 640) {
    h.contactRight = 1;
    h.x = scrollX.position + 640 - h.width - 1;
  }
  h.updateBoxX();
  return 0;
}

int Stage::screenEdgeY(Chara& h) {
  const double sy = h.y - scrollY.position;
  int r = 0;
  if (sy < 0) {
    h.contactUp = 1;
    h.y = scrollY.position;
  } else if (sy + h.height - 1 >= 480) {
    h.contactDown = 1;
    h.y = scrollY.position + 480 - h.height - 1;
    if (h.flying == kFlyingOff) r = 2;
  }
  h.updateBoxY();
  return r;
}

void Stage::floorEffects(Chara& h) {
  if (h.floorCell < 0 || solidity(h.floorCell, h) == 0) return;
  const BlockCell& b = blocks.cell(h.floorCell);
  h.jumpBlocked = b.effect == kEffectNoJump ? 1 : 0;
  switch (b.effect) {
    case kEffectSpring:
      playSound(10);
      h.vy = jumpVelocity(b.effectValue, true);
      h.jumping = 1;
      h.jumpCount = jumpDuration(b.effectValue, true);
      break;
    case kEffectSpeed:
      // Refilled on each call over such a floor, so the effect lasts one frame of sub-steps after
      // the last of them.
      h.speedSteps = settings.subSteps;
      h.speedFactor = b.effectValue * 0.01;
      break;
    case kEffectPushLeft:
      h.pushSteps = settings.subSteps;
      h.pushSpeed = -b.effectValue * 0.1 / settings.n;
      if (h.inertiaX > 0) h.inertiaX = 0;
      break;
    case kEffectPushRight:
      h.pushSteps = settings.subSteps;
      h.pushSpeed = b.effectValue * 0.1 / settings.n;
      if (h.inertiaX < 0) h.inertiaX = 0;
      break;
    default:
      break;
  }
}

int Stage::heroFloorItem(Chara& h) {
  if (h.flying != kFlyingOff) return 0;
  if (h.floorItemCooldown > 0) --h.floorItemCooldown;
  // Standing still, the feet leave the floor for a sub-step now and then (gravity pulls less
  // than a dot): a different block means another block stood on, not a sub-step in the air.
  if (h.falling || (h.floorCell >= 0 && h.floorCell != h.itemFloorCell)) h.floorItemCooldown = 0;
  if (h.floorCell >= 0) h.itemFloorCell = h.floorCell;
  if (h.floorCell < 0 || h.floorItemCooldown > 0 || solidity(h.floorCell, h) == 0) return 0;
  const BlockCell& b = blocks.cell(h.floorCell);
  if (b.itemSource == 0) return 0;
  const records::ItemDef* def = itemDefinition(b.itemSource, b.itemEntry);
  if (!def) return 0;
  // Set before the item is taken: on the same block, 60 frames pass before the next one.
  h.floorItemCooldown = 60 * settings.subSteps;
  return hits_->obtainItem(*this, *def);
}

}  // namespace kestrova::stage
