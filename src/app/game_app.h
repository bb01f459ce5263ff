#pragma once
// GameApp: the one application object. It owns the six scenes, switches between them, paces
// frames, measures the frame rate and hands the finished frame to the main thread.
#include "app/pacing.h"
#include "app/requests.h"
#include "app/scene.h"
#include "platform/clock.h"
#include "platform/display.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrova::app {

// Positions of the frame-rate text for ShowFps 2 (first font) and any other non-zero value
// (second font).
inline constexpr int kFpsFirstFontX = 549, kFpsFirstFontY = 469;
inline constexpr int kFpsSecondFontX = 495, kFpsSecondFontY = 463;

// The slot lists the menu scenes load on entering.
std::vector<int> sceneSlots(int32_t type);

class GameApp {
 public:
  // What the frame needs from the modules around the shell. Every hook may stay empty.
  struct Hooks {
    // Step 3, DirectDraw only: restores lost surfaces; false ends the game.
    std::function<bool()> restoreLostSurfaces;
    // Step 4: polls keyboard and joysticks into input record 0.
    std::function<void()> pollInput;
    // Creates the scene of a type (title, world map, …). Null: a BlankScene.
    std::function<std::unique_ptr<Scene>(int32_t type, GameApp& app)> createScene;
    // Step 7: the frames-per-second value for the stage scene.
    std::function<void(int fps)> setStageFps;
    // Step 7: draws the frame-rate text with font 0 (first) or 1 (second) at (x, y).
    std::function<void(const std::string& text, int font, int x, int y)> drawFrameRate;
    // Step 8: the finished back buffer, and where it goes (the main thread shows it).
    std::function<FrameView()> frameToPresent;
    std::function<void(const FrameView&)> present;
    // The present reported a lost device while windowed (never happens with our renderer).
    std::function<bool()> presentLostDevice;
    // A text from an exception thrown inside the scene manager or a scene's enter.
    std::function<void(const std::string& text)> showError;
  };

  GameApp(Clock& clock, RequestQueue& requests);
  ~GameApp();
  GameApp(const GameApp&) = delete;
  GameApp& operator=(const GameApp&) = delete;

  Hooks hooks;
  MenuSceneServices sceneServices;

  // One frame; false asks the game thread to end (the program then closes).
  bool frame();
  void switchScene(int32_t type);
  // Sends WMU_PLAY_BGM unless the same music is already playing.
  void requestSceneMusic(int32_t number, int32_t play, int32_t musicEntry);
  void releaseAllScenes();

  Scene* scene(int32_t type) const;
  Scene* currentScene() const { return scene(currentSceneType); }

  // Settings the shell fixes at start.
  bool useDirect3D = true;
  bool vSync = true;
  bool pacing = true;  // off with --fast
  int showFps = 1;
  int colourDepth = 32;

  // The application fields, in the original's order.
  int32_t currentSceneType = kSceneTitle;
  int32_t nextSceneType = kSceneTitle;
  int32_t previousSceneType = kSceneTitle;
  int32_t gameMode = kModeNewStory;
  int32_t playKind = kPlayStory;
  int32_t challengeCursor = 0;
  int32_t challengeTop = 0;
  int32_t rankingFlag = 0;
  int32_t frameRate = 60;
  int32_t fadeStep = 10;
  int32_t lastSceneMusic = 0;
  int32_t lastSceneMusicPlay = 0;
  bool fromChallenge = false;
  // The stage scene while it exists (the scene of type 4).
  Scene* stageScene = nullptr;

  uint64_t frameCounter() const { return frameCounter_; }
  int fps() const { return fpsCounter_.value(); }
  uint32_t averageWorkTime() const { return workTimes_.average(); }
  Clock& clock() { return clock_; }
  RequestQueue& requests() { return requests_; }

 private:
  void showError(const std::string& text);

  Clock& clock_;
  RequestQueue& requests_;
  std::array<std::unique_ptr<Scene>, kSceneCount> scenes_;
  uint64_t frameCounter_ = 0;
  FrameTimer frameTimer_;
  WindowPacer windowPacer_;
  FpsCounter fpsCounter_;
  WorkTimeRing workTimes_;
};

}  // namespace kestrova::app
