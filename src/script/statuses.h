#pragma once
// The statuses scripts read and change: a character's (by the index conditions and
// "ステータスの操作" use) and the system's (time, scroll speeds, score, lives), with their
// ranges, and the character variables.
#include <cstdint>
#include <optional>

namespace kestrova::stage {
class Stage;
struct Chara;
}  // namespace kestrova::stage

namespace kestrova::script {

class ScriptRuntime;

enum CharaStatus : int {
  kStatusVariable,  // "キャラ変数": the character variable named by the variable index
  kStatusHp,
  kStatusSp,
  kStatusMaxHp,
  kStatusMaxSp,
  kStatusId,
  kStatusZ,
  kStatusMark,
  kStatusSight,
  kStatusBodyPower,
  kStatusBodyImpact,
  kStatusDefence,
  kStatusImpactResistance,
  kStatusStopEase,
  kStatusScore,
  kCharaStatusCount
};

enum SystemStatus : int {
  kSystemTime,
  kSystemScrollX,
  kSystemScrollY,
  kSystemScore,
  kSystemLives,
  kSystemStatusCount
};

// Lives stored as this value are unlimited.
inline constexpr int32_t kUnlimitedLives = 999999;
inline constexpr int kCharaVariables = 9;  // "v1".."v8" are 1..8

struct StatusRange {
  int32_t min = 0, max = 0;
};
// Ranges of statuses and variables (variables: -999999..999999).
StatusRange charaStatusRange(int status);
StatusRange systemStatusRange(int status);
inline constexpr StatusRange kVariableRange{-999999, 999999};

// A character variable; an index outside 0..8 follows the index-error convention.
int32_t& charaVariable(stage::Chara& chara, int index);

// The field of a status other than the character variable; null for an index outside the table.
int stage::Chara::*charaStatusField(int status);
// Nothing for an index outside the table.
std::optional<int32_t> charaStatus(stage::Chara& chara, int status, int variable);
// Stores the value as it is (callers clamp). False for an index outside the table.
bool setCharaStatus(stage::Chara& chara, int status, int variable, int32_t value);

std::optional<int32_t> systemStatus(const stage::Stage& stage, const ScriptRuntime& runtime, int status);
// Scroll speeds reprogram their axis; unlimited lives stay unlimited.
bool setSystemStatus(stage::Stage& stage, ScriptRuntime& runtime, int status, int32_t value);
// The auto-scroll speed of an axis (0 horizontal, 1 vertical) in tenths of a dot per frame.
void setScrollSpeed(stage::Stage& stage, int axis, int32_t value);

}  // namespace kestrova::script
