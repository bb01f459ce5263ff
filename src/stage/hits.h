#pragma once
// Hit judgement: body hits between characters of different groups, shots against shots, shots
// and swords against characters, items the hero picks up, and what follows a hit: damage,
// knock-back, invincibility, re-hit delays, triggers on both sides and deaths.
#include <array>
#include <vector>

#include "stage/chara.h"
#include "stage/geometry.h"
#include "stage/stage_hooks.h"

namespace kestrova::stage {

class Stage;

// HP change of a hit (negative amount) or a heal: damage is ignored by a character whose "無敵"
// mode is on unless `evenInvincible`; healing stops at the maximum, HP stays in 0..max HP. Starts
// the HP bar animation. True when the change left the character at 0 HP.
bool applyDamage(Chara& target, int amount, bool evenInvincible = false);
// The same for SP.
bool applySpChange(Chara& target, int amount, bool evenInvincible = false);
// Knock-back of `strength` half-blocks (less the target's resistance) along (dx, dy).
void applyImpact(const Stage& stage, Chara& target, int strength, double dx, double dy);
// Hit invincibility of the stage's settings, and the re-hit delay against `attacker`.
void startInvincibility(const Stage& stage, Chara& target, int attacker);

// Characters' boxes of one group sorted by their left edge, so that a box finds the ones it
// overlaps without walking the whole group.
class BoxIndex {
 public:
  struct Entry {
    Box box;
    int order;  // place in the group's list
    void* object;
  };
  void clear() {
    entries_.clear();
    widest_ = 0;
  }
  bool empty() const { return entries_.empty(); }
  void add(const Box& box, int order, void* object);
  void sort();
  // The entries overlapping `box`, appended to `out` in list order.
  void query(const Box& box, std::vector<const Entry*>& out) const;

 private:
  std::vector<Entry> entries_;
  double widest_ = 0;
};

class HitJudge : public StageHits {
 public:
  int groupContacts(Stage& stage) override;
  int heroItems(Stage& stage) override;
  int obtainItem(Stage& stage, const records::ItemDef& item) override;

 private:
  int bodyHits(Stage& stage);
  int bodyPair(Stage& stage, Chara& a, Chara& b);
  void shotsAgainstShots(Stage& stage);
  int shotsAgainstCharas(Stage& stage);
  int shotHit(Stage& stage, Shot& shot, Chara& target);

  std::array<BoxIndex, 8> charaIndex_;
  std::array<BoxIndex, 8> shotIndex_;
  std::vector<const BoxIndex::Entry*> found_;
  std::vector<int> itemsSeen_;
};

}  // namespace kestrova::stage
