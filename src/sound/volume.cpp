/*
 * Turns volume option levels and millibel volumes into attenuations and linear gains, bringing
 * input that is out of range back to the nearest limit.
 */
#include "sound/volume.h"

#include <algorithm>
#include <cmath>

namespace kestrova::sound {

int attenuationForVolumeLevel(int level) {
  level = std::clamp(level, 0, static_cast<int>(kVolumeLevelAttenuation.size()) - 1);
  return kVolumeLevelAttenuation[static_cast<size_t>(level)];
}

float gainFromMillibels(int millibels) {
  if (millibels <= kSilentMillibels) return 0.0f;
  if (millibels >= 0) return 1.0f;
  // -2000 gives 0.1, -600 about 0.5.
  return static_cast<float>(std::pow(10.0, millibels / 2000.0));
}

int clampMillibels(int millibels) {
  return std::clamp(millibels, kSilentMillibels, 0);
}

}  // namespace kestrova::sound
