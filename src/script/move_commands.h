#pragma once
// Direction helpers the movement commands share with the warp.
#include "stage/stage.h"

namespace kestrova::script {

// One of the absolute directions ("左" 2 … "右下" 11) for a direction of the movement settings:
// "前", "後" and the input direction resolved against `facing` (0 left, 1 right) and the input
// of this frame; "前Y" is up and "後Y" down.
int absoluteDirection(const stage::Stage& stage, int direction, int facing);
// The unit step of an absolute direction (diagonals 1/sqrt(2) on both axes; y grows down).
void directionVector(int direction, double& x, double& y);

}  // namespace kestrova::script
