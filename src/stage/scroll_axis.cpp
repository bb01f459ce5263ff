/*
 * Moves one camera axis in world dots, by a fixed amount per sub-step or by centring the hero, and
 * holds the screen between two limits. The limits must be set before either kind of move, since
 * both read them.
 */
#include "stage/scroll_axis.h"

#include <cmath>

#include "stage/numeric.h"

namespace kestrova::stage {

int bitLength(int value) {
  int bits = 0;
  for (unsigned v = value > 0 ? static_cast<unsigned>(value) : 0u; v != 0; v >>= 1) ++bits;
  return bits;
}

void ScrollAxis::setAuto(bool on, int setting, int subSteps) {
  autoScroll = on ? 1 : 0;
  // A setting of 15 with 4 sub-steps gives 15 * 0.1 / 4 = 0.375 dots per sub-step.
  speed = on ? setting * 0.1 / static_cast<double>(subSteps) : 0.0;
}

void ScrollAxis::setLimits(bool useLower, int lowerCell, bool useUpper, int upperCell) {
  lower = useLower ? stageStart + lowerCell * 32 : stageStart;
  if (useUpper) {
    // The + 1 keeps the upper cell itself in view.
    upper = stageStart + (upperCell + 1) * 32;
    if (upper < lower) upper = lower;
  } else {
    upper = stageEnd;
  }
}

void ScrollAxis::step() {
  position += speed;
  clamp();
}

void ScrollAxis::clamp() {
  if (position < lower) {
    position = lower;
    atLimit = 1;
  } else if (position + screenSize >= upper) {
    position = upper - screenSize;
    // If the limits are closer together than the screen, the lower one wins.
    if (position < lower) position = lower;
    atLimit = 1;
  } else {
    atLimit = 0;
  }
}

void ScrollAxis::follow(double heroPos, int heroSize) {
  const double half = axis == 0 ? 320 : 240;
  position = heroPos - (half - heroSize / 2);
  if (position < lower)
    position = lower;
  else if (position + screenSize >= upper)
    position = upper - screenSize;
  // A stage narrower than the screen keeps the camera at its lower limit.
  if (position < lower) position = lower;
}

}  // namespace kestrova::stage
