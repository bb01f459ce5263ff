/*
 * Maps the status numbers scripts use onto the fields of characters, the stage and the runtime,
 * for reading, writing and looking up limits. Character statuses other than the variable go
 * through one table of member pointers, so reads and writes cannot disagree about a field. System
 * statuses have a switch for each direction. Setters store what they are given: a caller takes the
 * range for the same status and clamps before it writes.
 */
#include "script/statuses.h"

#include "diag/checked.h"
#include "script/script_runtime.h"
#include "stage/stage.h"

namespace kestrova::script {

using stage::Chara;
using stage::Stage;

// An unknown status gets the default range too, so a range coming back does not show that the
// status exists; charaStatusField does.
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
      // The unit is a tenth of a dot per frame, so 480 is 48 dots per frame, and the sign gives
      // the direction.
      return {-480, 480};
    case kSystemLives:
      return {0, 99};
    default:
      return {0, 999999};
  }
}

int32_t& charaVariable(Chara& chara, int index) {
  if (index < 0 || index >= kCharaVariables) {
    diag::indexError('V', index, kCharaVariables, sizeof(int32_t));
    // The result is a reference and must name a real slot, so index 9 or -1 reads and writes
    // variable 0 once the error is reported.
    return chara.variables[0];
  }
  return chara.variables[static_cast<size_t>(index)];
}

int Chara::*charaStatusField(int status) {
  switch (status) {
    case kStatusHp:
      return &Chara::hp;
    case kStatusSp:
      return &Chara::sp;
    case kStatusMaxHp:
      return &Chara::maxHp;
    case kStatusMaxSp:
      return &Chara::maxSp;
    case kStatusId:
      return &Chara::id;
    case kStatusZ:
      return &Chara::z;
    case kStatusMark:
      return &Chara::mark;
    case kStatusSight:
      return &Chara::sightRange;
    case kStatusBodyPower:
      return &Chara::bodyPower;
    case kStatusBodyImpact:
      return &Chara::bodyImpact;
    case kStatusDefence:
      return &Chara::defence;
    case kStatusImpactResistance:
      return &Chara::impactResistance;
    case kStatusStopEase:
      return &Chara::stopEase;
    case kStatusScore:
      return &Chara::scoreValue;
    default:
      return nullptr;
  }
}

namespace {

int* statusField(Chara& c, int status) {
  int Chara::*field = charaStatusField(status);
  return field ? &(c.*field) : nullptr;
}

}  // namespace

std::optional<int32_t> charaStatus(Chara& chara, int status, int variable) {
  // Taken first because the variable has no entry in the field table and would come out as
  // unknown; `variable` is ignored for other statuses.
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
      // Without a time limit this reads 0 whatever timeLeft holds, even just after setSystemStatus
      // stored 50 there.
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
  // Any axis other than 0 counts as vertical.
  const size_t a = axis == 0 ? 0 : 1;
  stage.settings.autoSpeed[a] = value;
  stage::ScrollAxis& scroll = a == 0 ? stage.scrollX : stage.scrollY;
  // The axis is given the speed as well as the settings, which systemStatus reads back; the
  // stage's own auto-scroll switch is passed on unchanged.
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
      // Still returns true when unlimited lives are left alone, since false means only an unknown
      // status.
      if (runtime.lives() != kUnlimitedLives) runtime.lives() = value;
      return true;
    default:
      return false;
  }
}

}  // namespace kestrova::script
