// Hit judgement through the world's frame update: body hits, knock-back, invincibility and
// re-hit delays, shots against characters and against shots, deaths and their score, items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "combat.h"
#include "platform/text.h"
#include "records/database.h"
#include "stage/hits.h"
#include "stage/state_dump.h"

namespace kestrova::stage::testing {
namespace {

using records::CharaDef;
using records::ItemDef;
using records::StageData;

// Places an enemy of palette entry 1 and returns its definition, so that a test can set more
// fields on it. The callers do this before startCombat. With the default power of 0 the enemy's
// touch takes no hit points, so damage seen in a shot test comes from the shot.
CharaDef& placeEnemy(WorldFixture& f, int x, int y, std::string_view name, int group = 1, int power = 0) {
  CharaDef& d = f.place(x, y, 1, name);
  d.set(CharaDef::kGroup, group);
  d.set(CharaDef::kBodyPower, power);
  return d;
}

// The hit falls in frame 1, frames 2 to 30 are covered by the invincibility, and frame 31 hits
// again. Running the same counts at two levels shows that the delay is measured in frames and not
// in sub-steps.
TEST(BodyHits, AnEnemyHitsOnceAndAgainOnlyWhenTheHerosInvincibilityHasPassed) {
  for (int level : {1, 3}) {
    SCOPED_TRACE(level);
    WorldFixture f(20, 15, level);
    f.floor(12);
    f.placeHero(5, 11);
    placeEnemy(f, 5, 11, "敵", 1, 3);
    f.stage.set(StageData::kHeroInvincible, 30);
    ASSERT_TRUE(startCombat(f));
    Chara& enemy = *f.chara("敵");
    f.step();
    // The hero starts with 10 hit points and the enemy's body power is 3, so one hit leaves 7. On
    // the bar's scale of fifty that is 7 * 50 / 10 = 35 left and 3 * 50 / 10 = 15 lost.
    EXPECT_EQ(f.hero().hp, 7);
    EXPECT_EQ(f.hero().hpBar.frames, 120);
    EXPECT_EQ(f.hero().hpBar.length, 35);  // fiftieths of the maximum
    EXPECT_EQ(f.hero().hpBar.change, 15);
    // Starts at 2 because the step above was frame 1. After this loop exactly 30 frames have run.
    for (int i = 2; i <= 30; ++i) f.step();
    EXPECT_EQ(f.hero().hp, 7) << "still invincible after 30 frames";
    f.step();
    EXPECT_EQ(f.hero().hp, 4) << "hit again once the 30 frames have passed";
    // Both hits raise the hero's triggers with the enemy as partner, and the enemy's.
    EXPECT_EQ(count(f.script, 0, kTriggerTouchChara, enemy.serial), 2);
    EXPECT_EQ(count(f.script, 0, kTriggerDamage, enemy.serial), 2);
    EXPECT_EQ(count(f.script, enemy.serial, kTriggerDealtDamage, 0), 2);
    // The enemy is not hurt by the hero and counts the touch once while it lasts.
    EXPECT_EQ(count(f.script, enemy.serial, kTriggerTouchChara, 0), 1);
    // Sound 7 is heard once for each of the two hits, not once for each frame of contact.
    EXPECT_EQ(std::count(f.events.sounds.begin(), f.events.sounds.end(), 7), 2);
  }
}

// Two overlaps are checked at once: an ally of group 0 on top of the hero, and two enemies of
// group 2 on top of each other. They all have a power of 5, so a single wrong hit would show as a
// loss of half the hit points.
TEST(BodyHits, CharactersOfOneGroupNeverHitEachOther) {
  WorldFixture f(20, 15);
  f.floor(12);
  f.placeHero(5, 11);
  placeEnemy(f, 5, 11, "仲間", 0, 5);
  placeEnemy(f, 9, 11, "敵A", 2, 5);
  placeEnemy(f, 9, 11, "敵B", 2, 5);
  ASSERT_TRUE(startCombat(f));
  for (int i = 0; i < 10; ++i) f.step();
  EXPECT_EQ(f.hero().hp, 10);
  EXPECT_EQ(f.chara("敵A")->hp, 10);
  EXPECT_EQ(f.script.count(0, kTriggerTouchChara), 0);
}

// Unlike invincibility, which shuts out every attacker, the re-hit delay is kept for each
// attacker. With a delay of 20 the hits come from A in frame 1, B in frame 5, A in frame 21 and B
// in frame 25.
TEST(BodyHits, ARehitDelayHoldsBackOnlyTheAttackerThatHit) {
  WorldFixture f(20, 15);
  f.floor(12);
  f.placeHero(5, 11);
  placeEnemy(f, 5, 11, "敵A", 1, 1);
  placeEnemy(f, 15, 11, "敵B", 1, 1);
  f.stage.set(StageData::kHeroRehit, 20);
  ASSERT_TRUE(startCombat(f));
  Chara& b = *f.chara("敵B");
  std::vector<int> hp;
  for (int frame = 1; frame <= 26; ++frame) {
    // Until this frame B stands ten blocks away, so the hits before it are A's alone.
    if (frame == 5) {
      b.x = f.chara("敵A")->x;  // B steps onto the hero
      // x was written directly and not through a movement step, so the boxes used for the hit test
      // have to be brought to the new place by hand.
      b.updateBoxes();
    }
    f.step();
    // hp[i] holds the value after frame i + 1, so hp[19] belongs to frame 20 and hp[20] to frame
    // 21.
    hp.push_back(f.hero().hp);
  }
  EXPECT_EQ(hp[0], 9);   // A
  EXPECT_EQ(hp[3], 9);   // A held back
  EXPECT_EQ(hp[4], 8);   // B is not A: it hits at once
  EXPECT_EQ(hp[19], 8);  // A's 20 frames are not over yet
  EXPECT_EQ(hp[20], 7);  // frame 21: A again
  EXPECT_EQ(hp[23], 7);  // B's delay runs from frame 5
  EXPECT_EQ(hp[24], 6);  // frame 25: B again
}

// A standing enemy pushes the hero away from itself, by the side the hero is on. A moving enemy
// pushes in its own direction of motion, even if the hero is on the other side: in the third case
// the hero is 6 dots to the right and is still thrown left.
TEST(BodyHits, KnockBackFollowsTheAttackersMotionAndCarriesSixteenDotsPerHalfBlock) {
  struct Case {
    const char* name;
    int level;
    double heroShift;    // the hero's offset from the enemy (dots)
    double enemyMotion;  // the enemy's speed per frame
    int expectedSign;
  };
  for (Case c : {Case{"standing enemy, hero to its right", 3, 6, 0, 1},
                 Case{"standing enemy, hero to its left", 5, -6, 0, -1},
                 Case{"enemy walking left pushes the hero left", 10, 6, -0.5, -1}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(30, 15, c.level);
    f.floor(12);
    f.placeHero(10, 11);
    CharaDef& e = placeEnemy(f, 10, 11, "敵");
    e.set(CharaDef::kBodyImpact, 3);
    // Longer than the 61 frames stepped below, so that the continuing overlap can't add a second
    // knock-back to the distance measured.
    f.stage.set(StageData::kHeroInvincible, 120);
    // Stays null until the characters exist. The drive function holds it by reference, so the
    // assignment after startCombat is enough to make the enemy move.
    Chara* enemy = nullptr;
    f.script.drive = [&](Stage& s, Chara& ch) {
      // The drive function runs in every sub-step. Dividing by n keeps the motion at enemyMotion
      // dots per frame whatever the level.
      if (&ch == enemy) ch.dx += c.enemyMotion / s.settings.n;
    };
    ASSERT_TRUE(startCombat(f));
    enemy = f.chara("敵");
    // Placement works in whole blocks, so the offset of a few dots is added after the start, and
    // the boxes are then recomputed to match it.
    f.hero().x += c.heroShift;
    f.hero().updateBoxes();
    const double start = f.hero().x;
    f.step();
    ASSERT_TRUE(f.hero().knockedBack);
    EXPECT_EQ(f.hero().impulseX > 0 ? 1 : -1, c.expectedSign);
    for (int i = 0; i < 60; ++i) f.step();
    EXPECT_EQ(f.hero().impulseX, 0) << "the knock-back has decayed";
    // The impact of 3 carries the hero 3 * 16 = 48 dots. Multiplying by the expected sign makes
    // the distance positive for both directions, so a push the wrong way fails too.
    EXPECT_NEAR((f.hero().x - start) * c.expectedSign, 48, 1);
  }
}

// Both sides have body power here, so one contact hurts both: the hero goes from 10 to 7 and the
// enemy from 10 to 8. The setting doesn't change these totals, only whether the hero's damage
// trigger comes before or after the enemy's loss.
TEST(BodyHits, ImmediateDamageTriggersFollowEachSidesOwnDamage) {
  for (int immediate : {0, 1}) {
    SCOPED_TRACE(immediate);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(5, 11).set(CharaDef::kBodyPower, 2);
    placeEnemy(f, 5, 11, "敵", 1, 3);
    // The array begins with member 43, so member 52 is at index 9.
    f.system.members43to54[52 - 43] = immediate;
    // A value no hit point count can have, so a trigger that is never raised fails the comparison
    // below.
    int enemyHpAtHerosTrigger = -1;
    Chara* enemy = nullptr;
    f.script.onTrigger = [&](Stage&, Chara& c, int trigger, Chara*) {
      if (c.isHero() && trigger == kTriggerDamage) enemyHpAtHerosTrigger = enemy->hp;
    };
    ASSERT_TRUE(startCombat(f));
    // Has to be set before the first step, because the trigger function reads the enemy through
    // this pointer.
    enemy = f.chara("敵");
    f.step();
    EXPECT_EQ(f.hero().hp, 7);
    EXPECT_EQ(enemy->hp, 8);
    // The hero is hit first: at once, its trigger comes before the enemy's damage.
    EXPECT_EQ(enemyHpAtHerosTrigger, immediate ? 10 : 8);
  }
}

// A shot from the hero, fired right along the floor at two characters in a row.
struct PierceCase {
  const char* name;
  // These go straight into the shot's fields of similar name. The two piercing flags matter only
  // for a shot that vanishes on a hit; in the first case the shot goes on with both at 0.
  int vanish, piercesCharas, piercesBlockCharas;
  bool firstIsBlockChara;
  // Expected damage, which equals the number of hits because the shot's power is 1.
  int firstHits, secondHits;
};

// Each piercing flag covers its own kind of character: the last case pierces ordinary characters
// but is stopped by a block character. The expected counts also show that a shot which goes on
// hits a character once, though it overlaps it for more than one frame.
TEST(ShotHits, VanishingAndPiercingShots) {
  for (PierceCase c : {PierceCase{"does not vanish", 0, 0, 0, false, 1, 1},
                       PierceCase{"vanishes on the first", 1, 0, 0, false, 1, 0},
                       PierceCase{"pierces characters", 1, 1, 0, false, 1, 1},
                       PierceCase{"pierces block characters", 1, 0, 1, true, 1, 1},
                       PierceCase{"pierces characters, not block characters", 1, 1, 0, true, 1, 0}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(3, 11);
    placeEnemy(f, 8, 11, "一").set(CharaDef::kBlockChara, c.firstIsBlockChara ? 1 : 0);
    placeEnemy(f, 11, 11, "二");
    ASSERT_TRUE(startCombat(f));
    ShotPattern p = straightShot(kShotRight, 60, 0, 1);
    p.vanishesOnHit = c.vanish;
    p.piercesCharas = c.piercesCharas;
    p.piercesBlockCharas = c.piercesBlockCharas;
    // The return value is the number of shots fired. Checking it here keeps a shot that never
    // started from looking like one that missed.
    ASSERT_EQ(fireShots(*f.world, f.hero(), p), 1);
    // Long enough for a shot that isn't stopped to pass both enemies, five and eight blocks away.
    for (int i = 0; i < 60; ++i) f.step();
    EXPECT_EQ(10 - f.chara("一")->hp, c.firstHits);
    EXPECT_EQ(10 - f.chara("二")->hp, c.secondHits);
    EXPECT_EQ(f.script.count(f.chara("二")->serial, kTriggerShot), c.secondHits);
  }
}

// Mode 0 takes the full 3 points and uses up the shot. Mode 1 raises the trigger and uses up the
// shot but leaves the hit points at 10. In mode 2 there is no trigger and the shot flies on.
TEST(ShotHits, InvincibleModesLetShotsHitWithoutDamageOrPassThrough) {
  struct Case {
    int mode;
    int shotTriggers, hp;
    bool shotGoesOn;
  };
  for (Case c : {Case{0, 1, 7, false}, Case{1, 1, 10, false}, Case{2, 0, 10, true}}) {
    SCOPED_TRACE(c.mode);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(3, 11);
    placeEnemy(f, 8, 11, "敵").set(CharaDef::kInvincible, c.mode);
    ASSERT_TRUE(startCombat(f));
    ShotPattern p = straightShot(kShotRight, 60, 0, 3);
    // Makes the number of live shots tell the modes apart: a shot that counts as a hit is gone
    // afterwards, and one that passes through remains.
    p.vanishesOnHit = 1;
    fireShots(*f.world, f.hero(), p);
    for (int i = 0; i < 25; ++i) f.step();
    Chara& e = *f.chara("敵");
    EXPECT_EQ(f.script.count(e.serial, kTriggerShot), c.shotTriggers);
    EXPECT_EQ(e.hp, c.hp);
    EXPECT_EQ(liveShots(*f.world) == 1, c.shotGoesOn);
  }
}

// Strength decides only when both shots can be hit: 5 against 3 leaves the first, and 3 against 3
// leaves neither. If just one can be hit, it goes whatever its strength, as with 9 against 1 in
// the third case.
TEST(ShotHits, ShotsOfDifferentStrengthMeeting) {
  struct Case {
    const char* name;
    int heroShootable, heroStrength, enemyShootable, enemyStrength;
    int heroShotsLeft, enemyShotsLeft;
  };
  for (Case c : {Case{"the weaker goes", 1, 5, 1, 3, 1, 0}, Case{"equal: both go", 1, 3, 1, 3, 0, 0},
                 Case{"only the one that can be hit goes", 1, 9, 0, 1, 0, 1},
                 Case{"neither can be hit: they pass", 0, 1, 0, 1, 1, 1}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(3, 11);
    placeEnemy(f, 16, 11, "敵");
    ASSERT_TRUE(startCombat(f));
    // The third argument is the shot's group, 0 for the hero's and 1 for the enemy's. The two must
    // differ for the shots to meet as opponents, and the counts at the end are taken by group.
    ShotPattern mine = straightShot(kShotRight, 50, 0);
    mine.shootable = c.heroShootable;
    mine.strength = c.heroStrength;
    ShotPattern theirs = straightShot(kShotForward, 50, 1);  // the enemy faces left
    theirs.shootable = c.enemyShootable;
    theirs.strength = c.enemyStrength;
    fireShots(*f.world, f.hero(), mine);
    fireShots(*f.world, *f.chara("敵"), theirs);
    // Meeting half-way in frame 38 means that after 50 frames a surviving shot is about two thirds
    // of the way along. It has not yet reached the character at the other end.
    for (int i = 0; i < 50; ++i) f.step();  // they meet half-way, in frame 38
    EXPECT_EQ(liveShots(*f.world, 0), c.heroShotsLeft);
    EXPECT_EQ(liveShots(*f.world, 1), c.enemyShotsLeft);
  }
}

// The hit takes exactly the 4 hit points the enemy has, so this is also the limiting case of a
// kill. Score, triggers and sound are the same whether deaths are shown or not; only the
// character's stay in the world differs.
TEST(ShotHits, AKilledCharacterGivesItsScoreAndStaysOnlyWhenDeathsAreShown) {
  for (int shown : {0, 1}) {
    SCOPED_TRACE(shown);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(3, 11);
    CharaDef& e = placeEnemy(f, 8, 11, "敵");
    e.set(CharaDef::kMaxHp, 4);
    e.set(CharaDef::kDefence, 1);
    e.set(CharaDef::kScore, 500);
    f.system.showCharaDeaths = shown;
    ASSERT_TRUE(startCombat(f));
    // Read before the shot, because the character may no longer be found by name after its death.
    // The serial still identifies its triggers.
    const int serial = f.chara("敵")->serial;
    ShotPattern p = straightShot(kShotRight, 60, 0, 5);  // 5 - defence 1 = 4
    p.vanishesOnHit = 1;
    fireShots(*f.world, f.hero(), p);
    for (int i = 0; i < 25; ++i) f.step();
    EXPECT_EQ(f.world->score, 500);
    EXPECT_EQ(f.script.count(serial, kTriggerDeath), 1);
    EXPECT_EQ(count(f.script, 0, kTriggerDealtDamage, serial), 1);
    EXPECT_EQ(std::count(f.events.sounds.begin(), f.events.sounds.end(), 9), 1);
    Chara* left = f.world->findBySerial(serial);
    // When deaths aren't shown the character is removed and the lookup gives null. When they are
    // shown it stays, marked as dead.
    EXPECT_EQ(left != nullptr, shown != 0);
    if (left) {
      EXPECT_TRUE(left->dead);
    }
  }
}

// One setting governs both kinds of hit, so a body touch and a shot are tried together on an enemy
// of group 1, far from the hero and outside the view.
TEST(ShotHits, CollideOnlyOnScreen) {
  for (int onScreenOnly : {0, 1}) {
    SCOPED_TRACE(onScreenOnly);
    WorldFixture f(60, 15);
    f.floor(12);
    f.placeHero(3, 11);
    placeEnemy(f, 40, 11, "敵", 1, 0);
    placeEnemy(f, 40, 11, "味方", 2, 2);  // off screen, on top of the enemy
    // The turret has no body power and shares group 2 with the ally, so its shot can't hurt the
    // ally and the enemy is the only target.
    placeEnemy(f, 44, 11, "砲台", 2, 0);
    f.stage.set(StageData::kCollideOnScreen, onScreenOnly);
    ASSERT_TRUE(startCombat(f));
    ShotPattern p = straightShot(kShotForward, 60, 2, 3);  // the turret faces left
    fireShots(*f.world, *f.chara("砲台"), p);
    for (int i = 0; i < 30; ++i) f.step();
    // With the setting off, the ally's touch takes 2 and the shot 3, leaving 5. The touch counts
    // once although the two overlap for all 30 frames. With it on, neither is judged.
    const int expected = onScreenOnly ? 10 : 10 - 2 - 3;
    EXPECT_EQ(f.chara("敵")->hp, expected);
  }
}

// With credit set, the shooter itself is told of the hit. The parameter 7 comes back as the
// trigger's idFilter and the enemy as its source.
TEST(ShotHits, ACreditedShooterGetsTheAttackTriggerWithItsParameter) {
  WorldFixture f(20, 15);
  f.floor(12);
  f.placeHero(3, 11);
  placeEnemy(f, 8, 11, "敵");
  ASSERT_TRUE(startCombat(f));
  ShotPattern p = straightShot(kShotRight, 60, 0, 1);
  p.credit = 1;
  p.creditParameter = 7;
  p.hitEffect = 4;
  fireShots(*f.world, f.hero(), p);
  for (int i = 0; i < 25; ++i) f.step();
  const int enemy = f.chara("敵")->serial;
  bool credited = false;
  // The list holds all triggers raised during the run, so it is searched for one entry that
  // matches in all four fields.
  for (const auto& r : f.script.raised)
    credited |= r.serial == 0 && r.trigger == kTriggerAttackHit && r.source == enemy && r.idFilter == 7;
  EXPECT_TRUE(credited);
  // Comparing the whole list also proves that the hit effect is shown once and on nobody but the
  // enemy.
  EXPECT_EQ(f.events.charaEffects, (std::vector<std::pair<int, int>>{{enemy, 4}}));
}

// The hero walks over the item and back, which gives two separate touches. Mode 0 uses up the item
// at the first, mode 1 gives it at both and leaves it there, and mode 2 never gives it.
TEST(Items, PickUpModes) {
  struct Case {
    const char* name;
    int mode;
    int obtained;  // after touching, leaving and touching again
    bool itemRemains;
  };
  for (Case c :
       {Case{"once", 0, 1, false}, Case{"again after leaving it", 1, 2, true}, Case{"never", 2, 0, true}}) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(12);
    f.placeHero(5, 11);
    f.stage.palette.items[1].set(ItemDef::kPickupMode, c.mode);
    f.stage.palette.items[1].set(ItemDef::kSound, 3);
    f.placeItem(7, 11);
    double walk = 0;
    // walk is held by reference, so the test steers the hero between frames by changing it.
    // Dividing by n makes it dots per frame.
    f.script.drive = [&](Stage& s, Chara& ch) {
      if (ch.isHero()) ch.dx += walk / s.settings.n;
    };
    // A result of 0 lets the stage go on. The 100 points make each run of the commands visible in
    // the score.
    f.script.itemCommands = [](Stage& s, const ItemDef&, Chara&) {
      s.score += 100;  // the item's commands
      return 0;
    };
    ASSERT_TRUE(startCombat(f));
    walk = 2;
    // 50 frames at 2 dots make 100 dots. The item is two blocks or 64 dots away, and its block
    // ends 32 dots later, so the hero has left it before turning back.
    for (int i = 0; i < 50; ++i) f.step();  // onto the item and past it
    // Taken before the way back, so it covers the first touch only. In mode 1 it exceeds 1 while
    // that touch gives the item just once.
    const int touchingFrames = f.script.count(0, kTriggerItem);
    walk = -2;
    for (int i = 0; i < 50; ++i) f.step();  // back over it
    walk = 0;
    EXPECT_EQ(f.script.itemRuns, c.obtained);
    EXPECT_EQ(f.world->score, 100 * c.obtained);
    // The item's sound 3 is played as sound 19, because item sounds are counted from 16.
    EXPECT_EQ(std::count(f.events.sounds.begin(), f.events.sounds.end(), 16 + 3), c.obtained);
    if (c.mode == 1) {
      EXPECT_GT(touchingFrames, 1) << "trigger 8 on every sub-step of overlap";
    } else if (c.mode == 2) {
      EXPECT_EQ(touchingFrames, 0);
    }
    int items = 0;
    // A used item stays in the list with its removed flag set, so the size of the list would not
    // show that it is gone.
    for (auto& it : f.world->items) items += !it->removed;
    EXPECT_EQ(items == 1, c.itemRemains);
  }
}

// The item doesn't stand in the stage: the shot carries a link to it. Its commands return 1, and
// that result has to travel up through the frame update and come out of step as StageEnd.
TEST(Items, AShotsLinkedItemIsObtainedAndItsResultEndsTheStage) {
  WorldFixture f(20, 15);
  f.floor(12);
  f.placeHero(3, 11);
  placeEnemy(f, 8, 11, "敵");
  f.script.itemCommands = [](Stage&, const ItemDef&, Chara&) { return 1; };  // a stage clear
  ASSERT_TRUE(startCombat(f));
  ShotPattern p = straightShot(kShotRight, 60, 0);
  // Together with the entry below, this names the item as number 1 of the stage's own palette.
  p.itemSource = records::kLinkStage;
  p.itemEntry = 1;
  fireShots(*f.world, f.hero(), p);
  FrameResult r = FrameResult::Continue;
  // Stops at the first result other than Continue, so that a later frame can't overwrite it.
  for (int i = 0; i < 25 && r == FrameResult::Continue; ++i) r = f.step();
  EXPECT_EQ(r, FrameResult::StageEnd);
  EXPECT_EQ(f.script.itemRuns, 1);
}

// The whole of a fight, driven by the input words as a player would: a sword swing and a shot
// kill two enemies, a third walks into the hero until it dies.
TEST(Combat, TheHeroSwingsAndShootsEnemiesDieAndTheHeroDies) {
  // At level 2 the drive function runs twice in a frame, which is why the input is acted on in one
  // sub-step only.
  WorldFixture f(30, 15, 2);
  f.floor(12);
  f.placeHero(3, 11).set(CharaDef::kDirection, 1);
  CharaDef& near = placeEnemy(f, 4, 11, "剣の的");
  near.set(CharaDef::kMaxHp, 2);
  near.set(CharaDef::kScore, 100);
  CharaDef& far = placeEnemy(f, 8, 11, "的");
  far.set(CharaDef::kMaxHp, 3);
  far.set(CharaDef::kScore, 200);
  // With 99 hit points the charger outlives the fight, so the final score comes from the other two
  // enemies alone.
  placeEnemy(f, 14, 11, "突撃", 1, 4).set(CharaDef::kMaxHp, 99);
  // The charger stays on the hero, so its hits follow each other at this interval of 20 frames:
  // 10, 6, 2, then dead.
  f.stage.set(StageData::kHeroInvincible, 20);
  records::SwordType sword;
  sword.frames.resize(1);
  const int32_t frame[10] = {0, 3, 0, 0, 24, 16, 0, 0, 0, 0};
  std::copy(std::begin(frame), std::end(frame), sword.frames[0].values);
  ShotPattern shot = straightShot(kShotForward, 60, 0, 3);
  shot.vanishesOnHit = 1;
  ShotPattern swing;
  swing.power = 2;
  // Held by reference in the drive function, which uses it to time the charger.
  int frameNumber = 0;
  f.script.drive = [&](Stage& s, Chara& c) {
    // Without this test one press would fire or swing once in each sub-step, two times in a frame.
    // Bit 1 of the buttons fires the shot and bit 2 starts the swing.
    if (c.isHero() && s.subStep == 1) {
      if (f.input.buttons & 1) fireShots(s, c, shot);
      if (f.input.buttons & 2) startSword(s, c, swing, sword);
    }
    // The charger sets off after a second and stops on the hero.
    if (c.profile.name == text::utf8ToSjis("突撃") && frameNumber > 60 && c.x > s.hero().x)
      c.dx -= 2 / s.settings.n;
  };
  ASSERT_TRUE(startCombat(f));
  FrameResult r = FrameResult::Continue;
  // Button word 2 goes in at frame 1 for the swing and 1 at frame 10 for the shot. The charger has
  // 11 blocks or 352 dots to go at 2 per frame, at most 176 frames from frame 61, so the hero dies
  // well before the limit of 600.
  for (frameNumber = 1; frameNumber < 600 && r == FrameResult::Continue; ++frameNumber)
    r = f.step(0, frameNumber == 1 ? 2 : frameNumber == 10 ? 1 : 0);
  EXPECT_EQ(r, FrameResult::HeroDied);
  EXPECT_EQ(f.chara("剣の的"), nullptr);
  EXPECT_EQ(f.chara("的"), nullptr);
  EXPECT_EQ(f.world->score, 300);
  // The third hit would give -2, but hit points stop at 0.
  EXPECT_EQ(f.hero().hp, 0);
  EXPECT_TRUE(f.hero().dead);
  EXPECT_EQ(f.script.count(0, kTriggerDamage), 3);  // 10 - 4 - 4 - 4
  const auto state = stateJson(*f.world);
  EXPECT_EQ(state["hero"]["alive"], false);
  EXPECT_EQ(state["shots"].size(), 0u);
}

using GroupLists = std::array<std::vector<Chara*>, 8>;
using PairKey = std::tuple<int, int, int, int>;  // groups, then places

// What a test of every pair finds: the overlapping pairs of boxes of different groups (the
// lower group first within one set of lists), in group and list order. Hidden objects take no
// part.
std::vector<PairKey> everyPair(const GroupLists& x, const GroupLists& y, bool same) {
  // Gives an object's place counted through all the groups in a row. With 3 objects in group 0 and
  // 2 in group 1, the object at index 1 of group 2 has place 3 + 2 + 1 = 6.
  auto place = [](const GroupLists& groups, int g, size_t i) {
    int offset = 0;
    for (int k = 0; k < g; ++k) offset += static_cast<int>(groups[static_cast<size_t>(k)].size());
    return offset + static_cast<int>(i);
  };
  std::vector<PairKey> pairs;
  // Within one set of lists the second group starts above the first, so each pair of groups is
  // visited once. Between two sets all combinations are needed, since group 1 against 2 and group
  // 2 against 1 are then different objects.
  for (int gx = 0; gx < 8; ++gx)
    for (int gy = same ? gx + 1 : 0; gy < 8; ++gy) {
      if (gx == gy) continue;
      const auto& lx = x[static_cast<size_t>(gx)];
      const auto& ly = y[static_cast<size_t>(gy)];
      // The nesting of the loops fixes the order of the result: by first group, second group,
      // place in the first, place in the second. The index must produce the same order, not just
      // the same set.
      for (size_t i = 0; i < lx.size(); ++i)
        for (size_t j = 0; j < ly.size(); ++j)
          if (!lx[i]->hidden && !ly[j]->hidden && lx[i]->body.touches(ly[j]->body))
            pairs.emplace_back(gx, gy, place(x, gx, i), place(y, gy, j));
    }
  return pairs;
}

// Turns the index's pairs into plain tuples, so that a comparison of the two vectors checks
// content, order and count together.
std::vector<PairKey> keysOf(const std::vector<BoxPair>& found) {
  std::vector<PairKey> out;
  for (const BoxPair& p : found) out.emplace_back(p.firstGroup, p.secondGroup, p.firstOrder, p.secondOrder);
  return out;
}

// The function through which an index gets each object's box. Null means the object takes no part;
// otherwise the pointer leads to the box inside the character, not to a copy.
const Box* bodyUnlessHidden(const Chara& c) {
  return c.hidden ? nullptr : &c.body;
}

// The sweeps over the sorted indexes find exactly the overlapping pairs of different groups
// that a test of every pair finds, in group and list order, while boxes move, lists change and
// some objects take no part.
TEST(BoxIndex, FindsTheSamePairsAsTestingEveryPair) {
  // A fixed seed makes each run use the same sequence, so a failing round can be repeated.
  Random random(5);
  // Created at full size and never resized, because the lists hold pointers into it.
  std::vector<Chara> pool(160);
  GroupLists first, second;
  BoxIndex a, b;
  std::vector<BoxPair> found;
  for (int round = 0; round < 40; ++round) {
    // The lists are dealt again in rounds 0, 10, 20 and 30. In between only the boxes move, which
    // tests rebuilding over unchanged lists.
    if (round % 10 == 0) {  // the lists change
      for (auto& g : first) g.clear();
      for (auto& g : second) g.clear();
      for (Chara& c : pool)
        (random.range(0, 1) ? first : second)[static_cast<size_t>(random.range(0, 7))].push_back(&c);
    }
    for (Chara& c : pool) {
      if (round == 0) {
        c.x = random.range(0, 2000);
        c.y = random.range(0, 300);
      }
      c.x += random.range(-20, 20);  // and the boxes move
      c.width = random.range(1, 64);
      // The right edge is the last dot covered, hence the - 1: a box of width 1 has the same left
      // and right.
      c.body = {c.x, c.y, c.x + c.width - 1, c.y + 40};
      c.hidden = random.range(0, 9) == 0;  // not taking part this round
    }
    // Both indexes have to be rebuilt after the boxes move and before pairs are asked for.
    a.rebuild(first, bodyUnlessHidden);
    b.rebuild(second, bodyUnlessHidden);
    crossGroupPairs(a, found);
    const auto within = everyPair(first, first, true);
    ASSERT_EQ(keysOf(found), within) << "round " << round;
    // The same vector is passed again while still holding the pairs from above. The check below
    // passes only if the call replaces them.
    crossGroupPairs(a, b, found);
    const auto across = everyPair(first, second, false);
    ASSERT_EQ(keysOf(found), across) << "round " << round;
    // Two empty results would agree as well, so each round must have found something.
    ASSERT_FALSE(within.empty());
    ASSERT_FALSE(across.empty());
  }
}

// Every sub-step some objects leave their lists (from anywhere) and new ones join at the ends,
// as shots do: the index starts from the order it sorted last for the objects still there,
// and still finds what a test of every pair finds.
TEST(BoxIndex, FindsTheSamePairsWhileObjectsLeaveAndJoin) {
  Random random(9);
  // The first 120 objects start in groups 0 to 3 and the other 80 wait in spare. From then on each
  // object is in exactly one of these places.
  std::vector<Chara> pool(200);
  GroupLists lists;
  std::vector<Chara*> spare;
  for (size_t i = 0; i < pool.size(); ++i) {
    Chara& c = pool[i];
    c.x = random.range(0, 1500);
    c.y = random.range(0, 200);
    if (i < 120)
      lists[static_cast<size_t>(random.range(0, 3))].push_back(&c);
    else
      spare.push_back(&c);
  }
  BoxIndex index;
  std::vector<BoxPair> found;
  // Needs a size of at least 1, since the last index is size - 1. Both loops below make sure of
  // this before they call it.
  auto pick = [&](size_t size) { return static_cast<size_t>(random.range(0, static_cast<int>(size) - 1)); };
  for (int round = 0; round < 60; ++round) {
    for (int k = random.range(0, 4); k > 0; --k) {
      auto& g = lists[static_cast<size_t>(random.range(0, 3))];
      if (g.empty()) continue;
      const size_t i = pick(g.size());
      // Saved before the erase, which moves the following objects down, so that g[i] would then be
      // a different one.
      spare.push_back(g[i]);
      g.erase(g.begin() + static_cast<ptrdiff_t>(i));
    }
    // Runs after the removals, so an object that has just left can join another list, or the end
    // of its old one, in the same round.
    for (int k = random.range(0, 4); k > 0 && !spare.empty(); --k) {
      const size_t i = pick(spare.size());
      lists[static_cast<size_t>(random.range(0, 3))].push_back(spare[i]);
      spare.erase(spare.begin() + static_cast<ptrdiff_t>(i));
    }
    // Waiting objects move too, so one that joins later may appear far from where it was last
    // indexed.
    for (Chara& c : pool) {
      c.x += random.range(-30, 30);
      c.body = {c.x, c.y, c.x + 31, c.y + 31};
      c.hidden = random.range(0, 15) == 0;
    }
    index.rebuild(lists, bodyUnlessHidden);
    crossGroupPairs(index, found);
    const auto expected = everyPair(lists, lists, true);
    ASSERT_EQ(keysOf(found), expected) << "round " << round;
    ASSERT_FALSE(expected.empty());
  }
}

// Pairs sort by groups, then places, whether the places fit the one-number key or not (the
// largest that fits, the smallest that does not, and lists mixing both).
TEST(BoxIndex, PairsSortByGroupsThenPlacesAtAnySize) {
  constexpr int kLastFitting = (1 << 29) - 1;
  const int places[] = {0, 1, 7, kLastFitting - 1, kLastFitting, kLastFitting + 1, 1 << 30, 2000000000};
  Random random(11);
  for (int round = 0; round < 30; ++round) {
    const int largest = round % 3 == 0 ? kLastFitting : 2000000000;
    std::vector<BoxPair> pairs;
    for (int i = 0; i < 40; ++i) {
      auto place = [&] {
        const int p = places[random.range(0, 7)];
        return p > largest ? random.range(0, 7) : p;
      };
      const int first = random.range(0, 7);
      pairs.push_back({first, random.range(0, 7), place(), place(), nullptr, nullptr});
    }
    std::vector<BoxPair> sorted = pairs;
    sortBoxPairs(sorted);
    auto key = [](const BoxPair& p) {
      return PairKey{p.firstGroup, p.secondGroup, p.firstOrder, p.secondOrder};
    };
    std::vector<PairKey> want;
    for (const BoxPair& p : pairs) want.push_back(key(p));
    std::sort(want.begin(), want.end());
    ASSERT_EQ(keysOf(sorted), want) << "round " << round;
  }
}

// The branch-free box test agrees with the plain one, for boxes that share an edge or a
// corner, lie apart by a hair, are points or lines, reach to infinity or are not numbers.
TEST(BoxIndex, TheBranchFreeTouchTestAgrees) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double edges[] = {-inf, -1, -0.0, 0, 0.5, 1, std::nextafter(1.0, 2.0), 2, inf, nan};
  int touching = 0, apart = 0;
  for (double l : edges)
    for (double r : edges) {
      const Box a{l, 0, r, 1};
      for (double ol : edges)
        for (double orr : edges) {
          for (const Box& b : {Box{ol, 0, orr, 1}, Box{0, ol, 1, orr}}) {
            ASSERT_EQ(a.touchesAll(b), a.touches(b));
            ASSERT_EQ(b.touchesAll(a), b.touches(a));
            touching += a.touches(b);
            apart += !a.touches(b);
          }
        }
    }
  EXPECT_GT(touching, 1000);
  EXPECT_GT(apart, 1000);
}

// The amount is signed: positive heals and negative hurts. The result is false while the character
// lives and true for the blow that brings it to 0.
TEST(Damage, HealingStopsAtTheMaximumAndInvincibilityIgnoresDamage) {
  Chara c;
  c.hp = 5;
  c.maxHp = 10;
  EXPECT_FALSE(applyDamage(c, 20));
  EXPECT_EQ(c.hp, 10);
  // The bar shows the change actually made: 5 of 10 points are 25 fiftieths, although 20 points
  // were given.
  EXPECT_EQ(c.hpBar.change, 25);  // the 5 it really gained
  c.invincibleMode = 1;
  EXPECT_FALSE(applyDamage(c, -4));
  EXPECT_EQ(c.hp, 10);
  // The third argument makes the damage count despite the invincibility that stopped the -4 above.
  // The hit points end at 0, not at -20.
  EXPECT_TRUE(applyDamage(c, -30, true));
  EXPECT_EQ(c.hp, 0);
}

}  // namespace
}  // namespace kestrova::stage::testing
