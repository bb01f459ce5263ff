// The action commands: flow operations, stage clear, game wait, warp, targets, status and
// variable operations, removal, item pick-up, graphic and animation changes, backgrounds,
// sounds, music and shots.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "diag/report_log.h"
#include "records/database.h"
#include "script/conditions.h"
#include "script/move_commands.h"
#include "script/script_runtime.h"
#include "script/statuses.h"
#include "stage/hits.h"
#include "stage/shots.h"

namespace kestrova::script {

using stage::Chara;
using stage::Stage;

namespace {

constexpr size_t kOnce = 0;  // work slot: the routine has acted in this run of the command

// The character in target slot `slot` (0..3) of `chara`, if it is there and alive.
Chara* inSlot(Stage& stage, const Chara& chara, int slot) {
  if (slot < 0 || slot > 3) return nullptr;
  // Slots hold serials, not pointers, so a character that has gone is simply not found; a negative
  // serial marks an empty slot.
  const int serial = chara.targets[static_cast<size_t>(slot)];
  if (serial < 0) return nullptr;
  Chara* t = stage.findBySerial(serial);
  // Only `removed` is tested: a character that is dead but not yet removed is still returned,
  // which is why setTarget() checks `dead` itself.
  return t && !t->removed ? t : nullptr;
}

// 0 the character itself, 1..4 its target slots.
Chara* subjectOf(CommandContext& ctx, int subject) {
  // Subjects 1..4 become slots 0..3; other numbers fall outside and give null. Commands that
  // accept 5 deal with it before calling this.
  if (subject == 0) return &ctx.chara;
  return inSlot(ctx.stage, ctx.chara, subject - 1);
}

// The edges are inclusive, hence the + 1: left 10 and right 41 span 32 pixels and give 26.
double centreX(const Chara& c) {
  return (c.body.left + c.body.right + 1) / 2;
}
double centreY(const Chara& c) {
  return (c.body.top + c.body.bottom + 1) / 2;
}

// Lets a command act once although its routine may be called again during the same run: the first
// call marks the work slot and later ones get false.
bool firstRun(CommandContext& ctx) {
  if (ctx.work()[kOnce] != 0) return false;
  ctx.work()[kOnce] = 1;
  return true;
}

// Holds a 64-bit result at the int32_t limits instead of letting it wrap: 3000000000 becomes
// 2147483647.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// ---- 16 "フローの操作"

int flowOperation(CommandContext& ctx) {
  // Target 0 is the running flow, 1 the owner's other flows, 2 the flows with a given id. The
  // operations are start, end, pause, resume, delete, and end with halt.
  const int op = ctx.parameter(0), target = ctx.parameter(1), id = ctx.parameter(2);
  Chara* owner = subjectOf(ctx, ctx.parameter(3));
  if (!owner || op < 0 || op > 5 || target < 0 || target > 2) return 0;
  CharaFlows* cf = flowsOf(*owner);
  if (!cf) return 0;
  // The running flow, when it belongs to the owner.
  size_t self = SIZE_MAX;
  // The index comes from pointer distance, which holds only while ctx.flow points into this list.
  // For another owner self stays SIZE_MAX, so target 0 picks nothing and target 1 picks all of
  // that owner's flows.
  if (ctx.flow && owner == &ctx.chara) self = static_cast<size_t>(ctx.flow - cf->flows.data());
  // The list is fetched afresh on each turn because the script calls below may change it; a
  // reference kept across them could dangle.
  for (size_t i = 0; i < flowsOf(*owner)->flows.size(); ++i) {
    CharaFlows& now = *flowsOf(*owner);
    // Id 0 matches no flow, so flows without an id cannot be addressed by it.
    const bool chosen = target == 0   ? i == self
                        : target == 1 ? i != self
                                      : id != 0 && now.flows[i].entry().id == id;
    if (!chosen) continue;
    switch (op) {
      case 0:
        ctx.script.startFlow(ctx.stage, *owner, i);
        break;
      case 1:
        ctx.script.endFlow(ctx.stage, *owner, i);
        break;
      case 2:
        now.flows[i].paused = 1;
        break;
      case 3:
        now.flows[i].paused = 0;
        break;
      case 4:
        ctx.script.deleteFlow(ctx.stage, *owner, i);
        break;
      case 5:
        ctx.script.endFlow(ctx.stage, *owner, i);
        // Looked up again after endFlow() instead of going through `now`, for the same reason as
        // in the loop head.
        flowsOf(*owner)->flows[i].halted = 1;
        break;
    }
    // An operation on the running flow stops its step.
    if (i == self && op != 3) flowsOf(*owner)->flows[i].changed = 1;
  }
  return 0;
}

// ---- 17 "ステージクリア"

int stageClear(CommandContext& ctx) {
  Stage& stage = ctx.stage;
  stage::StageClear& clear = stage.clearRequest;
  // Starts from a blank request so that nothing from an earlier one, such as worldClear, carries
  // over.
  clear = {};
  switch (ctx.parameter(0)) {
    case 0:
      stage.nextStageNumber = ctx.script.stageNumber + 1;
      break;
    case 1:
      stage.nextStageNumber = ctx.parameter(1);
      break;
    case 2:
      // An empty path is reported as a bad stage file and the stage number stays as it is, so the
      // clear itself still goes through.
      if (ctx.text().empty()) {
        // Keeps the current number.
        ctx.script.hooks().codeError(
            stage,
            diag::format("ステージファイル %s が不正です。\nステージファイルとして認識できません。", ""));
        stage.nextStageNumber = ctx.script.stageNumber;
      } else {
        stage.nextStagePath = std::string(ctx.text());
      }
      break;
    case 3:
      clear.worldClear = true;
      break;
    default:
      break;
  }
  clear.setMapPosition = ctx.parameter(2) != 0;
  clear.mapX = ctx.parameter(3);
  clear.mapY = ctx.parameter(4);
  clear.setStartPosition = ctx.parameter(5) != 0;
  clear.startX = ctx.parameter(6);
  clear.startY = ctx.parameter(7);
  const int dir = ctx.parameter(8);
  // Values other than 0 and 1 keep the hero's present direction; without a hero the result is 1.
  clear.startDirection = dir == 0 || dir == 1 ? dir : (stage.hasHero() ? stage.hero().direction : 1);
  // Set without looking at a pending request, so a clear replaces a hero's death (2) asked for
  // earlier; killByScript() in turn does not replace a clear.
  stage.stageEndRequest = 1;
  return 1;
}

// ---- 18 "ゲームウエイト"

int gameWait(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  // One unit is six frames: 15 gives 90. The product is formed in 64 bits and saturated only when
  // handed on.
  const int64_t frames = static_cast<int64_t>(ctx.parameter(0)) * 6;
  if (frames > 0) {
    ctx.stage.holdRequest = 1;
    ctx.stage.events().gameWait(saturate(frames));
  }
  return 0;
}

// ---- 20 "ワープ"

int warp(CommandContext& ctx) {
  const records::MoveSettings* m = ctx.move();
  if (!m) return 0;
  Stage& stage = ctx.stage;
  Chara& c = ctx.chara;
  // Modes 1 to 4 start from the character in that target slot, 5 goes to coordinates, and 0 starts
  // from the character's own place.
  const int mode = static_cast<int>(m->get(1));
  const Chara* from = &c;
  if (mode >= 1 && mode <= 4) {
    from = inSlot(stage, c, mode - 1);
    if (!from) return 0;
  }
  // Kept so that the whole warp can be undone if the destination is not free.
  const double oldX = c.x, oldY = c.y;
  // Any screen anchor is released here, also when the warp is undone later; only a successful warp
  // to a screen position sets it again.
  c.anchorX = c.anchorY = 0;
  // The distance counts in 16-pixel units, with a part that scales with the clone value: 3 fixed,
  // 2 per clone and a clone value of 2 give (2 * 2 + 3) * 16 = 112.
  const double d = static_cast<double>(m->get(25) * c.cloneValue + m->get(24)) * 16;
  // Moves one axis at a time and lets the stage follow up on each, 0 for x and 1 for y.
  auto moveBy = [&](double dx, double dy) {
    c.x += dx;
    stage.afterMove(c, 0);
    c.y += dy;
    stage.afterMove(c, 1);
  };
  if (mode <= 4) {
    double ux, uy;
    // A relative direction is resolved against the facing of the character the warp starts from,
    // which in modes 1 to 4 is the target.
    directionVector(absoluteDirection(stage, static_cast<int>(m->get(2)), from->direction), ux, uy);
    if (mode >= 1) {
      // The box centre on the target's box centre first.
      moveBy(centreX(*from) - centreX(c), 0);
      moveBy(0, centreY(*from) - centreY(c));
    }
    moveBy(ux * d, uy * d);
  } else if (mode == 5) {
    // An offset is 32-pixel cells plus single pixels: 3 cells and 5 pixels give 101.
    double ox = static_cast<double>(m->get(10) + m->get(8) * 32);
    double oy = static_cast<double>(m->get(11) + m->get(9) * 32);
    // Facing direction 1 mirrors the offset, separately per axis and only where the setting asks
    // for it.
    if (c.direction == 1) {
      if (m->get(16)) ox = -ox;
      if (m->get(17)) oy = -oy;
    }
    switch (m->get(12)) {
      case 0:
        moveBy(ox, oy);
        break;
      case 1:
        // A map position, read from the settings and not from the mirrored offset. Cells are
        // shifted by 10, so cell 2 plus 5 pixels lies at 12 * 32 + 5 = 389; subtracting c.x turns
        // it into the step moveBy() expects.
        moveBy((m->get(8) + 10) * 32.0 + static_cast<double>(m->get(10)) - c.x, 0);
        moveBy(0, (m->get(9) + 10) * 32.0 + static_cast<double>(m->get(11)) - c.y);
        break;
      case 2:
        // A position on the screen: the scroll position turns it into map coordinates.
        moveBy(stage.scrollX.position + ox - c.x, 0);
        moveBy(0, stage.scrollY.position + oy - c.y);
        break;
      default:
        break;
    }
  } else {
    return 0;
  }
  // The boxes still belong to the old position and have to follow before placeIsFree() can judge
  // the new one.
  c.updateBoxes();
  if (!stage.placeIsFree(c)) {
    // The warp is all or nothing. Going back repeats the per-axis follow-up and the box update, so
    // that these match the old position again.
    c.x = oldX;
    stage.afterMove(c, 0);
    c.y = oldY;
    stage.afterMove(c, 1);
    c.updateBoxes();
  } else {
    // A character that does not fly loses its vertical speed, so an earlier fall or jump does not
    // continue at the destination.
    if (c.flying == stage::kFlyingOff) c.vy = 0;
    if (mode == 5 && m->get(12) == 2) {
      c.anchorX = c.anchorY = 1;
      // Stores the place relative to the scroll position, the frame of reference in which the warp
      // was given.
      c.anchorScreenX = c.x - stage.scrollX.position;
      c.anchorScreenY = c.y - stage.scrollY.position;
    }
  }
  // Reported for a warp that was undone as well, since the character has been moved and moved back
  // by then.
  if (c.blockChara) stage.blockCharaMoved();
  return 0;
}

// ---- 21 "ターゲットの設定"

struct TargetSearch {
  // setTarget() fills these fields by position from parameters 2 to 14, so reordering or inserting
  // one shifts the meaning of those after it.
  CommandContext& ctx;
  int group, allGroups, range, excludeSelf, excludeMode1, excludeMode2, excludeBlocks;
  int idFilter, id, varFilter, varIndex, varValue, comparison;

  // Tests everything but the group: callers either walk the group lists or ask inGroup() as well.
  bool passes(Chara& t) const {
    if (!t.alive() || !t.exists) return false;
    if (excludeSelf && &t == &ctx.chara) return false;
    if (excludeMode1 && t.invincibleMode == 1) return false;
    if (excludeMode2 && t.invincibleMode == 2) return false;
    if (excludeBlocks && t.blockChara) return false;
    if (idFilter && t.id != id) return false;
    if (varFilter) {
      // A variable index outside the range rejects the candidate; it does not switch the filter
      // off.
      if (varIndex < 0 || varIndex >= kCharaVariables) return false;
      if (!compare(comparison, t.variables[static_cast<size_t>(varIndex)], varValue)) return false;
    }
    return true;
  }
  // Even a search through all groups admits only groups 0 to 7, the same ones the list searches
  // visit.
  bool inGroup(const Chara& t) const { return allGroups ? t.group >= 0 && t.group < 8 : t.group == group; }
};

// Sum of the horizontal and vertical distance between box centres, cut to whole pixels: (100, 50)
// and (130, 10) are 30 + 40 = 70 apart.
int64_t manhattan(const Chara& a, const Chara& b) {
  return std::llabs(static_cast<int64_t>(centreX(a)) - static_cast<int64_t>(centreX(b))) +
         std::llabs(static_cast<int64_t>(centreY(a)) - static_cast<int64_t>(centreY(b)));
}

Chara* nearest(const TargetSearch& s, Stage& stage, const Chara& from) {
  // The nearest on screen and off screen of each group searched, in group order.
  Chara* best[2] = {nullptr, nullptr};
  // Index 0 stands for characters on screen and 1 for those off screen; a distance counts only
  // once the pointer beside it is set.
  int64_t bestD[2] = {0, 0};
  for (int g = 0; g < 8; ++g) {
    if (!s.allGroups && g != s.group) continue;
    Chara* groupBest[2] = {nullptr, nullptr};
    int64_t groupD[2] = {0, 0};
    for (Chara* t : stage.groups[static_cast<size_t>(g)]) {
      // Inactive characters are passed over, the hero excepted.
      if (!t->active && !t->isHero()) continue;
      if (!s.passes(*t)) continue;
      const int k = t->onScreen ? 0 : 1;
      const int64_t d = manhattan(*t, from);
      // The strict comparison keeps the first one found when distances are equal; the merge below
      // does the same, so the lower group number wins a tie.
      if (!groupBest[k] || d < groupD[k]) groupBest[k] = t, groupD[k] = d;
    }
    for (int k = 0; k < 2; ++k)
      if (groupBest[k] && (!best[k] || groupD[k] < bestD[k])) best[k] = groupBest[k], bestD[k] = groupD[k];
  }
  // Range 0 prefers a character on screen however far away, 1 takes the nearer of the two with
  // ties going to the one on screen, and other values accept only those on screen. With 200 on
  // screen and 80 off screen, range 1 alone picks the latter.
  switch (s.range) {
    case 0:
      return best[0] ? best[0] : best[1];
    case 1:
      if (!best[0]) return best[1];
      if (!best[1]) return best[0];
      return bestD[1] < bestD[0] ? best[1] : best[0];
    default:
      return best[0];
  }
}

int setTarget(CommandContext& ctx) {
  Stage& stage = ctx.stage;
  Chara& c = ctx.chara;
  const int slot = ctx.parameter(0);
  if (slot < 0 || slot > 3) return 0;
  TargetSearch s{ctx,
                 ctx.parameter(2),
                 ctx.parameter(3),
                 ctx.parameter(4),
                 ctx.parameter(5),
                 ctx.parameter(6),
                 ctx.parameter(7),
                 ctx.parameter(8),
                 ctx.parameter(9),
                 ctx.parameter(10),
                 ctx.parameter(11),
                 ctx.parameter(12),
                 ctx.parameter(13),
                 ctx.parameter(14)};
  Chara* found = nullptr;
  const int choice = ctx.parameter(1);
  switch (choice) {
    case 0:
      found = stage.hasHero() ? &stage.hero() : nullptr;
      break;
    case 1:
      found = &c;
      break;
    case 2:
      found = nearest(s, stage, c);
      break;
    case 3:
      // Takes the first match in group order without measuring distance, and unlike nearest() it
      // does not pass over inactive characters.
      for (int g = 0; g < 8 && !found; ++g) {
        if (!s.allGroups && g != s.group) continue;
        for (Chara* t : stage.groups[static_cast<size_t>(g)])
          if (s.passes(*t)) {
            found = t;
            break;
          }
      }
      break;
    case 4:
      found = c.parent >= 0 ? stage.findBySerial(c.parent) : nullptr;
      break;
    case 5:
    case 6:
      // Goes through the children from the end of the list. Choice 5 takes the first living one it
      // meets and ignores the filters; choice 6 goes on until one passes them.
      for (auto it = c.children.rbegin(); it != c.children.rend() && !found; ++it) {
        Chara* t = stage.findBySerial(*it);
        if (!t || !t->alive()) continue;
        if (choice == 5 || (s.inGroup(*t) && s.passes(*t))) found = t;
        if (choice == 5) break;
      }
      break;
    case 7:
    case 8:
    case 9:
    case 10:
      // Copies another slot: choice 7 reads slot 0 and choice 10 slot 3.
      found = inSlot(stage, c, choice - 7);
      break;
    default:
      break;
  }
  // Applies to every choice, since the hero, a parent or a copied slot may be dead without having
  // gone through the filters.
  if (found && found->dead) found = nullptr;
  if (found) {
    // When nothing was found, parameter 15 decides: 0 empties the slot, another value leaves the
    // old target in place.
    c.targets[static_cast<size_t>(slot)] = found->serial;
  } else if (ctx.parameter(15) == 0) {
    c.targets[static_cast<size_t>(slot)] = -1;
  }
  return 0;
}

// ---- 22 "ステータスの操作"

// Applies operator `op` (0 "＝" … 6 "X ％") to x with operand v; nothing for an unknown
// operator or a division by zero.
std::optional<int64_t> operate(int64_t x, int64_t v, int op) {
  switch (op) {
    case 0:
      return v;
    case 1:
      return x + v;
    case 2:
      return x - v;
    case 3:
      return x * v;
    case 4:
      if (v == 0) return std::nullopt;
      // Integer division drops the fraction toward zero: -7 / 2 gives -3.
      return x / v;
    case 5:
      if (v == 0) return std::nullopt;
      return x % v;
    case 6:
      // Rounds halves away from zero: 50 percent of 25 is 12.5 and gives 13.
      return roundHalfAway(static_cast<double>(x) * static_cast<double>(v) * 0.01);
    default:
      return std::nullopt;
  }
}

// A value as the operand kinds read it: a status (of a character or the system) or a variable.
std::optional<int64_t> readStatus(CommandContext& ctx, int subject, int status, int variable) {
  // Subject 5 is the system rather than a character, so it must be handled before subjectOf(),
  // which would give null for it.
  if (subject == 5) return systemStatus(ctx.stage, ctx.script, status);
  Chara* s = subjectOf(ctx, subject);
  if (!s) return std::nullopt;
  return charaStatus(*s, status, variable);
}

// Set 0 is the common variables and other values are the stage's. The result points into the live
// list, so writing through it changes the variable; a missing one is logged and gives null.
int32_t* variableSlot(CommandContext& ctx, int set, int index) {
  auto& list = set == 0 ? ctx.script.commonVariables() : ctx.stage.variables;
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    ctx.script.logOnce(
        ctx.stage, diag::format("variable %d/%d", set, index),
        diag::format("A status operation names variable %d of set %d, which does not exist", index, set));
    return nullptr;
  }
  return &list[static_cast<size_t>(index)];
}

int statusOperation(CommandContext& ctx) {
  // Works in two stages: first the operand is read, then it is applied to a variable (`what` 1) or
  // to a status (`what` 0). If either side cannot be read, nothing changes.
  const int what = ctx.parameter(0), set = ctx.parameter(1), index = ctx.parameter(2);
  const int subject = ctx.parameter(3), status = ctx.parameter(4), op = ctx.parameter(5);
  // The operand.
  int64_t v = 0;
  // The operand is a constant, a random number from a range, a status, or a variable. Parameter 11
  // serves both of the last two as the variable index.
  switch (ctx.parameter(6)) {
    case 0:
      v = ctx.parameter(7);
      break;
    case 1:
      v = ctx.stage.random.range(ctx.parameter(8), ctx.parameter(9));
      break;
    case 2: {
      auto r = readStatus(ctx, ctx.parameter(12), ctx.parameter(13), ctx.parameter(11));
      if (!r) return 0;
      v = *r;
      break;
    }
    case 3: {
      const int32_t* p = variableSlot(ctx, ctx.parameter(10), ctx.parameter(11));
      if (!p) return 0;
      v = *p;
      break;
    }
    default:
      return 0;
  }
  const bool percent = ctx.parameter(14) != 0;

  if (what == 1) {
    int32_t* p = variableSlot(ctx, set, index);
    if (!p) return 0;
    // The operand becomes a percentage of the present value: 25 on a variable holding 200 turns
    // into 50, so adding it gives 250.
    if (percent) v = roundHalfAway(static_cast<double>(v) * *p * 0.01);
    // An unknown operator or a division by zero gives no result and leaves the variable untouched.
    if (auto r = operate(*p, v, op)) *p = saturate(*r);
    return 0;
  }
  if (what != 0) return 0;

  if (subject == 5) {
    auto current = systemStatus(ctx.stage, ctx.script, status);
    if (!current) return 0;
    if (percent) v = roundHalfAway(static_cast<double>(v) * static_cast<double>(*current) * 0.01);
    auto r = operate(*current, v, op);
    if (!r) return 0;
    // Statuses are held to their own range, where variables use the full int32_t range.
    const StatusRange range = systemStatusRange(status);
    setSystemStatus(ctx.stage, ctx.script, status,
                    static_cast<int32_t>(std::clamp<int64_t>(*r, range.min, range.max)));
    return 0;
  }
  Chara* s = subjectOf(ctx, subject);
  if (!s) return 0;
  // Parameter 17 spares subjects that are invincible in either mode.
  if (ctx.parameter(17) && s->invincibleMode != 0) return 0;
  auto current = charaStatus(*s, status, index);
  if (!current) return 0;
  if (percent) v = roundHalfAway(static_cast<double>(v) * static_cast<double>(*current) * 0.01);
  const bool hp = status == kStatusHp, sp = status == kStatusSp;
  if (hp || sp) {
    const int hpMode = ctx.parameter(15);
    const int maximum = hp ? s->maxHp : s->maxSp;
    // Mode 1 reads the operand as a percentage of the maximum, mode 2 of the present value: 10
    // with a maximum of 300 is 30 in mode 1. This comes on top of the percent switch if both are
    // set.
    if (hpMode == 1) v = roundHalfAway(static_cast<double>(v) * maximum * 0.01);
    if (hpMode == 2) v = roundHalfAway(static_cast<double>(v) * static_cast<double>(*current) * 0.01);
  }
  auto r = operate(*current, v, op);
  if (!r) return 0;
  const StatusRange range = charaStatusRange(status);
  const int32_t next = static_cast<int32_t>(std::clamp<int64_t>(*r, range.min, range.max));
  if (hp || sp) {
    // As a difference through the HP and SP changes of hits, even on an invincible subject.
    const int difference = saturate(static_cast<int64_t>(next) - *current);
    stage::BarAnimation& bar = hp ? s->hpBar : s->spBar;
    // A copy of the bar's state, put back below when parameter 16 is 0, so that the value changes
    // without the bar animation.
    const stage::BarAnimation before = bar;
    const int old = hp ? s->hp : s->sp;
    if (hp)
      stage::applyDamage(*s, difference, true);
    else
      stage::applySpChange(*s, difference, true);
    if (!ctx.parameter(16)) bar = before;
    // Measured from the value itself, not taken from `difference`, because the hit routines may
    // apply a different amount; the hooks hear of real changes only.
    const int changed = (hp ? s->hp : s->sp) - old;
    if (changed != 0) {
      if (hp)
        ctx.script.hooks().hpChanged(ctx.stage, *s, changed);
      else
        ctx.script.hooks().spChanged(ctx.stage, *s, changed);
    }
    // Marks that another character's HP has run out; the executing character is left out.
    if (hp && s->hp <= 0 && s != &ctx.chara) ctx.stage.hpChangePending = 1;
    return 0;
  }
  // The hero's sight cannot be changed by this command.
  if (status == kStatusSight && s->isHero()) return 0;
  setCharaStatus(*s, status, index, next);
  // Lowering the maximum pulls the present value down with it: HP 80 with a new maximum of 60
  // becomes 60.
  if (status == kStatusMaxHp && s->hp > s->maxHp) s->hp = s->maxHp;
  if (status == kStatusMaxSp && s->sp > s->maxSp) s->sp = s->maxSp;
  return 0;
}

// ---- 23 "ステータスの操作2"

// A character dies by script: the hero enters its dying state, others get HP 0.
void killByScript(Stage& stage, Chara& t) {
  // Characters already dead or removed are passed over, so they do not raise the flags below
  // again.
  if (t.dead || t.removed) return;
  if (t.isHero()) {
    // The hero's death gives way to a stage end already requested, so a clear made earlier stands.
    if (stage.stageEndRequest == 0) stage.stageEndRequest = 2;
    return;
  }
  // Removal does not happen here: HP 0 and the pending flag leave the rest to the stage's handling
  // of HP changes.
  t.hp = 0;
  stage.defeatedByScript = 1;
  stage.hpChangePending = 1;
}

int statusFlags(CommandContext& ctx) {
  const int target = ctx.parameter(0), flag = ctx.parameter(1), value = ctx.parameter(2);
  // Target 5 is not a character but the scrolling, for which only flags 0 and 1 mean anything.
  if (target == 5) {
    if (flag == 0 || flag == 1) setScrollSpeed(ctx.stage, flag, value);
    return 0;
  }
  Chara* t = subjectOf(ctx, target);
  if (!t) return 0;
  switch (flag) {
    case 0:
      // Only a nonzero value acts; 0 does not bring a character back.
      if (value) killByScript(ctx.stage, *t);
      break;
    case 1:
      t->transparent = value;
      break;
    case 2:
      t->fixedDirection = value;
      break;
    case 3:
      // A flying setting keeps its block mode; switching flight on passes blocks.
      if (!value)
        t->flying = stage::kFlyingOff;
      else if (t->flying == stage::kFlyingOff)
        t->flying = t->profile.flying != stage::kFlyingOff ? t->profile.flying : stage::kFlyingPassBlocks;
      break;
    case 4:
      // 0 is off, and 1 and 2 are the two modes that TargetSearch can exclude separately.
      t->invincibleMode = std::clamp(value, 0, 2);
      break;
    case 5: {
      const int scale = std::clamp(value, 1, 16);
      // An unchanged scale is left alone. Otherwise the boxes have to be updated after it, as they
      // depend on the size.
      if (scale != t->scale) {
        const int old = t->scale;
        t->setScale(scale, old, ctx.stage.system.keepFeetOnScale != 0);
        t->updateBoxes();
      }
      break;
    }
    case 6:
      t->scrollSync = value;
      break;
    default:
      break;
  }
  return 0;
}

// ---- 24 "消滅"

int removeObjects(CommandContext& ctx) {
  Stage& stage = ctx.stage;
  // Selection 0 takes characters of a group, 1 shots of a group, 2 the executing character's
  // descendants, 3 its own shots, 4 the descendants with their shots and its own, and 5 the same
  // without its own shots.
  const int what = ctx.parameter(0), group = ctx.parameter(1);
  const bool onScreenOnly = ctx.parameter(2) == 0;
  const int self = ctx.chara.serial;
  // Whether `serial` descends from the executing character (`depth` generations at least).
  auto descends = [&](int serial, int minDepth) {
    int depth = 0;
    // Climbs the parent chain: for a grandchild the first parent is not `self`, the second is,
    // which makes 2 generations. The bound of 4096 ends the climb should the chain form a loop,
    // and an ancestor no longer found breaks it off with false.
    for (int guard = 0; guard < 4096 && serial >= 0; ++guard) {
      const Chara* c = stage.findBySerial(serial);
      if (!c) return false;
      if (c->parent == self) return depth + 1 >= minDepth;
      serial = c->parent;
      ++depth;
    }
    return false;
  };
  const bool charas = what == 0 || what == 2 || what == 4 || what == 5;
  const bool shots = what == 1 || what == 3 || what == 4 || what == 5;
  if (charas) {
    for (size_t i = 0; i < stage.charas.size(); ++i) {
      Chara& c = *stage.charas[i];
      if (!c.alive() || (onScreenOnly && !c.onScreen)) continue;
      // Every selection but 0 goes by descent here. The executing character is not its own
      // descendant and so is spared, while selection 0 can hit it through its group.
      if (what == 0 ? c.group != group : !descends(c.serial, 1)) continue;
      killByScript(stage, c);
    }
  }
  if (shots) {
    for (auto& p : stage.shots) {
      stage::Shot& s = *p;
      if (s.removed || (onScreenOnly && !s.base.onScreen)) continue;
      bool chosen = false;
      if (what == 1)
        chosen = s.base.group == group;
      else if (what == 3)
        chosen = s.owner == self;
      else if (what == 4)
        chosen = s.owner == self || descends(s.owner, 1);
      else
        chosen = descends(s.owner, 1);
      // The loop runs over stage.shots itself, so removeShot() must not add or erase elements
      // there; the `removed` test above passes over shots already taken out.
      if (chosen) stage.removeShot(s);
    }
  }
  return 0;
}

// ---- 25 "アイテムの取得"

int takeItem(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  // The parameter counts sources from 0, while itemDefinition() is given them from 1.
  const records::ItemDef* item = ctx.stage.itemDefinition(ctx.parameter(0) + 1, ctx.parameter(1));
  if (!item) return 0;
  const int r = ctx.stage.hits().obtainItem(ctx.stage, *item);
  // Result 1 ends the stage as a clear and replaces a pending request; result 2 stands for the
  // hero's death and, as in killByScript(), gives way to one.
  if (r == 1) ctx.stage.stageEndRequest = 1;
  if (r == 2 && ctx.stage.stageEndRequest == 0) ctx.stage.stageEndRequest = 2;
  return r == 1 ? 1 : 0;
}

// ---- 26 "グラフィックの変更", 27 "基本アニメセットの変更", 28 "アニメの実行"

int changeGraphic(CommandContext& ctx) {
  Chara& c = ctx.chara;
  // Keeps the low byte alone: 257 becomes 1.
  c.profile.graphicSource = ctx.parameter(0) & 0xFF;
  c.profile.graphic = ctx.parameter(1);
  c.profile.patternOffset = ctx.parameter(2);
  return 0;
}

int changeAnimationSet(CommandContext& ctx) {
  ctx.chara.profile.animationSet = ctx.parameter(0);
  return 0;
}

int runAnimation(CommandContext& ctx) {
  // Outside a flow, -1 is passed in place of the flow's serial.
  ctx.script.hooks().runAnimation(ctx.stage, ctx.chara, ctx.parameter(0), ctx.flow ? ctx.flow->serial : -1);
  return 0;
}

// ---- 34 "背景の変更"

int changeBackground(CommandContext& ctx) {
  auto& list = ctx.stage.working.backgrounds;
  const int n = ctx.parameter(0);
  // Backgrounds are numbered from 1, so 0 and numbers past the list do nothing. Member 1 is the
  // switch that is set, cleared or toggled below.
  if (n < 1 || static_cast<size_t>(n) > list.size()) return 0;
  records::BackgroundDef& b = list[static_cast<size_t>(n - 1)];
  switch (ctx.parameter(1)) {
    case 0:
      b.set(1, 1);
      break;
    case 1:
      b.set(1, 0);
      break;
    case 2:
      b.set(1, b.get(1) ? 0 : 1);
      break;
    default:
      break;
  }
  return 0;
}

// ---- 35 "効果音の再生", 36 "BGMの再生"

int playSoundEffect(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  const int entry = ctx.parameter(0);
  // The run is already marked by firstRun(), so a sound held back because the character is off
  // screen is not made up for later in the same run.
  if (entry <= 0 || (ctx.command.soundOnScreen && !ctx.chara.onScreen)) return 0;
  ctx.script.hooks().playSound(ctx.stage, ctx.chara, entry);
  return 0;
}

int playMusic(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  ctx.stage.events().requestMusic(ctx.parameter(0), ctx.parameter(1), true, false);
  return 0;
}

// ---- 11 "ショット"

int shoot(CommandContext& ctx) {
  // Limits the command per frame rather than per run, so a longer run can go on shooting frame
  // after frame.
  if (!ctx.oncePerFrame()) return 0;
  const records::ShotSettings* s = ctx.shot();
  if (!s) return 0;
  // Comes after the settings check, so a command without shot settings stays silent too.
  ctx.playSound();
  stage::fireShots(ctx.stage, ctx.chara, s->toRecord());
  return 0;
}

// ---- 13 "ブロック召喚", 14 "キャラ召喚", 15 "アイテム召喚"

// Where a summon command keeps what it summons, beside the formation members it shares with
// the shot command.
enum SummonMember : int {
  kSummonEntry = 52,    // the palette entry
  kSummonSource = 53,   // 0 "コモンパレット", 1 "ステージパレット"
  kSummonMode = 56,     // blocks: 0 summon, 1 remove, 2 summon where none, remove where one
  kSummonGroup = 57,    // characters: 0 the entry's own group, 1 the summoner's, 2 "勢力"
  kLifetimeOn = 41,     // characters and items live "存在時間" only with this switch
  kSummonLifetime = 37  // "存在時間(1/10s)"
};

// Shared by the three summon commands: turns the settings into a request, lets the stage summon by
// the same pattern shots use, then hands the command's flows to what was made.
int summonObjects(CommandContext& ctx, int kind) {
  if (!ctx.oncePerFrame()) return 0;
  const records::ShotSettings* s = ctx.shot();
  if (!s) return 0;
  ctx.playSound();
  const records::cEdShot record = s->toRecord();
  auto m = [&](int member) { return static_cast<int>(record.get(member)); };
  stage::SummonRequest request;
  request.kind = kind;
  request.source = m(kSummonSource) == 1 ? records::kLinkStage : records::kLinkCommon;
  request.entry = m(kSummonEntry);
  request.blockMode = std::clamp(m(kSummonMode), 0, 2);
  request.groupChoice = std::clamp(m(kSummonGroup), 0, 2);
  // Blocks take no lifetime. With the switch off the request keeps its default, and with it on the
  // value is at least 1.
  if (kind != stage::kSummonBlock && m(kLifetimeOn) != 0)
    request.lifetimeTenths = std::clamp(m(kSummonLifetime), 1, 9999);
  std::vector<Chara*> made;
  stage::summon(ctx.stage, ctx.chara, stage::ShotPattern::from(record), request, &made);
  // The flows the command carries are given to every character it summoned.
  if (ctx.command.flowCount > 0) {
    const auto block = ctx.script.blockHandle(ctx.block);
    for (Chara* c : made) {
      const CharaFlows* cf = flowsOf(*c);
      // Something summoned without a flow list cannot take the command's flows and is passed over.
      if (!cf) continue;
      // The list's present size is passed as the position, which puts the new flows behind the
      // ones the character already has.
      ctx.script.addFlows(ctx.stage, *c, block, ctx.command.firstFlow, ctx.command.flowCount,
                          cf->flows.size());
    }
  }
  return 0;
}

int summonBlocks(CommandContext& ctx) {
  return summonObjects(ctx, stage::kSummonBlock);
}
int summonCharas(CommandContext& ctx) {
  return summonObjects(ctx, stage::kSummonChara);
}
int summonItems(CommandContext& ctx) {
  return summonObjects(ctx, stage::kSummonItem);
}

// ---- 12 "ソード"

const records::SwordType* swordTypeOf(CommandContext& ctx) {
  const records::ShotSettings* s = ctx.shot();
  const records::ProjectDatabase* db = ctx.script.database;
  if (!s || !db) return nullptr;
  const int64_t type = s->get(54);
  // Type 0 stands for no sword, so entry 0 of the list is not reachable from here.
  if (type <= 0 || static_cast<size_t>(type) >= db->swordTypes.size()) return nullptr;
  return &db->swordTypes[static_cast<size_t>(type)];
}

// The command lasts as long as the sword type's frames (at most 9999 tenths).
int prepareSword(CommandContext& ctx) {
  const records::SwordType* type = swordTypeOf(ctx);
  if (!type) return 0;
  int64_t tenths = 0;
  // A negative frame time counts as 0, so it cannot shorten the others.
  for (const records::SwordFrame& f : type->frames) tenths += std::max(0, f.values[1]);
  tenths = std::min<int64_t>(tenths, 9999);
  // Tenths of a second become sub-steps at 6 frames each: 2 per clone, a clone value of 3 and
  // frames of 15 tenths give 21 tenths, or 126 frames times the sub-steps.
  const int64_t steps = (static_cast<int64_t>(ctx.command.durationPerClone) * ctx.chara.cloneValue + tenths) *
                        ctx.script.subSteps() * 6;
  ctx.state.duration = saturate(steps);
  return 0;
}

int sword(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  const records::SwordType* type = swordTypeOf(ctx);
  if (!type) {
    // Only a missing database is logged; a type that is not set or not in the list ends the
    // command quietly.
    if (!ctx.script.database)
      ctx.script.logOnce(ctx.stage, "sword database",
                         "A sword command runs without the sword database: no sword");
    return 0;
  }
  stage::startSword(ctx.stage, ctx.chara, stage::ShotPattern::from(ctx.shot()->toRecord()), *type);
  return 0;
}

// ---- 29 "エフェクトの実行", 30 "キャラエフェクトの実行", 31 "画面エフェクトの実行",
// 33 "画面の色を変更"

int runEffect(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  Stage& stage = ctx.stage;
  const int entry = ctx.parameter(0);
  // Entry 0 or below clears the effects now running instead of starting one.
  if (entry <= 0) {
    stage.effectAnimations.clear();
    return 0;
  }
  const records::ProjectDatabase* db = ctx.script.database;
  if (!db || static_cast<size_t>(entry) >= db->effects.size()) return 0;
  const records::Effect& e = db->effects[static_cast<size_t>(entry)];
  // Sizes of a hostile record stay within what a surface can be stretched to.
  const auto scaled = [&](int32_t size) {
    // Parameter 6 is a percentage: a pattern 48 wide at 150 becomes 72. Results are held to
    // 0..16384.
    return static_cast<int>(
        std::clamp<int64_t>(roundHalfAway(static_cast<double>(size) * ctx.parameter(6) * 0.01), 0, 1 << 14));
  };
  const int width = scaled(e.patternWidth), height = scaled(e.patternHeight);
  const double w = width, h = height;
  int64_t frames = 0;
  // Adds up the playing time at six frames per unit, with negative durations as 0: durations 2 and
  // 3 give 30 frames.
  for (const records::EffectFrame& f : e.frames) frames += int64_t{std::max(0, f.duration)} * 6;
  double left = 0, top = 0;
  const double x = ctx.parameter(2), y = ctx.parameter(3);
  // Places the effect centred on the screen, the executing character or the hero, or with its
  // corner at a screen cell or a map cell. Without a hero, choice 2 starts nothing.
  switch (ctx.parameter(1)) {
    case 0:
      left = stage.scrollX.position + 320 - w / 2, top = stage.scrollY.position + 240 - h / 2;
      break;
    case 1:
      left = centreX(ctx.chara) - w / 2, top = centreY(ctx.chara) - h / 2;
      break;
    case 2:
      if (!stage.hasHero()) return 0;
      left = centreX(stage.hero()) - w / 2, top = centreY(stage.hero()) - h / 2;
      break;
    case 3:
      left = stage.scrollX.position + x * 32, top = stage.scrollY.position + y * 32;
      break;
    default:
      // Map cells are shifted by 10 as in warp(): cell (0, 0) lies at pixel (320, 320).
      left = (x + 10) * 32, top = (y + 10) * 32;
      break;
  }
  left += ctx.parameter(4);
  top += ctx.parameter(5);
  stage::EffectAnimation animation;
  animation.entry = entry;
  animation.x = left;
  animation.y = top;
  animation.width = width;
  animation.height = height;
  // An effect without playing time does not stop the game, as there would be nothing to wait for.
  animation.stopGame = ctx.parameter(7) != 0 && frames > 0;
  animation.serial = ++stage.overlaySerial;
  stage.effectAnimations.push_back(animation);
  if (animation.stopGame) {
    // The hold and the wait belong together: the wait carries the effect's whole playing time,
    // after which the game can go on.
    stage.holdRequest = 1;
    stage::ModalRequest wait;
    wait.kind = stage::ModalRequest::kEffect;
    wait.time = saturate(frames);
    stage.events().modalWait(wait);
  }
  return 0;
}

int runCharaEffect(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  ctx.stage.events().startCharaEffect(ctx.chara, ctx.parameter(0), ctx.parameter(1), ctx.parameter(2));
  return 0;
}

int runScreenEffect(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  // The serial goes up with each request, so asking for the same effect twice still shows as two
  // requests.
  ctx.stage.screenEffect = {ctx.parameter(0), ctx.parameter(1), ctx.parameter(2),
                            ctx.stage.screenEffect.serial + 1};
  return 0;
}

int screenColour(CommandContext& ctx) {
  if (!firstRun(ctx)) return 0;
  stage::ScreenColourRequest& r = ctx.stage.screenColour;
  // The array's size decides how many parameters are copied, beginning with parameter 0.
  for (size_t i = 0; i < r.parameters.size(); ++i) r.parameters[i] = ctx.parameter(i);
  ++r.serial;
  return 0;
}

}  // namespace

// Ties command numbers to their routines. Only the sword has a preparing routine, which works out
// its duration. The last value is false for exactly the commands that limit themselves with
// oncePerFrame(), the shot and the three summons, so the two need to be changed together.
void registerActionCommands(CommandTable& table) {
  table.set(12, {sword, prepareSword, true});
  table.set(29, {runEffect, nullptr, true});
  table.set(30, {runCharaEffect, nullptr, true});
  table.set(31, {runScreenEffect, nullptr, true});
  table.set(33, {screenColour, nullptr, true});
  table.set(11, {shoot, nullptr, false});
  table.set(13, {summonBlocks, nullptr, false});
  table.set(14, {summonCharas, nullptr, false});
  table.set(15, {summonItems, nullptr, false});
  table.set(16, {flowOperation, nullptr, true});
  table.set(17, {stageClear, nullptr, true});
  table.set(18, {gameWait, nullptr, true});
  table.set(20, {warp, nullptr, true});
  table.set(21, {setTarget, nullptr, true});
  table.set(22, {statusOperation, nullptr, true});
  table.set(23, {statusFlags, nullptr, true});
  table.set(24, {removeObjects, nullptr, true});
  table.set(25, {takeItem, nullptr, true});
  table.set(26, {changeGraphic, nullptr, true});
  table.set(27, {changeAnimationSet, nullptr, true});
  table.set(28, {runAnimation, nullptr, true});
  table.set(34, {changeBackground, nullptr, true});
  table.set(35, {playSoundEffect, nullptr, true});
  table.set(36, {playMusic, nullptr, true});
}

}  // namespace kestrova::script
