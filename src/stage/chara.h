#pragma once
// The run-time objects of the stage world: characters (the hero, every other character and
// block characters), items and shots. Plain structs: the world moves them, scripting and the
// hit judgement read and change their fields directly.
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/definitions.h"
#include "stage/geometry.h"
#include "stage/numeric.h"

namespace kestrova::stage {

inline constexpr int kKindHero = 0;
inline constexpr int kKindOther = 1;
inline constexpr int kEndless = INT_MAX;  // lifetime that never runs out

// Flying settings ("飛行"): off, or on with a block mode.
inline constexpr int kFlyingOff = 0;
inline constexpr int kFlyingPassBlocks = 1;   // block mode 0: passes through blocks
inline constexpr int kFlyingHitBlocks = 2;    // block mode 1: collides like a walking character
inline constexpr int kFlyingDieOnBlocks = 3;  // block mode 2: dies on touching a solid block

// The members of a character's definition the world and its scripts use, copied at creation.
struct CharaProfile {
  std::string name;  // Shift-JIS, as stored
  int direction = 0;
  int repeatCount = 0;                   // copies 1..n beside copy 0
  int offsetX = 0, offsetY = 0;          // copy-0 offset in dots
  int stepX = 0, stepY = 0;              // offset between copies in dots
  int mirrorOffset = 0, mirrorStep = 0;  // negated for a right-facing placement
  int graphic = 0, graphicSource = 0, patternOffset = 0, animationSet = 0;
  int z = 0;
  int transparent = 0;
  int startEffect = 0, startEffectMode = 0, startEffectRepeat = 0;
  int deathEffect = 0, deathEffectMode = 0;
  int markShown = 0, mark = 0;
  int control = 1;
  int inputDevice = 0;
  int group = 0;
  int id = 0;
  int flying = kFlyingOff;
  int fixedDirection = 0;
  int invincible = 0;
  int invincibleColour = 0;
  int blockChara = 0;
  int scale = 1;
  int scrollSync = 0;
  int sightShape = 0, sightRange = 0;
  int maxHp = 1, maxSp = 0;
  int stopEase = 0;
  int hitRange = 0;
  int bodyPower = 0, bodyImpact = 0, bodyHitEffect = 0;
  int defence = 0, impactResistance = 0;
  int score = 0;
  int groupLink = 0, linkedGroup = 0;
  int activityRange = 0, activationRule = 0;
  int conditionMode = 0, conditionLatch = 0;

  static CharaProfile from(const records::CharaDef& definition);
};

// What scripting keeps per character (flow states). The world only owns and copies it.
class CharaScript {
 public:
  virtual ~CharaScript() = default;
  virtual std::unique_ptr<CharaScript> clone() const = 0;
};

// Owns a character's script state; copying a character copies it.
class ScriptSlot {
 public:
  ScriptSlot() = default;
  ScriptSlot(const ScriptSlot& o) : state_(o.state_ ? o.state_->clone() : nullptr) {}
  ScriptSlot& operator=(const ScriptSlot& o) {
    if (this != &o) state_ = o.state_ ? o.state_->clone() : nullptr;
    return *this;
  }
  ScriptSlot(ScriptSlot&&) noexcept = default;
  ScriptSlot& operator=(ScriptSlot&&) noexcept = default;
  CharaScript* get() const { return state_.get(); }
  void reset(std::unique_ptr<CharaScript> state) { state_ = std::move(state); }

 private:
  std::unique_ptr<CharaScript> state_;
};

struct RehitDelay {
  int attacker = 0;  // serial
  int steps = 0;
};

// A character touched by a body hit that has been counted: not counted again until the two
// separate (`seen` is the sub-step the pair last overlapped).
struct BodyTouch {
  int partner = 0;  // serial
  int seen = 0;
};

// The HP or SP bar's change animation after a hit: frames left, the bar's length and the
// change, both in fiftieths of the maximum.
struct BarAnimation {
  int frames = 0;
  int length = 0;
  int change = 0;
};

// What one block test last read from the block map (one line of samples along a side of the
// body) and what it gives: the same test from the same place, at the same size and group, on the
// same version of the map, gives the same again. Tests that ran appearance conditions are not
// kept (the conditions are scripts and run each time).
struct BlockSample {
  double at = 0, from = 0;  // the side's coordinate; the body's x (rows) or y (columns)
  uint64_t version = 0;     // of the block map; 0 nothing kept
  int32_t scale = 0, length = 0, group = 0;
  int32_t winner = -1;
  int32_t solidity = 0;
};

// A sub-step walks every character several times (activity, timers, the passes, the hit
// judgement), so the fields a plain character's sub-step reads are packed at the front, in the
// order those walks read them: the flags every walk tests first, then the activity pass, the
// timers and the sub-step reset, the position and motion, the block contacts and the boxes;
// about 640 bytes in all. What only scripts, drawing, the hero and rare events touch comes after
// them, the block samples of the general sampling and the profile last. (The type asks for no
// alignment of its own; the world's pool starts each character on a cache line.)
struct Chara {
  // Tested by every walk over the characters.
  int removed = 0;  // taken out of the world; erased at the next safe point
  int dead = 0;
  int exists = 1, onScreen = 0, inRange = 0, active = 0, wasActive = 0;
  int blockChara = 0;
  int deleteRequest = 0;
  int hp = 1;
  int lifetime = kEndless;  // sub-steps left
  int kind = kKindOther;
  int flying = kFlyingOff;
  int appeared = 0;            // appearance latch
  int rangeX = 1, rangeY = 1;  // the activity range limits x / y to the view

  // The rest of the activity pass, the timers and the sub-step reset.
  int jumping = 0, falling = 0;
  int hitInvincibility = 0;
  int invincibleTime = 0;
  int invincibleMode = 0;  // "無敵": 0 off, 1 damage ignored, 2 also shots pass
  int stopped = 0;
  int animationMarked = 0;  // a command set the animation in this sub-step
  int frictionOnX = 1, frictionOnY = 1;
  int jumpRan = 0;
  int scrollSync = 0;
  int riding = 0;
  int group = 0;
  int scale = 1;
  // The definition's appearance and activity settings the activity pass reads, copied from it
  // when the character is made (the profile keeps them too).
  int activityGroup = -1;            // the group it makes active when in range, -1 none
  uint8_t appearanceConditions = 0;  // its definition has appearance conditions
  uint8_t appearanceLatch = 0;       // once they held, they hold for good
  uint8_t activationRule = 0;        // 0 in range or group, 1 stays active once started, 2 inverted

  // Position: top-left of the body in world dots.
  double x = 0, y = 0, right = 0, bottom = 0;
  double previousX = 0, previousY = 0, previousRight = 0, previousBottom = 0;
  // Motion (dots and dots per sub-step; down is positive).
  double dx = 0, vy = 0;
  double inertiaX = 0, inertiaY = 0;
  double friction = 0;
  double impulseX = 0, impulseY = 0, previousImpulseY = 0;

  int cellLeft = 0, cellTop = 0, cellRight = 0, cellBottom = 0;
  // The cells of the last samples the block tests take at scale 1: the column of
  // x + base width - 1 (floor and ceiling) and the row of y + base height - 1 (the sides).
  int cellSampleRight = 0, cellSampleBottom = 0;
  // Size.
  int width = 32, height = 32;
  int baseWidth = 32, baseHeight = 32;
  // Block contacts.
  int contactLeft = 0, contactRight = 0, contactUp = 0, contactDown = 0;
  int floorCell = -1, currentCell = -1;  // block map indexes, -1 none
  int airCount = 0;
  int jumpCut = 0;

  // Boxes.
  Box body;
  HitBox contactBox, shotBox;

  // Placement of the graphic inside the body (left, top, right, bottom).
  std::array<int, 4> sizeOffsets{};
  int screenX = 0, screenY = 0;
  int animation = 0;
  int lastHitSide = 0;  // 0 left, 1 right
  std::vector<RehitDelay> rehits;
  int pushedAside = 0;
  int knockedBack = 0;
  std::vector<BodyTouch> touching;  // body hits counted until the pair separates
  int serial = 0;
  int direction = 0;  // 0 left, 1 right
  ScriptSlot script;
  std::array<int32_t, 9> variables{};  // character variables; scripts name 1..8
  const records::CharaDef* definition = nullptr;

  // Identity.
  int previousDirection = 0;
  int inputDevice = 0;
  int placement = -1;  // index of its placement in the working stage, -1 summoned
  int cloneValue = 0;  // "分身値": its copy of the placement, or the clone that summoned it

  // Jumps and rides.
  int jumpAllowed = 1, jumpBlocked = 0;
  int jumpStarted = 0, jumpFinished = 0;
  int jumpCount = 0;
  int previousCell = -1;
  int ridden = -1;  // the ridden character's serial
  Box riddenBox;    // its body when last measured

  // Life and statuses.
  int maxHp = 1, sp = 0, maxSp = 0;
  int id = 0, mark = 0, sightRange = 0, bodyPower = 0, bodyImpact = 0, defence = 0;
  int impactResistance = 0, stopEase = 0;
  int scoreValue = 0;
  int z = 0;
  int transparent = 0, fixedDirection = 0;
  std::vector<int> itemsTouching;  // hero: serials of pick-up-mode-1 items it touches
  BarAnimation hpBar, spBar;
  int hidden = 0;
  int directionInputOff = 0, buttonInputOff = 0;  // hero: input words cleared
  std::array<int, 2> frameCounters{};

  // Drawing.
  int layer = 0;
  // Screen anchors of a warp to a screen position: while set, the drawing box on that axis
  // stays at the anchor's screen position.
  int anchorX = 0, anchorY = 0;
  double anchorScreenX = 0, anchorScreenY = 0;

  // Links.
  int parent = -1;  // serial
  // Its attacks credit the parent: the parent is the partner of its body hits and receives
  // trigger 20 with `creditParameter` as the flow ID filter. Set by whoever summons it.
  int creditParent = 0;
  int creditParameter = 0;
  std::vector<int> children;
  std::array<int, 4> targets{-1, -1, -1, -1};

  // Hero only: the item box, floor effects and the floor item.
  HitBox itemBox;
  int speedSteps = 0, pushSteps = 0;
  double speedFactor = 1, pushSpeed = 0;
  int floorItemCooldown = 0;
  int previousFloorCell = -1;
  int itemFloorCell = -1;  // the last block stood on, for the floor item's cool-down
  int subStepCount = 0;
  int carriedStatuses[2] = {0, 0};

  // The item it carries (its placement's linked item): the index of the stage's placed item
  // and that item's serial; -1 none.
  int carriedItem = -1;
  int carriedItemSerial = -1;

  // Sizes and boxes at scale 1.
  std::array<int, 4> baseSizeOffsets{};
  HitBox baseContactBox, baseShotBox, baseItemBox;

  std::array<BlockSample, 4> blockSamples{};  // left, right, floor, ceiling

  CharaProfile profile;

  bool isHero() const { return kind == kKindHero; }
  bool alive() const { return !dead && !removed; }
  int blockMode() const { return flying == kFlyingOff ? -1 : flying - 1; }

  // Size and boxes.
  void setScale(int newScale, int oldScale, bool keepFeet);
  void keepFeetOnScale(int newScale, int oldScale, bool keepFeet);
  void rebuildHitBoxes();
  void updateBoxX();
  void updateBoxY();
  void updateBoxes() {
    updateBoxX();
    updateBoxY();
  }
  void setCentre(double cx, double cy);
  void setCentreX(double cx);
  void setCentreY(double cy);
  void warpTo(double cx, double cy);
  void warpToX(double cx);
  void warpToY(double cy);
  void clearLinks();
  void storePrevious() {
    previousX = x;
    previousY = y;
    previousRight = right;
    previousBottom = bottom;
  }
  void restorePrevious();
};

// A placed or summoned item.
struct Item {
  int serial = 0;
  int placement = -1;  // index in the stage's placed items, -1 summoned
  int lifetime = kEndless;
  double x = 0, y = 0;
  int width = 0, height = 0, scale = 1;
  Box body;
  int taken = 0;
  int exists = 1, onScreen = 0, appeared = 0;
  int pickupMode = 0, pickupPicture = 0, sound = 0, effect = 0;
  int pattern = 0, graphicSource = 0, bitmap = 0, hidden = 0, markShown = 0, mark = 0;
  int conditionMode = 0, conditionLatch = 0;
  const records::ItemDef* definition = nullptr;
  int removed = 0;

  void updateBox() { body = {x, y, x + width - 1, y + height - 1}; }
};

// One frame of a sword's frame list (from the sword database).
struct SwordFrame {
  int placement = 0;  // 0 in front of the owner, 1 behind (facing flipped), 2 above, 3 below
  int width = 0, height = 0;
  int offsetX = 0, offsetY = 0;
  int mirrorX = 0, mirrorY = 0;  // the offset is negated for a right-facing owner
  int duration = 0;              // tenths of a second
  int pattern = 0;
};

// A shot (projectile) or a sword. `base` carries what it shares with characters: position,
// size, scale, dx, vy, direction, group, serial, the body and, as `base.shotBox`, the hit box
// it hits characters and other shots with.
//
// Every sub-step walks all shots several times (flight, blocks, the hit passes, the list
// clean-up), each one behind its own pointer: what those walks read of the shot itself comes
// first, in one cache line, and the object starts on a line of its own.
struct alignas(64) Shot {
  // Read by every walk over the shots.
  int removed = 0;
  int spent = 0;       // vanished on a hit: removed at the next contact pass
  int projectile = 1;  // 1 shot, 0 sword
  int side = 0;        // 0 fired by the hero, 1 by another character
  int passesBlocks = 0;
  int shootable = 0;  // can be hit by shots
  // Flight (dots and dots per sub-step).
  int steeringDone = 0;
  int steps = 0;  // sub-steps flown
  int hasLifetime = 0, lifetime = 0;
  int hasRange = 0, hasAcceleration = 0;
  double velX = 0, velY = 0;  // own velocity, dots per sub-step

  int range = 0, rangeStops = 0;
  int moveType = 0;
  std::array<int, 3> moveValues{};
  int changeStep = 0, homingStart = 0, homingEnd = 0;
  double accelX = 0, accelY = 0;  // added to the velocity each sub-step
  double acceleration = 0;        // dots per sub-step gained per second
  double speed = 0;               // dots per sub-step, signed as the command gives it
  // Wave: amplitude in dots, speed in degrees per frame, the phase counter in sub-steps and the
  // direction across the flight it waves along.
  int waveStarted = 0;
  int wavePhase = 0;
  double waveAmplitude = 0, waveSpeed = 0;
  double waveAcrossX = 0, waveAcrossY = 0;

  alignas(64) Chara base;

  // What a hit does.
  int owner = -1;  // serial of the shooter (or the sword's owner)
  int credit = 0;  // the shooter takes the credit for its hits (trigger 20)
  int creditParameter = 0;
  int power = 0, impact = 0;
  int hitEffect = 0;                  // character effect played on the character it hits
  int itemSource = 0, itemEntry = 0;  // item the hero obtains when it hits
  int vanishesOnHit = 0, piercesCharas = 0, piercesBlockCharas = 0;
  int strength = 0;          // strength against shots
  std::vector<int> hitList;  // serials of the characters it has hit
  int clone = 0;             // the clone value that fired it
  int target = -1;           // serial of the shot's target (its shooter's target slot)

  // Drawing.
  int hidden = 0;
  int layer = 0;
  int graphic = 0, animation = 0;

  // Sword.
  int swordType = 0, swordFrame = 0, frameTime = 0;
  std::vector<SwordFrame> swordFrames;

  bool live() const { return !removed && !spent; }
};

// The cell of a world position along one axis.
inline int cellOfDot(double v) {
  return (v >= 0 && v < 1073741824.0 ? static_cast<int>(v) : floorToInt(v)) >> 5;
}

// The body's cell edges are its edges >> 5, and the sample cells those of its last samples:
// every change of position or size updates them (updateBoxX / updateBoxY), and the block tests
// read them instead of converting again.
inline bool cellEdgesFollowBody(const Chara& c) {
  return c.cellLeft == cellOfDot(c.x) && c.cellRight == cellOfDot(c.right) && c.cellTop == cellOfDot(c.y) &&
         c.cellBottom == cellOfDot(c.bottom) && c.cellSampleRight == cellOfDot(c.x + (c.baseWidth - 1)) &&
         c.cellSampleBottom == cellOfDot(c.y + (c.baseHeight - 1));
}

inline void Chara::updateBoxX() {
  right = x + width - 1;
  body.left = x;
  body.right = right;
  cellLeft = cellOfDot(x);
  cellRight = cellOfDot(right);
  cellSampleRight = cellOfDot(x + (baseWidth - 1));
  contactBox.box.left = x + contactBox.offsetX;
  contactBox.box.right = contactBox.box.left + contactBox.width - 1;
  shotBox.box.left = x + shotBox.offsetX;
  shotBox.box.right = shotBox.box.left + shotBox.width - 1;
  if (kind == kKindHero) {
    itemBox.box.left = x + itemBox.offsetX;
    itemBox.box.right = itemBox.box.left + itemBox.width - 1;
  }
}

inline void Chara::updateBoxY() {
  bottom = y + height - 1;
  body.top = y;
  body.bottom = bottom;
  cellTop = cellOfDot(y);
  cellBottom = cellOfDot(bottom);
  cellSampleBottom = cellOfDot(y + (baseHeight - 1));
  contactBox.box.top = y + contactBox.offsetY;
  contactBox.box.bottom = contactBox.box.top + contactBox.height - 1;
  shotBox.box.top = y + shotBox.offsetY;
  shotBox.box.bottom = shotBox.box.top + shotBox.height - 1;
  if (kind == kKindHero) {
    itemBox.box.top = y + itemBox.offsetY;
    itemBox.box.bottom = itemBox.box.top + itemBox.height - 1;
  }
}

}  // namespace kestrova::stage
