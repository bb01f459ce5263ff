/*
 * Decides whether a condition entry holds for a character, by reading a left value, working out a
 * right one and passing both to compare. checkCondition is the general way: it settles the three
 * variable kinds itself and hands statuses, flags, states and distances to a helper each.
 * quickCondition turns the simpler entries into a precomputed range and leaves the rest marked for
 * the general way. rangeMarks turns distance conditions into lines and circles, using the same
 * band as the test, so a change to band moves both. Results depend on the character's target
 * slots, and a random right side also draws from the stage's generator.
 */
#include "script/conditions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "diag/checked.h"
#include "script/script_runtime.h"
#include "script/statuses.h"
#include "stage/stage.h"

namespace kestrova::script {

using records::ConditionEntry;
using stage::Chara;
using stage::Stage;

namespace {

// The values must match the numbers stored in ConditionEntry::kind, so the order is fixed; the
// assertion below ties just the third to the shared constant.
enum Kind { kCommonVariable = 1, kStageVariable, kCharaVariable, kStatus, kStatusFlag, kState, kDistance };
static_assert(kCharaVariable == kConditionCharaVariable);
constexpr int kSubjectSystem = 5;

// Subject 0 is the character itself, 1..4 its target slots; null for an empty slot.
Chara* subjectOf(Stage& stage, Chara& chara, int subject) {
  // Every number outside 1..4 gives the character itself, 5 included, so statusSide and
  // flagCondition test for kSubjectSystem before calling.
  if (subject >= 1 && subject <= 4)
    return stage.findBySerial(chara.targets[static_cast<size_t>(subject - 1)]);
  return &chara;
}

// Set 0 is the common variables; any other set number reads the stage's.
int32_t variable(Stage& stage, ScriptRuntime& runtime, int set, int index) {
  return set == 0 ? diag::at(runtime.commonVariables(), index) : diag::at(stage.variables, index);
}

// One side of a status condition.
struct Side {
  bool ok = true;  // false: an empty target slot or unlimited lives
  int64_t value = 0;
  Chara* subject = nullptr;
  int status = -1;  // character status read, -1 for a variable or a system status
};

// A status that has no value reads as 0 with ok still true, so it is compared like a real 0. Only
// an unusable subject or status clears ok, and that makes the whole condition false whatever the
// comparison.
Side statusSide(Stage& stage, ScriptRuntime& runtime, Chara& chara, int subject, int status, int var) {
  Side s;
  if (subject == kSubjectSystem) {
    // Unlimited lives are a marker and not a count, so no comparison may see them: even "not
    // equal" fails.
    if (status == kSystemLives && runtime.lives() == kUnlimitedLives) {
      s.ok = false;
      return s;
    }
    s.value = systemStatus(stage, runtime, status).value_or(0);
    return s;
  }
  s.subject = subjectOf(stage, chara, subject);
  if (!s.subject) {
    s.ok = false;
    return s;
  }
  s.status = status;
  s.value = charaStatus(*s.subject, status, var).value_or(0);
  // The hero has no sight range: comparing it never holds.
  if (status == kStatusSight && s.subject->isHero()) s.ok = false;
  return s;
}

// The conditions other than on variables stay out of line, so that checkCondition, through
// which the usual ones on variables go, stays small.
[[gnu::noinline]] bool statusCondition(const ConditionEntry& c, Stage& stage, ScriptRuntime& runtime,
                                       Chara& chara) {
  Side left;
  StatusRange range = kVariableRange;
  if (c.leftSide == 1) {
    left.value = variable(stage, runtime, c.leftVarSet, c.leftVar);
  } else {
    left = statusSide(stage, runtime, chara, c.leftSubject, c.leftStatus, c.leftVar);
    // Leaving here, before the right side is worked out, also means that no random number is drawn
    // for an unusable left side.
    if (!left.ok) return false;
    range =
        c.leftSubject == kSubjectSystem ? systemStatusRange(c.leftStatus) : charaStatusRange(c.leftStatus);
  }
  int64_t right = 0;
  switch (c.rightSide) {
    case 0:
      right = c.constant;
      break;
    case 1:
      right = stage.random.range(c.randomMin, c.randomMax);
      break;
    case 2: {
      const Side r = statusSide(stage, runtime, chara, c.rightSubject, c.rightStatus, c.rightVar);
      if (!r.ok) return false;
      right = r.value;
      break;
    }
    default:
      right = variable(stage, runtime, c.rightVarSet, c.rightVar);
      break;
  }
  // The right side becomes a percentage of the left character's maximum: with maxHp 250 and 33
  // percent, 82.5 rounds to 83, which is then clamped to the status's range. For anything but hp
  // and sp the base stays 0, so the right side is 0 before the clamp.
  if (c.percent) {
    double base = 0;
    if (left.subject && left.status == kStatusHp) base = left.subject->maxHp;
    if (left.subject && left.status == kStatusSp) base = left.subject->maxSp;
    right =
        std::clamp<int64_t>(roundHalfAway(base * static_cast<double>(right) * 0.01), range.min, range.max);
  }
  return compare(c.comparison, left.value, right);
}

[[gnu::noinline]] bool flagCondition(const ConditionEntry& c, Stage& stage, Chara& chara) {
  int64_t left = 0;
  if (c.leftSubject == kSubjectSystem) {
    // This check also bounds the index into autoSpeed on the next line.
    if (c.leftStatus != 0 && c.leftStatus != 1) return false;
    left = stage.settings.autoSpeed[static_cast<size_t>(c.leftStatus)];
  } else {
    Chara* s = subjectOf(stage, chara, c.leftSubject);
    if (!s) return false;
    switch (c.leftStatus) {
      case 1:
        left = s->transparent;
        break;
      case 2:
        left = s->fixedDirection;
        break;
      case 3:
        left = s->flying;
        break;
      case 4:
        left = s->invincibleMode;
        break;
      case 5:
        left = s->scale;
        break;
      case 6:
        left = s->scrollSync;
        break;
      default:
        return false;  // 0 "消滅" and unknown flags
    }
  }
  return compare(c.comparison, left, c.leftVar);  // the constant of this kind lives in #9
}

// An empty slot or an unknown state returns false before the negation at the end, so "not" does
// not hold for them either. State 4 is the exception.
[[gnu::noinline]] bool stateCondition(const ConditionEntry& c, Stage& stage, Chara& chara) {
  Chara* s = subjectOf(stage, chara, c.leftSubject);
  bool holds = false;
  // An empty slot counts as not alive: with comparison 1 this state holds for it, where state 3
  // would not.
  if (c.leftStatus == 4) {
    holds = s != nullptr && s->alive();
  } else {
    if (!s) return false;
    switch (c.leftStatus) {
      case 0:
        holds = s->direction == 0;
        break;
      case 1:
        holds = s->direction == 1;
        break;
      case 2:
        holds = stage.standing(*s);  // a solid block right under the feet, or riding
        break;
      case 3:
        holds = s->onScreen != 0;
        break;
      default:
        return false;
    }
  }
  return c.comparison == 1 ? !holds : holds;
}

// A character's box on one axis in screen dots: the graphic's cell (the body plus its size
// offsets), as drawn.
struct Span {
  int start = 0, size = 0;
};
// The leading offset shifts the start and both offsets widen the size: width 32 with offsets 4 and
// 6 gives size 42.
Span screenSpan(const Stage& stage, const Chara& c, bool vertical) {
  if (vertical)
    return {stage.scrollY.toScreen(c.y, c.sizeOffsets[1]), c.height + c.sizeOffsets[1] + c.sizeOffsets[3]};
  return {stage.scrollX.toScreen(c.x, c.sizeOffsets[0]), c.width + c.sizeOffsets[0] + c.sizeOffsets[2]};
}

// The band a distance condition of shape 0..5 tests, on C's axis (inclusive).
std::pair<int64_t, int64_t> band(const Stage& stage, const Chara& c, int shape, int64_t r) {
  const bool vertical = shape >= 3;
  const Span s = screenSpan(stage, c, vertical);
  // The integer half makes sizes 32 and 33 alike: from start 100 both give m 116 and end 132. With
  // r 48, shape 0 covers 52..180 and shape 1 covers 116..180 facing right or 52..116 facing left.
  const int64_t a = s.start, half = s.size / 2, m = a + half, end = a + 2 * half;
  const bool right = c.direction == 1;
  switch (shape) {
    case 1:
    case 4:
      return right ? std::pair{m, end + r} : std::pair{a - r, m};  // "前", "前Y"
    case 2:
    case 5:
      return right ? std::pair{a - r, m} : std::pair{m, end + r};  // "後", "後Y"
    default:
      return {a - r, end + r};  // "横", "縦"
  }
}

// The band lies around chara, and s is the one looked for in it. Subject numbers differ from
// subjectOf here: 0 is the hero, and only numbers outside 0..4 leave the character itself.
[[gnu::noinline]] bool distanceCondition(const ConditionEntry& c, Stage& stage, ScriptRuntime& runtime,
                                         Chara& chara) {
  Chara* s = &chara;
  if (c.leftSubject == 0) {
    s = stage.hasHero() ? &stage.hero() : nullptr;
  } else if (c.leftSubject >= 1 && c.leftSubject <= 4) {
    s = stage.findBySerial(chara.targets[static_cast<size_t>(c.leftSubject - 1)]);
  }
  if (!s) return false;
  chara.updateBoxes();
  s->updateBoxes();
  // The reach is given in units of 16 dots plus single dots: 3 and 5 make 53. Widening comes
  // before the multiplication so that it cannot overflow an int.
  const int64_t r = static_cast<int64_t>(c.constant) * 16 + c.rightVar;
  bool within = false;
  // Shape 6 measures between the centres of the two bodies, without size offsets: 30 across and 40
  // down is 50, which holds for a reach of 50 or more.
  if (c.shape == 6) {
    const double dx = (s->x + s->width / 2.0) - (chara.x + chara.width / 2.0);
    const double dy = (s->y + s->height / 2.0) - (chara.y + chara.height / 2.0);
    within = std::sqrt(dx * dx + dy * dy) <= static_cast<double>(r);
  } else if (c.shape >= 0 && c.shape <= 5) {
    const bool vertical = c.shape >= 3;
    const auto [from, to] = band(stage, chara, c.shape, r);
    const Span b = screenSpan(stage, *s, vertical);
    const int before = vertical ? s->sizeOffsets[1] : s->sizeOffsets[0];
    const int after = vertical ? s->sizeOffsets[3] : s->sizeOffsets[2];
    // The offsets are taken off again to leave the body's first and last dot: start 100, size 42
    // and offsets 4 and 6 give 104..135, the 32 dots of the body.
    int64_t lo = static_cast<int64_t>(b.start) + before,
            hi = static_cast<int64_t>(b.start) + b.size - 1 - after;
    // Without the system's switch (and except in replays of old versions) a body that
    // reaches the bottom of its box is only trimmed at the top.
    const bool adjust = vertical && stage.systemData.distanceBoxAdjust == 0 &&
                        !(runtime.replayVersion != 0 && runtime.replayVersion <= 781);
    // With size 42 and offsets 4 and 6, a bottom 37 dots below y gives 37 + 4 + 1 = 42, so hi
    // becomes start + 41 in place of start + 35.
    if (adjust && (s->bottom - s->y) + before + 1 >= b.size) hi = static_cast<int64_t>(b.start) + b.size - 1;
    // Both ranges are inclusive, so sharing a single dot is enough.
    within = lo <= to && hi >= from;
  } else {
    return false;
  }
  return c.comparison == 1 ? !within : within;
}

}  // namespace

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and the clamp keeps the
// cast within int64_t, since converting a larger double is undefined.
int64_t roundHalfAway(double value) {
  if (!(value == value)) return 0;
  const double r = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
  return static_cast<int64_t>(std::clamp(r, -9.0e18, 9.0e18));
}

// An unknown kind never holds, whatever its comparison.
bool checkCondition(const ConditionEntry& c, Stage& stage, ScriptRuntime& runtime, Chara& chara) {
  switch (c.kind) {
    case kCommonVariable:
      return compare(c.comparison, diag::at(runtime.commonVariables(), c.leftVar), c.constant);
    case kStageVariable:
      return compare(c.comparison, diag::at(stage.variables, c.leftVar), c.constant);
    case kCharaVariable:
      return compare(c.comparison, charaVariable(chara, c.leftVar), c.constant);
    case kStatus:
      return statusCondition(c, stage, runtime, chara);
    case kStatusFlag:
      return flagCondition(c, stage, chara);
    case kState:
      return stateCondition(c, stage, chara);
    case kDistance:
      return distanceCondition(c, stage, runtime, chara);
    default:
      return false;
  }
}

namespace {

// The values comparison `op` accepts against `right`, as a range (or the values outside it); false
// for the multiples, which are not ranges.
bool acceptedRange(int op, int64_t right, QuickCondition& q) {
  // The right value must not be at either end of int64_t, where right + 1 or right - 1 would
  // overflow.
  constexpr int64_t kLowest = INT64_MIN, kHighest = INT64_MAX;
  int64_t lo = 0, hi = 0;
  switch (op) {
    case 0:
    case 1:
      lo = hi = right;
      q.negate = op == 1;
      break;
    case 2:
      lo = right, hi = kHighest;
      break;
    case 3:
      lo = kLowest, hi = right;
      break;
    case 4:
      lo = right + 1, hi = kHighest;
      break;
    case 5:
      lo = kLowest, hi = right - 1;
      break;
    default:
      return false;
  }
  // Unsigned lo and span allow a range test with one comparison, value - lo <= span: for "at least
  // 10", 9 - 10 wraps to a huge number and fails. The span is subtracted unsigned because hi - lo
  // can exceed int64_t.
  q.lo = static_cast<uint64_t>(lo);
  q.span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  return true;
}

}  // namespace

// The result keeps the address of c, so the entry must outlive it. The source is stored only at
// the very end, so each early return leaves the entry to the general way.
QuickCondition quickCondition(const ConditionEntry& c) {
  QuickCondition q;
  q.condition = &c;
  QuickCondition::Source source = QuickCondition::kGeneral;
  int index = c.leftVar;
  switch (c.kind) {
    case kCommonVariable:
      source = QuickCondition::kCommonVariable;
      break;
    case kStageVariable:
      source = QuickCondition::kStageVariable;
      break;
    case kCharaVariable:
      source = QuickCondition::kOwnVariable;
      break;
    case kStatus:
      // Against a constant, without the percentage (which works the right side out from the left).
      if (c.rightSide != 0 || c.percent) break;
      if (c.leftSide == 1) {
        source = c.leftVarSet == 0 ? QuickCondition::kCommonVariable : QuickCondition::kStageVariable;
      } else if (c.leftSubject < 1 || c.leftSubject > kSubjectSystem) {  // the character itself
        // Only the character itself gets a quick form; target slots and system values have to be
        // looked up at each check.
        if (c.leftStatus == kStatusVariable) {
          source = QuickCondition::kOwnVariable;
        } else if (c.leftStatus != kStatusSight) {  // the hero's never holds
          q.status = charaStatusField(c.leftStatus);
          if (q.status) source = QuickCondition::kOwnStatus;
        }
      }
      break;
    default:
      break;
  }
  // An index outside the character's variables goes the general way, which reports it.
  if (source == QuickCondition::kOwnVariable && (index < 0 || index >= kCharaVariables)) return q;
  // An own status is read through q.status and needs no index. For the others a negative index
  // would become a huge number in the cast to uint32_t.
  if (source != QuickCondition::kOwnStatus && index < 0) return q;
  if (source == QuickCondition::kGeneral || !acceptedRange(c.comparison, c.constant, q)) return q;
  q.source = source;
  q.index = static_cast<uint32_t>(index);
  return q;
}

namespace {

void addMark(Stage& stage, ScriptRuntime& runtime, Chara& chara, const ConditionEntry& c,
             std::vector<RangeMark>& out) {
  // Distance conditions use the side and status fields as display settings, which is why leftSide,
  // rightSide, rightSubject and leftStatus are read below with other meanings.
  if (c.kind != kDistance) return;
  const int mode = c.leftSide;  // #7: 0 hidden, 1 shown, 2 shown in test plays
  if (mode == 0 || (mode == 2 && !runtime.testPlay)) return;
  if (!chara.active && !c.rightSide) return;                           // #10
  if ((chara.transparent || chara.hidden) && !c.rightSubject) return;  // #11
  RangeMark m;
  m.colour = std::clamp(c.leftStatus, 0, 7);
  const int64_t r = static_cast<int64_t>(c.constant) * 16 + c.rightVar;
  if (c.shape == 6) {
    m.shape = RangeMark::Circle;
    const Span x = screenSpan(stage, chara, false), y = screenSpan(stage, chara, true);
    // Dividing by 2.0 keeps the half dot of an odd size: start 100 and size 33 give 116.5.
    m.centreX = x.start + x.size / 2.0;
    m.centreY = y.start + y.size / 2.0;
    m.radius = static_cast<double>(r);
  } else if (c.shape >= 0 && c.shape <= 5) {
    // Shapes 3 to 5 limit y, so their edges are horizontal lines.
    m.shape = c.shape >= 3 ? RangeMark::HorizontalLines : RangeMark::VerticalLines;
    const auto [from, to] = band(stage, chara, c.shape, r);
    // A large reach can take the band past int, so it is clamped before narrowing.
    m.from = static_cast<int>(std::clamp<int64_t>(from, INT32_MIN, INT32_MAX));
    m.to = static_cast<int>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX));
  } else {
    return;
  }
  out.push_back(m);
}

}  // namespace

// Marks are appended to out, which is not cleared here: first those of the character's definition,
// then those of the entry each of its flows is at.
void rangeMarks(Stage& stage, ScriptRuntime& runtime, Chara& chara, std::vector<RangeMark>& out) {
  if (chara.dead || chara.removed) return;
  if (!chara.active) chara.updateBoxes();
  if (chara.definition)
    for (const auto& d : chara.definition->conditions)
      addMark(stage, runtime, chara, ConditionEntry::from(d), out);
  CharaFlows* flows = flowsOf(chara);
  if (!flows) return;
  for (const FlowState& f : flows->flows)
    for (const auto& c : f.block->conditionsOf(f.entry())) addMark(stage, runtime, chara, c, out);
}

}  // namespace kestrova::script
