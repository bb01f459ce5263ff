/*
 * Runs a menu scene as numbered phases: enter at -1, fade-in at 0, the scene's own phases from 1
 * and the fade-out beyond them. frame() chooses the step from `phase`, and a finished fade-out
 * hands over to the next scene through the game flow.
 */
#include "scenes/menu_scene.h"

#include "diag/error_box.h"
#include "diag/json_writer.h"

#include <exception>
#include <stdexcept>

namespace kestrova::scenes {

namespace {

template <typename T>
T& required(T* service, unsigned need, const SceneServices& all) {
  // Called from the initialiser list, so a missing service throws before a reference is bound to a
  // null pointer.
  if (!service)
    throw std::runtime_error("a scene was made without the " + missingServices(all, need) + " service");
  return *service;
}

}  // namespace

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

MenuScene::MenuScene(const SceneServices& services, int32_t ownType, int buttonMask, int musicEntry,
                     std::vector<int> slots)
    : input_(required(services.input, kNeedInput, services)),
      draw_(required(services.draw, kNeedDraw, services)),
      sound_(required(services.sound, kNeedSound, services)),
      flow_(required(services.flow, kNeedFlow, services)),
      files_(required(services.files, kNeedFiles, services)),
      ownType_(ownType),
      buttonMask_(buttonMask),
      musicEntry_(musicEntry),
      slots_(std::move(slots)) {}

void MenuScene::destroy() {
  // Slots are released only after a successful load, and clearing the flag keeps a second call
  // from releasing them again.
  if (slotsLoaded_) draw_.releaseSlots(slots_);
  slotsLoaded_ = false;
}

void MenuScene::frame() {
  input_.menuFrame(static_cast<uint16_t>(buttonMask_));
  if (phase == -1) {
    try {
      enter();
    } catch (const std::exception& e) {
      diag::errorBox(e.what());
    }
    // Set after a failed enter too, so the error is shown once instead of on each frame. The
    // fade-in starts within this same frame.
    phase = 0;
  }
  if (phase == 0) {
    fadeIn();
  } else if (phase >= 1 && phase <= static_cast<int32_t>(phases_.size())) {
    phases_[static_cast<size_t>(phase - 1)]();
  } else {
    fadeOut();
  }
}

void MenuScene::enter() {
  const records::SystemData& system = files_.system();
  const auto entry = static_cast<size_t>(musicEntry_);
  // A project without this music entry gets number 0, with the switch counted as on.
  const int32_t number = entry < system.screenMusic.size() ? system.screenMusic[entry] : 0;
  const int32_t enabled = entry < system.screenMusicOn.size() ? system.screenMusicOn[entry] : 1;
  sound_.requestSceneMusic(number, enabled, musicEntry_);
  if (!slots_.empty()) {
    // When loading fails the scene asks to close, but prepare() still runs.
    if (draw_.loadSlots(slots_))
      slotsLoaded_ = true;
    else
      flow_.requestClose();
  }
  // The reset comes before prepare(), so a scene can set its own starting position there.
  input_.menuCursor().reset();
  prepare();
}

void MenuScene::fadeIn() {
  // Unless a scene overrides redrawPrepared(), this makes draw() run twice per fade-in frame at
  // depth 8.
  if (draw_.colourDepth() == 8) redrawPrepared();
  draw();
  const bool done = draw_.fadeIn(flow_.fadeStep());
  draw_.paletteAnimationStep();
  if (done) phase = 1;
}

void MenuScene::fadeOut() {
  // The steps below wait for the fade to finish, so the hand-over happens at its end.
  if (!draw_.fadeOut(flow_.fadeStep())) return;
  draw_.fillBackBuffer(16);
  input_.menuCursor().reset();
  flow_.handOver(ownType_);
}

void MenuScene::fadeOutTo(int32_t scene) {
  // The target is stored now and the hand-over follows later, when fadeOut() completes.
  flow_.setNextScene(scene);
  phase = fadeOutPhase();
}

void MenuScene::dumpState(diag::JsonWriter& out) const {
  out.field("phase", phase);
  const MenuCursor::State& cursor = input_.menuCursor().current();
  out.beginObject("cursor");
  out.field("column", cursor.column);
  out.field("row", cursor.row);
  out.field("depth", static_cast<int64_t>(input_.menuCursor().depth()));
  out.endObject();
}

BlankScene::BlankScene(const SceneServices& services, int32_t type)
    : MenuScene(services, type, (type == kSceneChallenge || type == kSceneWorldMap) ? 15 : 3,
                musicEntryOf(type), {}) {
  // One phase that waits: the blank scene never hands over by itself.
  setOwnPhases({[] {}});
}

}  // namespace kestrova::scenes
