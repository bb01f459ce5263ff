/*
 * Turns the numbered members of a stage record, a system record and a deletion area into plain
 * structs, so that later code works with named fields. Each from() builds a fresh value in one
 * pass and keeps no reference to its source, which means a later change to the record is not seen
 * until from() runs again. The stage values that feed arithmetic are made finite or clamped on the
 * way in; switches and modes are copied as they stand.
 */
#include "stage/stage_settings.h"

#include <algorithm>
#include <cmath>

namespace kestrova::stage {

using records::StageData;

namespace {

// Named constants and bare member numbers both go through here, so the cast to int happens in one
// place.
int member(const StageData& s, int number) {
  return static_cast<int>(s.get(number));
}

// Sizes, cells and dots from the file, bounded so that no arithmetic on them can overflow; a
// stage beyond these bounds cannot be set up anyway.
int bounded(int v, int limit = 1 << 20) {
  // With the default limit 2,000,000 becomes 1,048,576, while -3 stays -3: the sign survives, and
  // negative cells are not folded to zero.
  return std::clamp(v, -limit, limit);
}

// NaN and both infinities become 0.0. A NaN let through would spread into every sum it touches and
// make ordered comparisons with it false.
double finite(double v) {
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace

StageSettings StageSettings::from(const StageData& s) {
  StageSettings t;
  t.width = bounded(s.width());
  t.height = bounded(s.height());
  // Unlike the cell counts these cannot go below zero, and their ceiling is 16 times higher
  // (16,777,216 against 1,048,576).
  t.sizeDotsX = std::clamp(member(s, StageData::kSizeDotsX), 0, 1 << 24);
  t.sizeDotsY = std::clamp(member(s, StageData::kSizeDotsY), 0, 1 << 24);
  t.hitLevel = member(s, StageData::kHitLevel);
  t.subSteps = member(s, StageData::kSubSteps);
  // A stored count of 0 or less becomes 1. The copy into n has to follow this line, or the integer
  // and the double could disagree.
  if (t.subSteps < 1) t.subSteps = 1;
  t.n = t.subSteps;
  t.maxStep = finite(s.getDouble(StageData::kSpeedLimitPerStep));
  t.gravitySetting = finite(s.getDouble(StageData::kGravity));
  t.gravity = finite(s.getDouble(StageData::kGravityPerStep));
  t.fallSteps = member(s, StageData::kFallSteps);
  t.frameRate = member(s, StageData::kFrameRate);
  t.timeLimitOn = member(s, StageData::kTimeLimitOn);
  t.timeLimit = member(s, StageData::kTimeLimit);
  t.timeWarning = member(s, StageData::kTimeWarning);
  t.scrollAuto = {member(s, StageData::kScrollModeX) != 0, member(s, StageData::kScrollModeY) != 0};
  t.autoSpeed = {member(s, StageData::kAutoSpeedX), member(s, StageData::kAutoSpeedY)};
  t.useLower = {member(s, 5), member(s, 7)};
  t.useUpper = {member(s, 6), member(s, 8)};
  t.lowerCell = {bounded(member(s, StageData::kScrollLowerX)), bounded(member(s, StageData::kScrollLowerY))};
  t.upperCell = {bounded(member(s, StageData::kScrollUpperX)), bounded(member(s, StageData::kScrollUpperY))};
  // The speeds were copied raw a few lines up and are bounded in place here.
  t.autoSpeed = {bounded(t.autoSpeed[0]), bounded(t.autoSpeed[1])};
  t.shotContactRate = member(s, StageData::kShotContactRate);
  t.bgm = member(s, StageData::kBgm);
  t.bgmParameter = member(s, StageData::kBgmParameter);
  t.keepMusic = member(s, StageData::kKeepMusic);
  t.takeOverHero = member(s, StageData::kTakeOverHero);
  t.handOnHero = member(s, StageData::kHandOnHero);

  // Index 0 is walking and 1 is flying. The hero's numbers run from 36 to 51, with the item box
  // (46, 47) before the standing flags (48 to 51).
  BoxSettings& h = t.hero;
  h.bodyWidth[0] = member(s, 36);
  h.bodyHeight[0] = member(s, 37);
  h.bodyWidth[1] = member(s, 38);
  h.bodyHeight[1] = member(s, 39);
  h.contactWidth[0] = member(s, 40);
  h.contactHeight[0] = member(s, 41);
  h.contactWidth[1] = member(s, 42);
  h.contactHeight[1] = member(s, 43);
  h.shotWidth = member(s, 44);
  h.shotHeight = member(s, 45);
  h.itemWidth = member(s, 46);
  h.itemHeight = member(s, 47);
  h.bodyStands[0] = member(s, 48);
  h.bodyStands[1] = member(s, 49);
  h.contactStands[0] = member(s, 50);
  h.contactStands[1] = member(s, 51);
  // This pair lies outside the hero's run; the one for the other characters is at 80 and 81, not
  // directly after it.
  h.shotToCharaWidth = member(s, 76);
  h.shotToCharaHeight = member(s, 77);

  // Not the hero's layout shifted by a constant: here the standing flags (70 to 73) come before
  // the item box (74, 75), so an offset from the hero's numbers would mix them up.
  BoxSettings& c = t.chara;
  c.bodyWidth[0] = member(s, 60);
  c.bodyHeight[0] = member(s, 61);
  c.bodyWidth[1] = member(s, 62);
  c.bodyHeight[1] = member(s, 63);
  c.contactWidth[0] = member(s, 64);
  c.contactHeight[0] = member(s, 65);
  c.contactWidth[1] = member(s, 66);
  c.contactHeight[1] = member(s, 67);
  c.shotWidth = member(s, 68);
  c.shotHeight = member(s, 69);
  c.bodyStands[0] = member(s, 70);
  c.bodyStands[1] = member(s, 71);
  c.contactStands[0] = member(s, 72);
  c.contactStands[1] = member(s, 73);
  c.itemWidth = member(s, 74);
  c.itemHeight = member(s, 75);
  c.shotToCharaWidth = member(s, 80);
  c.shotToCharaHeight = member(s, 81);

  // Box sizes: at most 4096 dots.
  for (BoxSettings* b : {&t.hero, &t.chara}) {
    // Must run after both blocks are filled. A width of -5 becomes 0 and 5000 becomes 4096. The
    // standing flags are left out because they are switches, not sizes; a new size field has to be
    // added to this list to be clamped.
    for (int* v :
         {&b->bodyWidth[0], &b->bodyWidth[1], &b->bodyHeight[0], &b->bodyHeight[1], &b->contactWidth[0],
          &b->contactWidth[1], &b->contactHeight[0], &b->contactHeight[1], &b->shotWidth, &b->shotHeight,
          &b->shotToCharaWidth, &b->shotToCharaHeight, &b->itemWidth, &b->itemHeight})
      *v = std::clamp(*v, 0, 4096);
  }
  t.collideOnScreen = member(s, StageData::kCollideOnScreen);
  t.heroRehit = member(s, StageData::kHeroRehit);
  t.heroInvincible = member(s, StageData::kHeroInvincible);
  t.rehit = member(s, StageData::kRehit);
  t.invincible = member(s, StageData::kInvincible);
  return t;
}

SystemSwitches SystemSwitches::from(const records::SystemData& system) {
  SystemSwitches w;
  w.autoScrollCarry = system.autoScrollCarry;
  w.showCharaDeaths = system.showCharaDeaths;
  w.landWhileRising = system.landWhileRising;
  w.keepFeetOnScale = system.member56;
  w.keepImpulseAtCeiling = system.member58;
  w.floorPullDownMode = system.floorPullDownMode;
  w.keepImpulseOnBlockChara = system.keepImpulseOnBlockChara;
  w.lightningNoGap = system.lightningNoGap;
  // The array starts at member 43, so the subtraction keeps the member number readable: members
  // 52, 53 and 54 are elements 9, 10 and 11.
  w.immediateDamageTriggers = system.members43to54[52 - 43];
  w.effectlessShots = system.members43to54[53 - 43];
  w.verticalKnockback = system.members43to54[54 - 43];
  return w;
}

// Distances are copied even for a side whose switch is off; any() looks at the four switches
// alone, so a distance by itself does not make a zone count.
DeletionZone DeletionZone::from(const records::DeletionArea& a) {
  using records::DeletionArea;
  DeletionZone z;
  z.left = static_cast<int>(a.get(DeletionArea::kLeft));
  z.right = static_cast<int>(a.get(DeletionArea::kRight));
  z.top = static_cast<int>(a.get(DeletionArea::kTop));
  z.bottom = static_cast<int>(a.get(DeletionArea::kBottom));
  z.leftDistance = static_cast<int>(a.get(DeletionArea::kLeftDistance));
  z.rightDistance = static_cast<int>(a.get(DeletionArea::kRightDistance));
  z.topDistance = static_cast<int>(a.get(DeletionArea::kTopDistance));
  z.bottomDistance = static_cast<int>(a.get(DeletionArea::kBottomDistance));
  return z;
}

}  // namespace kestrova::stage
