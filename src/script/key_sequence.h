#pragma once
// Key sequences of flows matched against the input history of input device 0.
//
// A step's keys are the eight directions (up, down, left, right, up-left, up-right,
// down-left, down-right: each the direction word being exactly that value) and the eight
// buttons. A key marked "押" matches at a time when it is held and has been held for a number
// of frames inside the step's window (any number with the any-duration switch); "離" when it
// is up and was released before. The last step must match in the current frame, each earlier
// step at most `interval` + 1 frames before a match of the step after it.
#include <cstdint>

#include "input/input_device.h"
#include "records/script_block.h"

namespace kestrova::script {

// Longer sequences never match; the frames looked back are bounded too.
inline constexpr size_t kMaxKeySteps = 64;
inline constexpr int kMaxKeyWindow = 4096;

// Key index -> what it reads: direction values for 0..7, buttons from 8.
inline constexpr uint16_t kKeyDirections[8] = {kDirUp,
                                               kDirDown,
                                               kDirLeft,
                                               kDirRight,
                                               kDirUp | kDirLeft,
                                               kDirUp | kDirRight,
                                               kDirDown | kDirLeft,
                                               kDirDown | kDirRight};
inline constexpr int kKeyCount = 16;

// `facingLeft`: relative steps swap left and right (and the diagonals) for such a character.
bool matchKeySequence(const InputDevice& input, const records::ScriptBlock& block,
                      const records::FlowEntry& flow, bool facingLeft);

// Whether the keys marked "押" in the flow's last key step are held now (as its key mode asks);
// true for a flow without key steps or without such keys.
bool lastKeyHeld(const InputDevice& input, const records::ScriptBlock& block, const records::FlowEntry& flow,
                 bool facingLeft);

}  // namespace kestrova::script
