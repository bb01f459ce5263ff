/*
 * Builds a character's profile from its definition, and keeps a live character's size, hit boxes
 * and position in step. x and y are the left and top edges of the body, so the centre setters
 * subtract half the size. Sizes and boxes are recomputed from unscaled base values, so repeated
 * scaling does not compound. Each method that moves or resizes the character then refreshes the
 * boxes, through updateBoxes or its one-axis forms.
 */
#include "stage/chara.h"

#include <cmath>

#include "stage/numeric.h"

namespace kestrova::stage {

using records::CharaDef;

namespace {

int member(const CharaDef& d, int number) {
  return static_cast<int>(d.get(number));
}

// Offsets and size grow together; whatever else the base box holds is copied unscaled. With s = 3,
// an offset of 4 becomes 12 and a width of 10 becomes 30.
HitBox scaled(const HitBox& base, int s) {
  HitBox b = base;
  b.offsetX = base.offsetX * s;
  b.offsetY = base.offsetY * s;
  b.width = base.width * s;
  b.height = base.height * s;
  return b;
}

}  // namespace

CharaProfile CharaProfile::from(const CharaDef& d) {
  CharaProfile p;
  p.name = d.text(1);
  p.direction = member(d, CharaDef::kDirection);
  // The placement members: repeat count, copy-0 offset, step between copies, mirror switches.
  p.repeatCount = member(d, 6);
  p.offsetX = member(d, 7);
  p.offsetY = member(d, 8);
  p.stepX = member(d, 9);
  p.stepY = member(d, 10);
  p.mirrorOffset = member(d, 11);
  p.mirrorStep = member(d, 12);
  p.graphic = member(d, CharaDef::kGraphic);
  p.graphicSource = member(d, CharaDef::kGraphicSource);
  p.patternOffset = member(d, CharaDef::kPatternOffset);
  p.animationSet = member(d, CharaDef::kAnimationSet);
  p.z = member(d, CharaDef::kZ);
  p.transparent = member(d, CharaDef::kTransparent);
  p.startEffect = member(d, CharaDef::kStartEffect);
  p.startEffectMode = member(d, CharaDef::kStartEffectMode);
  p.startEffectRepeat = member(d, CharaDef::kStartEffectRepeat);
  p.deathEffect = member(d, CharaDef::kDeathEffect);
  p.deathEffectMode = member(d, CharaDef::kDeathEffectMode);
  p.markShown = member(d, CharaDef::kMarkShown);
  p.mark = member(d, CharaDef::kMark);
  p.control = member(d, CharaDef::kControl);
  p.inputDevice = member(d, CharaDef::kInputDevice);
  p.group = member(d, CharaDef::kGroup);
  p.id = member(d, CharaDef::kId);
  p.flying = member(d, CharaDef::kFlying);
  p.fixedDirection = member(d, CharaDef::kFixedDirection);
  p.invincible = member(d, CharaDef::kInvincible);
  p.invincibleColour = member(d, CharaDef::kInvincibleColour);
  p.blockChara = member(d, CharaDef::kBlockChara);
  // Only zero is replaced below; a negative scale is stored as it is.
  p.scale = member(d, CharaDef::kScale);
  if (p.scale == 0) p.scale = 1;  // 0 is read as 1
  p.scrollSync = member(d, CharaDef::kScrollSync);
  p.sightShape = member(d, CharaDef::kSightShape);
  p.sightRange = member(d, CharaDef::kSightRange);
  p.maxHp = member(d, CharaDef::kMaxHp);
  p.maxSp = member(d, CharaDef::kMaxSp);
  p.stopEase = member(d, CharaDef::kStopEase);
  p.hitRange = member(d, CharaDef::kHitRange);
  p.bodyPower = member(d, CharaDef::kBodyPower);
  p.bodyImpact = member(d, CharaDef::kBodyImpact);
  p.bodyHitEffect = member(d, CharaDef::kBodyHitEffect);
  p.defence = member(d, CharaDef::kDefence);
  p.impactResistance = member(d, CharaDef::kImpactResistance);
  p.score = member(d, CharaDef::kScore);
  p.groupLink = member(d, CharaDef::kGroupLink);
  p.linkedGroup = member(d, CharaDef::kLinkedGroup);
  p.activityRange = member(d, CharaDef::kActivityRange);
  p.activationRule = member(d, CharaDef::kActivationRule);
  p.conditionMode = member(d, CharaDef::kConditionMode);
  p.conditionLatch = member(d, CharaDef::kConditionLatch);
  return p;
}

// The sizes use a factor of at least 1, though scale keeps the value given. Width and height must
// be set before rebuildHitBoxes, which copies them into a block character's shot box.
void Chara::setScale(int newScale, int oldScale, bool keepFeet) {
  scale = newScale;
  const int s = newScale > 0 ? newScale : 1;
  width = s * baseWidth;
  height = s * baseHeight;
  for (size_t i = 0; i < 4; ++i) sizeOffsets[i] = s * baseSizeOffsets[i];
  rebuildHitBoxes();
  keepFeetOnScale(newScale, oldScale, keepFeet);
}

// With keepFeet, y moves up by the height gained, so the bottom edge stays put: with baseHeight 32
// and scale 1 to 2, y goes from 100 to 68 and the bottom stays at 132.
void Chara::keepFeetOnScale(int newScale, int oldScale, bool keepFeet) {
  const int d = newScale - oldScale;
  if (keepFeet)
    y -= static_cast<double>(d) * baseHeight;
  else
    y += -static_cast<double>(d) * baseSizeOffsets[3] + static_cast<double>(d) * baseSizeOffsets[1];
  updateBoxes();
}

void Chara::rebuildHitBoxes() {
  const int s = scale > 0 ? scale : 1;
  // The hero keeps its own boxes even when blockChara is set.
  if (blockChara && kind != kKindHero) {
    // A block character is its body, for every test.
    contactBox = HitBox{0, 0, 0, 0, {}};
    shotBox = HitBox{0, 0, width, height, {}};
  } else {
    contactBox = scaled(baseContactBox, s);
    shotBox = scaled(baseShotBox, s);
    // For other kinds itemBox is left as it was.
    if (kind == kKindHero) itemBox = scaled(baseItemBox, s);
  }
  updateBoxes();
}

void Chara::setCentre(double cx, double cy) {
  setCentreX(cx);
  setCentreY(cy);
}

void Chara::setCentreX(double cx) {
  x = cx - width / 2;
  updateBoxX();
}

void Chara::setCentreY(double cy) {
  y = cy - height / 2;
  updateBoxY();
}

// The empty values differ: riding is cleared to 0, but ridden to -1.
void Chara::clearLinks() {
  riding = 0;
  ridden = -1;
  contactLeft = contactRight = contactUp = contactDown = 0;
}

// setCentre leaves the links alone, so without clearLinks the contacts and riding state of the old
// place would survive the jump.
void Chara::warpTo(double cx, double cy) {
  setCentre(cx, cy);
  clearLinks();
}

void Chara::warpToX(double cx) {
  setCentreX(cx);
  clearLinks();
}

void Chara::warpToY(double cy) {
  setCentreY(cy);
  clearLinks();
}

// Both axes go back together, and no links are cleared here, unlike in the warps.
void Chara::restorePrevious() {
  x = previousX;
  y = previousY;
  updateBoxes();
}

}  // namespace kestrova::stage
