#pragma once
// Volumes in hundredths of a decibel (millibels), as the project's data and options give them.
#include <array>

namespace kestrova::sound {

inline constexpr int kSilentMillibels = -10000;

// Attenuation of the sound-effect volume option 0..10.
inline constexpr std::array<int, 11> kVolumeLevelAttenuation = {-10000, -3000, -2000, -1300, -800, -500,
                                                                -300,   -150,  -80,   -30,   0};

// The attenuation for a volume option; levels outside 0..10 are clamped.
int attenuationForVolumeLevel(int level);
// Linear amplitude for a volume in millibels: 10^(mB / 2000); -10000 and below are silence.
float gainFromMillibels(int millibels);
int clampMillibels(int millibels);

}  // namespace kestrova::sound
