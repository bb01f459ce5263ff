/*
 * Filters repeated scene music requests and names the services a set of needs lacks.
 */
#include "scenes/services.h"

namespace kestrova::scenes {

void SoundService::requestSceneMusic(int32_t number, int32_t play, int32_t entry) {
  // Asking for number 5 with play 1 twice in a row returns here the second time. Number 0 or play
  // 0 goes through every time, and forgetSceneMusic makes the next request go through too.
  if (number != 0 && play != 0 && number == lastSceneMusic_ && lastSceneMusicPlay_ != 0) return;
  lastSceneMusic_ = number;
  lastSceneMusicPlay_ = play;
  playMusic(entry, 0);
}

std::string missingServices(const SceneServices& services, unsigned needs) {
  const struct {
    unsigned need;
    bool present;
    const char* name;
  } all[] = {
      {kNeedInput, services.input != nullptr, "input"}, {kNeedDraw, services.draw != nullptr, "drawing"},
      {kNeedSound, services.sound != nullptr, "sound"}, {kNeedFlow, services.flow != nullptr, "game flow"},
      {kNeedFiles, services.files != nullptr, "files"},
  };
  std::string missing;
  for (const auto& s : all) {
    if (!(needs & s.need) || s.present) continue;
    if (!missing.empty()) missing += ", ";
    missing += s.name;
  }
  return missing;
}

}  // namespace kestrova::scenes
