/*
 * Turns scene type numbers into dump names and slot lists, and gives scenes a default state dump
 * that holds only the phase.
 */
#include "scenes/scene.h"

#include "diag/json_writer.h"

namespace kestrova::scenes {

const char* sceneName(int32_t type) {
  switch (type) {
    case kSceneTitle:
      return "title";
    case kSceneWorldMap:
      return "worldmap";
    case kSceneMapMenu:
      return "map_menu";
    case kSceneChallenge:
      return "challenge";
    case kSceneStage:
      return "stage";
    case kSceneOptions:
      return "options";
    default:
      return "none";
  }
}

// kSceneStage has no case here, so it gets the same empty list as an unknown type.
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

void Scene::dumpState(diag::JsonWriter& out) const {
  out.field("phase", phase);
}

}  // namespace kestrova::scenes
