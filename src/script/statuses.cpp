/*
 * Maps numeric status indexes to fields of a character or of the stage, so that scripts can read
 * and write them through one pair of calls per side. Character access goes through statusField,
 * except for variables, which charaVariable picks by a second index. An index with no field behind
 * it gives nullopt on a read and false on a write. The setters here do not consult the range
 * functions, so a value must be clamped before it is passed in.
 */
#include "script/statuses.h"

#include "diag/checked.h"
#include "script/script_runtime.h"
#include "stage/stage.h"

namespace kestrova::script {

using stage::Chara;
using stage::Stage;

StatusRange charaStatusRange(int status) {
  switch (status) {
    case kStatusVariable:
      return kVariableRange;
    case kStatusId:
      return {0, 99};
    case kStatusZ:
      return {0, 7};
    case kStatusMark:
      return {0, 119};
    case kStatusSight:
      return {0, 40};
    case kStatusBodyImpact:
      return {-20, 20};
    case kStatusImpactResistance:
      return {0, 20};
    case kStatusStopEase:
      return {0, 200};
    default:
      return {0, 999999};  // HP, SP, their maximums, body-attack power, defence, score
  }
}

StatusRange systemStatusRange(int status) {
  switch (status) {
    case kSystemTime:
      return {0, 999};
    case kSystemScrollX:
    case kSystemScrollY:
      // Tenths of a dot per frame, so 480 means 48 dots per frame in either direction.
      return {-480, 480};
    case kSystemLives:
      // kUnlimitedLives lies outside this range, so a value clamped to it cannot switch unlimited
      // lives on.
      return {0, 99};
    default:
      return {0, 999999};
  }
}

// Returns a reference so that reads and writes share one check. If indexError returns, a bad index
// falls back to element 0: a write with index 9 then changes variables[0].
int32_t& charaVariable(Chara& chara, int index) {
  if (index < 0 || index >= kCharaVariables) {
    diag::indexError('V', index, kCharaVariables, sizeof(int32_t));
    return chara.variables[0];
  }
  return chara.variables[static_cast<size_t>(index)];
}

namespace {

// Gives null for kStatusVariable too, so callers must handle that status first.
int* statusField(Chara& c, int status) {
  switch (status) {
    case kStatusHp:
      return &c.hp;
    case kStatusSp:
      return &c.sp;
    case kStatusMaxHp:
      return &c.maxHp;
    case kStatusMaxSp:
      return &c.maxSp;
    case kStatusId:
      return &c.id;
    case kStatusZ:
      return &c.z;
    case kStatusMark:
      return &c.mark;
    case kStatusSight:
      return &c.sightRange;
    case kStatusBodyPower:
      return &c.bodyPower;
    case kStatusBodyImpact:
      return &c.bodyImpact;
    case kStatusDefence:
      return &c.defence;
    case kStatusImpactResistance:
      return &c.impactResistance;
    case kStatusStopEase:
      return &c.stopEase;
    case kStatusScore:
      return &c.scoreValue;
    default:
      return nullptr;
  }
}

}  // namespace

std::optional<int32_t> charaStatus(Chara& chara, int status, int variable) {
  if (status == kStatusVariable) return charaVariable(chara, variable);
  if (int* field = statusField(chara, status)) return *field;
  return std::nullopt;
}

bool setCharaStatus(Chara& chara, int status, int variable, int32_t value) {
  if (status == kStatusVariable) {
    charaVariable(chara, variable) = value;
    return true;
  }
  int* field = statusField(chara, status);
  if (!field) return false;
  *field = value;
  if (status == kStatusZ) chara.layer = value;  // the Z coordinate is the drawing layer
  return true;
}

std::optional<int32_t> systemStatus(const Stage& stage, const ScriptRuntime& runtime, int status) {
  switch (status) {
    case kSystemTime:
      // Without a time limit this reads 0, whatever timeLeft holds.
      return stage.noTimeLimit ? 0 : stage.timeLeft;
    case kSystemScrollX:
      return stage.settings.autoSpeed[0];
    case kSystemScrollY:
      return stage.settings.autoSpeed[1];
    case kSystemScore:
      return stage.score;
    case kSystemLives:
      return runtime.lives();
    default:
      return std::nullopt;
  }
}

void setScrollSpeed(Stage& stage, int axis, int32_t value) {
  const size_t a = axis == 0 ? 0 : 1;
  // The setting is what systemStatus reads back, while the axis object is programmed separately
  // below. Updating one alone would let the two disagree.
  stage.settings.autoSpeed[a] = value;
  stage::ScrollAxis& scroll = a == 0 ? stage.scrollX : stage.scrollY;
  scroll.setAuto(stage.settings.scrollAuto[a] != 0, value, stage.settings.subSteps);
}

bool setSystemStatus(Stage& stage, ScriptRuntime& runtime, int status, int32_t value) {
  switch (status) {
    case kSystemTime:
      stage.timeLeft = value;
      return true;
    case kSystemScrollX:
      setScrollSpeed(stage, 0, value);
      return true;
    case kSystemScrollY:
      setScrollSpeed(stage, 1, value);
      return true;
    case kSystemScore:
      stage.score = value;
      return true;
    case kSystemLives:
      if (runtime.lives() != kUnlimitedLives) runtime.lives() = value;
      return true;
    default:
      return false;
  }
}

}  // namespace kestrova::script
