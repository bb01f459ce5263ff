#pragma once
// The running game beyond the shell: the project's data, the player's files, input, sound and
// the scenes, and the code that plugs them into the shell's hooks.
#include "app/application.h"
#include "app/command_line.h"
#include "gfx/palette.h"
#include "records/database.h"
#include "records/definitions.h"
#include "input/input_script.h"
#include "records/key_config.h"
#include "records/stage_data.h"
#include "records/system_data.h"
#include "records/user_data.h"
#include "records/world_map.h"
#include "sound/sound_system.h"
#include "input/input_system.h"

#include <array>
#include <memory>

namespace kestrova {
class AudioDevice;
namespace sdl {
class SdlInput;
class SdlWindowHost;
}  // namespace sdl
}  // namespace kestrova

namespace kestrova::game {

struct GameModules {
  GameModules();
  ~GameModules();

  records::ProjectDatabase database;
  records::SystemData system;
  records::OptionSettings options;
  records::PlayState playState;
  records::WorldMap worldMap;
  records::CommonPalette commonPalette;
  records::StageData stage;  // the stage file being played

  std::unique_ptr<InputSource> inputSource;  // SDL input, or nothing when headless
  std::unique_ptr<InputSystem> input;

  std::unique_ptr<AudioDevice> audio;
  std::unique_ptr<sound::SoundSystem> sound;
  gfx::SceneFade fade;
  std::string screenshot;
};

// Fills every hook of the shell with the real modules. `sdlWindow` is null when headless.
void wire(app::Application& application, GameModules& modules, const app::Options& options,
          sdl::SdlWindowHost* sdlWindow);

}  // namespace kestrova::game
