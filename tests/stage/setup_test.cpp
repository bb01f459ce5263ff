// Building the world from a stage file: hit levels, the block map's stride, the hero and the
// characters, the sub-step table and the timers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/text.h"
#include "stage/state_dump.h"
#include "world_fixture.h"

namespace kestrova::stage::testing {
namespace {

using records::StageData;

// Checks what set-up derives from a stage's records and how the play clock runs afterwards. A test
// edits the records in a WorldFixture, lets start() build the world from them, and compares the
// world's state with figures worked out by hand; some then step whole frames, sixty to a second.
// Edits belong before start(), because the world is built at that point. Two tests build the Stage
// themselves, since they look at SetStage's own result, including refusals. Stage cells lie 10
// cells inside the map and a cell is 32 dots, hence the + 10 and * 32 in the expected positions.
TEST(StageSetUp, HitLevelsGiveSubStepsSpeedLimitsAndGravity) {
  for (int level = 1; level <= 19; ++level) {
    SCOPED_TRACE(level);
    WorldFixture f(20, 15, level, 0.8);
    f.floor(14);
    f.placeHero(2, 10);
    ASSERT_TRUE(f.start());
    const StageSettings& s = f.world->settings;
    // Levels 11 to 19 reuse the counts 1 to 9 with a higher speed limit. Level 14 gives n = 4 and
    // a limit of 60 / 4 = 15 dots a sub-step, against 6 at level 4; gravity is 0.8 / 16 = 0.05 at
    // both. It is divided by n twice because speed gained and distance moved both add up once per
    // sub-step.
    const int n = level <= 10 ? level : level - 10;
    EXPECT_EQ(s.subSteps, n);
    EXPECT_DOUBLE_EQ(s.maxStep, level <= 10 ? 6.0 : 60.0 / n);
    EXPECT_DOUBLE_EQ(s.gravity, 0.8 / (n * n));
    EXPECT_EQ(s.fallSteps, 8 * n);
    f.step();
    EXPECT_EQ(f.world->subStepTotal, n);
    EXPECT_EQ(f.world->subStepTable.size(), static_cast<size_t>(n));
  }
}

// The stride is the smallest power of two above width + 19, so an index can be built with a shift.
// Width 12 gives 31, five bits, stride 32; width 13 gives 32, six bits, stride 64. The widths sit
// on either side of the steps at 32 and 64, where an off-by-one would show.
TEST(StageSetUp, StrideIsTheBitLengthOfWidthPlus19) {
  // 13 + 19 = 32, a power of two: the stride must still exceed it.
  for (auto [width, stride] : {std::pair{13, 64}, {12, 32}, {44, 64}, {45, 128}}) {
    SCOPED_TRACE(width);
    WorldFixture f(width, 6);
    f.block(width - 1, 5);
    f.block(0, 4);
    f.placeHero(0, 3);
    ASSERT_TRUE(f.start());
    const BlockMap& map = f.world->blocks;
    EXPECT_EQ(map.stride(), stride);
    EXPECT_EQ(map.rows(), 6 + 20);
    // With 10 margin cells on each side the columns run from 0 to width + 19. A stride no larger
    // than that last column would let the end of one row share a cell with the start of the next.
    EXPECT_GT(map.stride(), width + 19);
    // The last stage column and the first column of the next row are different cells.
    const int last = map.index(width - 1 + 10, 5 + 10);
    // For width 13 this is 22 + (15 << 6) = 982.
    EXPECT_EQ(last, (width + 9) + (15 << map.strideBits()));
    EXPECT_EQ(map.cell(last).kind, kBlockSolid);
    EXPECT_EQ(map.cell(map.index(0 + 10, 4 + 10)).kind, kBlockSolid);
    // The first margin column right of the block and the cell below the other block must both stay
    // empty, which rules out a write that spilled sideways or into the next row.
    EXPECT_EQ(map.cell(map.index(width + 10, 5 + 10)).kind, kBlockPassable);
    EXPECT_EQ(map.cell(map.index(10, 15)).kind, kBlockPassable);
  }
}

TEST(StageSetUp, HeroCharactersAndItemsArePlacedInTheirCells) {
  WorldFixture f(30, 15);
  f.floor(14);
  f.place(8, 13, 1, "敵");
  records::CharaDef& row = f.place(12, 13, 1, "列");
  row.set(6, 2);  // two more copies
  row.set(9, 40);
  f.placeHero(3, 13);
  f.place(20, 13, 1, "外").set(7, -2000);  // copy-0 offset pushes it out of the world
  records::CharaDef& carrier = f.place(22, 13, 1, "運び");
  f.placeItem(5, 12);
  f.placeItem(25, 12);
  carrier.itemLink = 1;  // carries the second item
  ASSERT_TRUE(f.start());

  const Chara& h = f.hero();
  EXPECT_EQ(h.serial, 0);
  EXPECT_EQ(h.kind, kKindHero);
  EXPECT_EQ(h.width, 16);
  EXPECT_EQ(h.height, 24);
  // A 16-dot hero centred in a 32-dot cell starts (32 - 16) / 2 = 8 dots in. Its height of 24 also
  // leaves 8 dots, all of them above it.
  EXPECT_DOUBLE_EQ(h.x, (3 + 10) * 32 + 8);
  EXPECT_DOUBLE_EQ(h.y, (13 + 10) * 32 + 8);  // stands on its cell's bottom

  std::vector<std::string> names;
  std::vector<int> serials;
  for (auto& c : f.world->charas) {
    names.push_back(text::sjisToUtf8(c->profile.name));
    serials.push_back(c->serial);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"敵", "列", "列", "列", "運び"}));
  // The character pushed out of the world uses up no serial: the three copies take 2 to 4 and the
  // carrier follows with 5. Serial 0 is the hero's.
  EXPECT_EQ(serials, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_DOUBLE_EQ(f.world->charas[2]->x, f.world->charas[1]->x + 40);
  EXPECT_DOUBLE_EQ(f.world->charas[1]->y, (13 + 10) * 32 + 2);
  // Item links count from 0, so 1 is the item at (25, 12), and the one at (5, 12) is the one left
  // lying in the world.
  EXPECT_EQ(f.world->charas[4]->carriedItem, 1);

  // Only the item nobody carries is placed, centred in its cell with the half-dot offset.
  ASSERT_EQ(f.world->items.size(), 1u);
  EXPECT_DOUBLE_EQ(f.world->items[0]->x, (5 + 10) * 32 + 8 + 0.5);
  EXPECT_DOUBLE_EQ(f.world->items[0]->y, (12 + 10) * 32 + 8);

  // Group lists: the hero first, then the characters of its group.
  ASSERT_EQ(f.world->groups[0].size(), 1u + 5u);
  // The hero is not in charas, whose five entries are listed above, yet it heads the list of its
  // group; that makes six.
  EXPECT_EQ(f.world->groups[0][0], &f.hero());
}

// A character is placed, so the refusal is due to the missing hero alone, and charas must still
// end up empty. The records are prepared by hand here because the Stage is built without start().
TEST(StageSetUp, AStageWithoutHeroCannotBePlayed) {
  WorldFixture f(20, 15);
  f.place(3, 10);
  records::InitSerialization();
  records::ResolveInheritance(f.stage);
  Stage world(f.stage, f.system, nullptr, f.random);
  EXPECT_EQ(world.SetStage({}), SetStageResult::NoHero);
  EXPECT_FALSE(world.hasHero());
  EXPECT_TRUE(world.charas.empty());
  EXPECT_EQ(world.frame(f.input), FrameResult::Continue);  // an empty world does nothing
}

TEST(StageSetUp, SubStepTableFollowsTheShotContactRate) {
  struct Case {
    int level, rate;
    std::vector<int> table;
  };
  // A rate of 0, or one at least as large as the sub-step count, marks every sub-step. Otherwise
  // the marks are spaced by the count divided by the rate, rounded down, and stop once there are
  // as many as the rate: 10 and 3 give a spacing of 3 and marks at 0, 3 and 6, but not at 9.
  for (const Case& c : {Case{10, 0, std::vector<int>(10, 1)}, Case{10, 3, {1, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
                        Case{2, 5, {1, 1}}, Case{4, 1, {1, 0, 0, 0}}, Case{3, 2, {1, 1, 0}}}) {
    SCOPED_TRACE(c.rate);
    WorldFixture f(20, 15, c.level);
    f.stage.set(StageData::kShotContactRate, c.rate);
    f.placeHero(2, 10);
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.world->subStepTable, c.table);
  }
}

TEST(StageSetUp, SeedsTheGeneratorAndLogsEntryAndExit) {
  WorldFixture f(20, 15);
  f.placeHero(2, 10);
  ASSERT_TRUE(f.start(12345));
  // The state still equals the seed once set-up is over, so no random draw may follow the seeding
  // there. Tests that predict draws from the seed depend on this.
  EXPECT_EQ(f.random.state(), 12345u);
  EXPECT_TRUE(f.events.logged("In SetStage bLoadStage = 1"));
  EXPECT_TRUE(f.events.logged("Out SetStage"));
  // Trigger 21 went to the hero before play.
  EXPECT_EQ(f.script.count(0, kTriggerStageStart), 1);
}

TEST(StageTime, ATimeLimitCountsDownOncePerSecondAndEndsThePlayAtZero) {
  WorldFixture f(20, 15);
  f.floor(14);
  f.stage.set(StageData::kTimeLimitOn, 1);
  f.stage.set(StageData::kTimeLimit, 2);
  f.stage.set(StageData::kTimeWarning, 1);
  f.placeHero(2, 13);
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.world->timeLeft, 2);
  // The loop runs 59 frames, one short of a second, so the change has to fall exactly on the
  // sixtieth step below.
  for (int i = 1; i < 60; ++i) EXPECT_EQ(f.step(), FrameResult::Continue);
  EXPECT_EQ(f.world->timeLeft, 2);
  EXPECT_EQ(f.step(), FrameResult::Continue);
  EXPECT_EQ(f.world->timeLeft, 1);
  // The whole list is compared, so the warning sounds once, on reaching 1, and nothing sounded
  // before it.
  EXPECT_EQ(f.events.sounds, std::vector<int>{13});  // the warning
  for (int i = 1; i < 60; ++i) f.step();
  EXPECT_EQ(f.step(), FrameResult::HeroDied);
  EXPECT_EQ(f.world->timeLeft, 0);
  EXPECT_TRUE(f.hero().dead);
  EXPECT_EQ(f.events.sounds.back(), 8);
  // Already dying: the clock stays at 0 and nothing more happens.
  const size_t sounds = f.events.sounds.size();
  for (int i = 0; i < 120; ++i) f.step();
  EXPECT_EQ(f.events.sounds.size(), sounds);
}

TEST(StageTime, WithoutTimeLimitTheTimeStaysAt999) {
  WorldFixture f(20, 15);
  f.floor(14);
  f.placeHero(2, 13);
  ASSERT_TRUE(f.start());
  for (int i = 0; i < 180; ++i) f.step();
  EXPECT_EQ(f.world->timeLeft, 999);
  EXPECT_EQ(f.world->playFrames, 180);
  // Hundredths of a second come from the frame count: 180 * 100 / 60 = 300.
  EXPECT_EQ(f.world->playHundredths, 300);
}

}  // namespace
}  // namespace kestrova::stage::testing

namespace kestrova::stage::testing {
namespace {

using records::StageData;

// Values a damaged or hostile file can hold: the world must set up (or refuse) and play
// without undefined behaviour.
TEST(StageSetUp, HostileSettingsNeitherCrashNorOverflow) {
  // Each case spoils an otherwise playable stage. When plays is false, SetStage must return
  // something other than Ok; when true, the odd value has to be absorbed and the stage still
  // start.
  struct Case {
    const char* name;
    std::function<void(WorldFixture&)> spoil;
    bool plays;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"gravity not a number", [&](WorldFixture& f) { f.stage.setDouble(StageData::kGravity, nan); }, true},
      {"huge gravity", [](WorldFixture& f) { f.stage.setDouble(StageData::kGravity, 1e300); }, true},
      {"negative gravity", [](WorldFixture& f) { f.stage.setDouble(StageData::kGravity, -3); }, true},
      {"huge boxes",
       [](WorldFixture& f) {
         for (int m : {36, 37, 60, 61, 74, 75}) f.stage.set(m, 0x7fffffff);
       },
       true},
      {"negative boxes",
       [](WorldFixture& f) {
         for (int m : {36, 37, 60, 61, 64, 65, 74, 75}) f.stage.set(m, -50);
       },
       true},
      {"huge stage in dots",
       [](WorldFixture& f) {
         f.stage.set(StageData::kSizeDotsX, 0x7fffffff);
         f.stage.set(StageData::kSizeDotsY, -0x7fffffff);
       },
       true},
      {"scroll cells far out",
       [](WorldFixture& f) {
         for (int m : {5, 6, 7, 8}) f.stage.set(m, 1);
         f.stage.set(StageData::kScrollLowerX, -0x7fffffff);
         f.stage.set(StageData::kScrollLowerY, -0x7fffffff);
         f.stage.set(StageData::kScrollModeX, 1);
         f.stage.set(StageData::kAutoSpeedX, 0x7fffffff);
       },
       true},
      {"width beyond any map", [](WorldFixture& f) { f.stage.set(StageData::kWidth, 0x7fffffff); }, false},
      {"a map of half a gigabyte",
       [](WorldFixture& f) {
         // The stride for 30000 + 19 is 32768 and the rows are 2000 + 20, about 66 million cells.
         // Neither number is extreme by itself, so the refusal has to look at their product.
         f.stage.set(StageData::kWidth, 30000);
         f.stage.set(StageData::kHeight, 2000);
       },
       false},
      {"negative height", [](WorldFixture& f) { f.stage.set(StageData::kHeight, -30); }, false},
      {"giant characters",
       [](WorldFixture& f) {
         for (auto& c : f.stage.charas) c.set(records::CharaDef::kScale, 255);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorldFixture f(20, 15);
    f.floor(14);
    f.placeHero(2, 13);
    f.place(6, 13);
    f.placeItem(9, 12);
    // The spoiling comes after the hero, character and item are placed, so the giant-characters
    // case has records to loop over, and before inheritance is resolved, so the bad values pass
    // through that step too.
    c.spoil(f);
    records::ResolveInheritance(f.stage);
    Stage world(f.stage, f.system, &f.common, f.random);
    const SetStageResult r = world.SetStage({});
    EXPECT_EQ(r == SetStageResult::Ok, c.plays);
    // Frames are run after a refusal as well, since a world that was not set up must still
    // tolerate being stepped and dumped. The direction takes the values 0 to 29 in turn, so the
    // input varies along with the settings.
    for (int i = 0; i < 30; ++i) {
      f.input.direction = static_cast<uint16_t>(i);
      world.frame(f.input);
    }
    (void)stateJson(world).dump();
  }
}

}  // namespace
}  // namespace kestrova::stage::testing
