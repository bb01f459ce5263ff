/*
 * Runs a menu scene as a small state machine, one step per frame. Phase -1 enters the scene and
 * prepares it, 0 fades in, 1 up to the number of own phases calls the scene's functions, and other
 * values fade out and hand over to the next scene. The services are optional callbacks: a missing
 * one is skipped, and a missing fade counts as finished.
 */
#include "app/game_app.h"
#include "app/scene.h"

#include "diag/error_box.h"

#include <exception>

namespace kestrova::app {

namespace {
int musicEntryOf(int32_t type) {
  switch (type) {
    case kSceneTitle:
      return 0;
    case kSceneWorldMap:
    case kSceneMapMenu:
      return 1;
    case kSceneChallenge:
      return 2;
    case kSceneOptions:
      return 3;
    default:
      return 0;
  }
}
}  // namespace

MenuScene::MenuScene(GameApp& app, int32_t ownType, int buttonMask, int musicEntry, std::vector<int> slots)
    : app_(app),
      ownType_(ownType),
      buttonMask_(buttonMask),
      musicEntry_(musicEntry),
      slots_(std::move(slots)) {}

const MenuSceneServices& MenuScene::services() const {
  return app_.sceneServices;
}

void MenuScene::destroy() {
  // Releases only what enter loaded; clearing the flag makes a second call harmless.
  if (slotsLoaded_ && services().releaseSlots) services().releaseSlots(slots_);
  slotsLoaded_ = false;
}

void MenuScene::frame() {
  if (services().updateMenuInput) services().updateMenuInput(buttonMask_);
  if (phase == -1) {
    try {
      enter();
    } catch (const std::exception& e) {
      diag::errorBox(e.what());
    }
    // Set even after an exception, so enter is not repeated, and the fade-in starts in this same
    // frame.
    phase = 0;
  }
  if (phase == 0) {
    fadeIn();
  } else if (phase >= 1 && phase <= static_cast<int32_t>(phases_.size())) {
    // Phases count from 1: phase 1 runs phases_[0], and with two phases a value of 3 starts the
    // fade-out.
    phases_[phase - 1]();
  } else {
    fadeOut();
  }
}

void MenuScene::enter() {
  const MenuSceneServices& s = services();
  int number = s.sceneMusicNumber ? s.sceneMusicNumber(musicEntry_) : 0;
  int enabled = s.sceneMusicEnabled ? s.sceneMusicEnabled(musicEntry_) : 0;
  app_.requestSceneMusic(number, enabled, musicEntry_);
  if (s.loadSlots && !slots_.empty()) {
    if (s.loadSlots(slots_))
      slotsLoaded_ = true;
    else
      diag::requestClose();
  }
  if (s.resetMenuCursor) s.resetMenuCursor();
  prepare();
}

void MenuScene::fadeIn() {
  const MenuSceneServices& s = services();
  if (s.colourDepth && s.colourDepth() == 8) redrawPrepared();
  draw();
  bool done = s.fadeInStep ? s.fadeInStep(app_.fadeStep) : true;
  if (s.paletteAnimationStep) s.paletteAnimationStep();
  if (done) phase = 1;
}

void MenuScene::fadeOut() {
  const MenuSceneServices& s = services();
  bool done = s.fadeOutStep ? s.fadeOutStep(app_.fadeStep) : true;
  // The scene types change only after the last fade step, so this scene stays current until then.
  if (!done) return;
  if (s.fillBackBuffer) s.fillBackBuffer(16);
  if (s.resetMenuCursor) s.resetMenuCursor();
  app_.previousSceneType = ownType_;
  app_.currentSceneType = app_.nextSceneType;
}

// The empty slot list means enter loads no pictures and destroy has none to release.
BlankScene::BlankScene(GameApp& app, int32_t type)
    : MenuScene(app, type, (type == kSceneChallenge || type == kSceneWorldMap) ? 15 : 3, musicEntryOf(type),
                {}) {
  // One phase that waits: the blank scene never hands over by itself.
  setOwnPhases({[] {}});
}

}  // namespace kestrova::app
