#pragma once
// Free play: a stage file played on its own, chosen in the file dialog or named on the command
// line (a direct start), and loaded again for every new attempt.
#include "records/stage_data.h"
#include "records/system_data.h"
#include "records/user_data.h"
#include "scenes/services.h"

#include <string>
#include <string_view>

namespace kestrova::scenes {

// The play state of a free-play start: a fresh play state with the entry name "aaa", stage
// number 1, chain position 1, the free play's lives (999999 with a direct start or when free
// play has infinite lives; otherwise the initial lives, one of them in play) and the stage
// `stagePath` (UTF-8, relative to the project) as the current stage.
void startFreePlay(records::PlayState& state, const records::SystemData& system, bool directStart,
                   std::string_view stagePath);

// Reads the stage file at `storedPath` (UTF-8; with `newest`, the newest numbered copy of the
// name) into `stage` as the player loads stages: on failure `stage` keeps what it held and
// `message` (when given) receives what the player shows.
bool loadStageForPlay(FileService& files, std::string_view path, bool newest, records::StageData& stage,
                      std::string* message = nullptr);

}  // namespace kestrova::scenes
