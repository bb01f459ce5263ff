#pragma once
// The program's modules: the project's data, the player's files, input, graphics, sound and
// the scene services, brought up by start-up step by step.
#include "app/application.h"
#include "app/game_services.h"
#include "input/input_system.h"
#include "platform/audio_device.h"
#include "platform/input_source.h"
#include "scenes/rankings.h"
#include "sound/lockstep_audio.h"
#include "sound/sound_system.h"

#include <memory>
#include <string>

namespace kestrova::app {

class ProjectModules final : public GameModules {
 public:
  // `input` and `audio` are the platform's keyboard and joysticks and its sound device (the
  // null ones when headless); they must outlive the modules. With --audio-out the sound goes to
  // the file frame by frame instead, and `audio` is never opened.
  ProjectModules(Application& application, InputSource& input, AudioDevice& audio);
  ~ProjectModules() override;

  // GameModules
  void prepareRecords() override;
  bool loadDatabases() override;
  bool loadSystemDat(SystemFacts& facts) override;
  void setKeyRepeat(int delay, int interval) override;
  bool startGraphics(const GraphicsSetup& setup) override;
  void setTextureFailureMessage(const std::string& message) override;
  bool setupColours(bool windowed) override;
  void setBlitInsteadOfFlip(bool blit) override;
  bool loadDebugSlot() override;
  bool createFonts(const FontSetup& fonts) override;
  void setupInput() override;
  void loadOptions() override;
  bool applyColourOption() override;
  void startMusic() override;
  bool startSound() override;
  std::optional<std::string> loadWorldAndPalette() override;
  bool loadFreeStage(const std::string& stageFile) override;
  std::string checkScenes() override;
  bool applyToolOptions(const Options& options) override;
  void stopMusic() override;
  std::optional<std::pair<int, int>> fontCacheCounters() override;
  void shutdownSound() override;
  void shutdownMusic() override;
  void releaseFonts() override;
  void releaseGraphics() override;

  // FrameModules
  void pollInput() override;
  std::unique_ptr<scenes::Scene> createScene(int32_t type) override;
  void renderFrameSound(int frameRate) override;
  void drawFrameRate(int framesPerSecond, int averageWorkMs, int showFps) override;
  FrameView finishedFrame() override;

  const ProjectData& data() const { return data_; }
  scenes::Replays& replays() { return replays_; }

 private:
  Application& application_;
  std::unique_ptr<sound::LockstepAudio> audioOut_;  // --audio-out
  AudioDevice& audio_;
  const paths::PathResolver& resolver_;
  ProjectData data_;
  InputSystem input_;
  sound::SoundSystem sound_;
  std::string screenshot_;

  GameInput inputService_;
  GameDrawing drawService_;
  GameSound soundService_;
  ProjectFiles fileService_;
  scenes::Replays replays_;
  scenes::Rankings rankings_;
  scenes::SceneServices services_;
};

}  // namespace kestrova::app
