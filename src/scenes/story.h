#pragma once
// The story mode's rules over the world map and the play state: which entry of a map point
// holds, where the hero may step, starting a stage from an entry and what a cleared story stage
// changes. The world-map scene, the stage scene and the title share them.
#include "records/system_data.h"
#include "records/user_data.h"
#include "records/world_map.h"
#include "stage/stage.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::scenes {

// A map entry's variable condition: value `v` against condition value `c` by comparison 0-7
// (=, !=, >=, <=, >, <, |v| divisible by c, not divisible); other comparisons never hold.
bool comparisonHolds(int32_t comparison, int64_t v, int64_t c);

// The index of the first point of the map's first list at (x, y), or -1.
int findPoint(const records::WorldMap& map, int x, int y);
// The first entry of `point` whose conditions hold (required event flag, variable condition,
// total score), or -1.
int activeEntry(const records::MapEvent& point, const records::PlayState& play);
bool entryCleared(const records::MapEntry& entry, const records::PlayState& play);

// The entry under the hero, when there is one.
struct MapSpot {
  int point = -1;
  int entry = -1;
  const records::MapEntry* active = nullptr;
  bool stagePoint() const { return active && active->get(records::MapEntry::kKind) == 0; }
};
MapSpot spotAt(const records::WorldMap& map, const records::PlayState& play, int x, int y);
// The hero may step on (x, y): inside the map, and not a wall entry nor, without an active
// entry, an impassable chip.
bool passable(const records::WorldMap& map, const records::PlayState& play, int x, int y);

// The result key of the stage an entry starts (stage key plus the start-variable suffix).
std::string entryResultKey(const records::MapEntry& entry);
// The best score stored for that stage (0 when it was never cleared).
int32_t bestScoreOf(const records::PlayState& play, const records::MapEntry& entry);
// Total score = the best scores of the results whose stage is still placed on the map.
void recomputeTotalScore(records::PlayState& play, const records::WorldMap& map);

// What the play state is normalised against.
records::PlayStateLimits playStateLimits(const records::WorldMap& map, const records::SystemData& system);

// A new story: the play state reset, the hero on the map's start cell, the story's lives.
void startNewStory(records::PlayState& play, const records::SystemData& system, const records::WorldMap& map);
// The story's lives rule after loading a stored story.
void applyStoryLives(records::PlayState& play, const records::SystemData& system);

// The running entry field of the play state names the point and entry a stage was started
// from: (point << 16 | entry) + 1, 0 for none.
int32_t encodeRunningEntry(int point, int entry);
// The entry named by the running entry, or null when it names none of the map's entries.
const records::MapEntry* runningEntry(const records::WorldMap& map, const records::PlayState& play);

// The play state of a story stage started from entry `entry` of point `point`.
void startStoryStage(records::PlayState& play, const records::SystemData& system, int point, int entry,
                     const records::MapEntry& mapEntry);

// A story stage was cleared and no next stage of its chain follows: the entry is marked
// cleared, its result kept, the world-map position the stage-clear command asked for taken,
// and the entry's world-end setting applied. Returns the next scene: the world map or the
// title.
int32_t storyStageCleared(records::PlayState& play, const records::WorldMap& map,
                          const stage::StageClear& clear);

}  // namespace kestrova::scenes
