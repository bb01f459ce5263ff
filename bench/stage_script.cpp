// Scripting under load: 1,000 active characters at hit level 10 (ten sub-steps a frame), each
// running a flow of ten code lines with a condition list, one command a sub-step: every
// sub-step every character starts a command and evaluates a code line, half of them behind
// a condition list of their own, and every frame the flow's conditions are checked anew.
// Reports the real-time factor (simulated seconds per second on one thread; the limit is 1,
// the target 20), the same world without flows for comparison, and the heap one character's
// flows take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "heap_counter.h"
#include "platform/random.h"
#include "records/stage_fixtures.h"
#include "script/script_runtime.h"
#include "stage/stage.h"
#include "stage/state_dump.h"

namespace {

using namespace kestrova;
using records::CharaDef;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 300, kHeight = 100;
constexpr int kCharacters = 1000;

records::FlowDef scriptedFlow() {
  const char* lines[] = {"my.v1 = my.v1 + 1",
                         "my.v2 = (my.v1 * 3 + 7) % 11",
                         "S1 = S1 + my.v2 - my.v2",
                         "my.v3 = rand(1, 6) * 2",
                         "my.v4 = my.hp - my.v3 / 2",
                         "C10 = C10 + 1",
                         "my.v5 = my.v1 % 4 + pl.hp * 0",
                         "my.v6 = (my.v5 + (my.v4 - 3)) * 2",
                         "my.v7 = my.cid + my.z + my.mark",
                         "my.v8 = my.v8 + my.v7 - my.v7 + 1"};
  std::vector<records::CommandDef> commands;
  for (int i = 0; i < 10; ++i) {
    records::CommandDef c = records::MakeCommand(37);
    c.set(records::CommandDef::kDuration, 0);
    c.text(1) = lines[i];
    if (i % 2) {
      c.condition.emplace();
      c.condition->set(records::cCondList::kEnabled, 1);
      c.condition->conditions = {records::MakeCondition(3, -1, 2)};  // v0 >= -1
    }
    commands.push_back(c);
  }
  records::FlowDef f = records::MakeFlow(1, 0, commands);
  records::ConditionDef stageVar = records::MakeCondition(2, 0, 2);  // S1 >= 0
  stageVar.set(records::ConditionDef::kLeftVar, 1);
  records::ConditionDef hp = records::MakeCondition(4, 0, 4);  // HP > 0
  hp.set(records::ConditionDef::kLeftStatus, 1);
  f.conditions = {stageVar, hp};
  return f;
}

records::StageData scriptStage(bool scripted) {
  records::InitSerialization();
  records::StageData s;
  records::SetStageSize(s, kWidth, kHeight);
  records::SetTypicalBoxes(s);
  s.setDouble(records::StageData::kGravity, 0.6);
  s.SetHitLevel(10);
  s.palette.blocks = {records::EmptyBlock(), records::MakeBlock("床", 1)};
  // The characters are placements of one palette entry and inherit its flows, as placed
  // enemies do: they share one compiled block.
  std::vector<records::FlowDef> flows;
  if (scripted) flows.push_back(scriptedFlow());
  s.palette.charas = {records::EmptyChara(), records::MakeChara("敵", 1, flows)};
  s.palette.items = {records::EmptyItem()};
  for (int y = 9; y < kHeight; y += 10)
    for (int x = 0; x < kWidth; ++x)
      s.blocks.push_back(
          records::PlaceBlock(static_cast<int16_t>(x), static_cast<int16_t>(y), records::kLinkStage, 1));
  s.palette.charas[1].set(CharaDef::kActivityRange, 3);  // active everywhere
  CharaDef hero = records::MakeChara("主人公", 0);
  hero.cellX = 2;
  hero.cellY = 8;
  hero.itemLink = -1;
  s.charas.push_back(hero);
  for (int i = 0; i < kCharacters; ++i)
    s.charas.push_back(records::PlaceChara(static_cast<int16_t>(4 + (i / 10) * 2 + i % 2),
                                           static_cast<int16_t>(8 + 10 * (i % 10)), records::kLinkStage, 1));
  s.variableNames.resize(1000);
  records::ResolveInheritance(s);
  return s;
}

struct World {
  explicit World(bool scripted) : stage(scriptStage(scripted)) {
    world.setScript(&script);
    stage::StageStart start;
    start.input = &input;
    world.SetStage(start);
  }
  records::StageData stage;
  records::SystemData system;
  Random random{1};
  InputDevice input;
  script::ScriptRuntime script;
  stage::Stage world{stage, system, nullptr, random};
};

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Argument 1: the characters run their flows; 0: the same world without flows, to set the
// scripting's share apart.
void BM_ScriptedStage(benchmark::State& state) {
  World w(state.range(0) != 0);
  for (int i = 0; i < 30; ++i) w.world.frame(w.input);
  double best = 1e9, bestCpu = 1e9;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = threadSeconds();
    for (int i = 0; i < 60; ++i) w.world.frame(w.input);  // one simulated second
    bestCpu = std::min(bestCpu, threadSeconds() - c0);
    best = std::min(best, seconds(Clock::now() - t0));
  }
  size_t active = 0;
  for (auto& c : w.world.charas) active += c->active && !c->removed;
  // Every character ran its ten lines once a frame.
  const int32_t lines = w.world.charas.empty() ? 0 : w.world.charas.front()->variables[1];
  state.counters["real_time_factor"] = 1.0 / best;    // target: at least 20
  state.counters["cpu_time_factor"] = 1.0 / bestCpu;  // the same against this thread's CPU time
  state.counters["active"] = static_cast<double>(active);
  state.counters["frames_scripted"] = lines;
  state.counters["sub_steps_per_frame"] = w.world.settings.subSteps;
  state.SetLabel("hash " + stage::hashText(stage::stateHash(w.world)));  // the same world after a speed-up
  if (active < kCharacters) state.SkipWithError("characters left the stage");
}
BENCHMARK(BM_ScriptedStage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

// The heap one character's script state takes (flow and command states), made the way a
// summon is. The runtime keeps the lists in pools of its own that reuse what freed states gave
// back, so the states are made anew in a fresh stage's pools: the figure counts those too.
void BM_ScriptBytesPerCharacter(benchmark::State& state) {
  World w(true);
  double perCharacter = 0;
  for (auto _ : state) {
    for (auto& c : w.world.charas) c->script.reset(nullptr);
    auto use = bench::measureHeap([&] {
      w.script.beginStage(w.world);
      for (auto& c : w.world.charas) w.script.setUpCharacter(w.world, *c);
    });
    perCharacter = static_cast<double>(use.kept) / static_cast<double>(w.world.charas.size());
  }
  state.counters["script_bytes_per_character"] = perCharacter;
}
BENCHMARK(BM_ScriptBytesPerCharacter)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
