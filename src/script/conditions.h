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
