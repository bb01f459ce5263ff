/*
 * Holds the one shared SceneContext, built on the first context() call.
 */
#include "scenes/scene_context.h"

namespace kestrova::scenes {

SceneContext& context() {
  static SceneContext instance;
  return instance;
}

}  // namespace kestrova::scenes
