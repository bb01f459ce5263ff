#pragma once
// Conditions on variables, statuses, states and distances, evaluated for a character: the
// guards of flows, commands and appearances. Also the range display's shapes for the
// distance conditions.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "records/script_block.h"
#include "stage/chara.h"

namespace kestrova::stage {
class Stage;
}  // namespace kestrova::stage

namespace kestrova::script {

class ScriptRuntime;

// Comparison operators 0..7 ("である" … "の倍数でない"); an unknown one is false.
inline bool compare(int op, int64_t left, int64_t right) {
  switch (op) {
    case 0:
      return left == right;
    case 1:
      return left != right;
    case 2:
      return left >= right;
    case 3:
      return left <= right;
    case 4:
      return left > right;
    case 5:
      return left < right;
    case 6:
      return right == 0 || std::llabs(left) % right == 0;
    case 7:
      return right != 0 && std::llabs(left) % right != 0;
    default:
      return false;
  }
}

// Rounds half away from zero (percentages of statuses and parameters).
int64_t roundHalfAway(double value);

bool checkCondition(const records::ConditionEntry& condition, stage::Stage& stage, ScriptRuntime& runtime,
                    stage::Chara& chara);
// Kind 3 "キャラ変数条件": the evaluated character's own variable.
inline constexpr int kConditionCharaVariable = 3;

// checkCondition, with the usual guard worked out in place: a condition on one of the
// character's own variables (inside its array; an index outside goes the general way, which
// reports it).
inline bool conditionHolds(const records::ConditionEntry& c, stage::Stage& stage, ScriptRuntime& runtime,
                           stage::Chara& chara) {
  if (c.kind == kConditionCharaVariable && c.leftVar >= 0 &&
      static_cast<size_t>(c.leftVar) < chara.variables.size())
    return compare(c.comparison, chara.variables[static_cast<size_t>(c.leftVar)], c.constant);
  return checkCondition(c, stage, runtime, chara);
}

// Mode 0: every condition holds (an empty list holds); mode 1: at least one (an empty list
// fails).
inline bool checkConditionList(std::span<const records::ConditionEntry> list, int mode, stage::Stage& stage,
                               ScriptRuntime& runtime, stage::Chara& chara) {
  if (mode == 1) {
    for (const auto& c : list)
      if (conditionHolds(c, stage, runtime, chara)) return true;
    return false;
  }
  for (const auto& c : list)
    if (!conditionHolds(c, stage, runtime, chara)) return false;
  return true;
}

// A condition that compares one of the character's own variables or statuses, or a stage or
// common variable, with a constant, worked out in place: the value read is held against the
// range of values the comparison accepts. Every other condition goes the general way, and so
// does a stage or common variable outside its array (which reports it).
struct QuickCondition {
  enum Source : uint8_t { kGeneral, kOwnVariable, kOwnStatus, kStageVariable, kCommonVariable };
  Source source = kGeneral;
  uint8_t negate = 0;  // holds outside the range instead
  uint32_t index = 0;  // the variable
  int stage::Chara::*status = nullptr;
  // Holds when lo <= value <= lo + span, worked out in unsigned arithmetic as one comparison.
  uint64_t lo = 0, span = 0;
  const records::ConditionEntry* condition = nullptr;
};

// The quick form of a condition (kGeneral when it has none).
QuickCondition quickCondition(const records::ConditionEntry& condition);

inline bool quickConditionHolds(const QuickCondition& q, stage::Stage& stage, ScriptRuntime& runtime,
                                stage::Chara& chara, const std::vector<int32_t>& stageVariables,
                                const std::vector<int32_t>& commonVariables) {
  int64_t value = 0;
  switch (q.source) {
    case QuickCondition::kOwnVariable:
      value = chara.variables[q.index];
      break;
    case QuickCondition::kOwnStatus:
      value = chara.*q.status;
      break;
    case QuickCondition::kStageVariable:
      if (q.index >= stageVariables.size()) return checkCondition(*q.condition, stage, runtime, chara);
      value = stageVariables[q.index];
      break;
    case QuickCondition::kCommonVariable:
      if (q.index >= commonVariables.size()) return checkCondition(*q.condition, stage, runtime, chara);
      value = commonVariables[q.index];
      break;
    default:
      return checkCondition(*q.condition, stage, runtime, chara);
  }
  return (static_cast<uint64_t>(value) - q.lo <= q.span) != (q.negate != 0);
}

// checkConditionList over the quick forms of a list's conditions (`stageVariables` and
// `commonVariables` are the stage's and the runtime's).
inline bool checkQuickConditions(const QuickCondition* list, uint32_t count, int mode, stage::Stage& stage,
                                 ScriptRuntime& runtime, stage::Chara& chara,
                                 const std::vector<int32_t>& stageVariables,
                                 const std::vector<int32_t>& commonVariables) {
  // One condition holds alone, whatever the mode.
  if (count == 1) return quickConditionHolds(*list, stage, runtime, chara, stageVariables, commonVariables);
  const bool any = mode == 1;
  for (const QuickCondition* q = list; q != list + count; ++q)
    if (quickConditionHolds(*q, stage, runtime, chara, stageVariables, commonVariables) == any) return any;
  return !any;
}

// One range a distance condition shows (drawn by the stage drawing).
struct RangeMark {
  enum Shape : uint8_t { VerticalLines, HorizontalLines, Circle } shape = VerticalLines;
  int colour = 0;  // 0..7: palette 208 + 4 x colour + (frame counter / 8)
  // Lines: the screen coordinates of the band's two edges. Circle: centre (screen) and radius.
  int from = 0, to = 0;
  double centreX = 0, centreY = 0, radius = 0;
};

// The ranges of the character's distance conditions (its appearance conditions and its flows'
// condition lists) that are shown now.
void rangeMarks(stage::Stage& stage, ScriptRuntime& runtime, stage::Chara& chara,
                std::vector<RangeMark>& out);

}  // namespace kestrova::script
