#pragma once
// Conversions of world positions to whole numbers. Positions come from stage files and
// scripts: a value out of the int range (or not a number) must not make the conversion
// undefined.
#include <cmath>

namespace kestrova::stage {

// Truncation toward zero, as a cast, saturated to +-2^30; NaN gives 0.
inline int toInt(double v) {
  constexpr double kLimit = 1073741824.0;
  if (!(v > -kLimit)) return v != v ? 0 : -1073741824;
  if (!(v < kLimit)) return 1073741824;
  return static_cast<int>(v);
}

// floor(v), saturated the same way.
inline int floorToInt(double v) {
  return toInt(std::floor(v));
}

}  // namespace kestrova::stage
