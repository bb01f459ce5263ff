// The stage world under load: a 300 x 100 cell stage at hit level 10 (ten sub-steps a frame)
// with 500 active characters walking, jumping, riding and pushing moving block characters
// across floors with gaps, pillars and springs. Reports the real-time factor (simulated
// seconds per wall-clock second on one thread; the limit is 1, the target 20) and the heap
// bytes one character takes. With shots: the characters belong to four groups that hit each
// other and keep 300 shots flying; the time of a sub-step, of its shot pass and of its hit
// judgement is reported for 100, 500 and 2,000 characters on stages that grow with them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "heap_counter.h"
#include "platform/random.h"
#include "records/fixture_builder.h"
#include "records/stage_fixtures.h"
#include "stage/hits.h"
#include "stage/shots.h"
#include "stage/stage.h"
#include "stage/state_dump.h"

namespace {

using namespace kestrova;
using records::CharaDef;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 300, kHeight = 100;
constexpr int kCharacters = 575;  // platforms crush some on the way: about 500 stay active
constexpr int kBlockCharacters = 60;

// `characters` characters (about one in ten a block character) over a stage `width` cells
// wide; with `groups` above 1 the characters belong to groups 1..groups in turn.
records::StageData stressStage(int characters = kCharacters, int width = kWidth, int groups = 1) {
  const int blockCharacters = std::max(1, characters * kBlockCharacters / kCharacters);
  records::InitSerialization();
  records::StageData s;
  records::SetStageSize(s, width, kHeight);
  records::SetTypicalBoxes(s);
  s.setDouble(records::StageData::kGravity, 0.6);
  s.SetHitLevel(10);
  records::BlockDef spring = records::MakeBlock("ばね", 2);
  spring.set(records::BlockDef::kEffect, 1);
  spring.set(records::BlockDef::kEffectValue, 5);
  s.palette.blocks = {records::EmptyBlock(), records::MakeBlock("床", 1), spring};
  s.palette.charas = {records::EmptyChara(), records::MakeChara("主人公", 0)};
  s.palette.items = {records::EmptyItem()};
  auto block = [&](int x, int y, int entry) {
    s.blocks.push_back(
        records::PlaceBlock(static_cast<int16_t>(x), static_cast<int16_t>(y), records::kLinkStage, entry));
  };
  // Floors every ten rows with gaps to fall through, pillars to turn at, springs to bounce on.
  for (int y = 9; y < kHeight; y += 10)
    for (int x = 0; x < width; ++x) {
      const bool gap = y != kHeight - 1 && (x + y) % 23 < 2;
      if (gap) continue;
      block(x, y, (x * 7 + y) % 41 == 0 ? 2 : 1);
      if ((x + 3 * y) % 19 == 0 && y > 9) block(x, y - 1, 1);
    }
  // Walls at both ends: nobody walks off the stage.
  for (int y = 0; y < kHeight; ++y) {
    block(0, y, 1);
    block(width - 1, y, 1);
  }
  auto chara = [&](int x, int y, int control, bool blockChara) {
    CharaDef d = records::MakeChara(blockChara ? "台" : "敵", control);
    d.cellX = static_cast<int16_t>(x);
    d.cellY = static_cast<int16_t>(y);
    d.itemLink = -1;
    d.set(CharaDef::kActivityRange, 3);  // active everywhere
    d.set(CharaDef::kBlockChara, blockChara ? 1 : 0);
    d.set(CharaDef::kDirection, (x + y) % 2);
    d.set(CharaDef::kMaxHp, 99999);  // shots hit them all day
    if (groups > 1 && control != 0) {
      d.set(CharaDef::kGroup, 1 + static_cast<int>(s.charas.size()) % groups);
      d.set(CharaDef::kBodyImpact, 0);  // body hits raise their triggers, no knock-back
    }
    s.charas.push_back(d);
  };
  chara(2, 8, 0, false);
  for (int i = 0; i < characters; ++i) {
    const int row = 5 + 10 * (i % 10);  // they drop onto their floor
    const int x = 4 + (i / 10) * (width - 10) / (characters / 10) + (i % 3);
    chara(x, row, 1, i % std::max(1, characters / blockCharacters) == 0);
  }
  s.variableNames.resize(1000);
  records::ResolveInheritance(s);
  return s;
}

// Built-in motion in place of scripts: walkers turn at walls and jump now and then; block
// characters patrol.
class Motion : public stage::StageScript {
 public:
  void runFlows(stage::Stage& s, stage::Chara& c, bool dying) override {
    if (dying) return;
    if (c.contactLeft) c.direction = 1;
    if (c.contactRight) c.direction = 0;
    const double sign = c.direction ? 1.0 : -1.0;
    if (c.blockChara) {
      if (s.frameCount % 240 == 0 && s.subStep == 1) c.direction ^= 1;
      c.dx += sign * 0.08;
      return;
    }
    c.dx += sign * (c.isHero() ? 0.25 : 0.15);
    if (s.onGround(c) && s.random.range(0, 599) == 0) c.vy = s.jumpVelocity(3, c.isHero());
  }
};

struct World {
  records::StageData stage;
  records::SystemData system;
  Random random{1};
  Motion motion;
  InputDevice input;
  stage::Stage world{stage, system, nullptr, random};
  explicit World(records::StageData s = stressStage()) : stage(std::move(s)) {
    world.setScript(&motion);
    world.SetStage({});
    // The hero must live through the run (a dead hero stops the world): no crushing, no
    // damage.
    world.hero().invincibleTime = 1 << 30;
    world.hero().invincibleMode = 1;
  }
};

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// CPU time of this thread: on a shared machine the wall clock also counts the other programs.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keeps `count` shots flying: the characters take turns firing straight shots of power 1 that
// live a second, left or right as they face, of the group `group` (-1: the shooter's own, so
// they hit the other groups).
class ShotLoad {
 public:
  explicit ShotLoad(int count, int group = -1) : count_(count), group_(group) {
    pattern_.speed = 60;
    pattern_.power = 1;
    pattern_.lifetimeOn = 1;
    pattern_.lifetime = 10;
    pattern_.vanishesOnHit = 1;
  }
  void topUp(stage::Stage& s) {
    int live = 0;
    for (const auto& shot : s.shots) live += shot->live();
    for (int tries = 0; live < count_ && tries < 4 * count_; ++tries) {
      if (s.charas.empty()) return;
      stage::Chara& c = *s.charas[next_++ % s.charas.size()];
      if (c.removed || c.dead || c.blockChara) continue;
      pattern_.group = group_ >= 0 ? group_ : c.group;
      live += stage::fireShots(s, c, pattern_);
    }
  }

 private:
  int count_, group_;
  size_t next_ = 0;
  stage::ShotPattern pattern_;
};

// The world's own shot pass and hit judgement, timed.
class TimedHits : public stage::HitJudge {
 public:
  double seconds = 0;
  int groupContacts(stage::Stage& s) override {
    const double t0 = threadSeconds();
    const int r = HitJudge::groupContacts(s);
    seconds += threadSeconds() - t0;
    return r;
  }
};
class TimedShots : public stage::ShotSystem {
 public:
  double seconds = 0;
  void step(stage::Stage& s, int subStep) override {
    const double t0 = threadSeconds();
    ShotSystem::step(s, subStep);
    seconds += threadSeconds() - t0;
  }
};

void BM_StressStage(benchmark::State& state) {
  World w;
  // Let the crowd spread out before measuring.
  for (int i = 0; i < 120; ++i) w.world.frame(w.input);
  double best = 1e9, bestCpu = 1e9;
  size_t active = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = threadSeconds();
    for (int i = 0; i < 60; ++i) w.world.frame(w.input);  // one simulated second
    bestCpu = std::min(bestCpu, threadSeconds() - c0);
    best = std::min(best, seconds(Clock::now() - t0));
  }
  for (auto& c : w.world.charas) active += c->active && !c->removed;
  state.counters["real_time_factor"] = 1.0 / best;    // target: at least 20
  state.counters["cpu_time_factor"] = 1.0 / bestCpu;  // the same against this thread's CPU time
  state.counters["characters"] = static_cast<double>(w.world.charas.size());
  state.counters["active"] = static_cast<double>(active);
  state.counters["sub_steps_per_frame"] = w.world.settings.subSteps;
  state.SetLabel("hash " + stage::hashText(stage::stateHash(w.world)));  // the same world after a speed-up
  if (w.world.hero().dead) state.SkipWithError("the hero died: the world stopped");
}
BENCHMARK(BM_StressStage)->Unit(benchmark::kMillisecond)->Iterations(20);

// The stress stage with 300 shots in the air, fired by its characters (group 0) as group 1: they
// hit the characters (the hero takes no damage) and vanish.
void BM_StressStageShots(benchmark::State& state) {
  World w;
  ShotLoad shots(300, 1);
  for (int i = 0; i < 120; ++i) {
    shots.topUp(w.world);
    w.world.frame(w.input);
  }
  double best = 1e9, bestCpu = 1e9;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = threadSeconds();
    for (int i = 0; i < 60; ++i) {
      shots.topUp(w.world);
      w.world.frame(w.input);
    }
    bestCpu = std::min(bestCpu, threadSeconds() - c0);
    best = std::min(best, seconds(Clock::now() - t0));
  }
  size_t active = 0, live = 0;
  for (auto& c : w.world.charas) active += c->active && !c->removed;
  for (auto& s : w.world.shots) live += s->live();
  state.counters["real_time_factor"] = 1.0 / best;    // target: at least 20
  state.counters["cpu_time_factor"] = 1.0 / bestCpu;  // the same against this thread's CPU time
  state.counters["active"] = static_cast<double>(active);
  state.counters["shots"] = static_cast<double>(live);
  state.SetLabel("hash " + stage::hashText(stage::stateHash(w.world)));
  if (w.world.hero().dead) state.SkipWithError("the hero died: the world stopped");
}
BENCHMARK(BM_StressStageShots)->Unit(benchmark::kMillisecond)->Iterations(20);

// One sub-step against the number of characters, the stage growing with them (the same
// crowding), four groups and 300 shots: the whole sub-step, its shot pass and its hit
// judgement. Hit tests look only across groups and only at boxes that can reach each other, so
// their time per character stays flat where testing every pair of two groups would grow with
// the count.
void BM_SubStepByCharacters(benchmark::State& state) {
  const int characters = static_cast<int>(state.range(0));
  World w(stressStage(characters, std::max(40, kWidth * characters / 500), 4));
  TimedHits hits;
  TimedShots shotPass;
  w.world.setHits(&hits);
  w.world.setShots(&shotPass);
  ShotLoad shots(300);
  for (int i = 0; i < 60; ++i) {
    shots.topUp(w.world);
    w.world.frame(w.input);
  }
  double best = 1e9, bestHits = 0, bestShots = 0;
  for (auto _ : state) {
    hits.seconds = shotPass.seconds = 0;
    const double c0 = threadSeconds();
    for (int i = 0; i < 60; ++i) {
      shots.topUp(w.world);
      w.world.frame(w.input);
    }
    const double t = threadSeconds() - c0;
    if (t < best) {
      best = t;
      bestHits = hits.seconds;
      bestShots = shotPass.seconds;
    }
  }
  const double subSteps = 60.0 * w.world.settings.subSteps;
  double pairs = 0;  // what testing every pair across two groups would take
  for (size_t i = 0; i < 8; ++i)
    for (size_t j = i + 1; j < 8; ++j)
      pairs += static_cast<double>(w.world.groups[i].size()) * static_cast<double>(w.world.groups[j].size());
  state.counters["characters"] = static_cast<double>(w.world.charas.size());
  state.counters["us_per_substep"] = best / subSteps * 1e6;
  state.counters["hits_us_per_substep"] = bestHits / subSteps * 1e6;
  state.counters["shots_us_per_substep"] = bestShots / subSteps * 1e6;
  state.counters["hits_ns_per_character"] =
      bestHits / subSteps * 1e9 / static_cast<double>(w.world.charas.size());
  state.counters["cross_group_pairs"] = pairs;
  state.counters["real_time_factor"] = 1.0 / best;
  state.SetLabel("hash " + stage::hashText(stage::stateHash(w.world)));
  if (w.world.hero().dead) state.SkipWithError("the hero died: the world stopped");
}
BENCHMARK(BM_SubStepByCharacters)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The heap one more character takes (its object, boxes and lists), made the way a summon is.
void BM_BytesPerCharacter(benchmark::State& state) {
  World w;
  double perCharacter = 0;
  for (auto _ : state) {
    const records::CharaDef& def = w.world.working.charas[1];
    auto use = bench::measureHeap([&] {
      for (int i = 0; i < 1000; ++i) w.world.createCharacter(def, 20 + i % 200, 15 + (i / 200) * 10);
    });
    perCharacter = static_cast<double>(use.kept) / 1000;
  }
  state.counters["bytes_per_character"] = perCharacter;
  state.counters["sizeof_Chara"] = sizeof(stage::Chara);
}
BENCHMARK(BM_BytesPerCharacter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
