#pragma once
// GameApp: the one application object. It owns the six scenes, switches between them, paces
// frames, measures the frame rate and hands the finished frame on. Scenes see it as their
// GameFlow service.
#include "app/modules.h"
#include "app/pacing.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/random.h"
#include "records/user_data.h"
#include "scenes/scene.h"
#include "scenes/services.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::diag {
class JsonWriter;
}

namespace kestrova::app {

// Where finished frames go (the main thread shows them).
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void present(const FrameView& frame) = 0;
  // Asks the program to close in order, from any thread.
  virtual void postClose() = 0;
  // True once the close has begun.
  virtual bool closing() const = 0;
};

// The settings the shell fixes at start for the whole run.
struct FrameSettings {
  bool useDirect3D = true;
  bool vSync = true;
  bool pacing = true;  // off with --fast
  int showFps = 1;
  int colourDepth = 32;
};

class GameApp final : public scenes::GameFlow {
 public:
  GameApp(Clock& clock, FrameSink& sink);
  ~GameApp() override;
  GameApp(const GameApp&) = delete;
  GameApp& operator=(const GameApp&) = delete;

  // The modules the frames run with; set before the first frame.
  void attach(FrameModules& modules) { modules_ = &modules; }
  FrameSettings& settings() { return settings_; }

  // One frame; false asks the game thread to end (the program then closes).
  bool frame();
  void switchScene(int32_t type);
  void releaseAllScenes();
  // The frame's line for --dump-state: frame index, scene name, the scene's own keys.
  void dumpState(diag::JsonWriter& out) const;

  scenes::Scene* scene(int32_t type) const;
  scenes::Scene* currentScene() const { return scene(currentSceneType_); }
  // The stage scene while it exists (the scene of type 4).
  scenes::Scene* stageScene() const { return scene(scenes::kSceneStage); }
  uint32_t averageWorkTime() const { return workTimes_.average(); }

  // Start-up's decisions.
  void setFadeStep(int32_t step) { fadeStep_ = step; }
  void setSeed(std::optional<uint32_t> seed) { seed_ = seed; }
  void setStartFlags(bool directStart, bool launchedByEditor);
  // Direct start: free play of the stage file `stagePath` (UTF-8, relative to the project),
  // straight into the stage.
  void startInStage(const std::string& stagePath);
  // --replay: the replay already loaded plays at once; `rankingFlag` is the replay kind's setting.
  void startReplay(int32_t rankingFlag);

  // GameFlow
  int32_t currentSceneType() const override { return currentSceneType_; }
  int32_t previousSceneType() const override { return previousSceneType_; }
  int32_t nextSceneType() const override { return nextSceneType_; }
  void setNextScene(int32_t type) override { nextSceneType_ = type; }
  void handOver(int32_t from) override;
  scenes::FlowState& state() override { return state_; }
  records::PlayState& playState() override { return playState_; }
  bool directStart() const override { return directStart_; }
  bool launchedByEditor() const override { return launchedByEditor_; }
  void requestClose() override { sink_.postClose(); }
  bool closing() const override { return sink_.closing(); }
  int32_t frameRate() const override { return frameRate_; }
  void setFrameRate(int32_t rate) override { frameRate_ = rate; }
  int32_t fadeStep() const override { return fadeStep_; }
  int framesPerSecond() const override { return fpsCounter_.value(); }
  uint64_t frameIndex() const override { return frameCounter_.load(std::memory_order_relaxed); }
  std::optional<uint32_t> seed() const override { return seed_; }
  uint32_t stageSeed() override { return seed_ ? *seed_ : clock_.milliseconds(); }
  Random& random() override;
  bool english() const override { return english_; }
  void setDialogOpen(bool open) override { dialogOpen_.store(open); }
  bool dialogOpen() const override { return dialogOpen_.load(); }
  void setEnglish(bool english) { english_ = english; }

 private:
  void showError(const std::string& text);

  Clock& clock_;
  FrameSink& sink_;
  FrameModules* modules_ = nullptr;
  FrameSettings settings_;
  std::array<std::unique_ptr<scenes::Scene>, scenes::kSceneCount> scenes_;

  int32_t currentSceneType_ = scenes::kSceneTitle;
  int32_t nextSceneType_ = scenes::kSceneTitle;
  int32_t previousSceneType_ = scenes::kSceneTitle;
  scenes::FlowState state_;
  records::PlayState playState_;
  int32_t frameRate_ = 60;
  int32_t fadeStep_ = 10;
  bool directStart_ = false;
  bool launchedByEditor_ = false;
  std::optional<uint32_t> seed_;
  bool english_ = false;
  // Read by the main thread: Escape cancels an open dialog rather than closing the program.
  std::atomic<bool> dialogOpen_{false};

  std::atomic<uint64_t> frameCounter_{0};
  FrameTimer frameTimer_;
  WindowPacer windowPacer_;
  FpsCounter fpsCounter_;
  WorkTimeRing workTimes_;
};

}  // namespace kestrova::app
