#pragma once
// One scroll axis of the camera: follows the hero or scrolls by itself, and keeps the stage's
// edges and the world's outer limit for the position clamps.
#include "stage/numeric.h"

namespace kestrova::stage {

struct ScrollAxis {
  double position = 0;       // world dot of the screen's left (top) edge
  int atLimit = 0;           // the last clamp stopped the axis
  int axis = 0;              // 0 horizontal, 1 vertical
  int screenSize = 640;      // 640 or 480
  int lower = 0, upper = 0;  // the screen stays inside [lower, upper)
  int stageStart = 320, stageEnd = 0;
  int margin = 10;
  int outerLimit = 0;              // end of the world for objects
  int span = 0;                    // cells, size + 20
  int stride = 0, strideBits = 0;  // horizontal only
  double speed = 0;                // auto-scroll dots per sub-step
  int autoScroll = 0;

  // `setting` in tenths of a dot per frame, `subSteps` = N.
  void setAuto(bool on, int setting, int subSteps);
  void setLimits(bool useLower, int lowerCell, bool useUpper, int upperCell);
  void step();
  void clamp();
  // The camera follows the hero (only when the axis does not scroll by itself): `heroPos` and
  // `heroSize` along this axis. The at-limit flag is left alone.
  void follow(double heroPos, int heroSize);
  int toScreen(double worldPos, int graphicOffset) const {
    if (autoScroll) return toInt(worldPos) - toInt(position) - graphicOffset;
    return toInt(worldPos - position - graphicOffset);
  }
  // Auto-scroll speed that carries objects this sub-step: 0 at a limit.
  double carrySpeed() const { return atLimit ? 0.0 : speed; }
};

// Bit length of a positive value: the number of bits needed to write it.
int bitLength(int value);

}  // namespace kestrova::stage
