// The story's rules over the world map and the play state.
#include "scenes/story.h"

#include "records/fixture_builder.h"
#include "scenes/scene.h"

#include <gtest/gtest.h>

namespace kestrova::scenes {
namespace {

using records::MapEntry;
using records::MapEvent;
using records::PlayState;
using records::WorldMap;

// Each row pairs a comparison code with operands and the expected answer. Codes 6 and 7 test
// divisibility: -9 is a multiple of 3, so 6 holds, while 7 leaves remainder 1, so 7 holds. A zero
// c must not be divided by: code 6 then holds and 7 doesn't. Code 8 names no comparison and fails
// even on equal operands.
TEST(StoryRules, Comparisons) {
  struct Case {
    int comparison;
    int64_t v, c;
    bool holds;
  } cases[] = {
      {0, 3, 3, true}, {0, 3, 4, false}, {1, 3, 4, true},  {2, 4, 4, true},   {2, 3, 4, false},
      {3, 4, 4, true}, {4, 4, 4, false}, {5, 3, 4, true},  {6, -9, 3, true},  {6, 7, 3, false},
      {6, 7, 0, true}, {7, 7, 3, true},  {7, 7, 0, false}, {7, -9, 3, false}, {8, 1, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(comparisonHolds(c.comparison, c.v, c.c), c.holds) << c.comparison << " " << c.v << " " << c.c;
}

// A 10 x 10 map of passable terrain with one impassable cell, a wall, and a point whose first
// entry needs an unset flag.
struct SmallWorld {
  WorldMap map;
  PlayState play;
  SmallWorld() {
    map.terrains = WorldMap::DefaultTerrains();  // 0-4 impassable, 5-9 passable
    map.SetSize(10, 10);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) map.setCell(x, y, 5);
    map.setCell(3, 3, 0);
    map.set(WorldMap::kStartX, 1);
    map.set(WorldMap::kStartY, 2);
    // The three entries differ only in stage, clear flag and required flag. Required flag 0 asks
    // for nothing, so "b" holds at once while "a" waits for flag 7. The tests address points by
    // their order here: 0 is this one, 2 is the path.
    map.events.push_back(point(4, 4, {entry(0, "a", 5, 7), entry(0, "b", 6, 0), entry(0, "c", 8, 0)}));
    // The terrain under this point is passable, so only the kind 2 entry can block the cell.
    map.events.push_back(point(5, 5, {entry(2, "", 0, 0)}));
    map.events.push_back(point(3, 3, {entry(1, "", 0, 0)}));  // a path over the impassable cell
  }
  // The stage must not be null, since its first character is read; an empty string leaves the
  // entry without a stage path.
  static MapEntry entry(int kind, const char* stage, int clearFlag, int requiredFlag) {
    MapEntry e;
    e.set(MapEntry::kKind, kind);
    e.set(MapEntry::kClearFlag, clearFlag);
    e.set(MapEntry::kRequiredFlag, requiredFlag);
    e.text(2) = stage[0] ? std::string("data\\stg4\\") + stage + ".stg4" : "";
    return e;
  }
  static MapEvent point(int x, int y, std::vector<MapEntry> entries) {
    MapEvent p;
    p.set(MapEvent::kCellX, x);
    p.set(MapEvent::kCellY, y);
    p.entries = std::move(entries);
    return p;
  }
};

TEST(StoryRules, TheFirstEntryThatHoldsDecidesAndConditionsGateWalking) {
  SmallWorld w;
  EXPECT_EQ(activeEntry(w.map.events[0], w.play), 1);
  w.play.eventFlags[7] = 1;
  // Entry 1 still holds as well, so this shows that the earlier entry wins.
  EXPECT_EQ(activeEntry(w.map.events[0], w.play), 0);
  // A variable condition and a required total score.
  w.play.eventFlags[7] = 0;
  w.map.events[0].entries[1].set(MapEntry::kConditionVar, 12);
  w.map.events[0].entries[1].set(MapEntry::kComparison, 4);  // v > 2
  w.map.events[0].entries[1].set(MapEntry::kConditionValue, 2);
  // Variable 12 is still 0, and 0 > 2 fails, so the search moves on to entry 2.
  EXPECT_EQ(activeEntry(w.map.events[0], w.play), 2);
  w.play.variables[12] = 3;
  EXPECT_EQ(activeEntry(w.map.events[0], w.play), 1);
  w.map.events[0].entries[1].set(MapEntry::kRequiredScore, 100);
  // The variable condition still holds with 3 > 2; the unmet score of 100 alone rules the entry
  // out, so conditions add up.
  EXPECT_EQ(activeEntry(w.map.events[0], w.play), 2);

  EXPECT_TRUE(passable(w.map, w.play, 2, 2));
  EXPECT_FALSE(passable(w.map, w.play, 5, 5)) << "a wall";
  EXPECT_FALSE(passable(w.map, w.play, -1, 0)) << "outside";
  EXPECT_TRUE(passable(w.map, w.play, 3, 3)) << "a path over an impassable chip";
  // With flag 9 unset the entry no longer holds, and the cell falls back to its impassable
  // terrain.
  w.map.events[2].entries[0].set(MapEntry::kRequiredFlag, 9);  // the path is gone
  EXPECT_FALSE(passable(w.map, w.play, 3, 3));
}

// World end 0 returns to the map, 1 begins another lap with the stage's clear flag reset and the
// hero back at the start, and 2 leads to the title. The recorded result survives in all three
// cases.
TEST(StoryRules, AClearedStageIsRecordedAndItsWorldEndApplied) {
  struct Case {
    int worldEnd;
    int32_t scene;
    bool stillCleared;
  } cases[] = {{0, kSceneWorldMap, true}, {1, kSceneWorldMap, false}, {2, kSceneTitle, true}};
  for (const Case& c : cases) {
    SmallWorld w;
    records::SystemData system;
    system.initialLives = {3, 3, 3};
    startNewStory(w.play, system, w.map);
    EXPECT_EQ(w.play.get(PlayState::kMapX), 1);
    EXPECT_EQ(w.play.get(PlayState::kLivesLeft), 2);
    w.map.events[0].entries[1].set(MapEntry::kWorldEnd, c.worldEnd);
    startStoryStage(w.play, system, 0, 1, w.map.events[0].entries[1]);
    // The stage number is the entry's clear flag, which is why flag 6 is the one checked after the
    // clear.
    EXPECT_EQ(w.play.get(PlayState::kStageNumber), 6);
    w.play.variables[4] = 11;
    w.play.set(PlayState::kRunScore, 500);
    stage::StageClear clear;
    clear.setMapPosition = true;
    clear.mapX = 40;  // clamped into the map
    clear.mapY = 2;
    EXPECT_EQ(storyStageCleared(w.play, w.map, clear), c.scene) << c.worldEnd;
    EXPECT_EQ(w.play.eventFlags[6] != 0, c.stillCleared) << c.worldEnd;
    EXPECT_EQ(w.play.eventFlags[0], 1);
    EXPECT_EQ(w.play.variables[4], 11) << "variables stay";
    ASSERT_EQ(w.play.results.size(), 1u);
    EXPECT_EQ(bestScoreOf(w.play, w.map.events[0].entries[1]), 500);
    if (c.worldEnd == 1) {
      EXPECT_EQ(w.play.get(PlayState::kLap), 1);
      EXPECT_EQ(w.play.get(PlayState::kMapX), 1);
    } else {
      // The requested column 40 is limited to the last column of a map 10 wide.
      EXPECT_EQ(w.play.get(PlayState::kMapX), 9);
      EXPECT_EQ(w.play.get(PlayState::kMapY), 2);
    }
    // A lower score later keeps the best; the total counts stages still on the map.
    w.play.set(PlayState::kRunScore, 200);
    storyStageCleared(w.play, w.map, {});
    recomputeTotalScore(w.play, w.map);
    EXPECT_EQ(w.play.get(PlayState::kTotalScore), 500);
    // Changing the path leaves the recorded result without a matching entry on the map, so its 500
    // drops out of the total.
    w.map.events[0].entries[1].text(2) = "data\\stg4\\gone.stg4";
    recomputeTotalScore(w.play, w.map);
    EXPECT_EQ(w.play.get(PlayState::kTotalScore), 0);
  }
}

TEST(StoryRules, ARunningEntryThatNamesNothingEndsLikeSettingZero) {
  SmallWorld w;
  // The last two values point past the ends: the map has three points, and point 0 has three
  // entries.
  for (int32_t value : {0, -5, encodeRunningEntry(9, 0), encodeRunningEntry(0, 40)}) {
    w.play.set(PlayState::kRunningEntry, value);
    EXPECT_EQ(runningEntry(w.map, w.play), nullptr) << value;
    w.play.set(PlayState::kStageNumber, 5000);  // no such flag: nothing is marked
    EXPECT_EQ(storyStageCleared(w.play, w.map, {}), kSceneWorldMap);
  }
  w.play.set(PlayState::kRunningEntry, encodeRunningEntry(0, 2));
  // Comparing addresses checks that the result points into the map itself, so it is valid only
  // while the entries vector isn't reallocated.
  EXPECT_EQ(runningEntry(w.map, w.play), &w.map.events[0].entries[2]);
}

}  // namespace
}  // namespace kestrova::scenes
