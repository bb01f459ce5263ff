#include "scenes/scene_factory.h"

#include "scenes/map_menu_scene.h"
#include "scenes/menu_scene.h"
#include "scenes/stage_scene.h"
#include "scenes/title_scene.h"
#include "scenes/world_map_scene.h"

namespace kestrova::scenes {

std::unique_ptr<Scene> createScene(int32_t type, const SceneServices& services) {
  if (type == kSceneTitle) return std::make_unique<TitleScene>(services);
  if (type == kSceneStage) return std::make_unique<StageScene>(services);
  if (type == kSceneWorldMap) return std::make_unique<WorldMapScene>(services);
  if (type == kSceneMapMenu) return std::make_unique<MapMenuScene>(services);
  return std::make_unique<BlankScene>(services, type);
}

std::string checkSceneServices(const SceneServices& services) {
  const std::string missing = missingServices(services, MenuScene::kNeeds | StageScene::kNeeds);
  if (missing.empty()) return {};
  return "the scenes need the " + missing + " service, which start-up did not provide";
}

}  // namespace kestrova::scenes
