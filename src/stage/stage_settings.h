#pragma once
// The stage and system settings the world reads, copied into plain fields at set-up.
#include <array>
#include <cstdint>

#include "records/stage_data.h"
#include "records/system_data.h"

namespace kestrova::stage {

// Body, contact and shot box sizes of one kind of character, walking and flying.
struct BoxSettings {
  int bodyWidth[2] = {16, 16}, bodyHeight[2] = {30, 30};  // [walking, flying]
  int bodyStands[2] = {1, 1};  // the body stands on the cell's bottom (else centred)
  int contactWidth[2] = {0, 0}, contactHeight[2] = {0, 0};
  int contactStands[2] = {0, 0};
  int shotWidth = 0, shotHeight = 0;  // character-to-shot box
  int shotToCharaWidth = 0, shotToCharaHeight = 0;
  int itemWidth = 0, itemHeight = 0;  // hero only: the item box
};

struct StageSettings {
  int width = 0, height = 0;         // cells
  int sizeDotsX = 0, sizeDotsY = 0;  // the stage's own size in dots
  int hitLevel = 1;
  int subSteps = 1;           // N
  double n = 1;               // N as a double
  double maxStep = 6;         // speed limit per sub-step (dots)
  double gravitySetting = 0;  // dots per frame squared
  double gravity = 0;         // per sub-step squared
  int fallSteps = 8;          // sub-steps without floor before falling
  int frameRate = 60;
  int timeLimitOn = 0, timeLimit = 0, timeWarning = 0;
  std::array<int, 2> scrollAuto{}, autoSpeed{};
  std::array<int, 2> useLower{}, useUpper{}, lowerCell{}, upperCell{};
  int shotContactRate = 0;
  int bgm = 0, bgmParameter = 0, keepMusic = 0;
  int takeOverHero = 0, handOnHero = 0;
  BoxSettings hero, chara;
  int collideOnScreen = 0;
  int heroRehit = 0, heroInvincible = 0, rehit = 0, invincible = 0;

  // From the working stage, after its hit level was applied.
  static StageSettings from(const records::StageData& stage);
};

// The system record's switches the world obeys.
struct SystemSwitches {
  int autoScrollCarry = 0;          // 29
  int showCharaDeaths = 0;          // 31
  int landWhileRising = 0;          // 40
  int keepFeetOnScale = 0;          // 56
  int keepImpulseAtCeiling = 0;     // 58
  int floorPullDownMode = 0;        // 57
  int keepImpulseOnBlockChara = 0;  // 59
  int lightningNoGap = 0;           // 37: a "落雷" line has no gap between its shots
  int immediateDamageTriggers = 0;  // 52: each side's damage triggers follow its own damage
  int effectlessShots = 0;          // 53: shots without power, impact or item do nothing
  int verticalKnockback = 0;        // 54: a body hit's knock-back follows any vertical motion

  static SystemSwitches from(const records::SystemData& system);
};

// A deletion area: four side switches and distances in cells.
struct DeletionZone {
  int left = 0, right = 0, top = 0, bottom = 0;
  int leftDistance = 0, rightDistance = 0, topDistance = 0, bottomDistance = 0;

  bool any() const { return left || right || top || bottom; }
  static DeletionZone from(const records::DeletionArea& area);
};

}  // namespace kestrova::stage
