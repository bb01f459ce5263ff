// Flows and the command machine, through the world's frame update: durations, sequential and
// parallel commands, loops, arrangements, a command's own conditions, its sound and animation,
// exclusion groups, latches, the stage-start trigger, death flows, types not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "script/command_types.h"
#include "script_fixture.h"

namespace kestrova::script::testing {
namespace {

using records::CommandDef;
using records::FlowDef;

// A hero on a floor with `flows`; the world is started.
struct HeroWith {
  explicit HeroWith(std::vector<FlowDef> flows, int hitLevel = 1) : f(20, 15, hitLevel) {
    f.floor(12);
    f.placeHero(3, 11).flows.assign(flows);
    started = f.start();
  }
  CharaFlows& flows() { return f.flowsOf(f.hero()); }
  FlowState& flow(size_t i) { return flows().flows[i]; }
  CommandState& state(size_t flow, size_t command) {
    return flows().commands[this->flow(flow).firstState + command];
  }
  void begin(size_t i) { f.script.startFlow(*f.world, f.hero(), i); }
  ScriptFixture f;
  bool started = false;
};

TEST(Machine, CommandsTakeTheirDurationsSequentiallyOrInParallel) {
  struct Case {
    const char* name;
    int hitLevel;
    std::vector<CommandDef> commands;
    int frames;        // the flow ends in this frame
    int secondStarts;  // the frame in which command 1 starts
  };
  const Case cases[] = {
      // A tenth of a second is 6 frames; a sequential command holds the flow until it ends.
      {"two waits", 1, {wait(1), wait(1)}, 12, 7},
      // The wait starts with the parallel one and the flow ends with it, abandoning the first.
      {"parallel first", 1, {wait(10, true), wait(5)}, 30, 1},
      // At level 2 a frame is two steps: still 6 frames a tenth.
      {"level 2", 2, {wait(1), wait(1)}, 12, 7},
      // Duration 0 runs one step.
      {"instant", 1, {wait(0), wait(0)}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeroWith h({flow(22, c.commands)}, c.hitLevel);
    ASSERT_TRUE(h.started);
    h.begin(0);
    for (int frame = 1; frame <= c.frames; ++frame) {
      h.f.step();
      EXPECT_EQ(h.state(0, 1).started || h.state(0, 1).done, frame >= c.secondStarts) << "frame " << frame;
      EXPECT_EQ(h.flow(0).running != 0, frame < c.frames) << "frame " << frame;
    }
  }
}

// A flow that ended starts its commands anew when it starts again; one started again while it
// runs keeps the command it was in (its steps already taken count).
TEST(Machine, StartingAFlowAgainRestartsItsCommandsOnlyAfterItEnded) {
  struct Case {
    const char* name;
    bool end;       // ended before it is started again
    int lineFrame;  // the frame of the code line after the wait
  };
  for (const Case& c : {Case{"ended, then started", true, 10}, Case{"started while it runs", false, 7}}) {
    SCOPED_TRACE(c.name);
    HeroWith h({flow(22, {wait(1), code("S1 = S1 + 1")})});
    ASSERT_TRUE(h.started);
    h.begin(0);
    h.f.steps(3);
    if (c.end) h.f.script.endFlow(*h.f.world, h.f.hero(), 0);
    h.begin(0);
    for (int frame = 4; frame <= 12; ++frame) {
      h.f.step();
      EXPECT_EQ(h.f.stageVar(1), frame >= c.lineFrame ? 1 : 0) << "frame " << frame;
    }
  }
}

TEST(Machine, LoopsAreExpandedBeforeTheFlowRuns) {
  struct Case {
    const char* name;
    std::vector<CommandDef> commands;
    int a, b, c;  // how often each code line runs
  };
  const CommandDef a = code("S1 = S1 + 1"), b = code("S2 = S2 + 1"), c = code("S3 = S3 + 1");
  const Case cases[] = {
      {"three times two", {command(kCmdLoop, {3, 2}), a, b, c}, 3, 3, 1},
      {"nested", {command(kCmdLoop, {2, 3}), a, command(kCmdLoop, {2, 1}), b, c}, 2, 4, 1},
      {"span past the end", {a, command(kCmdLoop, {3, 5}), b}, 1, 3, 0},
      {"no span", {command(kCmdLoop, {3, 0}), a}, 1, 0, 0},
      {"once", {command(kCmdLoop, {1, 2}), a, b}, 1, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HeroWith h({flow(22, k.commands)});
    ASSERT_TRUE(h.started);
    h.begin(0);
    h.f.steps(20);
    EXPECT_EQ(h.f.stageVar(1), k.a);
    EXPECT_EQ(h.f.stageVar(2), k.b);
    EXPECT_EQ(h.f.stageVar(3), k.c);
  }
  // The order is the loop's: [L(3, 2), A, B, C] runs A B A B A B C.
  HeroWith h({flow(22, {command(kCmdLoop, {3, 2}), a, b, c})});
  ASSERT_TRUE(h.started);
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < h.flow(0).stateCount; ++i) order.push_back(h.state(0, i).command);
  const uint32_t first = h.flow(0).entry().firstCommand;
  EXPECT_EQ(order, (std::vector<uint32_t>{first + 1, first + 2, first + 1, first + 2, first + 1, first + 2,
                                          first + 3}));
}

TEST(Machine, ArrangementsChangeTheNextCommandOfTheirType) {
  auto arrange = [](int type, int parameter, int op, int source, int operand) {
    return command(kCmdArrange, {type, parameter, op, source, operand});
  };
  constexpr int kBackground = 34, kStatus = 22, kStraight = 2, kShot = 11;
  struct Case {
    const char* name;
    std::vector<CommandDef> commands;  // the last one is the arranged command
    int32_t (*read)(const CommandContext&);
    int32_t expected;
  };
  auto parameter0 = [](const CommandContext& c) { return c.parameter(0); };
  const Case cases[] = {
      {"two in a row, in order",
       {arrange(kBackground, 0, 1, 3, 3), arrange(kBackground, 0, 3, 3, 2), command(kBackground, {1, 0})},
       parameter0,
       8},
      {"another type in between empties the list",
       {arrange(kBackground, 0, 1, 3, 3), wait(0), command(kBackground, {1, 0})},
       parameter0,
       1},
      {"product beyond the maximum",
       {arrange(kStatus, 0, 3, 3, 1000000), command(kStatus, {0, 0, 0, 0, 0, 0, 0, 0, 5})},
       [](const CommandContext& c) { return c.parameter(8); },
       999999},
      {"division by zero", {arrange(kBackground, 0, 4, 3, 0), command(kBackground, {4, 0})}, parameter0, 4},
      {"percent, half away from zero",
       {arrange(kBackground, 0, 6, 3, 150), command(kBackground, {3, 0})},
       parameter0,
       5},
      {"stage variable operand",
       {arrange(kBackground, 0, 0, 1, 5), command(kBackground, {1, 0})},
       parameter0,
       3},
      {"movement settings",
       {arrange(kStraight, 4, 1, 3, 400), command(kStraight)},
       [](const CommandContext& c) { return static_cast<int32_t>(c.move()->get(3)); },
       400},
      {"formation bounds",
       {arrange(kShot, 2, 0, 3, 100), command(kShot)},
       [](const CommandContext& c) { return static_cast<int32_t>(c.shot()->get(3, 0)); },
       40},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    HeroWith h({flow(22, k.commands)});
    ASSERT_TRUE(h.started);
    h.f.stageVar(5) = 3;
    h.begin(0);
    h.f.steps(static_cast<int>(k.commands.size()));
    const size_t last = k.commands.size() - 1;
    CommandState& s = h.state(0, last);
    ASSERT_TRUE(s.started || s.done);
    const FlowState& fl = h.flow(0);
    CommandContext ctx{h.f.script, *h.f.world, h.f.hero(), h.flows(),
                       &h.flow(0), s,          *fl.block,  fl.block->commands[s.command]};
    EXPECT_EQ(k.read(ctx), k.expected);
    // The shared definition is never written.
    const auto stored = fl.block->parametersOf(fl.block->commands[s.command]);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), k.commands.back().parameters.begin(),
                           k.commands.back().parameters.end()));
  }
}

// The machine steps a code line itself while its type has the table's own routine; a routine
// put in its place runs instead, from the next step on.
TEST(Machine, CodeLinesRunTheRoutineTheTableHolds) {
  HeroWith h({flow(0, {code("S1 = S1 + 1")})});
  ASSERT_TRUE(h.started);
  h.f.steps(2);
  EXPECT_EQ(h.f.stageVar(1), 2);
  static int calls = 0;
  calls = 0;
  h.f.script.commands().set(kCmdRunCode, {[](CommandContext& c) {
                                            ++calls;
                                            EXPECT_EQ(c.text(), "S1 = S1 + 1");
                                            return 0;
                                          },
                                          nullptr, true});
  h.f.steps(3);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(h.f.stageVar(1), 2);
  h.f.script.commands().set(kCmdRunCode, {runCodeLine, nullptr, true});
  h.f.steps(1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(h.f.stageVar(1), 3);
}

// A flow's line that changes its own character's HP or SP hands the change on, whichever name
// it reaches the character by (its target slot may hold the character itself) and whether the
// line runs as straight code or the general way; the lines that assign neither look for no
// change.
TEST(Machine, CodeLinesHandOnChangesOfTheirCharactersHpAndSp) {
  HeroWith h(
      {flow(22, {code("my.v1 = 5"), code("my.hp = my.hp - 3"), code("tg.hp = tg.hp + 1"), code("my.mhp = 10"),
                 code("my.sp = 4"), code("my.msp = 2"), code("S1 = (1)2 + my.hp"), code("my.hp = (0)5")})});
  ASSERT_TRUE(h.started);
  stage::Chara& hero = h.f.hero();
  hero.maxHp = 100, hero.hp = 40, hero.maxSp = 50, hero.sp = 0;
  hero.targets[0] = hero.serial;
  h.begin(0);
  h.f.steps(8);
  EXPECT_EQ(h.f.hooks.hpChanges, (std::vector<int>{-3, 1, -28, -5}));
  EXPECT_EQ(h.f.hooks.spChanges, (std::vector<int>{4, -2}));
  EXPECT_EQ(h.f.stageVar(1), 22);
  EXPECT_EQ(hero.hp, 5);
}

// A line acts in the first step of each frame it runs, its steps counted from the one it starts
// in, while its own conditions let it (a step they stop is not counted), whatever the
// sub-steps of a frame.
TEST(Machine, CodeLinesActOnceAFrameFromTheStepTheyStartIn) {
  struct Case {
    const char* name;
    int hitLevel, tenths;
    bool heldBack;  // its conditions fail in its first frame
    int acts;
  };
  const Case cases[] = {
      {"one step", 1, 0, false, 1},
      {"one step of three", 3, 0, false, 1},
      {"six frames", 1, 1, false, 6},
      {"six frames of three steps", 3, 1, false, 6},
      {"held back a frame", 3, 1, true, 5},
      {"held back, one step", 2, 0, true, 0},
      {"six frames of two steps", 2, 1, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandDef guarded = code("S1 = S1 + 1", c.tenths);
    guarded.condition.emplace();
    guarded.condition->set(records::cCondList::kEnabled, 1);
    guarded.condition->conditions = {condition(2, 1, 2, 9)};  // S9 >= 1
    HeroWith h({flow(22, {guarded})}, c.hitLevel);
    ASSERT_TRUE(h.started);
    h.f.stageVar(9) = c.heldBack ? 0 : 1;
    h.begin(0);
    h.f.step();
    h.f.stageVar(9) = 1;
    h.f.steps(9);
    EXPECT_EQ(h.f.stageVar(1), c.acts);
    EXPECT_FALSE(h.flow(0).running);
  }
}

TEST(Machine, ACommandRunsOnlyWhileItsOwnConditionsHold) {
  CommandDef guarded = code("S1 = S1 + 1");
  guarded.condition.emplace();
  guarded.condition->set(records::cCondList::kEnabled, 1);
  guarded.condition->conditions = {condition(2, 1, 2, 9)};  // S9 >= 1
  HeroWith h({flow(0, {guarded})});
  ASSERT_TRUE(h.started);
  h.f.steps(3);
  EXPECT_EQ(h.f.stageVar(1), 0);
  h.f.stageVar(9) = 1;
  h.f.steps(3);
  EXPECT_EQ(h.f.stageVar(1), 3);
}

TEST(Machine, SoundAndAnimationOfACommand) {
  CommandDef w = wait(2);
  w.set(CommandDef::kSound, 3);
  w.set(CommandDef::kAnimation, 5);
  CommandDef restricted = wait(2);
  restricted.set(CommandDef::kSound, 4);
  restricted.set(CommandDef::kSoundOnScreen, 1);
  ScriptFixture f(60, 15);
  f.floor(12);
  f.placeHero(3, 11).flows.assign(std::vector{flow(0, {w})});
  f.place(55, 11, "遠く").flows.assign(std::vector{flow(0, {restricted})});  // off screen
  ASSERT_TRUE(f.start());
  f.steps(3);
  EXPECT_EQ(f.hooks.sounds, (std::vector<int>{3}));  // once, when the command starts
  EXPECT_EQ(f.hero().animation, 5);                  // while it runs
  EXPECT_EQ(f.hooks.animations.size(), 3u);
}

TEST(Machine, UnknownTypesDoNothingAndAreLoggedOncePerStage) {
  HeroWith h({flow(0, {command(45), command(45, {}, 1)}), flow(0, {command(45)})});
  ASSERT_TRUE(h.started);
  h.f.steps(20);
  int lines = 0;
  for (const auto& l : h.f.hooks.logs) lines += l.find("Command type 45 is unknown") != std::string::npos;
  EXPECT_EQ(lines, 1);
  // A new stage logs again.
  h.f.world->SetStage({});
  h.f.steps(2);
  lines = 0;
  for (const auto& l : h.f.hooks.logs) lines += l.find("Command type 45 is unknown") != std::string::npos;
  EXPECT_EQ(lines, 2);
}

TEST(Flows, ExclusionGroupsKeepTheirFlowsApart) {
  FlowDef first = flow(0, {code("S1 = S1 + 1"), wait(1)}, 5);
  first.conditions = {condition(2, 0, 0, 9)};  // runs while S9 = 0
  const FlowDef second = flow(0, {code("S2 = S2 + 1")}, 5);
  const FlowDef other = flow(0, {code("S3 = S3 + 1")}, 6);
  HeroWith h({first, second, other});
  ASSERT_TRUE(h.started);
  h.f.step();
  h.f.stageVar(9) = 1;
  EXPECT_EQ(h.f.stageVar(1), 1);
  // The first holds group 5 for its 7 steps; group 6 runs meanwhile.
  h.f.steps(6);
  EXPECT_EQ(h.f.stageVar(2), 0);
  EXPECT_EQ(h.f.stageVar(3), 7);
  EXPECT_FALSE(h.flow(0).running);
  h.f.step();
  EXPECT_EQ(h.f.stageVar(2), 1);
}

TEST(Flows, TriggersCarryTheirSourceAndIdFilter) {
  // Three flows of the damage trigger: ID 5 puts the source into target slot 2 ("tg2"), ID 6
  // does not, ID 7 puts it into slot 3 but only while S9 = 1.
  FlowDef withTarget = flow(stage::kTriggerDamage, {code("S1 = tg2.hp")});
  withTarget.set(FlowDef::kId, 5);
  withTarget.set(FlowDef::kSetTarget, 1);
  withTarget.set(FlowDef::kTargetSlot, 1);
  FlowDef plain = flow(stage::kTriggerDamage, {code("S2 = S2 + 1")});
  plain.set(FlowDef::kId, 6);
  FlowDef guarded = flow(stage::kTriggerDamage, {code("S3 = tg3.hp")});
  guarded.set(FlowDef::kId, 7);
  guarded.set(FlowDef::kSetTarget, 1);
  guarded.set(FlowDef::kTargetSlot, 2);
  guarded.conditions = {condition(2, 1, 0, 9)};

  ScriptFixture f;
  f.floor(12);
  f.placeHero(3, 11).flows.assign(std::vector{withTarget, plain, guarded});
  f.place(15, 11, "敵");
  ASSERT_TRUE(f.start());
  stage::Chara& hero = f.hero();
  stage::Chara* enemy = f.chara("敵");
  ASSERT_NE(enemy, nullptr);
  enemy->hp = 42;
  auto fire = [&](int idFilter) {
    f.script.fireTrigger(*f.world, f.hero(), stage::kTriggerDamage, enemy, idFilter);
  };

  // Filtered to ID 6: only that flow starts, and no slot changes.
  fire(6);
  f.step();
  EXPECT_EQ(f.stageVar(1), 0);
  EXPECT_EQ(f.stageVar(2), 1);
  EXPECT_EQ(hero.targets, (std::array<int, 4>{-1, -1, -1, -1}));

  // Unfiltered: the flows whose conditions hold start; the source stays in the slot of a flow
  // that started and is put back where the conditions failed.
  fire(0);
  f.step();
  EXPECT_EQ(f.stageVar(1), 42);
  EXPECT_EQ(f.stageVar(2), 2);
  EXPECT_EQ(f.stageVar(3), 0);
  EXPECT_EQ(hero.targets, (std::array<int, 4>{-1, enemy->serial, -1, -1}));

  // A flow is considered once a frame: a second trigger in the same frame starts nothing.
  f.stageVar(9) = 1;
  fire(7);
  fire(7);
  f.step();
  EXPECT_EQ(f.stageVar(3), 42);
  EXPECT_EQ(hero.targets[2], enemy->serial);
  EXPECT_EQ(f.stageVar(2), 2);

  // A trigger no flow has does nothing.
  f.script.fireTrigger(*f.world, hero, stage::kTriggerItem, enemy, 0);
  f.step();
  EXPECT_EQ(f.stageVar(2), 2);
}

TEST(Flows, ConditionModesAndTheLatch) {
  struct Case {
    const char* name;
    int mode, latch;
    std::vector<records::ConditionDef> conditions;
    std::vector<std::pair<int, int>> frames;  // S8, S9 for each frame
    int starts;
  };
  const auto s8 = condition(2, 1, 0, 8), s9 = condition(2, 1, 0, 9);
  const Case cases[] = {
      {"all", 0, 0, {s8, s9}, {{1, 0}, {1, 1}, {0, 1}}, 1},
      {"any", 1, 0, {s8, s9}, {{1, 0}, {0, 0}, {0, 1}}, 2},
      {"no conditions, any", 1, 0, {}, {{0, 0}, {0, 0}}, 2},
      {"latched once true", 0, 1, {s9}, {{0, 0}, {0, 1}, {0, 0}, {0, 0}}, 3},
      {"not latched", 0, 0, {s9}, {{0, 0}, {0, 1}, {0, 0}, {0, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlowDef fl = flow(0, {code("S1 = S1 + 1")});
    fl.set(FlowDef::kConditionMode, c.mode);
    fl.set(FlowDef::kConditionLatch, c.latch);
    fl.conditions = c.conditions;
    HeroWith h({fl});
    ASSERT_TRUE(h.started);
    for (auto [v8, v9] : c.frames) {
      h.f.stageVar(8) = v8;
      h.f.stageVar(9) = v9;
      h.f.step();
    }
    EXPECT_EQ(h.f.stageVar(1), c.starts);
  }
}

TEST(Flows, StageStartFlowsRunTheirParallelActionsAtOnce) {
  HeroWith h({flow(21, {code("S1 = 7", 0, true), code("S2 = 8"), wait(0, true), code("S3 = 9", 0, true)})});
  ASSERT_TRUE(h.started);
  EXPECT_EQ(h.f.stageVar(1), 7);
  EXPECT_EQ(h.f.stageVar(2), 0);  // sequential: left out
  EXPECT_EQ(h.f.stageVar(3), 9);
  EXPECT_FALSE(h.flow(0).running);
  // A command that takes longer than its step is reported.
  HeroWith slow({flow(21, {code("S1 = 1", 1, true)})});
  ASSERT_TRUE(slow.started);
  EXPECT_EQ(slow.f.hooks.logs,
            (std::vector<std::string>{"使用時間0なので、ここにくることはあり得ないはず！"}));
}

// A flow that brings its character's HP to 0 stops the pass: the flows after it do not step in
// that sub-step; those before it did.
TEST(Flows, AFlowThatEndsItsCharactersLifeStopsTheFlowsAfterIt) {
  const FlowDef fatal = flow(0, {code("my.hp = 0")}), counting = flow(0, {code("S1 = S1 + 1")});
  struct Case {
    const char* name;
    std::vector<FlowDef> flows;
    int32_t counted;
  };
  const Case cases[] = {{"counted after", {fatal, counting}, 0},
                        {"counted before", {counting, fatal}, 1},
                        {"counted between", {fatal, counting, counting}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFixture f;
    f.floor(12);
    f.placeHero(3, 11);
    f.place(8, 11, "敵").flows.assign(c.flows);
    ASSERT_TRUE(f.start());
    f.step();
    EXPECT_EQ(f.stageVar(1), c.counted);
  }
}

TEST(Flows, WhileACharacterDiesOnlyItsDeathFlowsAdvance) {
  ScriptFixture f;
  f.floor(12);
  f.placeHero(3, 11);
  f.place(8, 11, "敵")
      .flows.assign(std::vector{flow(0, {code("my.hp = 0"), code("S1 = 5")}),
                                flow(3, {code("S2 = S2 + 1"), code("S3 = S3 + 1")})});
  ASSERT_TRUE(f.start());
  f.steps(3);
  EXPECT_EQ(f.stageVar(1), 0);
  EXPECT_EQ(f.stageVar(2), 1);
  EXPECT_EQ(f.stageVar(3), 0);  // one death pass: its first step only
  EXPECT_EQ(f.chara("敵"), nullptr);
}

TEST(Items, AnItemsCommandsRunAtOnceUntilOneStopsThem) {
  HeroWith h({});
  ASSERT_TRUE(h.started);
  records::ScriptList list(records::ScriptList::kCommands);
  CommandDef zero = code("my.hp = 0");
  zero.set(CommandDef::kSet, 1);
  zero.set(CommandDef::kType, 22);
  CommandDef one = code("S1 = 1");
  one.set(CommandDef::kSet, 1);
  one.set(CommandDef::kType, 22);
  CommandDef two = code("S2 = 1");
  two.set(CommandDef::kSet, 1);
  two.set(CommandDef::kType, 22);
  list.assign(std::vector{one, zero, two});
  EXPECT_EQ(h.f.script.runItemCommands(*h.f.world, h.f.hero(), list), 2);
  EXPECT_EQ(h.f.stageVar(1), 1);
  EXPECT_EQ(h.f.stageVar(2), 0);
}

TEST(Items, TheWorldRunsTheCommandsOfAnItemTheHeroTakes) {
  // An item under the hero: taking it raises the hero's item trigger and runs the item's
  // commands once (pick-up mode 0).
  ScriptFixture f;
  f.floor(12);
  f.placeHero(5, 11).flows.assign(std::vector{flow(stage::kTriggerItem, {code("S2 = S2 + 1")})});
  CommandDef add = code("S1 = S1 + 5");
  add.set(CommandDef::kSet, 1);
  add.set(CommandDef::kType, 22);
  records::ItemDef item = records::MakeItem("薬", 4);
  item.commands.assign(std::vector{add});
  f.stage.palette.items.push_back(item);
  f.stage.items.push_back(records::PlaceItem(5, 11, records::kLinkStage, 1));
  ASSERT_TRUE(f.start());
  f.steps(5);
  EXPECT_EQ(f.stageVar(1), 5);
  EXPECT_GE(f.stageVar(2), 1);
}

TEST(Items, FlowChangesOnTheHeroWaitForItsFlowPass) {
  auto change = [](int mode, int id, std::vector<FlowDef> flows) {
    CommandDef c = records::MakeCommand(kItemFlowChange, {mode, id}, 1);
    c.flows = std::move(flows);
    records::ScriptList list(records::ScriptList::kCommands);
    list.assign(std::vector{c});
    return list;
  };
  FlowDef counted = flow(0, {code("S5 = S5 + 1")});
  counted.set(FlowDef::kId, 7);
  FlowDef other = flow(0, {code("S6 = S6 + 1")});
  other.set(FlowDef::kId, 8);
  HeroWith h({other});
  ASSERT_TRUE(h.started);
  h.f.script.runItemCommands(*h.f.world, h.f.hero(), change(0, 0, {counted}));
  ASSERT_EQ(h.flows().flows.size(), 2u);
  h.f.step();
  EXPECT_EQ(h.f.stageVar(5), 1);
  FlowDef replacement = flow(0, {code("S7 = S7 + 1")});
  h.f.script.runItemCommands(*h.f.world, h.f.hero(), change(1, 7, {replacement}));
  h.f.step();
  EXPECT_EQ(h.f.stageVar(5), 1);
  EXPECT_EQ(h.f.stageVar(7), 1);
  h.f.script.runItemCommands(*h.f.world, h.f.hero(), change(2, 8, {}));
  EXPECT_EQ(h.flows().flows.size(), 1u);

  // Taken while the hero's flows run, the change joins after the pass.
  static const records::ScriptList* pending = nullptr;
  static bool waited = false;
  const records::ScriptList add = change(0, 0, {counted});
  pending = &add;
  h.f.script.commands().set(25, {[](CommandContext& c) {
                                   c.script.runItemCommands(c.stage, c.chara, *pending);
                                   waited = !c.flows.deferred.empty();
                                   return 0;
                                 },
                                 nullptr, true});
  records::ScriptList taker(records::ScriptList::kFlows);
  taker.assign(std::vector{flow(22, {command(25, {0, 0})})});
  const size_t before = h.flows().flows.size();
  h.f.script.addFlows(*h.f.world, h.f.hero(), taker.shared(), 0, 1, before);
  h.f.script.startFlow(*h.f.world, h.f.hero(), before);
  h.f.step();
  EXPECT_TRUE(waited);
  EXPECT_EQ(h.flows().flows.size(), before + 2);
}

// A character's flow and command lists lie in the memory its runtime keeps for the stage, which
// the state keeps alive: it outlives the runtime and the next stage. A copy of a character
// takes lists of its own.
TEST(Flows, ScriptStatesKeepTheMemoryTheyLieIn) {
  stage::ScriptSlot kept, copied;
  {
    HeroWith h({flow(stage::kTriggerAlways, {code("S1 = S1 + 1"), wait(1)})});
    ASSERT_TRUE(h.started);
    h.f.step();
    copied = h.f.hero().script;
    kept = std::move(h.f.hero().script);
    h.f.script.beginStage(*h.f.world);
  }
  auto* state = static_cast<CharaFlows*>(kept.get());
  auto* copy = static_cast<CharaFlows*>(copied.get());
  ASSERT_TRUE(state && copy);
  EXPECT_NE(state, copy);
  ASSERT_EQ(state->flows.size(), 1u);
  ASSERT_EQ(copy->flows.size(), 1u);
  EXPECT_EQ(state->flows[0].pc, 1);
  EXPECT_EQ(copy->flows[0].pc, 1);
  ASSERT_EQ(state->commands.size(), 2u);
  // Both grow where they lie.
  state->commands.resize(64);
  copy->commands.resize(64);
  EXPECT_EQ(state->commands[1].command, copy->commands[1].command);
}

// A flow added during a frame has not been considered yet: a later sub-step of that frame
// starts it when its trigger comes, though the trigger's other flows were all considered.
TEST(Flows, FlowsAddedDuringAFrameAreConsideredInItsLaterSubSteps) {
  FlowDef added = flow(stage::kTriggerAlways, {code("S5 = S5 + 1")});
  CommandDef adding = records::MakeCommand(kItemFlowChange, {0, 0}, 1);
  adding.flows = {added};
  static records::ScriptList change(records::ScriptList::kCommands);
  change.assign(std::vector{adding});
  // Three sub-steps a frame: the first starts the flow, the second finds every flow of the
  // trigger considered and the flow adds another, the third starts that one.
  HeroWith h({flow(stage::kTriggerAlways, {wait(0), command(25, {0, 0})})}, 3);
  ASSERT_TRUE(h.started);
  static int adds = 0;
  adds = 0;
  h.f.script.commands().set(25, {[](CommandContext& c) {
                                   if (adds++ == 0) c.script.runItemCommands(c.stage, c.chara, change);
                                   return 0;
                                 },
                                 nullptr, true});
  h.f.step();
  ASSERT_EQ(h.flows().flows.size(), 2u);
  EXPECT_EQ(h.f.stageVar(5), 1);
}

}  // namespace
}  // namespace kestrova::script::testing
