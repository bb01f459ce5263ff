/*
 * Turns a shot pattern into live shots, summoned objects or a sword, and flies the shots until
 * they end. formationFor fixes direction, aim and reference once per call; placeFormation then
 * gives the starting places for each clone, and makeShot, placeShot and setUpFlight build a shot
 * from each place before the stage takes it over. In each sub-step ShotSystem::step lets
 * updateShot work out the speed and run the counters, then moveShot applies it, and the area and
 * block tests come last. Speeds are in dots per sub-step and timers count sub-steps, so both are
 * scaled by the stage's settings when a shot is made.
 */
#include "stage/shots.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <utility>

#include "records/database.h"
#include "records/script_records.h"
#include "stage/formation.h"
#include "stage/stage.h"

namespace kestrova::stage {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Clamps of the values a command can hold (the editor's bounds): a damaged file cannot make
// one command fire millions of shots.
constexpr int kMaxCount = 127;
// Clones come on top of the pattern itself: the loops run from 0 to this value inclusive, so 20
// gives 21 passes.
constexpr int kMaxClones = 20;
constexpr int kMaxLines = 50;

// Keeps the low byte and reads it as signed, so a stored 236 becomes 236 - 256 = -20.
int signedByte(int64_t v) {
  return static_cast<int>(static_cast<int8_t>(static_cast<uint8_t>(v)));
}

Point centreOf(const Chara& c) {
  return {c.x + c.width / 2, c.y + c.height / 2};
}

// The direction code a pattern's code comes to for this shooter: 2, 3 or 6..11.
int resolveDirection(int code, const Chara& shooter, uint16_t input) {
  const bool right = shooter.direction == 1;
  switch (code) {
    case kShotForward:
      return right ? kShotRight : kShotLeft;
    case kShotBackward:
      return right ? kShotLeft : kShotRight;
    case kShotForwardVertical:
      return right ? kShotDown : kShotUp;
    case kShotBackwardVertical:
      return right ? kShotUp : kShotDown;
    // Bit 1 is left, 2 right, 4 up and 8 down, and opposite keys held together cancel. An input of
    // 5 gives h = -1 and v = -1, so kShotUpLeft; when nothing is left over, the shot goes the way
    // the shooter faces.
    case kShotInput: {
      const bool l = input & 1, r = input & 2, u = input & 4, d = input & 8;
      const int h = l == r ? 0 : (l ? -1 : 1);
      const int v = u == d ? 0 : (u ? -1 : 1);
      if (h == 0 && v == 0) return right ? kShotRight : kShotLeft;
      if (v == 0) return h < 0 ? kShotLeft : kShotRight;
      if (h == 0) return v < 0 ? kShotUp : kShotDown;
      if (h < 0) return v < 0 ? kShotUpLeft : kShotDownLeft;
      return v < 0 ? kShotUpRight : kShotDownRight;
    }
    // Fixed directions pass through unchanged; an unknown code falls back to the side the shooter
    // faces.
    default:
      return code >= kShotLeft && code <= kShotDownRight && code != kShotForwardVertical &&
                     code != kShotBackwardVertical
                 ? code
                 : (right ? kShotRight : kShotLeft);
  }
}

// Sub-steps until a shot of `speed` dots per sub-step has flown `hbl` half-blocks; 0 acts on
// the first sub-step.
int stepsFor(int hbl, double speed) {
  if (hbl <= 0) return 0;
  const double b = std::fabs(speed);
  // A shot without speed never covers the distance, so the step is put out of reach instead of
  // dividing by zero.
  if (b <= 0) return INT_MAX;
  // 4 half-blocks at 2 dots per sub-step take 16 * 4 / 2 = 32 sub-steps.
  return toInt(16.0 * hbl / b);
}

// The acceleration vector along the velocity (or along `fallback` when the shot stands still).
void pointAcceleration(Shot& s, double stepsPerSecond, Point fallback) {
  double ux = s.velX, uy = s.velY;
  double len = std::hypot(ux, uy);
  if (len <= 0) {
    ux = fallback.x;
    uy = fallback.y;
    len = std::hypot(ux, uy);
  }
  // With no direction to point along, the vector becomes zero; dividing by a length of 0 would put
  // NaN into the velocity.
  if (len <= 0) {
    s.accelX = s.accelY = 0;
    return;
  }
  // The acceleration is the speed gained in a second, but the vector is added in each sub-step.
  // With 240 sub-steps per second, 1.2 becomes 0.005, which a velocity of (3, 4) splits into 0.003
  // and 0.004.
  const double a = s.acceleration / stepsPerSecond;
  s.accelX = ux / len * a;
  s.accelY = uy / len * a;
}

// Shots remember characters by serial, not by pointer. A serial that finds nobody, or finds a dead
// character, gives null here, so callers must test the result.
Chara* liveChara(Stage& st, int serial) {
  Chara* c = st.findBySerial(serial);
  return c && c->alive() ? c : nullptr;
}

}  // namespace

// Copies the record's numbered members as they are. Limits are applied where a value is used, such
// as kMaxCount in formationFor, so code that reads a pattern must not take its values to be in
// range. Members 3 and 29 hold three values each.
ShotPattern ShotPattern::from(const records::cEdShot& r) {
  auto m = [&](int number, int index = 0) { return static_cast<int>(r.get(number, index)); };
  ShotPattern p;
  p.count = m(1);
  p.formation = m(2);
  for (int i = 0; i < 3; ++i) p.formationValues[static_cast<size_t>(i)] = m(3, i);
  p.angledPlacement = m(4);
  p.direction = m(5);
  p.aim = m(6);
  p.targetSlot = m(7);
  p.angle = m(8);
  p.anglePerClone = m(9);
  p.reference = m(10);
  p.spread = m(11);
  p.mirrorAngle = m(12);
  p.clones = m(13);
  p.offsetX = m(14);
  p.offsetXPerClone = m(15);
  p.offsetY = m(16);
  p.offsetYPerClone = m(17);
  p.mirrorOffsetX = m(18);
  p.mirrorOffsetY = m(19);
  p.graphic = m(20);
  p.layer = m(21);
  p.hidden = m(22);
  p.scale = m(23);
  p.group = m(24);
  p.scrollSync = m(25);
  p.credit = m(26);
  p.creditParameter = m(27);
  p.moveType = m(28);
  for (int i = 0; i < 3; ++i) p.moveValues[static_cast<size_t>(i)] = m(29, i);
  p.speed = m(32);
  p.speedPerClone = m(33);
  p.accelerationOn = m(34);
  p.acceleration = m(35);
  p.accelerationPerClone = m(36);
  p.range = m(37);
  p.rangeOn = m(38);
  p.rangePerClone = m(39);
  p.rangeStops = m(40);
  p.lifetimeOn = m(41);
  p.lifetime = m(42);
  p.lifetimePerClone = m(43);
  p.passesBlocks = m(44);
  p.vanishesOnHit = m(45);
  p.piercesBlockCharas = m(46);
  p.piercesCharas = m(47);
  p.strength = m(48);
  p.power = m(49);
  p.hitEffect = m(50);
  p.impact = signedByte(r.get(51));  // -20..20 in one byte
  p.itemEntry = m(52);
  p.itemSource = m(53);
  p.swordType = m(54);
  p.shootable = m(55);
  p.animation = m(59);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Firing

namespace {

// What every shot of one clone shares.
struct CloneValues {
  int clone = 0;
  double speed = 0;  // dots per sub-step
  // Speed gained per second; setUpFlight turns it into a vector per sub-step.
  double acceleration = 0;
  // Range in half-blocks and lifetime in tenths of a second, with the clone's own share already
  // added. setUpFlight converts both to sub-steps.
  int range = 0, lifetime = 0;
};

// Fills in what does not depend on the place in the formation; size, position and velocity are
// left to placeShot, or to startSword and updateSword for a sword. Switches are reduced to 0 or 1,
// and group and layer are held to 0..7, because the pattern is unchecked.
ShotPtr makeShot(Stage& st, const Chara& shooter, const ShotPattern& p, int scale) {
  ShotPtr owned = st.newShot();
  Shot& s = *owned;
  Chara& b = s.base;
  b.kind = kKindOther;
  b.group = std::clamp(p.group, 0, 7);
  b.scale = scale;
  // While flying is not off, updateShot sets vy anew in each sub-step; a kMoveFall shot switches
  // it off later.
  b.flying = kFlyingPassBlocks;
  b.scrollSync = p.scrollSync != 0 ? 1 : 0;
  b.layer = b.z = std::clamp(p.layer, 0, 7);
  b.hp = b.maxHp = 1;
  b.parent = shooter.serial;
  s.owner = shooter.serial;
  s.side = shooter.isHero() ? 0 : 1;
  s.credit = p.credit != 0 ? 1 : 0;
  s.creditParameter = p.creditParameter;
  s.power = p.power;
  s.impact = p.impact;
  s.hitEffect = p.hitEffect;
  s.itemSource = p.itemSource;
  s.itemEntry = p.itemEntry;
  s.passesBlocks = p.passesBlocks != 0 ? 1 : 0;
  s.vanishesOnHit = p.vanishesOnHit != 0 ? 1 : 0;
  s.piercesCharas = p.piercesCharas != 0 ? 1 : 0;
  s.piercesBlockCharas = p.piercesBlockCharas != 0 ? 1 : 0;
  s.shootable = p.shootable != 0 ? 1 : 0;
  s.strength = p.strength;
  s.hidden = p.hidden != 0 ? 1 : 0;
  s.layer = b.layer;
  s.graphic = p.graphic;
  s.animation = p.animation;
  const int slot = std::clamp(p.targetSlot, 0, 3);
  // The serial is copied at firing time, so a later change to the shooter's target slot does not
  // redirect shots already in flight.
  s.target = shooter.targets[static_cast<size_t>(slot)];
  return owned;
}

// A shot's body at scale 1: the stage's shot-to-character box of the firing side. The body is
// also the box it hits with; its graphic is drawn centred on it.
std::pair<int, int> shotSize(const Stage& st, const Chara& shooter) {
  const BoxSettings& boxes = shooter.isHero() ? st.settings.hero : st.settings.chara;
  // At least one dot each way, so that a box setting of 0 still gives the shot a body.
  return {std::max(1, boxes.shotToCharaWidth), std::max(1, boxes.shotToCharaHeight)};
}

// Takes the unscaled size and applies the scale itself. Size and position go in before the boxes
// are rebuilt, because the on-screen test at the end reads the body's edges.
void placeShot(Stage& st, Shot& s, const ShotStart& at, std::pair<int, int> size) {
  Chara& b = s.base;
  b.baseWidth = size.first;
  b.baseHeight = size.second;
  b.baseContactBox = HitBox{};
  b.baseShotBox = HitBox{0, 0, size.first, size.second, {}};
  b.width = b.baseWidth * b.scale;
  b.height = b.baseHeight * b.scale;
  b.x = at.x;
  b.y = at.y;
  b.rebuildHitBoxes();
  b.storePrevious();
  s.velX = at.velX;
  s.velY = at.velY;
  // A shot with no sideways speed keeps the direction it has.
  if (s.velX != 0) b.direction = s.velX > 0 ? 1 : 0;
  // ShotSystem::step hands this flag to the deletion test, so it is set before the shot's first
  // sub-step.
  b.onScreen = b.body.right >= st.scrollX.position && b.body.left < st.scrollX.position + 640 &&
               b.body.bottom >= st.scrollY.position && b.body.top < st.scrollY.position + 480;
}

void setUpFlight(Stage& st, Shot& s, const ShotPattern& p, const CloneValues& cv) {
  const int n = st.settings.subSteps;
  s.clone = cv.clone;
  s.speed = cv.speed;
  // A move type outside the known range flies straight.
  s.moveType = p.moveType >= kMoveStraight && p.moveType <= kMoveFall ? p.moveType : kMoveStraight;
  s.moveValues = p.moveValues;
  const double speed = std::fabs(cv.speed);
  switch (s.moveType) {
    case kMoveAimHero:
    case kMoveAimNearest:
    case kMoveAimTarget:
    case kMoveFall:
      // The distance is turned into a sub-step once, from the launch speed, so acceleration in
      // flight does not bring the change forward.
      s.changeStep = stepsFor(p.moveValues[0], speed);
      break;
    case kMoveHomeHero:
    case kMoveHomeNearest:
    case kMoveHomeTarget:
    case kMoveHomeNearestAgain:
      s.homingStart = stepsFor(p.moveValues[0], speed);
      s.homingEnd = p.moveValues[1] > 0 ? stepsFor(p.moveValues[1], speed) : 0;
      if (p.moveValues[1] <= 0) s.steeringDone = 1;  // an end of 0: no homing at all
      break;
    default:
      break;
  }

  if (p.rangeOn) {
    const double w = s.base.width;
    // The range includes the shot's own width: 4 half-blocks with a body 16 dots wide leave 64 -
    // 16 = 48 dots, which at 2 dots per sub-step makes a count of 24.
    const double v = std::max(0.0, cv.range * 16.0 - w);
    // With no distance left or no speed, the width decides instead: a shot that would cross its
    // own width in under n sub-steps gets that shorter count and is slowed below, any other gets n
    // sub-steps at its own speed.
    int count;
    if (v > 0 && speed > 0)
      count = toInt(v / speed);
    else
      count = w < speed * n ? toInt(w / speed) : n;
    if (count < n) {
      // Less than a frame: fly the distance in one frame.
      count = n;
      // The step is shared out by |velX| + |velY|, so the two parts together make v / n. With v =
      // 8, n = 4 and a velocity of (6, -2), each sub-step gets 2 dots, split into 1.5 and -0.5.
      const double sum = std::fabs(s.velX) + std::fabs(s.velY);
      if (sum > 0) {
        const double per = v / n;
        const double vx = s.velX, vy = s.velY;
        s.velX = per * vx / sum;
        s.velY = per * vy / sum;
      }
    }
    s.hasRange = 1;
    s.range = count;
    s.rangeStops = p.rangeStops != 0 ? 1 : 0;
  }
  if (p.lifetimeOn) {
    s.hasLifetime = 1;
    // A lifetime of 5 tenths of a second with 4 sub-steps per frame is 5 * 4 * 6 = 120 sub-steps.
    // The product is formed as a double, so a huge value saturates in toInt instead of overflowing
    // an int.
    s.lifetime = toInt(static_cast<double>(cv.lifetime) * n * 6);
  }
  if (p.accelerationOn) {
    s.hasAcceleration = 1;
    s.acceleration = cv.acceleration;
    pointAcceleration(s, 60.0 * n, {s.velX, s.velY});
  }
}

}  // namespace

int fireShots(Stage& st, Chara& shooter, const records::cEdShot& shot) {
  return fireShots(st, shooter, ShotPattern::from(shot));
}

namespace {

// The formation of `p` around `shooter` for objects of `width` x `height` dots; nothing when
// "落雷" or "包囲" lack their reference.
std::optional<FormationInput> formationFor(Stage& st, Chara& shooter, const ShotPattern& p, int width,
                                           int height) {
  // The body's edges are read below and must match where the shooter stands now.
  shooter.updateBoxes();
  const int direction = resolveDirection(p.direction, shooter, st.inputDirection);
  const int count = std::clamp(p.count, 1, kMaxCount);

  // A dead hero or an empty target slot only leaves the aim unset; unlike a missing reference
  // further down, it does not stop the firing here.
  std::optional<Point> aimAt;
  if (p.aim == kAimHero) {
    if (!st.hero().dead) aimAt = centreOf(st.hero());
  } else if (p.aim == kAimTarget) {
    if (Chara* t = liveChara(st, shooter.targets[static_cast<size_t>(std::clamp(p.targetSlot, 0, 3))]))
      aimAt = centreOf(*t);
  }
  std::optional<Point> reference;
  if (p.formation == kFormationLightning || p.formation == kFormationEncircle) {
    // The hero serves as reference even when dead, while a target slot must hold a living
    // character.
    const Chara* r = nullptr;
    if (p.reference == kReferenceHero)
      r = &st.hero();
    else if (p.reference == kReferenceShooter)
      r = &shooter;
    else
      r = liveChara(st, shooter.targets[static_cast<size_t>(std::clamp(p.targetSlot, 0, 3))]);
    if (!r) return std::nullopt;  // an empty target slot fires nothing
    reference = Point{std::floor(r->x) + r->width / 2, std::floor(r->y) + r->height / 2};
  }

  FormationInput in;
  in.formation = p.formation;
  in.count = count;
  for (int i = 0; i < 3; ++i) in.values[i] = p.formationValues[static_cast<size_t>(i)];
  // For this formation the second value is the number of lines.
  if (p.formation == kFormationLightning) in.values[1] = std::clamp(in.values[1], 1, kMaxLines);
  in.direction = direction;
  in.facing = shooter.direction;
  in.angledPlacement = p.angledPlacement != 0;
  in.left = toInt(shooter.body.left);
  in.top = toInt(shooter.body.top);
  in.right = toInt(shooter.body.right);
  in.bottom = toInt(shooter.body.bottom);
  in.width = shooter.width;
  in.height = shooter.height;
  in.shotWidth = width;
  in.shotHeight = height;
  in.aimAt = aimAt;
  in.reference = reference;
  in.scrollX = st.scrollX.position;
  in.scrollY = st.scrollY.position;
  in.lightningNoGap = st.system.lightningNoGap != 0;
  return in;
}

}  // namespace

// Prepares the formation once and then changes only angle, speed and offsets for each clone.
// Returns the number of shots added; when kMaxShots is reached midway, the shots made so far stay
// in the stage.
int fireShots(Stage& st, Chara& shooter, const ShotPattern& p) {
  // formationFor reads the hero, so there must be one.
  if (!st.hasHero()) return 0;
  const double nd = st.settings.n;
  const int clones = std::clamp(p.clones, 0, kMaxClones);
  const int scale = std::clamp(p.scale, 1, 16);
  const bool right = shooter.direction == 1;
  // Kept unscaled, because placeShot multiplies by the scale itself; the formation gets the scaled
  // size, as it has to space the shots by their real extent.
  const std::pair<int, int> size = shotSize(st, shooter);
  std::optional<FormationInput> formation =
      formationFor(st, shooter, p, size.first * scale, size.second * scale);
  if (!formation) return 0;
  FormationInput& in = *formation;

  int made = 0;
  // Pass 0 is the pattern itself, and later passes add the per-clone steps i times.
  for (int i = 0; i <= clones; ++i) {
    double cloneAngle = p.angle + static_cast<double>(i) * p.anglePerClone;
    // For a shooter facing right, 30 becomes 360 - 30 = 330.
    if (p.mirrorAngle && right) cloneAngle = 360 - cloneAngle;
    // Drawn once per clone, outside the formation loop, so the shots of one clone turn together.
    // Without spread no random number is used up.
    if (p.spread != 0) cloneAngle += st.random.range(-p.spread, p.spread);
    CloneValues cv;
    cv.clone = i;
    // Pattern speeds are tenths of a dot per frame: 40 plus 10 per clone, for clone 1 with nd = 4,
    // gives 50 * 0.1 / 4 = 1.25 dots per sub-step.
    cv.speed = (p.speed + static_cast<double>(i) * p.speedPerClone) * 0.1 / nd;
    cv.acceleration = (p.acceleration + static_cast<double>(i) * p.accelerationPerClone) * 0.1 / nd;
    cv.range = p.range + i * p.rangePerClone;
    cv.lifetime = p.lifetime + i * p.lifetimePerClone;
    int ox = p.offsetX + i * p.offsetXPerClone;
    int oy = p.offsetY + i * p.offsetYPerClone;
    if (right && p.mirrorOffsetX) ox = -ox;
    if (right && p.mirrorOffsetY) oy = -oy;
    in.cloneAngle = cloneAngle;
    in.speed = cv.speed;
    in.offsetX = ox;
    in.offsetY = oy;
    for (const ShotStart& at : placeFormation(in)) {
      if (st.shots.size() >= kMaxShots) return made;
      ShotPtr shot = makeShot(st, shooter, p, scale);
      // The order matters: setUpFlight reads the width and velocity that placeShot sets, and the
      // shot is moved away into the stage after that.
      placeShot(st, *shot, at, size);
      setUpFlight(st, *shot, p, cv);
      st.addShot(std::move(shot));
      ++made;
    }
  }
  return made;
}

// Places characters, items or blocks in the same formations as shots, but snapped to cells. The
// kind selects at most one definition. Returns the number of objects made or cells written;
// `made`, if given, receives characters only.
int summon(Stage& st, Chara& summoner, const ShotPattern& p, const SummonRequest& r,
           std::vector<Chara*>* made) {
  if (!st.hasHero()) return 0;
  const records::CharaDef* chara = nullptr;
  const records::ItemDef* item = nullptr;
  const records::BlockDef* block = nullptr;
  if (r.kind == kSummonChara)
    chara = st.charaDefinition(r.source, r.entry);
  else if (r.kind == kSummonItem)
    item = st.itemDefinition(r.source, r.entry);
  else if (r.kind == kSummonBlock)
    block = st.blockDefinition(r.source, r.entry);
  // Clearing blocks needs no entry; everything else does.
  const bool clearsOnly = r.kind == kSummonBlock && r.blockMode == kSummonClear;
  if (!chara && !item && !block && !clearsOnly) return 0;

  // Every object is placed by the cell under the centre of its place in the formation.
  std::optional<FormationInput> formation = formationFor(st, summoner, p, 32, 32);
  if (!formation) return 0;
  FormationInput& in = *formation;
  const int clones = std::clamp(p.clones, 0, kMaxClones);
  const bool right = summoner.direction == 1;
  // Tenths of a second to sub-steps: 20 with 4 sub-steps per frame is 20 * 6 * 4 = 480. Zero or
  // less means no time limit.
  const int lifetime = r.lifetimeTenths > 0 ? r.lifetimeTenths * 6 * st.settings.subSteps : kEndless;

  int count = 0;
  for (int i = 0; i <= clones; ++i) {
    double cloneAngle = p.angle + static_cast<double>(i) * p.anglePerClone;
    if (p.mirrorAngle && right) cloneAngle = 360 - cloneAngle;
    int ox = p.offsetX + i * p.offsetXPerClone;
    int oy = p.offsetY + i * p.offsetYPerClone;
    if (right && p.mirrorOffsetX) ox = -ox;
    if (right && p.mirrorOffsetY) oy = -oy;
    in.cloneAngle = cloneAngle;
    in.speed = 0;
    in.offsetX = ox;
    in.offsetY = oy;
    for (const ShotStart& at : placeFormation(in)) {
      // Adding 16 goes from the corner to the centre of a 32-dot object: at.x = 50 gives 66 / 32 =
      // 2.06, so cell 2, while the corner lies in cell 1. Floor keeps places left of or above the
      // origin in negative cells, where truncation would move some of them into cell 0.
      const int cx = toInt(std::floor((at.x + 16) / 32));
      const int cy = toInt(std::floor((at.y + 16) / 32));
      if (chara) {
        if (st.charas.size() >= kMaxShots) return count;
        Chara* c = st.createCharacter(*chara, cx, cy);
        // A place where nothing could be created is skipped and not counted, and the rest of the
        // formation goes on.
        if (!c) continue;
        c->cloneValue = i;
        c->lifetime = lifetime;
        c->parent = summoner.serial;
        summoner.children.push_back(c->serial);
        if (r.groupChoice == kGroupOfSummoner)
          c->group = summoner.group;
        else if (r.groupChoice == kGroupByNumber)
          c->group = std::clamp(p.group, 0, 7);
        // nearestOf searches these lists, so the character is entered only after its group is
        // settled. A group choice not handled above leaves the group it was created with.
        if (c->group >= 0 && c->group < 8) st.groups[static_cast<size_t>(c->group)].push_back(c);
        if (made) made->push_back(c);
        ++count;
      } else if (item) {
        if (st.items.size() >= kMaxShots) return count;
        Item* it = st.createItem(*item, cx, cy);
        if (!it) continue;
        it->lifetime = lifetime;
        ++count;
      } else {
        const int index = st.blocks.index(cx, cy);
        // The column is tested separately because a row of the map can be longer than the stage's
        // width plus its 20 extra cells.
        if (index < 0 || cx >= st.settings.width + 20) continue;
        const bool occupied = st.blocks.cell(index).definition != nullptr;
        // Placing also replaces a block that is already there. Toggling fills an empty cell and
        // clears an occupied one; clearing an empty cell changes nothing and is not counted.
        const bool place = r.blockMode == kSummonPlace || (r.blockMode == kSummonToggle && !occupied);
        if (place && block) {
          st.blocks.set(index, BlockCell::from(*block));
          ++count;
        } else if (!place && occupied) {
          st.blocks.set(index, BlockCell{});
          ++count;
        }
      }
    }
  }
  return count;
}

// Makes a sword out of a shot with projectile set to 0: updateShot then passes it to updateSword,
// and ShotSystem::step leaves out movement, deletion area and blocks. Returns null when the type
// has no frames, since the first one gives the size, or when the shot limit is reached.
Shot* startSword(Stage& st, Chara& owner, const ShotPattern& p, const records::SwordType& type) {
  if (type.frames.empty() || st.shots.size() >= kMaxShots) return nullptr;
  ShotPtr owned = makeShot(st, owner, p, std::clamp(p.scale, 1, 16));
  Shot& s = *owned;
  s.projectile = 0;
  s.swordType = p.swordType;
  for (const records::SwordFrame& f : type.frames) {
    // Sword frame members: placement, duration, the two mirror switches, size, offset, pattern.
    SwordFrame frame;
    frame.placement = f.values[0];
    frame.duration = f.values[1];
    frame.mirrorX = f.values[2];
    frame.mirrorY = f.values[3];
    // Sizes from the record are held to 0..4096, so that a damaged one cannot give a negative or
    // enormous body.
    frame.width = std::clamp(f.values[4], 0, 4096);
    frame.height = std::clamp(f.values[5], 0, 4096);
    frame.offsetX = f.values[6];
    frame.offsetY = f.values[7];
    frame.pattern = f.values[8];
    s.swordFrames.push_back(frame);
  }
  Chara& b = s.base;
  // The sword is its whole body, sized by its first frame.
  b.baseWidth = std::max(1, s.swordFrames.front().width);
  b.baseHeight = std::max(1, s.swordFrames.front().height);
  b.width = b.baseWidth * b.scale;
  b.height = b.baseHeight * b.scale;
  b.baseContactBox = HitBox{};
  b.baseShotBox = HitBox{0, 0, b.baseWidth, b.baseHeight, {}};
  b.direction = owner.direction;
  b.rebuildHitBoxes();
  s.passesBlocks = 1;
  return st.addShot(std::move(owned));
}

// ---------------------------------------------------------------------------------------------
// Steering

namespace {

// The nearest character of `group` to the shot: smallest |dx| + |dy| between centres among
// those that exist, live and do not let shots pass; on-screen ones first.
Chara* nearestOf(Stage& st, const Shot& s, int group) {
  if (group < 0 || group > 7) return nullptr;
  const Point from = centreOf(s.base);
  Chara* bestOn = nullptr;
  Chara* bestOff = nullptr;
  double onDistance = 0, offDistance = 0;
  // With this setting off-screen characters are left out altogether. Without it they are used only
  // if no on-screen one is found, even when they are nearer.
  const bool onScreenOnly = st.settings.collideOnScreen != 0;
  for (Chara* c : st.groups[static_cast<size_t>(group)]) {
    if (!c->exists || !c->alive() || c->invincibleMode == 2) continue;
    const Point to = centreOf(*c);
    const double d = std::fabs(to.x - from.x) + std::fabs(to.y - from.y);
    if (c->onScreen) {
      // The strict comparison lets the earlier entry of the list win a tie.
      if (!bestOn || d < onDistance) {
        bestOn = c;
        onDistance = d;
      }
    } else if (!onScreenOnly && (!bestOff || d < offDistance)) {
      bestOff = c;
      offDistance = d;
    }
  }
  return bestOn ? bestOn : bestOff;
}

// Aims the shot at `target`, corrected for the auto-scroll.
void aimAt(Stage& st, Shot& s, const Chara& target) {
  const Point from = centreOf(s.base), to = centreOf(target);
  double dx = to.x - from.x, dy = to.y - from.y;
  const double speed = std::fabs(s.speed);
  const Point carry{st.scrollX.autoScroll ? st.scrollX.carrySpeed() : 0.0,
                    st.scrollY.autoScroll ? st.scrollY.carrySpeed() : 0.0};
  // When autoScrollCarry is set, neither side rides the scroll and both flags are false.
  const bool shotCarried = !st.system.autoScrollCarry && s.base.scrollSync;
  const bool targetCarried = !st.system.autoScrollCarry && target.scrollSync;
  if (!shotCarried && targetCarried && (carry.x != 0 || carry.y != 0) && speed > 0) {
    // Lead a target the scroll carries: the first time t > 0 with |d + u t| = speed x t.
    const double a = carry.x * carry.x + carry.y * carry.y - speed * speed;
    const double b = 2 * (dx * carry.x + dy * carry.y);
    const double c = dx * dx + dy * dy;
    // Stays at -1 when the shot cannot catch up; the aim is then the target's present place.
    double t = -1;
    // Shot and scroll are equally fast, so the square term drops out and b t + c = 0 remains. It
    // has a positive solution only if the target is carried towards the shot.
    if (std::fabs(a) < 1e-12) {
      if (b < 0) t = -c / b;
    } else {
      const double disc = b * b - 4 * a * c;
      if (disc >= 0) {
        const double root = std::sqrt(disc);
        const double t1 = (-b - root) / (2 * a), t2 = (-b + root) / (2 * a);
        // A negative a swaps the order of the two roots, so both are compared to find the smaller
        // positive one.
        if (t1 > 0 && (t2 <= 0 || t1 < t2))
          t = t1;
        else if (t2 > 0)
          t = t2;
      }
    }
    if (t > 0) {
      dx += carry.x * t;
      dy += carry.y * t;
    }
  }
  double d = std::hypot(dx, dy);
  // Both centres coincide: dx and dy are 0, so the aimed velocity becomes 0 without a division by
  // zero.
  if (d == 0) d = 1;
  s.velX = speed * dx / d;
  s.velY = speed * dy / d;
  if (st.system.autoScrollCarry) {
    // Nothing rides the scroll: the shot takes the scroll's speed along to stay on its line.
    s.velX += carry.x;
    s.velY += carry.y;
  } else if (shotCarried && !targetCarried) {
    // The scroll carries the shot but not the target: take the scroll's speed off.
    s.velX -= carry.x;
    s.velY -= carry.y;
  }
  // The velocity has a new direction, and the acceleration has to turn with it or it would keep
  // pulling along the old line.
  if (s.hasAcceleration) pointAcceleration(s, 60.0 * st.settings.n, {s.velX, s.velY});
}

// Adds `delta` to a velocity component; a component whose sign flips becomes 0.
void addNoFlip(double& v, double delta) {
  const double next = v + delta;
  // 2 with a delta of -3 gives 0, not -1. Starting from 0 a delta goes through in full, so the
  // component can turn round one call later.
  v = (v > 0 && next < 0) || (v < 0 && next > 0) ? 0.0 : next;
}

// Swings the shot across its line of flight by changing the velocity, not the position. The first
// call adds the sideways speed of the sine at its starting phase, and later calls add that speed's
// change per sub-step.
void wave(Stage& st, Shot& s) {
  const double n = st.settings.n;
  const double amplitude = s.moveValues[0] * 16.0;
  const double speed = s.moveValues[1];
  if (!s.waveStarted) {
    s.waveStarted = 1;
    if (speed == 0 || amplitude == 0) {
      // A wave without height or speed is plain flight; leaving here also avoids the division by
      // speed below.
      s.steeringDone = 1;
      return;
    }
    s.waveAmplitude = amplitude;
    s.waveSpeed = speed;
    // A shot facing left starts half a wave further on.
    const double start = s.moveValues[2] + (s.base.direction == 0 ? 180.0 : 0.0);
    // The phase is counted in sub-steps: a start of 180 degrees at 9 degrees per frame with n = 4
    // gives 4 * 180 / 9 = 80.
    s.wavePhase = toInt(n * start / speed);
    const double flight =
        s.velX != 0 || s.velY != 0 ? angleOf(s.velX, s.velY) : (s.base.direction ? 180.0 : 0.0);
    const Point across = velocityAt(flight + 90, 1);
    s.waveAcrossX = across.x;
    s.waveAcrossY = across.y;
    const double w = speed * kPi / 180;
    // Slope of amplitude * sin(w * t) at t = wavePhase / n frames, divided by n to get dots per
    // sub-step.
    const double add = amplitude * w * std::cos(w * s.wavePhase / n) / n;
    addNoFlip(s.velX, s.waveAcrossX * add);
    addNoFlip(s.velY, s.waveAcrossY * add);
    return;
  }
  const double w = s.waveSpeed * kPi / 180;
  // Second derivative of the same sine; n * n because both the speed and its change are per
  // sub-step.
  const double change = -s.waveAmplitude * w * w * std::sin(w * s.wavePhase / n) / (n * n);
  addNoFlip(s.velX, s.waveAcrossX * change);
  addNoFlip(s.velY, s.waveAcrossY * change);
  // After 360 frames a whole number of degrees per frame has made whole turns, so the phase can
  // start again at 0 without a jump.
  const int wrap = st.settings.subSteps * 360;
  s.wavePhase = wrap > 0 ? (s.wavePhase + 1) % wrap : 0;
}

void steer(Stage& st, Shot& s) {
  // The count before this sub-step, so the first call sees 0 and a changeStep of 0 acts at once.
  const int step = s.steps;
  ++s.steps;
  if (s.steeringDone) return;
  switch (s.moveType) {
    case kMoveAimHero:
    case kMoveAimNearest:
    case kMoveAimTarget: {
      if (step < s.changeStep) return;
      // The shot aims once only. If there is no target at this moment, it flies on as it was and
      // does not try again.
      s.steeringDone = 1;
      Chara* t = nullptr;
      if (s.moveType == kMoveAimHero)
        t = st.hero().dead ? nullptr : &st.hero();
      else if (s.moveType == kMoveAimNearest)
        t = nearestOf(st, s, s.moveValues[1]);
      else
        t = liveChara(st, s.target);
      if (t) aimAt(st, s, *t);
      return;
    }
    case kMoveHomeHero:
    case kMoveHomeNearest:
    case kMoveHomeTarget:
    case kMoveHomeNearestAgain: {
      // Homing runs from homingStart up to, but not including, homingEnd; afterwards the shot
      // keeps its last velocity.
      if (step >= s.homingEnd) {
        s.steeringDone = 1;
        return;
      }
      if (step < s.homingStart) return;
      // Looked up again in each sub-step, so the nearest character may change in flight. Without a
      // target the velocity stays as it is, and a later sub-step may still find one.
      Chara* t = nullptr;
      if (s.moveType == kMoveHomeHero)
        t = st.hero().dead ? nullptr : &st.hero();
      else if (s.moveType == kMoveHomeTarget)
        t = liveChara(st, s.target);
      else
        t = nearestOf(st, s, s.moveValues[2]);
      if (t) aimAt(st, s, *t);
      return;
    }
    case kMoveWave:
      wave(st, s);
      return;
    case kMoveFall:
      if (step < s.changeStep) return;
      s.steeringDone = 1;
      // Once flying is off, updateShot no longer adds velY, so the vertical speed is handed over
      // to vy here and carries on from there.
      s.base.flying = kFlyingOff;
      s.base.vy = s.velY;
      return;
    default:
      s.steeringDone = 1;
      return;
  }
}

// The sword follows its owner and steps through its frames; true when it is finished.
bool updateSword(Stage& st, Shot& s) {
  const Chara* owner = liveChara(st, s.owner);
  // A sword ends when its owner dies or disappears.
  if (!owner) return true;
  const int n = st.settings.subSteps;
  const int count = static_cast<int>(s.swordFrames.size());
  // Durations are tenths of a second: 2 with 4 sub-steps per frame lasts 2 * 4 * 6 = 48 sub-steps.
  // As a loop it passes over frames of duration 0 within the same sub-step.
  while (s.swordFrame < count &&
         s.frameTime >=
             static_cast<long long>(s.swordFrames[static_cast<size_t>(s.swordFrame)].duration) * n * 6) {
    ++s.swordFrame;
    s.frameTime = 0;
  }
  if (s.swordFrame >= count) return true;
  ++s.frameTime;
  const SwordFrame& f = s.swordFrames[static_cast<size_t>(s.swordFrame)];
  Chara& b = s.base;
  const bool ownerRight = owner->direction == 1;
  const double cx = owner->body.left + owner->width / 2, cy = owner->body.top + owner->height / 2;
  bool right = ownerRight;
  switch (f.placement) {
    case 1:  // behind, facing the other way
      right = !ownerRight;
      [[fallthrough]];
    case 0:
      b.x = right ? owner->body.right + 1 : owner->body.left - b.width;
      b.y = cy - b.height / 2;
      break;
    case 2:
      b.x = cx - b.width / 2;
      b.y = owner->body.top - b.height;
      break;
    default:
      b.x = cx - b.width / 2;
      b.y = owner->body.bottom + 1;
      break;
  }
  // The offsets are mirrored by the owner's facing, not the sword's, which is the opposite one for
  // placement 1.
  b.x += ownerRight && f.mirrorX ? -f.offsetX : f.offsetX;
  b.y += ownerRight && f.mirrorY ? -f.offsetY : f.offsetY;
  b.direction = right ? 1 : 0;
  b.dx = b.vy = 0;
  b.updateBoxes();
  return false;
}

}  // namespace

// Returns true when the shot has ended, and the caller removes it. The lasting velocity is in velX
// and velY; dx is put together anew in each sub-step from the scroll's carry and velX, and so is
// vy as long as the shot flies.
bool updateShot(Stage& st, Shot& s) {
  if (!s.projectile) return updateSword(st, s);
  Chara& b = s.base;
  // Read before steering, which may start a fall. From the next sub-step on, vy is then no longer
  // reset and can build up.
  const bool flying = b.flying != kFlyingOff;
  auto carryOrZero = [&] {
    if (!st.system.autoScrollCarry && b.scrollSync) {
      b.dx = st.scrollX.carrySpeed();
      if (flying) b.vy = st.scrollY.carrySpeed();
    } else {
      b.dx = 0;
      if (flying) b.vy = 0;
    }
  };
  carryOrZero();
  steer(st, s);
  if (s.hasAcceleration) {
    s.velX += s.accelX;
    s.velY += s.accelY;
  }
  b.dx += s.velX;
  if (b.flying != kFlyingOff) b.vy += s.velY;
  if (s.hasLifetime) {
    // Tested before counting down, so a lifetime of 120 lets 120 sub-steps pass and ends the shot
    // on the following one.
    if (s.lifetime <= 0) return true;
    --s.lifetime;
  }
  if (b.dx != 0) b.direction = b.dx >= 0 ? 1 : 0;
  // Once the range has reached 0 this block is not entered again, so a stopped shot remains until
  // something else ends it.
  if (s.hasRange && s.range > 0) {
    --s.range;
    if (s.range == 0) {
      if (!s.rangeStops) return true;
      // Stopped where the range ends; it stays stopped.
      s.velX = s.velY = 0;
      // Acceleration and steering both have to go, or either could set the shot moving again.
      s.hasAcceleration = 0;
      s.moveType = kMoveStraight;
      s.steeringDone = 1;
      // Takes back the velocity already added to dx and vy above, leaving only the scroll's carry.
      carryOrZero();
    }
  }
  return false;
}

// Moves the vertical axis first and then the horizontal one, updating the boxes after each. Shots
// smaller than 320 dots along an axis are held inside the world on it; larger ones may reach
// beyond its edges.
void moveShot(Stage& st, Shot& s) {
  Chara& b = s.base;
  st.applyGravity(b);
  b.vy += b.inertiaY;
  if (b.vy != 0) {
    b.y += b.vy;
    if (b.height < 320) {
      if (b.y < 0) {
        b.y = 0;
        b.vy = 0;
      } else if (b.y + b.height - 1 >= st.worldHeight()) {
        b.y = st.worldHeight() - b.height;
      }
    }
    b.updateBoxY();
  }
  b.dx += b.inertiaX;
  // Limited after the inertia is added, so the whole sideways step stays within maxStep.
  b.dx = std::clamp(b.dx, -st.settings.maxStep, st.settings.maxStep);
  b.x += b.dx;
  if (b.width < 320) {
    if (b.x < 0) {
      b.x = 0;
      b.dx = 0;
    } else if (b.x + b.width - 1 >= st.worldWidth()) {
      b.x = st.worldWidth() - b.width;
    }
  }
  b.updateBoxX();
}

bool shotHitsBlock(Stage& st, const Shot& s) {
  const Chara& b = s.base;
  auto solidAt = [&](double x, double y) { return st.solidityAt(x, y, b) != 0; };
  // A body no larger than a cell touches at most two columns and two rows, so its four corners
  // find every cell it covers.
  if (b.width <= 32 && b.height <= 32) {
    // Its corners: two columns and two rows, in the order top-left, top-right, bottom-left,
    // bottom-right; the body's cell edges.
    assert(cellEdgesFollowBody(b));
    const int left = b.cellLeft, right = b.cellRight;
    const int top = b.cellTop, bottom = b.cellBottom;
    const BlockMap& map = st.blocks;
    auto inside = [](int v, int end) { return v >= 0 && v < end; };
    if (inside(left, map.stride()) && inside(right, map.stride()) && inside(top, map.rows()) &&
        inside(bottom, map.rows())) {
      // Inside the map: plain cells settle it in any order.
      const int upper = top << map.strideBits(), lower = bottom << map.strideBits();
      // A cell's index is its row shifted by strideBits plus its column: with 6 bits, row 3 starts
      // at 192.
      const uint8_t a = map.quickKind(left + upper), c = map.quickKind(right + upper);
      const uint8_t d = map.quickKind(left + lower), e = map.quickKind(right + lower);
      // If one of the four cells needs a closer look, the combined kinds settle nothing and all
      // corners go through the ordered test below.
      if (!((a | c | d | e) & BlockMap::kNeedsCell)) return (a | c | d | e) != 0;
    }
    auto solid = [&](int cx, int cy) { return st.solidity(map.index(cx, cy), b) != 0; };
    return solid(left, top) || solid(right, top) || solid(left, bottom) || solid(right, bottom);
  }
  // A large shot: every 32 dots over its body, and its right and bottom edges.
  for (double y = b.y;; y += 32) {
    // The last sample is pulled back onto the edge, so the far side is not missed. With b.x = 100
    // and b.right = 169 the columns tested are 100, 132, 164 and 169.
    const double row = std::min(y, b.bottom);
    for (double x = b.x;; x += 32) {
      if (solidAt(std::min(x, b.right), row)) return true;
      if (x >= b.right) break;
    }
    if (y >= b.bottom) break;
  }
  return false;
}

namespace {

// Shots come and go, and the slots of the pool they take follow no order the hardware can
// guess: the lines of a shot the flight pass reads and writes are asked for a few shots ahead.
constexpr size_t kPrefetchAhead = 4;

void prefetchFlight(const Shot& s) {
  const Chara& b = s.base;
  const void* lines[] = {&s.removed, &b.removed, &b.stopped, &b.x,        &b.dx,
                         &b.width,   &b.body,    &b.shotBox, &b.direction};
  // The 1 asks for the line in order to write it. This is only a hint: it affects speed, not
  // results.
  for (const void* p : lines) __builtin_prefetch(p, 1);
}

}  // namespace

void ShotSystem::step(Stage& st, int subStep) {
  // Shots added during the pass wait for the next one, as the count is taken here; the second
  // bound in the loop covers a list that gets shorter meanwhile.
  const size_t count = st.shots.size();
  for (size_t i = 0; i < std::min(count, kPrefetchAhead); ++i) prefetchFlight(*st.shots[i]);
  for (size_t i = 0; i < count && i < st.shots.size(); ++i) {
    if (i + kPrefetchAhead < std::min(count, st.shots.size())) prefetchFlight(*st.shots[i + kPrefetchAhead]);
    Shot& s = *st.shots[i];
    if (!s.live()) continue;
    if (updateShot(st, s)) {
      st.removeShot(s);
      continue;
    }
    if (!s.projectile) continue;  // swords go where their owner is, through blocks
    moveShot(st, s);
    // Shots of the hero's side use area 3, those of the other side area 4.
    const DeletionZone& area = st.deletionAreas[s.side == 0 ? 3 : 4];
    // The area is checked in one sub-step of a frame only, but blocks in each one, because a fast
    // shot could otherwise pass through a block between two checks.
    if (subStep == 1 && st.outsideArea(s.base.body, s.base.onScreen, area))
      st.removeShot(s);
    else if (!s.passesBlocks && shotHitsBlock(st, s))
      st.removeShot(s);
  }
}

}  // namespace kestrova::stage
