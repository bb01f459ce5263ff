#include "app/game_app.h"

#include "diag/error_box.h"
#include "diag/report_log.h"

#include <cstdio>
#include <exception>
#include <new>

namespace kestrova::app {

std::vector<int> sceneSlots(int32_t type) {
  switch (type) {
    case kSceneTitle:
      return {47, 48, 49, 45};
    case kSceneWorldMap:
      return {54, 52, 53, 49, 45, 67};
    case kSceneMapMenu:
      return {45, 50, 49};
    case kSceneChallenge:
      return {49, 45};
    case kSceneOptions:
      return {49, 45};
    default:
      return {};
  }
}

GameApp::GameApp(Clock& clock, RequestQueue& requests) : clock_(clock), requests_(requests) {}

GameApp::~GameApp() {
  releaseAllScenes();
}

Scene* GameApp::scene(int32_t type) const {
  if (type < 0 || type >= kSceneCount) return nullptr;
  return scenes_[type].get();
}

void GameApp::showError(const std::string& text) {
  if (hooks.showError)
    hooks.showError(text);
  else
    diag::errorBox(text);
}

void GameApp::switchScene(int32_t type) {
  for (int32_t t = 0; t < kSceneCount; ++t) {
    if (t == type || !scenes_[t]) continue;
    scenes_[t]->destroy();
    scenes_[t].reset();
    if (t == kSceneStage) stageScene = nullptr;
  }
  if (type < 0 || type >= kSceneCount) return;
  if (scenes_[type]) return;
  try {
    std::unique_ptr<Scene> created =
        hooks.createScene ? hooks.createScene(type, *this) : std::make_unique<BlankScene>(*this, type);
    if (!created) created = std::make_unique<BlankScene>(*this, type);
    scenes_[type] = std::move(created);
  } catch (const std::bad_alloc&) {
    diag::outOfMemory();
    return;
  }
  if (type == kSceneStage) stageScene = scenes_[type].get();
}

void GameApp::requestSceneMusic(int32_t number, int32_t play, int32_t musicEntry) {
  if (number != 0 && play != 0 && number == lastSceneMusic && lastSceneMusicPlay != 0) return;
  lastSceneMusic = number;
  lastSceneMusicPlay = play;
  requests_.send(RequestKind::PlayBgm, musicEntry, 0);
}

void GameApp::releaseAllScenes() {
  for (int32_t t = 0; t < kSceneCount; ++t) {
    if (!scenes_[t]) continue;
    scenes_[t]->destroy();
    scenes_[t].reset();
  }
  stageScene = nullptr;
}

bool GameApp::frame() {
  // 1. DirectDraw pacing.
  if (pacing && !useDirect3D) {
    while (!frameTimer_.due(clock_.milliseconds(), frameRate)) clock_.sleep(1);
  }
  // 2.
  ++frameCounter_;
  const uint32_t frameStart = clock_.milliseconds();
  // 3.
  if (!useDirect3D && hooks.restoreLostSurfaces && !hooks.restoreLostSurfaces()) return false;
  // 4.
  if (hooks.pollInput) hooks.pollInput();
  // 5.
  try {
    switchScene(currentSceneType);
  } catch (const std::exception& e) {
    showError(e.what());
  }
  // 6. An exception escaping a scene's frame would end the game thread; it is shown instead.
  if (Scene* current = currentScene()) {
    try {
      current->frame();
    } catch (const std::bad_alloc&) {
      diag::outOfMemory();
    } catch (const std::exception& e) {
      showError(e.what());
    }
  }
  // 7.
  const uint32_t now = clock_.milliseconds();
  int fpsValue = fpsCounter_.tick(now);
  workTimes_.record(now - frameStart, showFps != 0);
  if (stageScene && hooks.setStageFps) hooks.setStageFps(fpsValue);
  if (showFps != 0 && hooks.drawFrameRate) {
    char text[32];
    std::snprintf(text, sizeof text, "FPS%2d(%2u)", fpsValue, workTimes_.average());
    if (showFps == 2)
      hooks.drawFrameRate(text, 0, kFpsFirstFontX, kFpsFirstFontY);
    else
      hooks.drawFrameRate(text, 1, kFpsSecondFontX, kFpsSecondFontY);
  }
  // 8. Present; the Direct3D rule paces here when VSync is off.
  // Frames are shown on the main thread, so a VSync wait there cannot pace this thread: the
  // window rule paces Direct3D frames whether VSync is on or off.
  if (pacing && useDirect3D) {
    while (!windowPacer_.due(clock_.milliseconds(), frameRate)) clock_.sleep(1);
  }
  if (hooks.present) {
    FrameView view = hooks.frameToPresent ? hooks.frameToPresent() : FrameView{};
    hooks.present(view);
  }
  return true;
}

}  // namespace kestrova::app
