#pragma once
// Builds stage, palette, world-map and play-state files from compact C++ descriptions, for
// tests, benchmarks and the demo project.
//
//   StageData stage = SampleStage();
//   stage.blocks.push_back(PlaceBlock(3, 12, kLinkStage, 1));
//   SaveStageFile(dir / "data/stg4/test.stg4_001", stage);        // current layout
//   SaveStageFile(dir / "data/stg4/old.stg4_001", stage, 753);    // as a version-753 editor wrote it
//
// Writing at an older version lays every record out as that version's editor did (members
// added later are left out), so the readers' conversions run on real bytes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

#include "records/database.h"
#include "records/definitions.h"
#include "records/replay.h"
#include "records/stage_data.h"
#include "records/user_data.h"
#include "records/world_map.h"

namespace kestrova::records {

// The database sizes the clamps of a stage or palette check against.

CommandDef MakeCommand(int type, std::initializer_list<int32_t> parameters = {}, int set = 0);
// A movement command (or a warp) with its movement settings given as (member, value) pairs over
// a speed of 0, lasting `tenths` tenths of a second.
CommandDef MakeMove(int type, std::initializer_list<std::pair<int, int32_t>> members, int tenths = 10);
FlowDef MakeFlow(int id, int trigger, std::vector<CommandDef> commands);
ConditionDef MakeCondition(int kind, int32_t constant, int comparison);

BlockDef MakeBlock(std::string_view name, int pattern, int kind = 1);
CharaDef MakeChara(std::string_view name, int control, std::vector<FlowDef> flows = {});
ItemDef MakeItem(std::string_view name, int pattern);

// Placed objects: a definition at a cell linked to a palette entry with every inherit flag set.
BlockDef PlaceBlock(int16_t x, int16_t y, int source, int entry);
CharaDef PlaceChara(int16_t x, int16_t y, int source, int entry, int control = 1);
ItemDef PlaceItem(int16_t x, int16_t y, int source, int entry);

// A 30 x 20 stage with a hero, an enemy with flows of every record kind, a block row,
// an item, two backgrounds and 1000 variable names.
StageData SampleStage();
// A stage of `width` x `height` cells with `blocks` placed blocks and `charas` characters,
// each with `flows` flows of `commands` commands (for the load benchmark).
StageData LargeStage(int width, int height, int blocks, int charas, int flows, int commands);
CommonPalette SampleCommonPalette();
// Sets the size in cells together with the size in dots the run time reads (#85, #86) and
// scroll limits that span the whole stage.
void SetStageSize(StageData& stage, int width, int height);
// Body, contact, shot and item box sizes of a typical project: a 16 x 24 hero and 16 x 30
// characters standing on their cells' bottoms, 16 x 16 items.
void SetTypicalBoxes(StageData& stage);
WorldMap SampleWorldMap();
PlayState SamplePlayState();

// A replay of `stage` started with `seed` from `state`, with one (direction, buttons) pair of
// input record 0 per frame.
ReplayFile MakeReplay(const StageData& stage, int32_t seed,
                      std::span<const std::pair<uint16_t, uint16_t>> frames,
                      const PlayState& state = PlayState());

// Gives placed objects the members they inherit, as the reader will (so a fixture reads back
// unchanged), and normalizes.
void ResolveInheritance(StageData& stage);

bool SaveStageFile(const std::filesystem::path& path, StageData& stage, uint32_t version = kDataVersion);
template <typename R>
bool SaveFixture(const std::filesystem::path& path, R& record, uint32_t version = kDataVersion) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return record.SaveToPath(path, version);
}

// Writes sample stage, palette, world-map and player files into `dir`, in the current layout
// and in older ones (a version-753, -199 and -172 stage, an 811 world map, a 500 play state,
// a 172 replay without a play state).
// False when a file could not be written.
bool WriteFixtureFiles(const std::filesystem::path& dir);

}  // namespace kestrova::records
