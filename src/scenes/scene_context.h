#pragma once
// What the menu scenes reach outside themselves: the project's system record, the player's
// state and settings, input record 0, the sound requests and the game-flow actions other
// scenes provide. The program fills one context at start; tests fill their own.
#include "records/system_data.h"
#include "records/user_data.h"
#include "input/input_device.h"

#include <array>
#include <functional>
#include <string>

namespace kestrova::scenes {

using StoredStories = std::array<records::StoredStory, records::kStorySlots>;

struct SceneContext {
  const records::SystemData* system = nullptr;
  InputDevice* input = nullptr;  // input record 0
  // WMU_PLAY_SE: plays a sound-table entry.
  std::function<void(int entry)> playSound;
  // Asks the program to close in order.
  std::function<void()> postClose;

  // Game-flow actions of the title.
  std::function<void()> startNewStory;      // reset the play state for a new story
  std::function<bool(int slot)> loadStory;  // load stored story `slot` (0-based)
  std::function<StoredStories()> refreshStoredStories;
  // Loads user_data\challenge\Challenge.dat; on failure resets the play state and gives it
  // one empty result per challenge world.
  std::function<void()> loadOrResetChallenge;
  // WMU_OPEN_FREE_STAGE / replay open: true when a file was chosen and loaded.
  std::function<bool()> openFreeStage;
  std::function<bool()> openReplay;
};

SceneContext& context();

}  // namespace kestrova::scenes
