#pragma once
// The program's scene services: input over the input system, drawing over the software
// renderer, sound requests to the main thread, and the project's files.
#include "app/game_app.h"
#include "app/requests.h"
#include "gfx/palette.h"
#include "input/input_system.h"
#include "scenes/replays.h"
#include "scenes/services.h"
#include "sound/sound_system.h"

namespace kestrova::app {

class GameInput final : public scenes::InputService {
 public:
  explicit GameInput(InputSystem& system) : system_(system) {}

  InputDevice& device() override { return system_.device(); }
  StageKeys stageKeys() const override { return system_.stageKeys(); }
  void menuFrame(uint16_t mask) override { kestrova::menuFrame(system_.device(), mask); }
  MenuCursor& menuCursor() override { return cursor_; }
  void poll(InputDevice& device) override { system_.poll(device); }
  PointerState pointer() const override { return system_.pointer(); }
  void setTextEntry(bool on) override { system_.setTextEntry(on); }
  void warpPointer(int x, int y) override { system_.warpPointer(x, y); }

 private:
  InputSystem& system_;
  MenuCursor cursor_;
};

class GameDrawing final : public scenes::DrawService {
 public:
  // `settings` hold the colour depth start-up chose.
  explicit GameDrawing(const FrameSettings& settings) : settings_(settings) {}
  gfx::Surface& backBuffer() override;
  gfx::Surface& slot(int number) override;
  bool loadSlots(std::span<const int> numbers) override;
  void releaseSlots(std::span<const int> numbers) override;
  void setSlotFile(int number, std::string_view file) override;
  gfx::Font& font(int index) override;
  bool fadeIn(int step) override { return fade_.fadeIn(step); }
  bool fadeOut(int step) override { return fade_.fadeOut(step); }
  void fillBackBuffer(uint32_t paletteNumber) override;
  void paletteAnimationStep() override;
  int colourDepth() const override { return settings_.colourDepth; }
  bool direct3D() const override { return settings_.useDirect3D; }

 private:
  const FrameSettings& settings_;
  gfx::SceneFade fade_;
};

// Requests go to the main thread, which owns the sound device, and wait for it.
class GameSound final : public scenes::SoundService {
 public:
  explicit GameSound(RequestQueue& requests) : requests_(requests) {}
  void playSound(int entry) override;
  bool playMusic(int32_t entry, int32_t number) override;
  bool playStageMusic(int32_t number, bool loop) override;
  void stopMusic() override;
  void setEffectVolume(int level) override;
  void setMusicOn(bool on) override;

 private:
  RequestQueue& requests_;
};

// The data ProjectModules loads at start-up, as the scenes see it.
struct ProjectData {
  records::ProjectDatabase database;
  records::SystemData system;
  records::OptionSettings options;
  records::WorldMap worldMap;
  records::CommonPalette commonPalette;
  records::StageData freeStage;  // the stage file being played in free play
};

class ProjectFiles final : public scenes::FileService {
 public:
  ProjectFiles(const paths::PathResolver& resolver, ProjectData& data) : resolver_(resolver), data_(data) {}

  const paths::PathResolver& resolver() const override { return resolver_; }
  const records::SystemData& system() const override { return data_.system; }
  const records::ProjectDatabase& database() const override { return data_.database; }
  const records::WorldMap& worldMap() const override { return data_.worldMap; }
  const records::CommonPalette& commonPalette() const override { return data_.commonPalette; }
  records::OptionSettings& options() override { return data_.options; }
  records::StageData& freeStage() override { return data_.freeStage; }

  scenes::StoredStories storedStories() override;
  bool loadStory(int slot, records::PlayState& state) override;
  bool saveStory(int slot, records::PlayState& state) override;
  void loadOrResetChallenge(records::PlayState& state) override;
  bool loadReplay(const std::filesystem::path& path, std::string* message) override;
  // The replays the title's replay entry loads into.
  void setReplays(scenes::Replays* replays) { replays_ = replays; }

 private:
  const paths::PathResolver& resolver_;
  ProjectData& data_;
  scenes::StoredStories stories_{};
  scenes::Replays* replays_ = nullptr;
};

// Serves the sound requests on the main thread.
void serveSoundRequests(RequestQueue& requests, sound::SoundSystem& sound);

}  // namespace kestrova::app
