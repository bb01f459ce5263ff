#pragma once
// What a frame of the world looks like from outside: the summary `--dump-state` prints and a
// hash of the whole world state, so two runs can be compared frame by frame.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova::stage {

class Stage;

// 64-bit hash of every field of every character, item and shot, the block map's changed
// cells, the scroll axes, the stage variables, the score, the timers and the random state.
uint64_t stateHash(const Stage& stage);
// The hash as 16 lower-case hex digits.
std::string hashText(uint64_t hash);

// The stage's keys of a state line, in this order: "stage_frame", "substeps", "score", "time"
// (null without a time limit), "scroll", "hero", "characters", "items", "shots", "variables",
// "hash". The scene puts "frame", "scene" and "phase" before them.
nlohmann::ordered_json stateJson(const Stage& stage);

}  // namespace kestrova::stage
