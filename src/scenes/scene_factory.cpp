/*
 * Makes the scene object for a type number and lets start-up check the needed services beforehand.
 */
#include "scenes/scene_factory.h"

#include "scenes/challenge_scene.h"
#include "scenes/map_menu_scene.h"
#include "scenes/menu_scene.h"
#include "scenes/option_scene.h"
#include "scenes/rankings.h"
#include "scenes/stage_scene.h"
#include "scenes/title_scene.h"
#include "scenes/world_map_scene.h"

namespace kestrova::scenes {

std::unique_ptr<Scene> createScene(int32_t type, const SceneServices& services) {
  if (type == kSceneTitle) return std::make_unique<TitleScene>(services);
  if (type == kSceneWorldMap) return std::make_unique<WorldMapScene>(services);
  if (type == kSceneMapMenu) return std::make_unique<MapMenuScene>(services);
  if (type == kSceneChallenge) return std::make_unique<ChallengeScene>(services);
  if (type == kSceneOptions) return std::make_unique<OptionScene>(services);
  // The replay and ranking services are handed over after construction, and either may be null.
  if (type == kSceneStage) {
    auto stage = std::make_unique<StageScene>(services);
    stage->setReplay(services.replay);
    stage->setRankings(services.rankings);
    return stage;
  }
  // Any number without a class of its own, negative ones included, becomes a BlankScene that is
  // told the type.
  return std::make_unique<BlankScene>(services, type);
}

std::string checkSceneServices(const SceneServices& services) {
  // The needs of menu and stage scenes are joined into one mask, so a single pass names every gap.
  // Replays and rankings have no bit and are not reported.
  const std::string missing = missingServices(services, MenuScene::kNeeds | StageScene::kNeeds);
  if (missing.empty()) return {};
  return "the scenes need the " + missing + " service, which start-up did not provide";
}

}  // namespace kestrova::scenes
