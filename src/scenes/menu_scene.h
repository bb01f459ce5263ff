#pragma once
// The shared behaviour of the five menu-type scenes (title, world map, world-map menu,
// challenge selection, options): the frame, the enter step, the fades and the hand-over.
#include "scenes/scene.h"
#include "scenes/services.h"

#include <functional>
#include <vector>

namespace kestrova::scenes {

// A menu scene lists its own phases between the fade-in (entry 0) and the fade-out (the last
// entry); a phase moves on by setting `phase`.
class MenuScene : public Scene {
 public:
  // Every menu scene needs all five services.
  static constexpr unsigned kNeeds = kNeedAll;

  MenuScene(const SceneServices& services, int32_t ownType, int buttonMask, int musicEntry,
            std::vector<int> slots);

  void destroy() override;
  void frame() override;
  void enter() override;
  void fadeIn() override;
  void fadeOut() override;
  void dumpState(diag::JsonWriter& out) const override;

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
  // Starts the fade-out that hands over to `scene`.
  void fadeOutTo(int32_t scene);

  InputService& input_;
  DrawService& draw_;
  SoundService& sound_;
  GameFlow& flow_;
  FileService& files_;

 private:
  int32_t ownType_;
  int buttonMask_;
  int musicEntry_;
  std::vector<int> slots_;
  bool slotsLoaded_ = false;
  std::vector<std::function<void()>> phases_;
};

// A scene with nothing to show: it fades in, waits and never hands over. It stands in for the
// scenes that do not exist yet, so the program runs frames wherever the flow leads.
class BlankScene final : public MenuScene {
 public:
  BlankScene(const SceneServices& services, int32_t type);
};

// The music entry of a menu scene type: 0 title, 1 world map and its menu, 2 challenge,
// 3 options.
int musicEntryOf(int32_t type);

}  // namespace kestrova::scenes
