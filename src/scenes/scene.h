#pragma once
// The scene interface every scene implements, and the numbers the game flow is made of: scene
// types, game modes and play kinds.
#include <cstdint>
#include <vector>

namespace kestrova::diag {
class JsonWriter;
}

namespace kestrova::scenes {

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

// The name a state dump gives a scene type ("title", "stage", ...; "none" for other values).
const char* sceneName(int32_t type);

// The slot lists the menu scenes load on entering.
std::vector<int> sceneSlots(int32_t type);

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

  // Adds the scene's own keys to the line --dump-state writes after every frame.
  virtual void dumpState(diag::JsonWriter& out) const;

  int32_t phase = -1;
};

}  // namespace kestrova::scenes
