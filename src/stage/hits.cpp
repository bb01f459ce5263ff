/*
 * Judges the contacts of characters, shots and items and carries out what follows: damage,
 * knock-back, triggers, sounds, deaths and pick-ups. groupContacts runs body hits first, then
 * shots against shots, then, on marked sub-steps, shots against characters. Candidate pairs come
 * from BoxIndex entries sorted by left edge; crossGroupPairs sweeps them and sorts the pairs by
 * group and place, so hits are handled in an order independent of the sweep. An earlier pair can
 * kill or remove a partner in a later one, so each loop tests both again before acting. A non-zero
 * result cuts the pass short and is handed up to the caller.
 */
#include "stage/hits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "records/definitions.h"
#include "stage/stage.h"

namespace kestrova::stage {

namespace {

constexpr int kDamageMax = 999999;
constexpr int kBarFrames = 120;
constexpr int kSoundHit = 7;
constexpr int kSoundCharaDeath = 9;

// Doubles as a direction vector for knockDirection and flightDirection. The length of such a
// vector does not matter, as applyImpact divides by |dx| + |dy|.
struct Centre {
  double x, y;
};

// Boxes are inclusive, so a 32-dot box at 0 spans 0..31 and has its centre at 15.5.
Centre centreOf(const Box& b) {
  return {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
}

// Subtracts in 64 bits so that a large negative defence cannot overflow. Defence above the power
// gives 0 and never heals: power 10 against defence 15 is no damage.
int damageOf(int power, int defence) {
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(power) - defence, 0, kDamageMax));
}

// An entry whose steps have run down to 0 no longer blocks, even while it is still in the list.
bool inRehit(const Chara& c, int attacker) {
  for (const RehitDelay& r : c.rehits)
    if (r.attacker == attacker && r.steps > 0) return true;
  return false;
}

// Marks a counted touch as still going on; false when there is none.
bool stillTouching(Chara& c, int partner, int stamp) {
  for (BodyTouch& t : c.touching)
    if (t.partner == partner) {
      // The fresh stamp keeps the entry alive: bodyHits erases the touches that do not carry the
      // current one.
      t.seen = stamp;
      return true;
    }
  return false;
}

// The parent that takes the credit for `c`'s attacks, if any.
Chara* creditedParent(Stage& st, const Chara& c) {
  if (!c.creditParent || c.parent < 0) return nullptr;
  // Looked up by serial at each use, so a parent that is gone or dead takes no credit and the
  // attack counts for the character itself.
  Chara* p = st.findBySerial(c.parent);
  return p && p->alive() ? p : nullptr;
}

void fire(Stage& st, Chara& c, int trigger, Chara* source, int idFilter = 0) {
  st.script().fireTrigger(st, c, trigger, source, idFilter);
}

// The death of a character a hit left at 0 HP: 0, 1 when the stage ends, 2 when it is the hero.
int dies(Stage& st, Chara& c) {
  // The hero is left as he is, without sound or removal: the caller learns of it through the 2.
  if (c.isHero()) return 2;
  // A character already dead or removed must not play its death or be killed a second time.
  if (c.dead || c.removed) return 0;
  st.playSound(kSoundCharaDeath);
  if (st.kill(c)) return 1;
  if (!st.system.showCharaDeaths) st.removeCharacter(c);
  return 0;
}

// Scales to a bar of 50 units: 30 of 120 gives length 12. The product is taken in 64 bits because
// value * 50 can exceed an int, and a maximum of 0 or less gives an empty bar instead of a
// division by zero.
void startBar(BarAnimation& bar, int value, int max, int change) {
  bar.frames = kBarFrames;
  bar.length = max > 0 ? static_cast<int>(static_cast<long long>(value) * 50 / max) : 0;
  bar.change = max > 0 ? static_cast<int>(static_cast<long long>(std::abs(change)) * 50 / max) : 0;
}

// Returns whether the value stands at 0 or below, also when the change is ignored; in that case
// the bar is not restarted.
bool changeValue(int& value, int max, BarAnimation& bar, int amount, bool ignored) {
  if (ignored) return value <= 0;
  const long long top = std::max(0, max);
  long long change = amount;
  // A gain is cut to the room left below the maximum, and the clamp after it stops a loss at 0.
  // The bar therefore shows what really changed: at 90 of 100, +30 counts as 10 and -200 as -90.
  if (change > 0) change = std::min<long long>(change, std::max<long long>(0, top - value));
  const long long next = std::clamp<long long>(value + change, 0, top);
  const int actual = static_cast<int>(next - value);
  value = static_cast<int>(next);
  startBar(bar, value, max, actual);
  return value <= 0;
}

// The direction a body hit knocks back in: the attacker's motion (its vertical motion only when
// it is fast, unless the system says otherwise), else away from the attacker.
Centre knockDirection(const Stage& st, const Chara& attacker, const Chara& target) {
  double dx = attacker.dx, dy = attacker.vy;
  if (!st.system.verticalKnockback && std::fabs(dy) <= 8 * st.settings.n * st.settings.gravity) dy = 0;
  if (dx == 0 && dy == 0) {
    // An attacker without usable motion pushes the target away from its own centre. With both
    // centres on the same x the target goes backwards, against the way it faces.
    const double d = centreOf(target.body).x - centreOf(attacker.body).x;
    dx = d > 0 ? 1 : d < 0 ? -1 : (target.direction == 1 ? -1 : 1);
  }
  return {dx, dy};
}

// A shot knocks back in its flight direction; a sword the way it faces.
Centre flightDirection(const Shot& s) {
  const Chara& b = s.base;
  // The motion held by the base goes before the shot's own velocity. A projectile with neither
  // falls through to its facing, so the result is never the zero vector, which applyImpact would
  // ignore.
  if (s.projectile) {
    if (b.dx != 0 || b.vy != 0) return {b.dx, b.vy};
    if (s.velX != 0 || s.velY != 0) return {s.velX, s.velY};
  }
  return {b.direction == 1 ? 1.0 : -1.0, 0};
}

// Held back by bodyPair so that damage and knock-back of both sides are in place before the first
// of these triggers runs. The pointers are used only within that call.
struct PendingTrigger {
  Chara* chara;
  int trigger;
  Chara* source;
};

}  // namespace

// A negative amount takes HP, a positive one heals. Invincibility blocks losses only, and
// evenInvincible overrides it. The result is true when HP is at 0 or below.
bool applyDamage(Chara& t, int amount, bool evenInvincible) {
  return changeValue(t.hp, t.maxHp, t.hpBar, amount, amount < 0 && t.invincibleMode != 0 && !evenInvincible);
}

// Follows the same sign and invincibility rules as applyDamage, for SP.
bool applySpChange(Chara& t, int amount, bool evenInvincible) {
  return changeValue(t.sp, t.maxSp, t.spBar, amount, amount < 0 && t.invincibleMode != 0 && !evenInvincible);
}

// Resistance moves the strength towards 0 but never past it: 5 against a resistance of 8 leaves
// nothing. The limit of 20 comes afterwards, so 30 against 5 still gives 20. A negative strength
// turns the push round, towards where (dx, dy) comes from.
void applyImpact(const Stage& st, Chara& t, int strength, double dx, double dy) {
  int s = strength;
  if (s > 0)
    s = std::max(0, s - t.impactResistance);
  else if (s < 0)
    s = std::min(0, s + t.impactResistance);
  s = std::clamp(s, -20, 20);
  const double total = std::fabs(dx) + std::fabs(dy);
  if (s == 0 || total == 0) return;
  const double n = st.settings.n;
  // Each part p starts an impulse that, losing 1 dot per frame per frame, carries 16 |p| dots.
  auto impulse = [&](double p) {
    if (p == 0) return 0.0;
    // Solves v (n v + 1) / 2 = 16 |p| for v. With n = 1 and p = 20, v is (sqrt(2561) - 1) / 2,
    // about 24.8, and 24.8 * 25.8 / 2 is about 320 = 16 * 20.
    const double v = (std::sqrt(1 + 128 * n * std::fabs(p)) - 1) / (2 * n);
    return p > 0 ? v : -v;
  };
  // The strength is shared out by |dx| + |dy|, so the two parts add up to it: strength 8 along (3,
  // -1) gives 6 and -2.
  const double ix = impulse(s * dx / total), iy = impulse(s * dy / total);
  auto against = [](double v, double i) { return (i > 0 && v < 0) || (i < 0 && v > 0); };
  // Motion against the push would eat up part of the knock-back, so it is stopped; motion the same
  // way is kept.
  if (against(t.inertiaX, ix)) t.inertiaX = 0;
  if (against(t.inertiaY, iy)) t.inertiaY = 0;
  if (against(t.vy, iy)) t.vy = 0;
  // The new impulse replaces what is left of an earlier one on both axes; repeated hits do not add
  // up.
  t.impulseX = ix;
  t.impulseY = iy;
  t.knockedBack = 1;
}

void startInvincibility(const Stage& st, Chara& t, int attacker) {
  // The settings count frames while the counters count sub-steps, hence the factor n. Capping the
  // frames at 1 << 20 keeps the product within an int for any n below 2048.
  const int n = st.settings.subSteps;
  const int frames = std::clamp(t.isHero() ? st.settings.heroInvincible : st.settings.invincible, 0, 1 << 20);
  const int delay = std::clamp(t.isHero() ? st.settings.heroRehit : st.settings.rehit, 0, 1 << 20);
  if (frames > 0) t.hitInvincibility = n * frames;
  if (delay <= 0 || attacker < 0) return;
  // Each attacker has one entry, restarted on a new hit, so the list does not grow with repeated
  // hits from the same one.
  for (RehitDelay& r : t.rehits)
    if (r.attacker == attacker) {
      r.steps = n * delay;
      return;
    }
  t.rehits.push_back({attacker, n * delay});
}

// ---------------------------------------------------------------------------------------------
// BoxIndex

bool BoxIndex::carryOrder() {
  // Rewrites the last sorted order in terms of the new places, with new objects at the end. If the
  // list was A B C, sorted as C A B, and is now A C D, order_ becomes 1, 0, 2: C, A, D.
  const bool carried = order_.size() == previous_.size() && !order_.empty();
  if (carried) {
    // The lists only lose objects and gain them at their ends: walk each group's old and new
    // places side by side.
    placeOf_.assign(previous_.size(), -1);
    size_t now = 0;
    for (size_t last = 0; last < previous_.size(); ++last) {
      while (now < flat_.size() && flat_[now].second < previous_[last].second) ++now;
      // An old object without a match keeps -1 and drops out below. A new one left unmatched is
      // appended as untaken, so order_ still names every place exactly once.
      if (now < flat_.size() && flat_[now] == previous_[last]) placeOf_[last] = static_cast<int>(now++);
    }
    taken_.assign(flat_.size(), 0);
    size_t kept = 0;
    for (int last : order_) {
      const int place = placeOf_[static_cast<size_t>(last)];
      if (place < 0) continue;
      order_[kept++] = place;
      taken_[static_cast<size_t>(place)] = 1;
    }
    order_.resize(kept);
    for (size_t place = 0; place < flat_.size(); ++place)
      if (!taken_[place]) order_.push_back(static_cast<int>(place));
    return true;
  }
  order_.resize(flat_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
  return false;
}

void BoxIndex::sortEntries(bool fresh) {
  // The place decides between equal left edges, which makes the result the same whichever of the
  // two sorts produced it.
  auto before = [](const Entry& a, const Entry& b) {
    return a.box.left < b.box.left || (a.box.left == b.box.left && a.order < b.order);
  };
  if (fresh) {
    std::sort(entries_.begin(), entries_.end(), before);
  } else {
    // Nearly sorted already: an insertion sort, unless the list has changed too much for one.
    const size_t limit = 8 * entries_.size() + 64;
    // Counts shifted entries, the real cost of the insertion sort. For 100 entries the limit is
    // 864; beyond it the loop stops and std::sort finishes the half-sorted list.
    size_t moves = 0;
    for (size_t i = 1; i < entries_.size() && moves <= limit; ++i) {
      if (!before(entries_[i], entries_[i - 1])) continue;  // in place
      Entry e = entries_[i];
      size_t j = i;
      for (; j > 0 && before(e, entries_[j - 1]); --j) entries_[j] = entries_[j - 1];
      entries_[j] = e;
      moves += i - j;
    }
    if (moves > limit) std::sort(entries_.begin(), entries_.end(), before);
  }
  // Saved for carryOrder at the next rebuild. The skipped places follow the sorted ones, since
  // carryOrder drops the old order when its length differs from that of the previous list.
  order_.resize(entries_.size() + skipped_.size());
  int* next = order_.data();
  for (const Entry& e : entries_) *next++ = e.order;
  std::copy(skipped_.begin(), skipped_.end(), next);
}

void sortBoxPairs(std::vector<BoxPair>& out) {
  if (out.size() < 2) return;
  // Groups are 0..7; while every place fits in 29 bits the four keys make one number.
  constexpr int kPlaceBits = 29;
  // OR-ing two numbers tests both at once, as the result stays below a power of two only if both
  // do. A negative one turns into a huge unsigned value and fails.
  bool fits = true;
  for (const BoxPair& p : out)
    fits &= static_cast<unsigned>(p.firstOrder | p.secondOrder) < (1u << kPlaceBits) &&
            static_cast<unsigned>(p.firstGroup | p.secondGroup) < 8u;
  if (fits) {
    // From the top: 3 bits of first group, 3 of second group, 29 of first place, 29 of second
    // place, 64 in all. Comparing keys thus compares the four fields in that order.
    auto key = [](const BoxPair& p) {
      return static_cast<uint64_t>(p.firstGroup) << (2 * kPlaceBits + 3) |
             static_cast<uint64_t>(p.secondGroup) << (2 * kPlaceBits) |
             static_cast<uint64_t>(p.firstOrder) << kPlaceBits | static_cast<uint64_t>(p.secondOrder);
    };
    std::sort(out.begin(), out.end(), [&](const BoxPair& x, const BoxPair& y) { return key(x) < key(y); });
    return;
  }
  // Must sort exactly as the key does, or the order in which hits are handled would depend on how
  // large the places are.
  std::sort(out.begin(), out.end(), [](const BoxPair& x, const BoxPair& y) {
    if (x.firstGroup != y.firstGroup) return x.firstGroup < y.firstGroup;
    if (x.secondGroup != y.secondGroup) return x.secondGroup < y.secondGroup;
    if (x.firstOrder != y.firstOrder) return x.firstOrder < y.firstOrder;
    return x.secondOrder < y.secondOrder;
  });
}

namespace {

BoxPair pairOf(const BoxIndex::Entry& a, const BoxIndex::Entry& b) {
  return {a.group, b.group, a.order, b.order, a.object, b.object};
}

}  // namespace

void crossGroupPairs(const BoxIndex& index, std::vector<BoxPair>& out) {
  out.clear();
  const BoxIndex::Entry* const e = index.entries().data();
  const BoxIndex::Entry* const end = e + index.entries().size();
  // Each box meets the boxes after it that start before it ends.
  for (const BoxIndex::Entry* a = e; a != end; ++a) {
    const double right = a->box.right;
    // The entries are sorted by left edge, so the first one starting beyond the right edge ends
    // the search. For a box 0..31, starts at 10 and 31 are tested and one at 32 stops the loop.
    // The lower group goes first in the pair, whichever box starts first.
    for (const BoxIndex::Entry* k = a + 1; k != end && k->box.left <= right; ++k)
      if ((a->group != k->group) & a->box.touchesAll(k->box))
        out.push_back(a->group < k->group ? pairOf(*a, *k) : pairOf(*k, *a));
  }
  sortBoxPairs(out);
}

void crossGroupPairs(const BoxIndex& first, const BoxIndex& second, std::vector<BoxPair>& out) {
  out.clear();
  const BoxIndex::Entry* a = first.entries().data();
  const BoxIndex::Entry* const aEnd = a + first.entries().size();
  const BoxIndex::Entry* b = second.entries().data();
  const BoxIndex::Entry* const bEnd = b + second.entries().size();
  // The box that starts first meets the boxes of the other index that start before it ends.
  while (a != aEnd && b != bEnd) {
    // A box is left behind once it has met the other list, so each pair is found once, by the box
    // that starts first. On equal starts the first index goes ahead. The entry from the first
    // index always comes first in the pair, which callers need for their casts.
    if (a->box.left <= b->box.left) {
      const double right = a->box.right;
      for (const BoxIndex::Entry* k = b; k != bEnd && k->box.left <= right; ++k)
        if ((a->group != k->group) & a->box.touchesAll(k->box)) out.push_back(pairOf(*a, *k));
      ++a;
    } else {
      const double right = b->box.right;
      for (const BoxIndex::Entry* k = a; k != aEnd && k->box.left <= right; ++k)
        if ((k->group != b->group) & b->box.touchesAll(k->box)) out.push_back(pairOf(*k, *b));
      ++b;
    }
  }
  sortBoxPairs(out);
}

// ---------------------------------------------------------------------------------------------
// The contact pass

int HitJudge::groupContacts(Stage& st) {
  // Shots that vanished on a hit in the last pass leave now.
  for (auto& s : st.shots)
    if (s->spent && !s->removed) st.removeShot(*s);
  if (int r = bodyHits(st)) return r;
  // Both shot stages below use this one index. Shots removed in the first stay listed, which is
  // why the loops ask live() again.
  shotIndex_.rebuild(st.shotGroups, [](const Shot& s) -> const Box* {
    return s.live() && !s.base.shotBox.empty() ? &s.base.shotBox.box : nullptr;
  });
  const bool anyShots = !shotIndex_.empty();
  if (!anyShots) return 0;
  shotsAgainstShots(st);
  // Sub-steps count from 1 and the table from 0: sub-step 3 reads entry 2. A sub-step outside the
  // table judges no shots against characters.
  const int s = st.subStep;
  if (s >= 1 && static_cast<size_t>(s) <= st.subStepTable.size() &&
      st.subStepTable[static_cast<size_t>(s - 1)])
    return shotsAgainstCharas(st);
  return 0;
}

int HitJudge::bodyHits(Stage& st) {
  const bool onScreenOnly = st.settings.collideOnScreen != 0;
  auto eligible = [&](const Chara& c) {
    return c.exists && c.alive() && !c.blockChara && (!onScreenOnly || c.onScreen) && !c.contactBox.empty();
  };
  // With fewer than two groups in use no pair can cross groups, so the sweep is skipped; ended
  // touches are still cleared below.
  int groupsInUse = 0;
  for (const auto& list : st.groups) groupsInUse += !list.empty();
  int result = 0;
  if (groupsInUse >= 2) {
    bodyIndex_.rebuild(st.groups, [&](const Chara& c) { return eligible(c) ? &c.contactBox.box : nullptr; });
    // Characters of one group never hit each other: only pairs across two groups are looked at.
    crossGroupPairs(bodyIndex_, pairs_);
    for (const BoxPair& p : pairs_) {
      Chara& a = *static_cast<Chara*>(p.first);
      Chara& b = *static_cast<Chara*>(p.second);
      if (!eligible(a) || !eligible(b)) continue;  // a hit before this one killed one of them
      if ((result = bodyPair(st, a, b)) != 0) break;
    }
  }
  // Touches not seen in this pass are over: the pair has separated.
  const int stamp = st.subStepTotal;
  for (const auto& list : st.groups)
    for (Chara* c : list)
      if (!c->touching.empty())
        std::erase_if(c->touching, [&](const BodyTouch& t) { return t.seen != stamp; });
  return result;
}

int HitJudge::bodyPair(Stage& st, Chara& a, Chara& b) {
  const int stamp = st.subStepTotal;
  // Both calls come before the early return because they also renew the stamps. Without that, a
  // lasting touch would be erased by bodyHits and counted again.
  const bool touchedA = stillTouching(a, b.serial, stamp);
  const bool touchedB = stillTouching(b, a.serial, stamp);
  struct Side {
    Chara* self;
    Chara* other;
    bool open;  // neither invincible, in its re-hit delay nor already counted
    bool hit;
  };
  // Each character is judged as the victim of the other. Both sides are decided before anything is
  // applied, so the first side's hit cannot close the second.
  Side sides[2] = {
      {&a, &b, !touchedA && a.hitInvincibility <= 0 && !inRehit(a, b.serial), false},
      {&b, &a, !touchedB && b.hitInvincibility <= 0 && !inRehit(b, a.serial), false},
  };
  if (!sides[0].open && !sides[1].open) return 0;

  for (Side& s : sides) {
    if (!s.open) continue;
    Chara* parent = creditedParent(st, *s.other);
    // The touch triggers run before any damage and also for a partner without power or impact.
    fire(st, *s.self, kTriggerTouchChara, parent ? parent : s.other);
    if (parent) fire(st, *parent, kTriggerAttackHit, s.self, s.other->creditParameter);
  }

  std::vector<PendingTrigger> pending;
  for (Side& s : sides) {
    if (!s.open) continue;
    Chara& self = *s.self;
    Chara& other = *s.other;
    // A mere touch: no sound, invincibility or delay follows, so the touching list is what keeps
    // it from counting again.
    if (other.bodyPower == 0 && other.bodyImpact == 0) continue;
    s.hit = true;
    Chara* parent = creditedParent(st, other);
    Chara* attacker = parent ? parent : &other;
    if (other.bodyPower > 0) applyDamage(self, -damageOf(other.bodyPower, self.defence));
    if (other.profile.bodyHitEffect > 0) {
      const Centre p = centreOf(self.contactBox.box), q = centreOf(other.contactBox.box);
      st.events().spawnEffect(other.profile.bodyHitEffect, (p.x + q.x) / 2, (p.y + q.y) / 2);
    }
    if (other.bodyImpact != 0) {
      const Centre d = knockDirection(st, other, self);
      applyImpact(st, self, other.bodyImpact, d.x, d.y);
    }
    // Marks where this side's triggers begin, so that the immediate mode fires just these and then
    // takes them off the list.
    const size_t first = pending.size();
    if (other.bodyPower > 0) {
      pending.push_back({&self, kTriggerDamage, attacker});
      pending.push_back({attacker, kTriggerDealtDamage, &self});
    }
    if (other.bodyImpact != 0) {
      pending.push_back({&self, kTriggerImpact, attacker});
      pending.push_back({attacker, kTriggerDealtImpact, &self});
    }
    if (st.system.immediateDamageTriggers) {
      for (size_t i = first; i < pending.size(); ++i)
        fire(st, *pending[i].chara, pending[i].trigger, pending[i].source);
      pending.resize(first);
    }
  }
  for (const PendingTrigger& t : pending) fire(st, *t.chara, t.trigger, t.source);

  int result = 0;
  if (sides[0].hit || sides[1].hit) {
    st.playSound(kSoundHit);
    for (Side& s : sides) {
      if (!s.hit) continue;
      if (s.self->hp <= 0) {
        // The end of the stage returns at once, while the hero's death is only noted, so that the
        // other side is still dealt with and can still end the stage.
        const int r = dies(st, *s.self);
        if (r == 1) return 1;
        if (r == 2) result = 2;
      } else {
        // Uses the serial of the body itself and not of a credited parent, to match what inRehit
        // is asked above.
        startInvincibility(st, *s.self, s.other->serial);
      }
    }
  }
  // A touch that started no invincibility or delay is counted once until the pair separates.
  for (Side& s : sides)
    if (s.open && s.self->alive() && s.self->hitInvincibility <= 0 && !inRehit(*s.self, s.other->serial))
      s.self->touching.push_back({s.other->serial, stamp});
  return result;
}

void HitJudge::shotsAgainstShots(Stage& st) {
  // A cheap look through the shots saves the whole sweep when none can be shot down.
  bool anyShootable = false;
  for (const BoxIndex::Entry& e : shotIndex_.entries()) {
    const Shot& s = *static_cast<const Shot*>(e.object);
    if (s.shootable && s.live()) {
      anyShootable = true;
      break;
    }
  }
  if (!anyShootable) return;
  crossGroupPairs(shotIndex_, pairs_);
  for (const BoxPair& p : pairs_) {
    Shot& a = *static_cast<Shot*>(p.first);
    Shot& b = *static_cast<Shot*>(p.second);
    if (!a.live() || !b.live() || (!a.shootable && !b.shootable)) continue;
    if (a.shootable && b.shootable) {
      // The weaker goes; both when they are equal.
      if (a.strength <= b.strength) st.removeShot(a);
      // Strengths 3 and 5 remove only the first shot, 4 and 4 both. This reads a after it may have
      // been removed, so it relies on removeShot leaving the object in place.
      if (b.strength <= a.strength) st.removeShot(b);
    } else {
      // Strength plays no part here: the shootable shot goes and the other flies on.
      st.removeShot(a.shootable ? a : b);
    }
  }
}

int HitJudge::shotsAgainstCharas(Stage& st) {
  const bool onScreenOnly = st.settings.collideOnScreen != 0;
  auto eligible = [&](const Chara& c) {
    return c.exists && c.alive() && c.invincibleMode != 2 && (!onScreenOnly || c.onScreen) &&
           !c.shotBox.empty();
  };
  targetIndex_.rebuild(st.groups, [&](const Chara& c) { return eligible(c) ? &c.shotBox.box : nullptr; });
  // Shots are the first index, so first is a Shot and second a Chara in each pair. Pairs within
  // one group are left out, so a shot does not hit its own group.
  crossGroupPairs(shotIndex_, targetIndex_, pairs_);
  for (const BoxPair& p : pairs_) {
    Shot& shot = *static_cast<Shot*>(p.first);
    Chara& c = *static_cast<Chara*>(p.second);
    if (!shot.live() || (onScreenOnly && !shot.base.onScreen) || !eligible(c)) continue;
    // A shot that stays after a hit can overlap the same character for many sub-steps but hits it
    // once.
    if (std::find(shot.hitList.begin(), shot.hitList.end(), c.serial) != shot.hitList.end()) continue;
    if (int r = shotHit(st, shot, c)) return r;
  }
  return 0;
}

int HitJudge::shotHit(Stage& st, Shot& shot, Chara& c) {
  const bool effective = shot.power != 0 || shot.impact != 0 || shot.itemEntry > 0;
  // Leaves before the hit is noted, so the shot neither vanishes nor is used up and can still hit
  // once the invincibility has run out.
  if (effective && c.hitInvincibility > 0) return 0;
  Chara* shooter = st.findBySerial(shot.owner);
  // A dead shooter gets no triggers and is not given as their source; the hit itself goes on.
  if (shooter && !shooter->alive()) shooter = nullptr;
  fire(st, c, kTriggerShot, shooter);
  if (shot.credit && shooter) fire(st, *shooter, kTriggerAttackHit, &c, shot.creditParameter);

  if (effective || !st.system.effectlessShots) {
    if (shot.power > 0) applyDamage(c, -damageOf(shot.power, c.defence));
    if (shot.hitEffect > 0) st.events().charaEffect(c, shot.hitEffect);
    if (shot.impact != 0) {
      const Centre d = flightDirection(shot);
      applyImpact(st, c, shot.impact, d.x, d.y);
    }
    if (shot.power > 0) {
      fire(st, c, kTriggerDamage, shooter);
      if (shooter) fire(st, *shooter, kTriggerDealtDamage, &c);
    }
    if (shot.impact != 0) {
      fire(st, c, kTriggerImpact, shooter);
      if (shooter) fire(st, *shooter, kTriggerDealtImpact, &c);
    }
    if (shot.power > 0 && c.hp <= 0) {
      // A non-zero result leaves at once, before the shot is marked spent or its item is given.
      if (int r = dies(st, c)) return r;
    } else {
      st.playSound(kSoundHit);
      // A shot without power, impact or item gets here only with effectlessShots off; it makes the
      // sound but starts no invincibility or delay.
      if (effective || st.system.effectlessShots) startInvincibility(st, c, shot.owner);
    }
  }

  // A vanishing shot is only marked here and removed by groupContacts in the next pass. One that
  // stays records the target's serial instead.
  const bool pierces = c.blockChara ? shot.piercesBlockCharas : shot.piercesCharas;
  if (shot.vanishesOnHit && !pierces)
    shot.spent = 1;
  else
    shot.hitList.push_back(c.serial);

  // The item goes to the hero, whichever character was hit.
  if (shot.itemEntry > 0) {
    if (const records::ItemDef* item = st.itemDefinition(shot.itemSource, shot.itemEntry))
      if (int r = obtainItem(st, *item)) return r;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Items

int HitJudge::heroItems(Stage& st) {
  Chara& h = st.hero();
  if (h.dead) return 0;
  itemsSeen_.clear();
  if (!h.itemBox.empty()) {
    // A copy, so that commands run by one item cannot shift the box for the items after it.
    const Box box = h.itemBox.box;
    // Items added by commands during the loop wait for the next call; the second bound covers a
    // list that has become shorter.
    const size_t count = st.items.size();
    for (size_t i = 0; i < count && i < st.items.size(); ++i) {
      Item& it = *st.items[i];
      if (it.removed || it.taken || !it.exists || it.pickupMode == 2 || !box.touches(it.body)) continue;
      fire(st, h, kTriggerItem, nullptr);
      // A mode 1 item stays in place and is obtained once per touch, though the item trigger fires
      // in each pass. Its serial is noted before the commands run.
      if (it.pickupMode == 1) {
        itemsSeen_.push_back(it.serial);
        if (std::find(h.itemsTouching.begin(), h.itemsTouching.end(), it.serial) != h.itemsTouching.end())
          continue;
        h.itemsTouching.push_back(it.serial);
      }
      const int r = it.definition ? obtainItem(st, *it.definition) : 0;
      // Removed after its commands have run but before r is handed up, so an early return does not
      // leave it to be taken twice.
      if (it.pickupMode == 0) {
        it.taken = 1;
        st.removeItem(it);
      }
      // itemsSeen_ is incomplete at this point, so the clean-up below is skipped; it would forget
      // items the hero still touches.
      if (r) return r;
    }
  }
  // Items of mode 1 the hero no longer touches can be taken again.
  std::erase_if(h.itemsTouching, [&](int serial) {
    return std::find(itemsSeen_.begin(), itemsSeen_.end(), serial) == itemsSeen_.end();
  });
  return 0;
}

int HitJudge::obtainItem(Stage& st, const records::ItemDef& item) {
  if (item.get(records::ItemDef::kPickupMode) == 2 || !st.hasHero()) return 0;
  Chara& h = st.hero();
  // Item member #16 names the character effect the hero plays on taking it.
  const int effect = static_cast<int>(item.get(records::ItemDef::kSetting16));
  if (effect > 0) st.events().charaEffect(h, effect);
  const int sound = static_cast<int>(item.get(records::ItemDef::kSound));
  // Item sounds start at 17: number 3 plays sound 19, and 0 is silent.
  if (sound > 0) st.playSound(16 + sound);
  if (item.get(records::ItemDef::kPickupPicture) != 0) {
    // The item's picture rises above the hero for a moment.
    MessageWindow m;
    m.kind = MessageWindow::kGraphicPopUp;
    m.position = kMessageAboveHero;
    m.fixed = true;
    m.duration = kForTime;
    m.remaining = kPopUpFrames;
    m.anchor = h.serial;
    m.width = m.height = 32;
    m.graphicSource = static_cast<int>(item.get(records::ItemDef::kGraphicSource));
    m.graphicNumber = static_cast<int>(item.get(records::ItemDef::kBitmap));
    m.pattern = static_cast<int>(item.get(records::ItemDef::kPattern));
    m.serial = ++st.overlaySerial;
    st.messages.push_back(std::move(m));
  }
  // Runs last, so effect, sound and picture are already under way whatever the commands do; their
  // result is handed up unchanged.
  return st.script().runItemCommands(st, item, h);
}

}  // namespace kestrova::stage
