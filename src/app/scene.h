#pragma once
// The scene interface every scene implements, and the shared behaviour of the five menu-type
// scenes (title, world map, world-map menu, challenge selection, options).
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrova::app {

class GameApp;

// SceneType: any other value means that no scene runs.
enum : int32_t {
  kSceneTitle = 0,
  kSceneWorldMap = 1,
  kSceneMapMenu = 2,
  kSceneChallenge = 3,
  kSceneStage = 4,
  kSceneOptions = 5,
  kSceneCount = 6,
};

// GameMode, chosen on the title.
enum : int32_t {
  kModeNewStory = 0,
  kModeContinueStory = 1,
  kModeChallenge = 2,
  kModeFreePlay = 3,
  kModeReplay = 4,
  kModeOptions = 5,
  kModeQuit = 6,
};

// Play kind: the index into the system file's per-kind settings.
enum : int32_t { kPlayStory = 0, kPlayChallenge = 1, kPlayFree = 2, kPlayReplay = 3 };

class Scene {
 public:
  virtual ~Scene() = default;
  // 0: frees what the scene holds (the surface slots it loaded); the scene manager deletes it
  // right after.
  virtual void destroy() = 0;
  // 1: one frame.
  virtual void frame() = 0;
  // 2: called once, on the scene's first frame.
  virtual void enter() = 0;
  // 3 and 4: the first and the last phase.
  virtual void fadeIn() = 0;
  virtual void fadeOut() = 0;

  int32_t phase = -1;
};

// What a menu scene needs of input, graphics and music. The lead fills these when the input
// and graphics modules are wired; the defaults let a scene run with nothing behind them (a
// fade completes at once).
struct MenuSceneServices {
  // Updates key repeat and the edge state of input record 0 with the scene's button mask.
  std::function<void(int buttonMask)> updateMenuInput;
  // Advances the palette fade by `step`; true when the fade is complete.
  std::function<bool(int step)> fadeInStep;
  std::function<bool(int step)> fadeOutStep;
  // Fills the back buffer with a palette colour.
  std::function<void(int paletteIndex)> fillBackBuffer;
  // Loads surface slots of the slot table; false when a slot that must exist failed.
  std::function<bool(const std::vector<int>& slots)> loadSlots;
  std::function<void(const std::vector<int>& slots)> releaseSlots;
  std::function<void()> resetMenuCursor;
  std::function<void()> paletteAnimationStep;
  // The colour depth the game runs at (8 redraws the prepared image during a fade-in).
  std::function<int()> colourDepth;
  // The scene music of a music entry: number (section 9) and enabled flag (section 10).
  std::function<int(int musicEntry)> sceneMusicNumber;
  std::function<int(int musicEntry)> sceneMusicEnabled;
};

// The common phase behaviour. A menu scene lists its own phases between the fade-in (entry 0)
// and the fade-out (the last entry); a phase moves on by setting `phase`.
class MenuScene : public Scene {
 public:
  MenuScene(GameApp& app, int32_t ownType, int buttonMask, int musicEntry, std::vector<int> slots);

  void destroy() override;
  void frame() override;
  void enter() override;
  void fadeIn() override;
  void fadeOut() override;

  int32_t type() const { return ownType_; }
  // Index of the fade-out phase.
  int32_t fadeOutPhase() const { return static_cast<int32_t>(phases_.size()) + 1; }

 protected:
  // The scene's own phases (1 .. n); the base adds the fade-in before and the fade-out after.
  void setOwnPhases(std::vector<std::function<void()>> own) { phases_ = std::move(own); }
  // Prepares the scene's own data on enter.
  virtual void prepare() {}
  // Draws the scene's picture (used by the fade-in, and by the scene's own phases).
  virtual void draw() {}
  // At colour depth 8 the prepared image is drawn again before each fade-in frame.
  virtual void redrawPrepared() { draw(); }

  GameApp& app_;
  const MenuSceneServices& services() const;

 private:
  int32_t ownType_;
  int buttonMask_;
  int musicEntry_;
  std::vector<int> slots_;
  bool slotsLoaded_ = false;
  std::vector<std::function<void()>> phases_;
};

// A scene with nothing to show: it fades in, waits and never hands over. It stands in for
// the title until the title scene exists, so the program runs frames from the start.
class BlankScene final : public MenuScene {
 public:
  BlankScene(GameApp& app, int32_t type);
};

}  // namespace kestrova::app
