// Action commands through real stages: status and variable operations, targets, warps, stage
// clear, flow operations and background changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "records/stage_fixtures.h"
#include "script_fixture.h"

namespace kestrova::script::testing {
namespace {

using records::CharaDef;
using records::CommandDef;

// "ステータスの操作" with its 18 parameters given by position.
CommandDef statusOp(std::vector<std::pair<int, int32_t>> set) {
  CommandDef c = command(22);
  // Pairs are applied in order, so a later pair for the same position replaces an earlier one.
  // Positions not named keep what command(22) put there.
  for (auto [i, v] : set) c.parameters[static_cast<size_t>(i)] = v;
  return c;
}

// Positions in the parameter list of command 22 only. The target, warp and summon tests below use
// other commands, whose numbers are written out because these names do not fit them.
enum : int {
  kWhat = 0,
  kSet = 1,
  kIndex = 2,
  kSubject = 3,
  kStatus = 4,
  kOp = 5,
  kOperand = 6,
  kConstant = 7,
  kRandomMin = 8,
  kRandomMax = 9,
  kOperandSet = 10,
  kOperandIndex = 11,
  kPercent = 14,
  kHpMode = 15,
  kSpare = 17,
};

// Each case runs one operation in a fixture of its own for a single step, then reads back one
// value, so no case sees what another left behind.
TEST(ActionCommands, StatusAndVariableOperations) {
  using Setup = std::function<void(ScriptFixture&)>;
  using Read = std::function<int64_t(ScriptFixture&)>;
  const Setup s1is10 = [](ScriptFixture& f) { f.stageVar(1) = 10; };
  const Read s1 = [](ScriptFixture& f) { return f.stageVar(1); };
  const Read hp = [](ScriptFixture& f) { return f.hero().hp; };
  // Aims the operation at stage variable 1, the one s1 reads. In a set position 1 means the stage
  // variables and 0 the common ones, as the variable operand case shows by reading common variable
  // 2.
  auto var = [](int op, int32_t v) {
    return std::vector<std::pair<int, int32_t>>{
        {kWhat, 1}, {kSet, 1}, {kIndex, 1}, {kOp, op}, {kConstant, v}};
  };
  // Status 1 is HP. The subject is not named, so the cases rely on the default being the character
  // that runs the command, here the hero.
  auto hpOp = [](int op, int32_t v) {
    return std::vector<std::pair<int, int32_t>>{{kStatus, 1}, {kOp, op}, {kConstant, v}};
  };
  // Both lists are taken by value, so a can be extended and returned. Settings from b come last
  // and would win in statusOp over the same position in a.
  auto with = [](std::vector<std::pair<int, int32_t>> a, std::vector<std::pair<int, int32_t>> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> parameters;
    Setup setup;
    Read read;
    int64_t expected;
  };
  const Setup none = [](ScriptFixture&) {};
  // The expected values follow from S1 = 10 or from HP starting at 100. Division drops the
  // remainder (10 / 3 = 3), but "X %" rounds: 55 % of 10 is 5.5 and gives 6. With kPercent the
  // constant is a share of the current value, so adding 50 gives 10 + 5 = 15. For HP at 50, taking
  // 10 % of the maximum leaves 50 - 10 = 40, and 10 % of the current value leaves 50 - 5 = 45.
  // Dividing by zero or taking a remainder by zero leaves the variable unchanged.
  const Case cases[] = {
      {"=", var(0, 5), s1is10, s1, 5},
      {"+", var(1, 3), s1is10, s1, 13},
      {"-", var(2, 3), s1is10, s1, 7},
      {"x", var(3, 3), s1is10, s1, 30},
      {"/", var(4, 3), s1is10, s1, 3},
      {"/ by zero leaves it", var(4, 0), s1is10, s1, 10},
      {"mod", var(5, 3), s1is10, s1, 1},
      {"mod zero leaves it", var(5, 0), s1is10, s1, 10},
      {"X %", var(6, 55), s1is10, s1, 6},
      {"percentage of the current value", with(var(1, 50), {{kPercent, 1}}), s1is10, s1, 15},
      {"random operand, bounds in either order",
       with(var(0, 0), {{kOperand, 1}, {kRandomMin, 7}, {kRandomMax, 7}}), s1is10, s1, 7},
      {"variable operand", with(var(0, 0), {{kOperand, 3}, {kOperandSet, 0}, {kOperandIndex, 2}}),
       [](ScriptFixture& f) { f.commonVar(2) = 4; }, s1, 4},
      {"variables are not clamped", var(3, 1000000), s1is10, s1, 10000000},
      {"HP minus", hpOp(2, 30), none, hp, 70},
      {"HP as % of its maximum", with(hpOp(2, 10), {{kHpMode, 1}}),
       [](ScriptFixture& f) { f.hero().hp = 50; }, hp, 40},
      {"HP as % of its current value", with(hpOp(2, 10), {{kHpMode, 2}}),
       [](ScriptFixture& f) { f.hero().hp = 50; }, hp, 45},
      {"HP clamped to its maximum", hpOp(1, 50), none, hp, 100},
      {"an invincible subject changes", hpOp(2, 30), [](ScriptFixture& f) { f.hero().invincibleMode = 1; },
       hp, 70},
      {"the sparing switch spares it", with(hpOp(2, 30), {{kSpare, 1}}),
       [](ScriptFixture& f) { f.hero().invincibleMode = 1; }, hp, 100},
      {"a lower maximum lowers HP", {{kStatus, 3}, {kOp, 0}, {kConstant, 40}}, none, hp, 40},
      {"ID clamped to its range",
       {{kStatus, 5}, {kOp, 0}, {kConstant, 500}},
       none,
       [](ScriptFixture& f) -> int64_t { return f.hero().id; },
       99},
      {"character variable",
       {{kStatus, 0}, {kIndex, 3}, {kOp, 0}, {kConstant, -8}},
       none,
       [](ScriptFixture& f) -> int64_t { return f.hero().variables[3]; },
       -8},
      {"score of the system",
       {{kSubject, 5}, {kStatus, 3}, {kOp, 1}, {kConstant, 250}},
       none,
       [](ScriptFixture& f) -> int64_t { return f.world->score; },
       250},
      {"unlimited lives stay",
       {{kSubject, 5}, {kStatus, 4}, {kOp, 2}, {kConstant, 1}},
       [](ScriptFixture& f) { f.script.lives() = 999999; },
       [](ScriptFixture& f) -> int64_t { return f.script.lives(); },
       999999},
      {"lives",
       {{kSubject, 5}, {kStatus, 4}, {kOp, 2}, {kConstant, 1}},
       none,
       [](ScriptFixture& f) -> int64_t { return f.script.lives(); },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFixture f;
    f.floor(12);
    f.placeHero(3, 11).flows.assign(std::vector{flow(0, {statusOp(c.parameters), wait(100)})});
    ASSERT_TRUE(f.start());
    // The setup writes to the running world, so it has to come after start() and before the step
    // whose command reads those values.
    c.setup(f);
    f.step();
    EXPECT_EQ(c.read(f), c.expected);
  }
}

// 100 - 500 would be negative. HP stops at 0 instead, and the death is reported by the same step
// that ran the command, not by the next one.
TEST(ActionCommands, HpBroughtToZeroKillsTheHero) {
  ScriptFixture f;
  f.floor(12);
  f.placeHero(3, 11).flows.assign(
      std::vector{flow(0, {statusOp({{kStatus, 1}, {kOp, 2}, {kConstant, 500}})})});
  ASSERT_TRUE(f.start());
  EXPECT_EQ(f.step(), stage::FrameResult::HeroDied);
  EXPECT_EQ(f.hero().hp, 0);
}

// Target slot 0 of an enemy at cell 18 of a 40-cell stage: candidates of group 1 at cells 5
// (on screen, id 5) and 21 (off screen but nearer, id 7).
TEST(ActionCommands, TargetsByRangeGroupAndId) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int32_t>> parameters;
    const char* expected;  // null: the slot is empty
  };
  // Positions in command 21, as the cases use them: 1 picks the method (0 the hero, 2 the nearest,
  // 3 by properties), 2 the group, 4 how the screen counts, 9 and 10 an ID, and 11 to 13 a
  // character variable and the value it must have.
  const Case cases[] = {
      {"nearest, on screen first", {{1, 2}, {2, 1}, {4, 0}}, "近"},
      {"nearest of all", {{1, 2}, {2, 1}, {4, 1}}, "遠"},
      {"nearest on screen", {{1, 2}, {2, 1}, {4, 2}}, "近"},
      {"by ID", {{1, 3}, {2, 1}, {9, 1}, {10, 7}}, "遠"},
      {"by ID in all groups", {{1, 3}, {3, 1}, {9, 1}, {10, 5}}, "近"},
      {"an ID nobody has empties the slot", {{1, 3}, {2, 1}, {9, 1}, {10, 9}}, nullptr},
      {"the hero", {{1, 0}}, "主人公"},
      {"by character variable", {{1, 3}, {2, 1}, {11, 1}, {12, 2}, {13, 3}, {14, 0}}, "遠"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFixture f(40, 15);
    f.floor(12);
    f.placeHero(1, 11);
    // This candidate stands 6 cells from the searcher at cell 18 and the next one only 3 cells
    // away. Plain distance therefore picks the other one, and this one wins only when the screen
    // counts.
    CharaDef& near = f.place(12, 11, "近");
    near.set(CharaDef::kGroup, 1);
    near.set(CharaDef::kId, 5);
    CharaDef& far = f.place(21, 11, "遠");
    far.set(CharaDef::kGroup, 1);
    far.set(CharaDef::kId, 7);
    CommandDef set = command(21);
    for (auto [i, v] : c.parameters) set.parameters[static_cast<size_t>(i)] = v;
    CharaDef& me = f.place(18, 11, "自分");
    // Group 3 keeps the searcher itself out of the searches in group 1.
    me.set(CharaDef::kGroup, 3);
    me.flows.assign(std::vector{flow(0, {set, wait(100)})});
    ASSERT_TRUE(f.start());
    // Variables belong to the running character and not to its definition, so this is set after
    // start(). It makes this character the match for the case that looks for variable 2 equal to
    // 3.
    f.chara("遠")->variables[2] = 3;
    // The slot starts filled so that a -1 afterwards must come from the command and not from a
    // slot that was empty all along.
    f.chara("自分")->targets[0] = f.hero().serial;  // replaced or emptied
    f.step();
    const int serial = f.chara("自分")->targets[0];
    if (!c.expected) {
      EXPECT_EQ(serial, -1);
    } else {
      // The slot holds a serial, not a pointer, so it is looked up in the world. The assertion
      // below stops the case if no character has that serial.
      stage::Chara* t = serial >= 0 ? f.world->findBySerial(serial) : nullptr;
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t, std::string(c.expected) == "主人公" ? &f.hero() : f.chara(c.expected));
    }
  }
}

// Distances are in dots along x. A half-block is 16 dots and a cell 32, so 2 half-blocks give 32,
// and the sign follows the direction moved.
TEST(ActionCommands, WarpsMoveByTheirDistanceAndNotIntoWalls) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, int32_t>> settings;
    double dx, dy;
  };
  // Settings 8 and 9 name the target cell, here (8, 11). In the last case 4 half-blocks are 64
  // dots, two cells, which leads from cell 4 into the wall at cell 6, and the character must not
  // move at all.
  const Case cases[] = {
      {"right by 2 half-blocks", {{2, 3}, {24, 2}}, 32, 0},
      {"forward (facing left)", {{2, 0}, {24, 2}}, -32, 0},
      {"to a stage cell (its top-left)", {{1, 5}, {8, 8}, {9, 11}, {10, 4}, {12, 1}}, 4 * 32 - 8 + 4, 0},
      {"into a wall: stays", {{2, 3}, {24, 4}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFixture f(30, 15);
    f.floor(12);
    // Two blocks, one above the other, stand on the floor in column 6. The shorter warps to the
    // right do not reach them.
    f.stage.blocks.push_back(records::PlaceBlock(6, 11, records::kLinkStage, 1));
    f.stage.blocks.push_back(records::PlaceBlock(6, 10, records::kLinkStage, 1));
    f.placeHero(1, 11);
    CharaDef& d = f.place(4, 11, "敵");
    // The long wait holds the flow after the warp. Flows start again when they run out, so without
    // it the warp would be repeated during the later steps and the distance would add up.
    d.flows.assign(std::vector{flow(0, {records::MakeMove(20, c.settings, 0), wait(100)})});
    ASSERT_TRUE(f.start());
    stage::Chara& e = *f.chara("敵");
    f.step();
    // The starting point is taken from previousX because x may already include the warp once the
    // first step is over.
    const double x0 = e.previousX;
    f.steps(3);
    EXPECT_NEAR(e.x - x0, c.dx, 1.0);
  }
}

TEST(ActionCommands, StageClearByNumberAndByPath) {
  for (bool byPath : {false, true}) {
    ScriptFixture f;
    f.floor(12);
    // The first parameter picks the mode: 1 takes the stage number from the second parameter, 2
    // takes the path from text 1.
    CommandDef clear = byPath ? command(17, {2}) : command(17, {1, 4});
    if (byPath) clear.text(1) = "next";
    f.placeHero(3, 11).flows.assign(std::vector{flow(0, {clear})});
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.step(), stage::FrameResult::StageEnd);
    if (byPath)
      EXPECT_EQ(f.world->nextStagePath, "next");
    else
      EXPECT_EQ(f.world->nextStageNumber, 4);
  }
}

// The list is run directly through runItemCommands, so no item has to be placed or touched. Its
// second command would set S1 to 1, and S1 staying 0 proves that the stage clear ended the list.
TEST(ActionCommands, StageClearEndsAnItemsCommandList) {
  ScriptFixture f;
  f.floor(12);
  f.placeHero(3, 11);
  records::ItemDef item = records::MakeItem("旗", 1);
  item.commands.assign(std::vector{records::MakeCommand(2, {0}, 1), [] {
                                     // Item lists have command numbers of their own: 22 is a code
                                     // line here, while command(22) in a character's flow is the
                                     // status operation.
                                     CommandDef c = records::MakeCommand(22, {}, 1);
                                     c.text(1) = "S1 = 1";
                                     return c;
                                   }()});
  // The palette has to be filled before start(), since the definition is looked up in the running
  // world afterwards.
  f.stage.palette.items.push_back(item);
  ASSERT_TRUE(f.start());
  const records::ItemDef* def = f.world->itemDefinition(2, 1);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(f.script.runItemCommands(*f.world, f.hero(), def->commands), 1);
  EXPECT_EQ(f.stageVar(1), 0);
  EXPECT_EQ(f.world->nextStageNumber, 2);
}

// The first flow deletes itself and has a code line after that command. S1 must stay 0, so nothing
// after the deletion runs, although the flow is removed only later.
TEST(ActionCommands, DeletingTheRunningFlowHappensAfterItsStep) {
  ScriptFixture f;
  f.floor(12);
  f.placeHero(3, 11).flows.assign(
      std::vector{flow(0, {command(16, {4, 0, 0, 0}), code("S1 = S1 + 1")}), flow(0, {code("S2 = S2 + 1")})});
  ASSERT_TRUE(f.start());
  f.steps(3);
  EXPECT_EQ(f.stageVar(1), 0);
  EXPECT_EQ(f.flowsOf(f.hero()).flows.size(), 1u);
  // The second flow counts in all three steps, including the one in which the first flow goes. If
  // the removal made the loop pass over it in that step, this would be 2.
  EXPECT_EQ(f.stageVar(2), 3);
}

TEST(ActionCommands, AFlowOperationPausesFlowsByID) {
  ScriptFixture f;
  f.floor(12);
  records::FlowDef counter = flow(0, {code("S1 = S1 + 1", 10)});
  counter.set(records::FlowDef::kId, 9);
  // Six steps of waiting, then flow 9 is paused (after it counted in the seventh frame).
  records::FlowDef pauser = flow(0, {wait(1), command(16, {2, 2, 9, 0}), wait(100)});
  // The counter stands before the pauser, so in the seventh frame it still counts before it is
  // paused. That gives 7 and not 6.
  f.placeHero(3, 11).flows.assign(std::vector{counter, pauser});
  ASSERT_TRUE(f.start());
  f.steps(10);
  EXPECT_EQ(f.stageVar(1), 7);
  // Ten more steps show that the pause lasts and that the count did not merely stop for a moment.
  f.steps(10);
  EXPECT_EQ(f.stageVar(1), 7);
  EXPECT_TRUE(f.flowsOf(f.hero()).flows[0].paused);
}

TEST(ActionCommands, BackgroundsChangeOnlyWhenTheyExist) {
  ScriptFixture f;
  f.floor(12);
  f.stage.backgrounds.resize(2);
  f.stage.backgrounds[1].set(1, 1);  // shown
  // The first command names background 5 of 2 and must do nothing. The second names background 2,
  // which is index 1, because commands count backgrounds from 1.
  f.placeHero(3, 11).flows.assign(
      std::vector{flow(0, {command(34, {5, 2}), command(34, {2, 2}), wait(100)})});
  ASSERT_TRUE(f.start());
  f.steps(3);
  EXPECT_EQ(f.world->working.backgrounds[1].get(1), 0);
  // The other background is compared with the stage as loaded, which shows that neither command
  // touched it.
  EXPECT_EQ(f.world->working.backgrounds[0].get(1), f.loaded.backgrounds[0].get(1));
}

}  // namespace
}  // namespace kestrova::script::testing

namespace kestrova::script::testing {
namespace {

TEST(ActionCommands, ASwordLastsAsLongAsItsFrames) {
  // The fixture keeps only a pointer to this database, so it is declared first and outlives the
  // fixture.
  records::ProjectDatabase db;
  db.swordTypes.resize(2);
  for (int duration : {2, 3}) {
    records::SwordFrame frame;
    frame.values[1] = duration;  // tenths
    frame.values[4] = 24;        // width
    frame.values[5] = 8;         // height
    db.swordTypes[1].frames.push_back(frame);
  }
  ScriptFixture f(20, 15, 2);
  f.script.database = &db;
  f.floor(12);
  CommandDef sword = records::MakeCommand(12);
  // Selects sword type 1, the entry that received the two frames above.
  sword.shot->set(54, 1);
  f.placeHero(3, 11).flows.assign(std::vector{flow(0, {sword, wait(100)})});
  ASSERT_TRUE(f.start());
  f.step();
  // The command takes its duration from the sword's frames: 2 + 3 = 5 tenths, and 5 * 6 * 2 = 60.
  EXPECT_EQ(f.flowsOf(f.hero()).commands[0].duration, 5 * 6 * 2);
  ASSERT_EQ(f.world->shots.size(), 1u);
  EXPECT_EQ(f.world->shots[0]->projectile, 0);
  EXPECT_EQ(f.world->shots[0]->owner, f.hero().serial);
}

}  // namespace
}  // namespace kestrova::script::testing

namespace kestrova::script::testing {
namespace {

TEST(ActionCommands, AWarpToTheScreenAnchorsUntilMovementIsCancelled) {
  ScriptFixture f(30, 15);
  f.floor(12);
  f.placeHero(1, 11);
  CharaDef& d = f.place(4, 11, "敵");
  d.set(CharaDef::kFlying, 1);
  // The warp goes to cell (5, 3) of the screen, which is 5 * 32 = 160 dots across and 3 * 32 = 96
  // down. The wait leaves about six steps in which the anchor can be seen before move command 8
  // cancels it.
  d.flows.assign(std::vector{flow(0, {records::MakeMove(20, {{1, 5}, {8, 5}, {9, 3}, {12, 2}}, 0), wait(1),
                                      records::MakeMove(8, {}, 0), wait(100)})});
  ASSERT_TRUE(f.start());
  f.step();
  stage::Chara& e = *f.chara("敵");
  EXPECT_EQ(e.x, f.world->scrollX.position + 160);
  EXPECT_EQ(e.y, f.world->scrollY.position + 96);
  EXPECT_TRUE(e.anchorX && e.anchorY);
  EXPECT_EQ(e.anchorScreenX, 160);
  // With the first step this makes nine, enough to get past the six-step wait and reach the
  // cancelling command.
  f.steps(8);
  EXPECT_FALSE(e.anchorX || e.anchorY);
}

}  // namespace
}  // namespace kestrova::script::testing

namespace kestrova::script::testing {
namespace {

// A summon command of `type` from palette entry 1 of the stage palette: one object per clone,
// three clones two cells apart.
CommandDef summonCommand(int type, std::initializer_list<std::pair<int, int32_t>> members) {
  CommandDef c = records::MakeCommand(type);
  c.set(CommandDef::kDuration, 0);
  c.shot->set(1, 1);    // one object per formation
  c.shot->set(13, 2);   // two clones beside the first
  c.shot->set(15, 64);  // each 64 dots further
  c.shot->set(52, 1);   // palette entry 1
  c.shot->set(53, 1);   // of the stage palette
  // Applied last, so a case can replace any of the defaults set above.
  for (auto [member, value] : members) c.shot->set(member, value);
  return c;
}

// A stage with a summoner at cell 5 and palette entries for it to summon. Call start() and check
// its result before children(), which reads the summoner's serial. The summoner is null until
// then.
struct SummonStage {
  ScriptFixture f{30, 15};
  stage::Chara* summoner = nullptr;
  explicit SummonStage(std::vector<CommandDef> commands) {
    f.floor(12);
    // Each summoned character adds 1 to S1 once and then waits, so S1 tells how many of them have
    // run their own flow.
    CharaDef summoned = records::MakeChara("子", 1, {flow(0, {code("S1 = S1 + 1"), wait(100)})});
    summoned.set(CharaDef::kActivityRange, 3);
    summoned.set(CharaDef::kGroup, 1);
    f.stage.palette.charas.push_back(summoned);
    f.stage.palette.items.push_back(records::MakeItem("コイン", 1));
    f.placeHero(1, 11);
    // Keeps the summoner's flow from starting over and summoning again while the test goes on
    // stepping.
    commands.push_back(wait(100));
    f.place(5, 11, "召喚者").flows.assign(std::vector{flow(0, commands)});
  }
  bool start() {
    if (!f.start()) return false;
    summoner = f.chara("召喚者");
    return summoner != nullptr;
  }
  std::vector<stage::Chara*> children() {
    std::vector<stage::Chara*> out;
    // Characters already removed can still be in the list and are skipped. The pointers returned
    // belong to the world, so fetch them again after stepping.
    for (auto& c : f.world->charas)
      if (!c->removed && c->parent == summoner->serial) out.push_back(c.get());
    return out;
  }
};

TEST(ActionCommands, SummonedCharactersJoinTheirGroupAndLiveTheirTime) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, int32_t>> members;
    int group;     // -1: the summoner's
    int lifetime;  // frames, 0 endless
  };
  // Member 57 picks where the group comes from: 0 the palette entry, 1 the summoner, 2 the number
  // in member 24. One tenth of a second is 6 frames.
  const Case cases[] = {
      {"the entry's own group, endless", {}, 1, 0},
      {"the summoner's group", {{57, 1}}, -1, 0},
      {"the group by number, for one tenth of a second", {{57, 2}, {24, 5}, {41, 1}, {37, 1}}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummonStage s({summonCommand(14, c.members)});
    ASSERT_TRUE(s.start());
    // Group 3 differs from the entry's own group 1 and from the numbered group 5, so each case can
    // pass only with the group from its own source.
    s.summoner->group = 3;
    s.f.step();
    auto children = s.children();
    ASSERT_EQ(children.size(), 3u);
    const int group = c.group < 0 ? 3 : c.group;
    for (size_t i = 0; i < children.size(); ++i) {
      EXPECT_EQ(children[i]->cloneValue, static_cast<int>(i));
      EXPECT_EQ(children[i]->group, group);
      const auto& list = s.f.world->groups[static_cast<size_t>(group)];
      // The group number and the world's list for that group have to agree, so both are checked.
      EXPECT_NE(std::find(list.begin(), list.end(), children[i]), list.end());
    }
    EXPECT_EQ(s.summoner->children.size(), 3u);
    // Two cells apart, in a row.
    EXPECT_EQ(children[1]->x - children[0]->x, children[2]->x - children[1]->x);
    // The equal signed gaps above show that the clones go on in one direction. Here only the size
    // of the gap counts: 64 dots, two cells.
    EXPECT_EQ(std::abs(children[1]->x - children[0]->x), 64);
    // Their own flows run.
    s.f.step();
    EXPECT_EQ(s.f.stageVar(1), 3);
    // Ten more steps outlast the lifetime of 6 frames, so the timed characters are gone while the
    // endless ones are all still there.
    s.f.steps(10);
    EXPECT_EQ(s.children().size(), c.lifetime ? 0u : 3u);
  }
}

// The command's flows are added to the entry's own and do not replace them: three characters give
// S1 = 3 * 1 and S2 = 3 * 10. The first step summons them and the second runs their flows.
TEST(ActionCommands, SummonedCharactersTakeTheFlowsTheCommandCarries) {
  CommandDef summon = summonCommand(14, {});
  summon.flows = {flow(0, {code("S2 = S2 + 10"), wait(100)})};
  SummonStage s({summon});
  ASSERT_TRUE(s.start());
  s.f.steps(2);
  EXPECT_EQ(s.f.stageVar(1), 3);
  EXPECT_EQ(s.f.stageVar(2), 30);
}

TEST(ActionCommands, SummonedItemsAndBlocks) {
  {
    SummonStage s({summonCommand(15, {})});
    ASSERT_TRUE(s.start());
    const size_t before = s.f.world->items.size();
    s.f.step();
    EXPECT_EQ(s.f.world->items.size(), before + 3);
  }
  // Blocks by mode: summon, remove, summon where none and remove where one. The summoner's row
  // (cells y = 11) gets the blocks; a second command of the same mode runs on the next frame.
  struct Case {
    const char* name;
    int first, second;
    int expected;  // solid cells in the row afterwards
  };
  // Mode 0 summons, 1 removes and 2 toggles each cell. Toggling twice fills three empty cells and
  // then clears them again.
  const Case cases[] = {
      {"summon twice", 0, 0, 3},
      {"summon, then remove", 0, 1, 0},
      {"toggle twice", 2, 2, 0},
      {"summon, then toggle", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SummonStage s({summonCommand(13, {{56, c.first}}), summonCommand(13, {{56, c.second}})});
    ASSERT_TRUE(s.start());
    // The row holding the middle of the summoner's body. Dividing by 32 and rounding down turns
    // dots into a cell number, so 352 to 383 give row 11.
    const int row = static_cast<int>(std::floor((s.summoner->y + s.summoner->height / 2) / 32));
    auto solid = [&] {
      int n = 0;
      for (int x = 0; x < s.f.world->blocks.stride(); ++x)
        n += s.f.world->blocks.cell(s.f.world->blocks.index(x, row)).definition != nullptr;
      return n;
    };
    s.f.step();
    // Only the first command has run by now, because the second one waits for the next step.
    EXPECT_EQ(solid(), c.first == 1 ? 0 : 3);
    s.f.step();
    EXPECT_EQ(solid(), c.expected);
  }
}

}  // namespace
}  // namespace kestrova::script::testing
