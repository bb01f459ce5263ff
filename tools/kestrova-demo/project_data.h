#pragma once
// The demo's data files: System.dat from demo/system.txt and the ten databases.
#include "records/database.h"
#include "records/stage_data.h"
#include "records/system_data.h"
#include "records/world_map.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::demo {

// Reads the "key = value" description of the system record. Unknown keys and bad values are
// errors, so a typing mistake in the description never goes unnoticed.
bool parseSystemDescription(std::string_view text, records::SystemData& system, std::string& error);

// The databases: the hero's and the slime's animations, one sound per sound effect, the music.
records::ProjectDatabase demoDatabase(const std::vector<std::string>& soundNames,
                                      const std::vector<std::string>& musicNames);

// Stage `index` (0-3) of the demo's world map, `width` cells wide and 15 high: ground with pits
// and platforms, the hero at the left, slimes, coins, a flag, two backgrounds (a sky and hills
// in front of it at another scroll rate), the status display and the captions. Stages after
// the first have a time limit. Stage 3, the fortress, scrolls by itself and has springs,
// conveyors, a potion, a star that fans the hero's shots out and the king slime.
records::StageData demoStage(int index, int width);

// Stage `number` (1 or 2) of the demo's challenge world: shorter, with walking and flying
// slimes from the start; the first stage's flag leads on to the second, whose flag clears the
// world.
records::StageData challengeStage(int number);

// The demo's world map: a road with four stage points (the second opens once the first is
// cleared, the third and fourth ask only on the decide key, the fourth opens with the third's
// clear), mountains, a lake and a forest.
records::WorldMap demoWorldMap();

// The world map, the common palette and the stage files, written below `folder`. The stages
// are laid out for the stage runtime to come: a start, ground and a goal.
bool writeWorldAndStages(const std::filesystem::path& folder, std::string& error);

}  // namespace kestrova::demo
