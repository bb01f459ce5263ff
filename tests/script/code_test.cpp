// Code lines: precedence, ranges per property, the side effects of assignments, and the
// messages of bad lines.
#include "script/code.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/random.h"
#include "script/statuses.h"
#include "script_fixture.h"

namespace kestrova::script::testing {
namespace {

class CodeTest : public ::testing::Test {
 public:
  void SetUp() override {
    f.floor(12);
    f.placeHero(3, 11);
    f.place(8, 11, "敵");
    ASSERT_TRUE(f.start());
    hero().maxHp = 100;
    hero().hp = 40;
  }
  stage::Chara& hero() { return f.hero(); }
  stage::Chara& enemy() { return *f.chara("敵"); }
  // Runs `line` for the hero; the result, or nothing after an error.
  std::optional<int32_t> run(std::string_view line) {
    auto program = code::compile(line);
    int32_t value = 0;
    if (!code::run(*program, {f.script, *f.world, hero()}, &value)) return std::nullopt;
    return value;
  }

  struct Outcome {
    std::optional<int32_t> value;
    std::array<int32_t, 9> mine{}, target{};
    int32_t hp = 0, maxHp = 0, id = 0, targetHp = 0;
    std::array<int32_t, 6> stage{};
    int32_t common = 0, score = 0, lives = 0, pending = 0;
    uint32_t random = 0;
    std::vector<std::string> errors;
    bool operator==(const Outcome&) const = default;
  };
  // Runs a line the quick way or by the general reduction alone, from the same world, and
  // gives what it read, wrote, drew and said.
  Outcome play(const code::Program& program, bool general) {
    hero().variables = {0, 5, -3, 0, 0, 0, 0, 0, 0};
    hero().hp = 40;
    hero().maxHp = 100;
    hero().id = 0;
    hero().targets = {enemy().serial, -1, -1, -1};
    enemy().variables = {0, 0, 7, 0, 0, 0, 0, 0, 0};
    enemy().hp = 30;
    for (int i = 1; i <= 5; ++i) f.stageVar(i) = 0;
    f.stageVar(2) = 17;
    f.stageVar(3) = 4;
    f.stageVar(4) = INT32_MIN;
    f.commonVar(10) = 3;
    f.world->score = 50;
    f.script.lives() = 3;
    f.world->hpChangePending = 0;
    f.random.seed(77);
    f.hooks.errors.clear();
    Outcome o;
    int32_t value = 0;
    const code::Env env{f.script, *f.world, hero()};
    if (general ? code::runGeneral(program, env, &value) : code::run(program, env, &value)) o.value = value;
    o.mine = hero().variables;
    o.target = enemy().variables;
    o.hp = hero().hp;
    o.maxHp = hero().maxHp;
    o.id = hero().id;
    o.targetHp = enemy().hp;
    for (int i = 0; i < 6; ++i) o.stage[static_cast<size_t>(i)] = f.stageVar(i);
    o.common = f.commonVar(10);
    o.score = f.world->score;
    o.lives = f.script.lives();
    o.pending = f.world->hpChangePending;
    o.random = f.random.state();
    o.errors = f.hooks.errors;
    return o;
  }

  ScriptFixture f;
};

TEST_F(CodeTest, LinesStoreWhatTheirPrecedenceAndRangesGive) {
  struct Case {
    const char* line;
    int32_t result;
    int32_t (*read)(CodeTest&);
  };
  const Case cases[] = {
      {"my.hp = 5 + 3 * 2", 11, [](CodeTest& t) { return t.hero().hp; }},   // "*" before "+"
      {"S1 = 10 - 3 - 2", 5, [](CodeTest& t) { return t.f.stageVar(1); }},  // left to right
      {"S1 = 2 * (3 + 4) - 10 / 3", 11, [](CodeTest& t) { return t.f.stageVar(1); }},
      {"S1 = -7 / 2", -3, [](CodeTest& t) { return t.f.stageVar(1); }},  // truncating
      {"S1 = -7 % 3", -1, [](CodeTest& t) { return t.f.stageVar(1); }},
      {"S1 = ((2 + 3) * (1 + 1)) * 2", 20, [](CodeTest& t) { return t.f.stageVar(1); }},
      {"C7 = 2147483647 + 1", INT32_MIN, [](CodeTest& t) { return t.f.commonVar(7); }},  // 32 bits
      {"my.cid = 150", 99, [](CodeTest& t) { return t.hero().id; }},
      {"my.imp = 0 - 50", -20, [](CodeTest& t) { return t.hero().bodyImpact; }},
      {"my.z = 9", 7, [](CodeTest& t) { return t.hero().layer; }},
      {"my.hp = (my.mhp * 2)", 100, [](CodeTest& t) { return t.hero().hp; }},
      {"my.hp = 0 - 5", 0, [](CodeTest& t) { return t.hero().hp; }},
      {"my.v3 = 1234567", 999999, [](CodeTest& t) { return t.hero().variables[3]; }},
      {"my.mhp = 25", 25, [](CodeTest& t) { return t.hero().hp; }},  // HP follows the maximum down
      {"S1 = my.hp", 40, [](CodeTest& t) { return t.f.stageVar(1); }},
      {"S1 = pl.hp + my.time", 40, [](CodeTest& t) { return t.f.stageVar(1); }},  // no time limit: 0
      {"sys.score = 1000000", 999999, [](CodeTest& t) { return t.f.world->score; }},
      {"sys.life = 150", 99, [](CodeTest& t) { return t.f.script.lives(); }},
      {"S1 = 3  +   4", 7, [](CodeTest& t) { return t.f.stageVar(1); }},  // runs of spaces are one
      {"S1 = 5 S2 = 6", 6, [](CodeTest& t) { return t.f.stageVar(2); }},  // "=" left to right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    hero().hp = 40;
    hero().maxHp = 100;
    f.stageVar(1) = 0;
    f.script.lives() = 3;
    const auto result = run(c.line);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(c.read(*this), c.result);
  }
  EXPECT_TRUE(f.hooks.errors.empty());
}

TEST_F(CodeTest, RandDrawsBetweenItsArgumentsInEitherOrder) {
  bool seen[7] = {};
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(run("S2 = rand(6, 1)"));
    ASSERT_GE(f.stageVar(2), 1);
    ASSERT_LE(f.stageVar(2), 6);
    seen[f.stageVar(2)] = true;
  }
  for (int v = 1; v <= 6; ++v) EXPECT_TRUE(seen[v]) << v;
  ASSERT_TRUE(run("S2 = rand(S9, S9) + rand((1 + 1), 2)"));
  EXPECT_EQ(f.stageVar(2), 2);
}

TEST_F(CodeTest, BadLinesGiveTheirMessageAndStopWhereTheyFail) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"S2 = 7 / 0", "0除算が行われました！(S2 = 7 / 0)"},
      {"S2 = 7 % (1 - 1)", "0除算が行われました！(S2 = 7 % (1 - 1))"},
      {"foo.hp = 1", "オブジェクト \"foo.\" が認識できません！"},
      {"my.speed = 1", "ステータスの識別エラー（未定義？）"},
      {"sys.hp = 1", "\"sys.\" にキャラのステータス \"hp\" はありません！"},
      {"S2 = (1 + 2", "\")\"が見つかりません！"},
      {"S2 = rand(1, 2", "関数 rand で\")\"が見つかりません！"},
      {"S2 = rand(1, 2, 3)", "関数 rand の引数が不正です！"},
      {"5 = S2", "代入先が不正です！"},
      {"S2 = 3 +", "演算子 + の項がありません！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    f.stageVar(2) = 9;
    f.hooks.errors.clear();
    EXPECT_FALSE(run(c.line));
    ASSERT_EQ(f.hooks.errors.size(), 1u);
    EXPECT_EQ(f.hooks.errors[0], c.message);
    EXPECT_EQ(f.stageVar(2), 9);
  }
  // What came before the error stays done.
  f.hooks.errors.clear();
  EXPECT_FALSE(run("S3 = (S2 = 4) / 0"));
  EXPECT_EQ(f.stageVar(2), 4);
  // Too long and too deeply nested lines are refused whole.
  EXPECT_FALSE(run("S2 = " + std::string(code::kMaxLength, '1')));
  EXPECT_FALSE(run("S2 = " + std::string(40, '(') + "1" + std::string(40, ')')));
  EXPECT_EQ(f.hooks.errors.size(), 3u);
  EXPECT_EQ(f.hooks.errors[1], code::kTooLong);
  EXPECT_EQ(f.hooks.errors[2], code::kTooDeep);
}

// Every "*", "/" and "%" is worked out before any "+" or "-", and those before any "=": a
// division by zero late in the line stops it before an assignment written earlier is made,
// and a second "=" finds a number on its left once the first one has been made.
TEST_F(CodeTest, AssignmentsWaitForEveryOtherOperation) {
  struct Case {
    const char* line;
    const char* message;
    int32_t s1, s2;  // after the line
  };
  const Case cases[] = {
      {"S1 = 1 = S2 / 0", "0除算が行われました！(S1 = 1 = S2 / 0)", 9, 9},
      {"S1 = 2 S2 = 3 % 0", "0除算が行われました！(S1 = 2 S2 = 3 % 0)", 9, 9},
      {"S1 = 4 = 5", "代入先が不正です！", 4, 9},
      {"S1 = S2 + 1 = 5", "代入先が不正です！", 10, 9},
      {"(S1) = 5", "代入先が不正です！", 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    f.stageVar(1) = 9;
    f.stageVar(2) = 9;
    f.hooks.errors.clear();
    EXPECT_FALSE(run(c.line));
    ASSERT_EQ(f.hooks.errors.size(), 1u);
    EXPECT_EQ(f.hooks.errors[0], c.message);
    EXPECT_EQ(f.stageVar(1), c.s1);
    EXPECT_EQ(f.stageVar(2), c.s2);
  }
}

// The variables v1..v8 of the character running the line and of its targets: read where they
// stand in the line, stored clamped, the stored value being the line's result.
TEST_F(CodeTest, CharacterVariablesReadAndStoreClamped) {
  struct Case {
    const char* line;
    int32_t result;
    int32_t (*read)(CodeTest&);
  };
  const Case cases[] = {
      {"my.v1 = my.v1 + 1", 6, [](CodeTest& t) { return t.hero().variables[1]; }},
      {"my.v8 = my.v2 - 1234567", -999999, [](CodeTest& t) { return t.hero().variables[8]; }},
      {"my.v2 = my.v1 * 300000", 999999, [](CodeTest& t) { return t.hero().variables[2]; }},
      {"tg.v2 = my.v1 * 2 + tg.v2", 17, [](CodeTest& t) { return t.enemy().variables[2]; }},
      {"my.v3 = tg.v2 - my.v1", 2, [](CodeTest& t) { return t.hero().variables[3]; }},
      // The group is worked out before the names are read.
      {"S1 = my.v1 + (my.v1 = 9)", 18, [](CodeTest& t) { return t.f.stageVar(1); }},
  };
  hero().targets[0] = enemy().serial;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    hero().variables = {0, 5, 0, 0, 0, 0, 0, 0, 0};
    enemy().variables = {0, 0, 7, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(run(c.line), c.result);
    EXPECT_EQ(c.read(*this), c.result);
  }
  EXPECT_TRUE(f.hooks.errors.empty());
}

TEST_F(CodeTest, EmptyTargetSlotsStopTheLineSilently) {
  f.stageVar(1) = 5;
  EXPECT_FALSE(run("S1 = tg2.hp"));
  EXPECT_EQ(f.stageVar(1), 5);
  EXPECT_TRUE(f.hooks.errors.empty());
  // System values ignore the object they are named after.
  EXPECT_TRUE(run("S1 = tg3.score"));
  EXPECT_EQ(f.stageVar(1), 0);
}

TEST_F(CodeTest, AssignmentsWithSideEffects) {
  // Another character brought to 0 HP is left to the world's death handling.
  hero().targets[0] = enemy().serial;
  ASSERT_TRUE(run("tg.hp = 0"));
  EXPECT_EQ(enemy().hp, 0);
  EXPECT_EQ(f.world->hpChangePending, 1);

  // Unlimited lives stay unlimited and read as 0.
  f.script.lives() = kUnlimitedLives;
  ASSERT_TRUE(run("sys.life = 5"));
  EXPECT_EQ(f.script.lives(), kUnlimitedLives);
  ASSERT_TRUE(run("S1 = sys.life"));
  EXPECT_EQ(f.stageVar(1), 0);

  // A scroll speed reprograms its axis (in tenths of a dot per frame, clamped to 480).
  f.world->settings.scrollAuto[0] = 1;
  ASSERT_TRUE(run("sys.scrlx = 600"));
  EXPECT_EQ(f.world->settings.autoSpeed[0], 480);
  EXPECT_DOUBLE_EQ(f.world->scrollX.speed, 48.0);

  // The maximum SP clamps SP into 1..the maximum.
  hero().sp = 0;
  ASSERT_TRUE(run("my.msp = 10"));
  EXPECT_EQ(hero().sp, 1);
}

// The quick forms of the usual lines (straight code, scheduled statements) against the general
// reduction of the taken words: the same value, the same stores, draws and messages, and the
// same place to stop, on the lines where they could part: each operator with its right side in
// a register, as a number and as one of "my"'s variables; 32-bit wrapping; division by zero in
// every form; clamped stores; stores to targets and system values; empty target slots; groups
// and rand calls that change what is read after them; assignments that fail.
TEST_F(CodeTest, QuickFormsOfALineDoWhatTheGeneralReductionDoes) {
  struct Case {
    const char* line;
    bool straight;  // run takes it as straight code
  };
  const Case cases[] = {
      {"my.v1 = my.v1 + 1", true},
      {"my.v2 = (my.v1 * 3 + 7) % 11", true},
      {"S1 = S1 + my.v2 - my.v2", true},
      {"my.v3 = rand(1, 6) * 2", true},
      {"my.v4 = my.hp - my.v3 / 2", true},
      {"C10 = C10 + 1", true},
      {"my.v5 = my.v1 % 4 + pl.hp * 0", true},
      {"my.v6 = (my.v5 + (my.v4 - 3)) * 2", true},
      {"my.v7 = my.cid + my.z + my.mark", true},
      {"my.v8 = my.v8 + my.v7 - my.v7 + 1", true},
      {"S1 = 3 * my.v1 - my.v2 * my.v1 + S2 * S3", true},
      {"S1 = my.v1 * my.v1 - my.v2 / my.v1 + my.v2 % my.v1", true},
      {"S1 = S2 / S3 + S2 % S3", true},
      {"S1 = my.v1", true},
      {"S1 = 7", true},
      {"my.v1", true},
      {"42", true},
      {"(my.v2)", true},
      {"S1 = 2147483647 + 1", true},
      {"S1 = S4 - 1", true},
      {"S1 = S4 / -1", true},
      {"S1 = S4 % -1", true},
      {"S1 = S4 * -1 + my.v1 * 2147483647", true},
      {"my.v2 = S4 * 3", true},
      {"my.v2 = 1234567", true},
      {"my.v2 = my.v1 - 1234567", true},
      {"S1 = 5 / 0", true},
      {"S1 = 5 % S5", true},
      {"S1 = my.v1 / my.v3", true},
      {"S1 = my.v1 % my.v3", true},
      {"S1 = S2 / (my.v3)", true},
      {"my.hp = my.v1 * 9", true},
      {"my.hp = 0 - my.v2", true},
      {"my.mhp = my.v1 + 20", true},
      {"my.cid = 150 + my.v1", true},
      {"tg.v2 = my.v1 * 2 + tg.v2", true},
      {"tg.hp = my.v1 - my.v1", true},
      {"S1 = tg.hp + tg.cid", true},
      {"S1 = tg2.hp + 1 / 0", true},
      {"S1 = tg3.score + sys.time + sys.life", true},
      {"sys.score = my.v1 * 1000", true},
      {"sys.life = 150", true},
      {"S1 = rand(S2, my.v1) + rand(1, 2) * rand(my.v2, 9)", true},
      {"S2 = rand(6, 1)", true},
      {"S2 = rand(-32768, 32767) + rand(32767, -32768)", true},
      {"S2 = rand(-40000, 5) + rand(3, 40000) + rand((2), -3) + rand(0, 0)", true},
      {"S1 = my.v1 + (my.v1 = 9)", true},
      {"S1 = (S2 = 4) / 0", true},
      {"S3 = (my.v1 = 2) * (my.v1 = 3) + my.v1", true},
      {"5 = S2", true},
      {"S1 = 4 = 5", true},
      {"S1 = S2 + 1 = 5", true},
      {"my.v1 + 1 = 3", true},
      {"my.v1 = my.v2 = my.v3", true},
      {"(S1) = 5", true},
      // Lines with a statement that is not scheduled: the others take the schedule.
      {"S1 = my.v1 + (3 S2 = 4)", false},
      {"S1 = (1)2 + my.v2", false},
      {"S1 = 5 S2 = 6", false},
      {"S2 = 3 +", false},
      {"S1 = rand(1, 2, 3) + my.v1", false},
  };
  // Every operator with a variable of "my" or a register on its left and each kind of right
  // side, zero too, its result stored in a stage variable or (the operation storing it itself)
  // in one of "my"'s, clamped.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  std::vector<std::string> generated;
  for (const char* store : {"S1 = ", "my.v5 = "})
    for (const char* left : {"my.v1", "S2", "(my.v1 * 400000)"})
      for (const char* op : {"*", "+", "-", "/", "%"})
        for (const char* right : {"(my.v2)", "2", "my.v2", "0", "my.v4", "(my.v4)", "-3000000"})
          generated.push_back(std::string(store) + left + " " + op + " " + right);
  for (const std::string& line : generated) all.push_back({line.c_str(), true});
  for (const Case& c : all) {
    SCOPED_TRACE(c.line);
    // Each run is a new stage for the messages, which are shown once per stage.
    auto program = code::compile(c.line);
    EXPECT_EQ(code::runsStraight(*program), c.straight);
    f.script.beginStage(*f.world);
    const Outcome quick = play(*program, false);
    f.script.beginStage(*f.world);
    const Outcome general = play(*program, true);
    EXPECT_TRUE(quick == general);
    EXPECT_EQ(quick.value, general.value);
    EXPECT_EQ(quick.errors, general.errors);
    EXPECT_EQ(quick.stage, general.stage);
    EXPECT_EQ(quick.mine, general.mine);
  }
}

// Lines made at random (seeded) from the words the quick forms take: the operators, numbers at
// the ends of the range and zero, variables of "my", of a target and of the stage, properties,
// groups and rand calls, with or without an assignment: the quick way and the general
// reduction give the same on every one.
TEST_F(CodeTest, RandomLinesGiveTheSameEitherWay) {
  Random pick(2024);
  const char* operands[] = {"0",     "1",     "7",     "-3",     "2147483647", "-2147483648", "my.v1",
                            "my.v2", "my.v4", "my.hp", "my.cid", "tg.v2",      "tg.hp",       "pl.hp",
                            "S2",    "S3",    "S4",    "C10",    "sys.score",  "sys.time"};
  const char* operators[] = {"*", "+", "-", "/", "%"};
  const char* targets[] = {"my.v1 = ", "my.v5 = ", "my.hp = ", "S1 = ", "C10 = ", "tg.v3 = ", ""};
  const auto any = [&](auto& list) { return list[pick.range(0, static_cast<int>(std::size(list)) - 1)]; };
  std::function<void(std::string&, int)> operand = [&](std::string& out, int depth) {
    const int kind = depth > 0 ? pick.range(0, 9) : 0;
    if (kind < 8) {
      out += any(operands);
      return;
    }
    out += kind == 8 ? "(" : "rand(";
    operand(out, depth - 1);
    if (kind == 8) {
      out += ' ';
      out += any(operators);
      out += ' ';
    } else {
      out += ", ";
    }
    operand(out, depth - 1);
    out += ")";
  };
  int straight = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string line = any(targets);
    operand(line, 2);
    for (int k = pick.range(0, 3); k > 0; --k) {
      line += ' ';
      line += any(operators);
      line += ' ';
      operand(line, 2);
    }
    SCOPED_TRACE(line);
    auto program = code::compile(line);
    straight += code::runsStraight(*program);
    f.script.beginStage(*f.world);
    const Outcome quick = play(*program, false);
    f.script.beginStage(*f.world);
    const Outcome general = play(*program, true);
    ASSERT_TRUE(quick == general);
  }
  EXPECT_GT(straight, 2500);  // the quick forms were the ones tried
}

}  // namespace
}  // namespace kestrova::script::testing
