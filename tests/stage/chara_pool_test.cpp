// The pools the world keeps its characters and shots in: slots are given back and taken again,
// runs are added as the world grows, and every object starts on a cache line.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "combat.h"
#include "stage/chara_pool.h"
#include "world_fixture.h"

namespace kestrova::stage::testing {
namespace {

TEST(CharaPool, SlotsAreReusedAndRunsAddedAsNeeded) {
  CharaPool pool;
  std::vector<CharaPtr> made;
  for (int i = 0; i < 150; ++i) {
    made.push_back(pool.make());
    made.back()->serial = i;
    made.back()->rehits.push_back({i, 1});  // owns memory of its own, freed with it
  }
  EXPECT_EQ(pool.inUse(), 150u);
  EXPECT_GE(pool.slots(), 150u);
  std::set<const Chara*> seen;
  for (const CharaPtr& c : made) {
    EXPECT_TRUE(seen.insert(c.get()).second);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.get()) % 64, 0u);
  }
  // Consecutive characters of one run lie one after the other.
  EXPECT_EQ(reinterpret_cast<const char*>(made[1].get()) - reinterpret_cast<const char*>(made[0].get()),
            static_cast<std::ptrdiff_t>((sizeof(Chara) + 63) / 64 * 64));
  const size_t slots = pool.slots();
  const Chara* freed = made[40].get();
  made.erase(made.begin() + 40);
  EXPECT_EQ(pool.inUse(), 149u);
  // The slot given back is the next one taken, and comes back as a new character.
  CharaPtr again = pool.make();
  EXPECT_EQ(again.get(), freed);
  EXPECT_EQ(again->serial, 0);
  EXPECT_TRUE(again->rehits.empty());
  EXPECT_EQ(pool.slots(), slots);
  made.clear();
  again.reset();
  EXPECT_EQ(pool.inUse(), 0u);
}

TEST(CharaPool, TheWorldsCharactersComeFromItsPoolAcrossStageStarts) {
  WorldFixture f(60, 20);
  f.floor(19);
  f.placeHero(1, 18);
  for (int i = 0; i < 100; ++i) f.place(3 + i % 50, 2 + i / 50 * 5);
  ASSERT_TRUE(f.start());
  Stage& w = *f.world;
  ASSERT_EQ(w.charas.size(), 100u);
  const records::CharaDef& def = w.working.charas[1];
  for (int round = 0; round < 3; ++round) {
    // Summons beyond the first runs, removals from the middle, then a new start.
    for (int i = 0; i < 90; ++i) ASSERT_NE(w.createCharacter(def, 12 + i % 40, 14), nullptr);
    for (size_t i = 0; i < w.charas.size(); i += 3) w.removeCharacter(*w.charas[i]);
    f.step();
    for (const CharaPtr& c : w.charas) EXPECT_FALSE(c->removed);
    std::set<int> serials;
    for (const CharaPtr& c : w.charas) EXPECT_TRUE(serials.insert(c->serial).second);
    ASSERT_TRUE(w.SetStage({}) == SetStageResult::Ok);
    EXPECT_EQ(w.charas.size(), 100u);
  }
}

TEST(CharaPool, TheWorldsShotsComeFromItsPoolAndGoBackToIt) {
  WorldFixture f(60, 20);
  f.floor(19);
  f.placeHero(1, 18);
  ASSERT_TRUE(f.start());
  Stage& w = *f.world;
  ShotPattern p = straightShot(kShotRight, 30);
  p.count = 5;
  p.lifetimeOn = 1;
  p.lifetime = 2;  // a fifth of a second
  std::set<const Shot*> seen;
  for (int round = 0; round < 3; ++round) {
    for (int frame = 0; frame < 40; ++frame) {
      ASSERT_EQ(fireShots(w, f.hero(), p), 5);
      f.step();
      for (const ShotPtr& s : w.shots) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.get()) % 64, 0u);
        seen.insert(s.get());
      }
    }
    // Shots live 12 frames: the slots of the ones gone are taken again, so few runs are made.
    EXPECT_LT(seen.size(), 5u * 40 / 2);
    ASSERT_TRUE(w.SetStage({}) == SetStageResult::Ok);
    EXPECT_TRUE(w.shots.empty());
  }
}

}  // namespace
}  // namespace kestrova::stage::testing
