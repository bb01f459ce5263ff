#pragma once
// Which class plays each scene type.
#include "scenes/scene.h"
#include "scenes/services.h"

#include <memory>
#include <string>

namespace kestrova::scenes {

// The scene of `type`: the title, the stage, or a BlankScene for the scenes still to come. Throws
// std::runtime_error when a service the scene needs is missing.
std::unique_ptr<Scene> createScene(int32_t type, const SceneServices& services);

// Empty when `services` holds every service some scene needs; otherwise the message start-up
// reports ("the scenes need the drawing, sound services, which start-up did not provide").
std::string checkSceneServices(const SceneServices& services);

}  // namespace kestrova::scenes
