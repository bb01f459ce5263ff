// Code lines: precedence, ranges per property, the side effects of assignments, and the
// messages of bad lines.
#include "script/code.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kestrova::script::testing
