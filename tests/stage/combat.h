#pragma once
// Helpers of the combat tests: patterns, cells and a fixture that plays with the world's own
// hit judgement.
#include <algorithm>

#include "stage/shots.h"
#include "world_fixture.h"

namespace kestrova::stage::testing {

// One shot in `direction` at `speed` tenths of a dot per frame, of group `group`.
inline ShotPattern straightShot(int direction, int speed, int group = 0, int power = 0) {
  ShotPattern p;
  p.direction = direction;
  p.speed = speed;
  p.group = group;
  p.power = power;
  return p;
}

// Starts the fixture with the world's hit judgement (the fixture's own only counts pick-ups).
inline bool startCombat(WorldFixture& f, uint32_t seed = 1) {
  if (!f.start(seed)) return false;
  f.world->setHits(nullptr);
  return true;
}

// The world dot of a stage cell's left (top) edge.
inline double cellDot(int cell) {
  return (cell + 10) * 32.0;
}

inline int liveShots(const Stage& s, int group = -1) {
  return static_cast<int>(std::count_if(s.shots.begin(), s.shots.end(), [&](const auto& p) {
    return p->live() && (group < 0 || p->base.group == group);
  }));
}

inline Shot* firstShot(Stage& s) {
  for (auto& p : s.shots)
    if (p->live()) return p.get();
  return nullptr;
}

inline int count(const DrivingScript& script, int serial, int trigger, int source) {
  int n = 0;
  for (const auto& r : script.raised) n += r.serial == serial && r.trigger == trigger && r.source == source;
  return n;
}

}  // namespace kestrova::stage::testing
