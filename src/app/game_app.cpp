#include "app/game_app.h"

#include "app/globals.h"
#include "diag/error_box.h"
#include "diag/json_writer.h"
#include "diag/report_log.h"

#include <exception>
#include <new>

namespace kestrova::app {

using namespace scenes;

GameApp::GameApp(Clock& clock, FrameSink& sink) : clock_(clock), sink_(sink) {}

GameApp::~GameApp() {
  releaseAllScenes();
}

Random& GameApp::random() {
  return gameThreadRandom();
}

void GameApp::setStartFlags(bool directStart, bool launchedByEditor) {
  directStart_ = directStart;
  launchedByEditor_ = launchedByEditor;
}

void GameApp::startInStage(const std::string& stagePath) {
  state_.stagePath = stagePath;
  state_.gameMode = kModeFreePlay;
  state_.playKind = kPlayFree;
  state_.rankingFlag = 1;
  state_.fromChallenge = false;
  previousSceneType_ = kSceneTitle;
  currentSceneType_ = kSceneStage;
}

void GameApp::startReplay(int32_t rankingFlag) {
  state_.gameMode = kModeReplay;
  state_.playKind = kPlayReplay;
  state_.rankingFlag = rankingFlag;
  state_.fromChallenge = false;
  previousSceneType_ = kSceneTitle;
  currentSceneType_ = kSceneStage;
}

void GameApp::handOver(int32_t from) {
  previousSceneType_ = from;
  currentSceneType_ = nextSceneType_;
}

Scene* GameApp::scene(int32_t type) const {
  if (type < 0 || type >= kSceneCount) return nullptr;
  return scenes_[static_cast<size_t>(type)].get();
}

void GameApp::showError(const std::string& text) {
  diag::errorBox(text);
}

void GameApp::switchScene(int32_t type) {
  for (int32_t t = 0; t < kSceneCount; ++t) {
    auto& existing = scenes_[static_cast<size_t>(t)];
    if (t == type || !existing) continue;
    existing->destroy();
    existing.reset();
  }
  if (type < 0 || type >= kSceneCount) return;
  auto& slot = scenes_[static_cast<size_t>(type)];
  if (slot || !modules_) return;
  try {
    slot = modules_->createScene(type);
  } catch (const std::bad_alloc&) {
    diag::outOfMemory();
  }
}

void GameApp::releaseAllScenes() {
  for (auto& s : scenes_) {
    if (!s) continue;
    s->destroy();
    s.reset();
  }
}

void GameApp::dumpState(diag::JsonWriter& out) const {
  // Written after the frame: the index of the frame just run, from 0, as the --input lines count.
  const uint64_t ran = frameIndex();
  out.field("frame", ran > 0 ? ran - 1 : 0);
  out.field("scene", sceneName(currentSceneType_));
  if (const Scene* current = currentScene()) current->dumpState(out);
}

bool GameApp::frame() {
  // 1. DirectDraw pacing.
  if (settings_.pacing && !settings_.useDirect3D) {
    while (!frameTimer_.due(clock_.milliseconds(), frameRate_)) clock_.sleep(1);
  }
  // 2.
  frameCounter_.fetch_add(1, std::memory_order_relaxed);
  const uint32_t frameStart = clock_.milliseconds();
  // 3. Surfaces are never lost on this renderer: nothing to restore.
  // 4.
  if (modules_) modules_->pollInput();
  // 5.
  try {
    switchScene(currentSceneType_);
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
  // Everything the frame asked of the sound has been done (its requests wait for the main
  // thread), so sound rendered frame by frame hears it on this frame's samples.
  if (modules_) modules_->renderFrameSound(frameRate_);
  // 7. The stage scene reads framesPerSecond() itself.
  const uint32_t now = clock_.milliseconds();
  const int fpsValue = fpsCounter_.tick(now);
  workTimes_.record(now - frameStart, settings_.showFps != 0);
  if (settings_.showFps != 0 && modules_)
    modules_->drawFrameRate(fpsValue, static_cast<int>(workTimes_.average()), settings_.showFps);
  // 8. Present. Frames are shown on the main thread, so a VSync wait there cannot pace this
  // thread: the window rule paces Direct3D frames whether VSync is on or off.
  if (settings_.pacing && settings_.useDirect3D) {
    while (!windowPacer_.due(clock_.milliseconds(), frameRate_)) clock_.sleep(1);
  }
  if (modules_) sink_.present(modules_->finishedFrame());
  return true;
}

}  // namespace kestrova::app
