/*
 * Decides what the story's world map allows and keeps the play state in step with it. A cell is
 * resolved to a map point, then to the first entry of that point whose conditions hold, and that
 * entry decides stepping and stage points. Starting a stage packs point and entry into the running
 * entry field and copies the entry's clear flag and start variable into the play state. The clear
 * reads those fields back to set the flag, store the best score and pick the next scene, so a
 * stage start has to come before its clear.
 */
#include "scenes/story.h"

#include "scenes/scene.h"

#include <algorithm>
#include <cstdlib>

namespace kestrova::scenes {

using records::MapEntry;
using records::MapEvent;
using records::PlayState;
using records::WorldMap;

namespace {

// An index outside the list reads as 0, so map data naming a missing flag or variable behaves as
// if it were unset. activeEntry uses this for variables as well as event flags.
int32_t flagAt(const std::vector<int32_t>& list, int64_t index) {
  if (index < 0 || static_cast<uint64_t>(index) >= list.size()) return 0;
  return list[static_cast<size_t>(index)];
}

// Element 0 of a per-kind list is the story's value; an empty list gives 0.
int32_t storySetting(const std::vector<int32_t>& perKind) {
  return perKind.empty() ? 0 : perKind[0];
}

}  // namespace

bool comparisonHolds(int32_t comparison, int64_t v, int64_t c) {
  switch (comparison) {
    case 0:
      return v == c;
    case 1:
      return v != c;
    case 2:
      return v >= c;
    case 3:
      return v <= c;
    case 4:
      return v > c;
    case 5:
      return v < c;
    // The zero test comes first because a remainder by 0 is undefined. Divisor 0 counts as
    // divisible here and fails comparison 7, so the two stay opposites. The sign of v is dropped:
    // v = -6 with c = 3 gives 6 % 3 = 0 and holds.
    case 6:
      return c == 0 || std::llabs(v) % c == 0;
    case 7:
      return c != 0 && std::llabs(v) % c != 0;
    default:
      return false;
  }
}

// When several points share a cell the lowest index wins, and the later ones are never reached
// through this lookup.
int findPoint(const WorldMap& map, int x, int y) {
  for (size_t i = 0; i < map.events.size(); ++i)
    if (map.events[i].get(MapEvent::kCellX) == x && map.events[i].get(MapEvent::kCellY) == y)
      return static_cast<int>(i);
  return -1;
}

// Order in the entry list is priority: the first entry that passes all three tests hides the ones
// after it. Flag 0 and variable 0 mean no condition, so their slots are not looked at.
int activeEntry(const MapEvent& point, const PlayState& play) {
  for (size_t i = 0; i < point.entries.size(); ++i) {
    const MapEntry& e = point.entries[i];
    const int64_t flag = e.get(MapEntry::kRequiredFlag);
    if (flag != 0 && flagAt(play.eventFlags, flag) == 0) continue;
    const int64_t variable = e.get(MapEntry::kConditionVar);
    if (variable != 0 && !comparisonHolds(static_cast<int32_t>(e.get(MapEntry::kComparison)),
                                          flagAt(play.variables, variable), e.get(MapEntry::kConditionValue)))
      continue;
    if (play.get(PlayState::kTotalScore) < e.get(MapEntry::kRequiredScore)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

bool entryCleared(const MapEntry& entry, const PlayState& play) {
  return flagAt(play.eventFlags, entry.get(MapEntry::kClearFlag)) != 0;
}

// A point can be found while none of its entries holds; then point is set, entry stays -1 and
// active stays null. The active pointer aims into the map's own entry list, so it is valid only
// while that list is unchanged.
MapSpot spotAt(const WorldMap& map, const PlayState& play, int x, int y) {
  MapSpot spot;
  spot.point = findPoint(map, x, y);
  if (spot.point < 0) return spot;
  const MapEvent& point = map.events[static_cast<size_t>(spot.point)];
  spot.entry = activeEntry(point, play);
  if (spot.entry >= 0) spot.active = &point.entries[static_cast<size_t>(spot.entry)];
  return spot;
}

bool passable(const WorldMap& map, const PlayState& play, int x, int y) {
  if (x < 0 || y < 0 || x >= map.width() || y >= map.height()) return false;
  const MapSpot spot = spotAt(map, play, x, y);
  // An active entry overrides the terrain: any kind but 2 makes even an impassable chip walkable.
  // Terrain counts only when no entry is active.
  if (spot.active) return spot.active->get(MapEntry::kKind) != 2;
  const int32_t terrain = map.cell(x, y);
  // A cell number without a terrain record does not block the hero.
  if (terrain < 0 || static_cast<size_t>(terrain) >= map.terrains.size()) return true;
  return map.terrains[static_cast<size_t>(terrain)].get(records::TerrainEntry::kImpassable) == 0;
}

// The start variable is part of the key, so one stage file started with different start values
// keeps separate results.
std::string entryResultKey(const MapEntry& entry) {
  return records::ResultKey(records::StageKey(entry.stageFile()), entry.get(MapEntry::kStartVarOn) != 0,
                            static_cast<int32_t>(entry.get(MapEntry::kStartVar)),
                            static_cast<int32_t>(entry.get(MapEntry::kStartValue)));
}

int32_t bestScoreOf(const PlayState& play, const MapEntry& entry) {
  const std::string key = entryResultKey(entry);
  for (const records::StageResult& r : play.results)
    if (r.text(2) == key) return static_cast<int32_t>(r.get(records::StageResult::kBestScore));
  return 0;
}

// Each result counts once, however many entries place its stage, since the search only sets a yes
// or no. Only kind 0 entries count. activeEntry tests this total against required scores, so a new
// best score can open entries only after the total is summed again.
void recomputeTotalScore(PlayState& play, const WorldMap& map) {
  int64_t total = 0;
  for (const records::StageResult& r : play.results) {
    bool placed = false;
    for (const MapEvent& point : map.events) {
      for (const MapEntry& e : point.entries)
        if (e.get(MapEntry::kKind) == 0 && entryResultKey(e) == r.text(2)) placed = true;
      if (placed) break;
    }
    if (placed) total += r.get(records::StageResult::kBestScore);
  }
  // Summed in 64 bits and clamped, so large scores stop at the 32-bit limit instead of wrapping.
  play.set(PlayState::kTotalScore, std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

records::PlayStateLimits playStateLimits(const WorldMap& map, const records::SystemData& system) {
  records::PlayStateLimits limits;
  limits.mapWidth = map.width();
  limits.mapHeight = map.height();
  limits.mapStartX = static_cast<int32_t>(map.get(WorldMap::kStartX));
  limits.mapStartY = static_cast<int32_t>(map.get(WorldMap::kStartY));
  limits.challengeWorlds = std::max(0, system.challengeWorlds);
  return limits;
}

// Reset comes first because it would undo the values set after it. The previous cell equals the
// start cell, as no step has been taken yet.
void startNewStory(PlayState& play, const records::SystemData& system, const WorldMap& map) {
  play.Reset();
  play.set(PlayState::kMapX, map.get(WorldMap::kStartX));
  play.set(PlayState::kMapY, map.get(WorldMap::kStartY));
  play.set(PlayState::kPreviousX, map.get(WorldMap::kStartX));
  play.set(PlayState::kPreviousY, map.get(WorldMap::kStartY));
  play.set(PlayState::kFacing, 0);
  play.set(PlayState::kReturnFlag, 0);
  play.set(PlayState::kTotalScore, 0);
  play.set(PlayState::kAutoSaveOn, 0);
  play.set(PlayState::kRunningEntry, 0);
  if (storySetting(system.infiniteLives) != 0) {
    play.set(PlayState::kLives, PlayState::kInfiniteLives);
    play.set(PlayState::kLivesLeft, PlayState::kInfiniteLives);
  } else {
    const int32_t lives = storySetting(system.initialLives);
    play.set(PlayState::kLives, lives);
    // The life being played is not among those left: 3 initial lives store 3 and 2.
    play.set(PlayState::kLivesLeft, lives - 1);
  }
}

void applyStoryLives(PlayState& play, const records::SystemData& system) {
  play.ApplyLivesRule(storySetting(system.infiniteLives) != 0, storySetting(system.initialLives));
}

// The added 1 keeps 0 free for no entry: point 2, entry 3 gives 0x20003 + 1 = 131076. The limit
// 0x7FFE on the point keeps the shifted value plus 1 inside a positive int32.
int32_t encodeRunningEntry(int point, int entry) {
  if (point < 0 || entry < 0 || point > 0x7FFE || entry > 0xFFFF) return 0;
  return (point << 16 | entry) + 1;
}

// Undoes encodeRunningEntry: 131076 - 1 = 0x20003, so point 2 and entry 3. Both are checked
// against the map, since a stored value may name an entry this map does not have.
const MapEntry* runningEntry(const WorldMap& map, const PlayState& play) {
  const int64_t value = play.get(PlayState::kRunningEntry) - 1;
  if (value < 0) return nullptr;
  const auto point = static_cast<size_t>(value >> 16);
  const auto entry = static_cast<size_t>(value & 0xFFFF);
  if (point >= map.events.size() || entry >= map.events[point].entries.size()) return nullptr;
  return &map.events[point].entries[entry];
}

void startStoryStage(PlayState& play, const records::SystemData& system, int point, int entry,
                     const MapEntry& mapEntry) {
  play.set(PlayState::kRunningEntry, encodeRunningEntry(point, entry));
  play.set(PlayState::kStartVarOn, mapEntry.get(MapEntry::kStartVarOn));
  play.set(PlayState::kStartVar, mapEntry.get(MapEntry::kStartVar));
  play.set(PlayState::kStartValue, mapEntry.get(MapEntry::kStartValue));
  play.SetCurrentStage(mapEntry.stageFile());
  // The stage number of a story stage is its entry's clear flag; storyStageCleared uses it as the
  // index of the event flag to set.
  play.set(PlayState::kStageNumber, mapEntry.get(MapEntry::kClearFlag));
  play.set(PlayState::kChainPosition, 1);
  const bool infinite = storySetting(system.infiniteLives) != 0;
  // Carried lives rebuild the count from what was left: 2 left start the stage with 3, capped at
  // kInfiniteLives. The lives left are not changed in this case.
  if (system.storyCarryLives != 0) {
    play.set(PlayState::kLives,
             infinite ? PlayState::kInfiniteLives
                      : std::min<int64_t>(PlayState::kInfiniteLives, play.get(PlayState::kLivesLeft) + 1));
  } else if (infinite) {
    play.set(PlayState::kLives, PlayState::kInfiniteLives);
    play.set(PlayState::kLivesLeft, PlayState::kInfiniteLives);
  } else {
    // Every stage starts with the story's lives, as a new story does.
    const int32_t lives = storySetting(system.initialLives);
    play.set(PlayState::kLives, lives);
    play.set(PlayState::kLivesLeft, lives - 1);
  }
}

int32_t storyStageCleared(PlayState& play, const WorldMap& map, const stage::StageClear& clear) {
  const int64_t flag = play.get(PlayState::kStageNumber);
  // Flag 0 stands for none and is not marked; a number past the list is ignored rather than
  // growing it.
  if (flag > 0 && static_cast<uint64_t>(flag) < play.eventFlags.size())
    play.eventFlags[static_cast<size_t>(flag)] = 1;

  // The result of the stage: its best score.
  const std::string& key = play.text(PlayState::kResultKey);
  records::StageResult* result = nullptr;
  for (records::StageResult& r : play.results)
    if (r.text(2) == key) result = &r;
  if (!result) {
    // The pointer into the results stays valid because nothing is added to the list after this.
    result = &play.results.emplace_back();
    result->text(1) = play.text(PlayState::kStageKey);
    result->text(2) = key;
    result->set(records::StageResult::kStartVarOn, play.get(PlayState::kStartVarOn));
    result->set(records::StageResult::kStartVar, play.get(PlayState::kStartVar));
    result->set(records::StageResult::kStartValue, play.get(PlayState::kStartValue));
    result->set(records::StageResult::kBestScore, 0);
  }
  // A worse run leaves the stored best as it is; a new result starts from 0.
  result->set(records::StageResult::kBestScore,
              std::max(result->get(records::StageResult::kBestScore), play.get(PlayState::kRunScore)));

  // The size test guards the clamps, whose upper bound would be -1 on an empty map.
  if (clear.setMapPosition && map.width() > 0 && map.height() > 0) {
    play.set(PlayState::kMapX, std::clamp(clear.mapX, 0, map.width() - 1));
    play.set(PlayState::kMapY, std::clamp(clear.mapY, 0, map.height() - 1));
  }

  // With no valid running entry the world end counts as 0, and play returns to the world map.
  const MapEntry* entry = runningEntry(map, play);
  const int64_t worldEnd = entry ? entry->get(MapEntry::kWorldEnd) : 0;
  // The flag and the result are already stored at this point, so they are kept when the story ends
  // at the title.
  if (worldEnd == 2) return kSceneTitle;
  // World end 1 starts another lap: the flags are wiped, including the one just set, while results
  // and variables stay. The start cell is written after the position the clear asked for and
  // replaces it.
  if (worldEnd == 1) {
    play.set(PlayState::kLap, play.get(PlayState::kLap) + 1);
    std::fill(play.eventFlags.begin(), play.eventFlags.end(), 0);
    if (!play.eventFlags.empty()) play.eventFlags[0] = 1;
    play.set(PlayState::kMapX, map.get(WorldMap::kStartX));
    play.set(PlayState::kMapY, map.get(WorldMap::kStartY));
  }
  return kSceneWorldMap;
}

}  // namespace kestrova::scenes
