#pragma once
// Hit judgement: body hits between characters of different groups, shots against shots, shots
// and swords against characters, items the hero picks up, and what follows a hit: damage,
// knock-back, invincibility, re-hit delays, triggers on both sides and deaths.
#include <array>
#include <utility>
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

// The boxes of the eight group lists (of characters or of shots) sorted by their left edge.
// The sorted order is kept from one sub-step to the next, so re-sorting boxes that have moved a
// little takes one pass.
class BoxIndex {
 public:
  struct Entry {
    Box box;
    int order;  // place in the group lists one after the other: group first, then list order
    int group;
    void* object;
  };
  // `boxOf(object)` gives the box an object takes part with, or null when it takes no part.
  template <typename T, typename BoxOf>
  void rebuild(const std::array<std::vector<T*>, 8>& groups, BoxOf boxOf) {
    size_t total = 0;
    for (const auto& list : groups) total += list.size();
    flat_.swap(previous_);
    flat_.resize(total);
    std::pair<void*, int>* place = flat_.data();
    for (size_t g = 0; g < groups.size(); ++g)
      for (T* object : groups[g]) *place++ = {object, static_cast<int>(g)};
    const bool fresh = order_.size() != flat_.size() && !carryOrder();
    entries_.resize(order_.size());
    Entry* entry = entries_.data();
    skipped_.clear();
    for (int i : order_) {
      const auto [object, group] = flat_[static_cast<size_t>(i)];
      if (const Box* box = boxOf(*static_cast<T*>(object)))
        *entry++ = {*box, i, group, object};
      else
        skipped_.push_back(i);
    }
    entries_.resize(static_cast<size_t>(entry - entries_.data()));
    sortEntries(fresh);
  }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void sortEntries(bool fresh);
  // After objects joined or left the lists: the last sorted order carried over to the objects
  // still there (by place, the lists keep their order), the new ones after them. False when it
  // could not be, and every place is in `order_` in place order.
  bool carryOrder();

  std::vector<Entry> entries_;
  std::vector<std::pair<void*, int>> flat_;      // object and group by place
  std::vector<std::pair<void*, int>> previous_;  // the same at the last rebuild
  std::vector<int> placeOf_;                     // a last place's place now, -1 gone
  std::vector<uint8_t> taken_;                   // a place now has a carried order
  std::vector<int> order_;                       // a permutation of the places: the last sorted order first
  std::vector<int> skipped_;
};

// Two entries of different groups whose boxes overlap.
struct BoxPair {
  int firstGroup, secondGroup, firstOrder, secondOrder;
  void* first;
  void* second;
};
// Every overlapping pair of entries of different groups in one index, the lower group first,
// in the order of the groups, then of the lists. One sweep over the sorted boxes: its time
// grows with the entries and the pairs whose x ranges overlap, not with the product of the
// groups' sizes.
void crossGroupPairs(const BoxIndex& index, std::vector<BoxPair>& out);
// The same between two indexes (an entry of `a` first): sorted by a's group, b's group, then
// the lists.
void crossGroupPairs(const BoxIndex& a, const BoxIndex& b, std::vector<BoxPair>& out);

// Sorts pairs by the first entry's group, the second's, then their places in the lists.
void sortBoxPairs(std::vector<BoxPair>& pairs);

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

  BoxIndex bodyIndex_;    // characters' contact boxes
  BoxIndex targetIndex_;  // characters' shot boxes
  BoxIndex shotIndex_;    // shots' hit boxes
  std::vector<BoxPair> pairs_;
  std::vector<int> itemsSeen_;
};

}  // namespace kestrova::stage
