// Every condition kind on a stage with a hero and an enemy five cells to its right.
#include "script/conditions.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "script/statuses.h"
#include "script_fixture.h"

namespace kestrova::script::testing {
namespace {

using records::ConditionEntry;

// Fixture for tests that check conditions from the hero's side. SetUp builds the stage, runs one
// frame and only then writes the hero's values, so the tests start from the numbers set here
// rather than from whatever the first frame leaves.
class ConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.floor(12);
    f.placeHero(3, 11);
    f.place(8, 11, "敵");
    // A fatal failure here makes gtest skip the test body, so no test goes on with a world that
    // did not start.
    ASSERT_TRUE(f.start());
    f.step();
    // 40 of 100 makes the percentage cases easy to follow: the hero stands at 40 % of its maximum,
    // below the 50 % they compare with.
    hero().maxHp = 100;
    hero().hp = 40;
    // 1 is right, towards the enemy; the "in front" and "behind" cases depend on it.
    hero().direction = 1;
    // Subject 1 of a condition reads target slot 0, so this is what makes it mean the enemy. The
    // other slots are left alone, and subjects 2 and 3 serve as the empty ones.
    hero().targets[0] = enemy().serial;
  }
  stage::Chara& hero() { return f.hero(); }
  stage::Chara& enemy() { return *f.chara("敵"); }
  // The hero is the acting character, so subject 0 of a condition is the hero itself.
  bool holds(const ConditionEntry& c) { return checkCondition(c, *f.world, f.script, hero()); }

  ScriptFixture f;
};

// Fields not passed keep their defaults, which the tests rely on: the subject is the acting
// character, and the right side is the constant.
ConditionEntry entry(int kind, int32_t constant, int comparison) {
  ConditionEntry c;
  c.kind = kind;
  c.constant = constant;
  c.comparison = comparison;
  return c;
}

TEST(Compare, OperatorsAndMultiples) {
  struct Case {
    int op;
    int64_t left, right;
    bool result;
  };
  // Operators 0 to 5 are equal, not equal, at least, at most, greater and less; 6 is "is a
  // multiple of" and 7 its opposite. A divisor of 0 must not divide: 5 counts as a multiple of 0,
  // so 6 holds and 7 does not. An operator outside the table, such as 8, fails even for equal
  // values.
  for (Case c : {Case{0, 3, 3, true},
                 {1, 3, 3, false},
                 {2, 3, 3, true},
                 {3, 2, 3, true},
                 {4, 3, 3, false},
                 {5, 2, 3, true},
                 {6, -6, 3, true},
                 {6, 7, 3, false},
                 {6, 5, 0, true},
                 {7, 5, 0, false},
                 {7, 7, 3, true},
                 {7, -6, -3, false},
                 {8, 1, 1, false}})
    EXPECT_EQ(compare(c.op, c.left, c.right), c.result) << c.op << " " << c.left << " " << c.right;
}

// Conditions on the character's own variables are worked out in place when a list is checked;
// that must give what checkCondition gives: every operator (and an unknown one) at both ends of
// the variable array, with constants where the operators part (equal, zero, a negative multiple),
// alone and in lists of either mode.
TEST_F(ConditionTest, OwnVariableConditionsInAListGiveWhatCheckConditionGives) {
  // Indexes 0, 1, 2 and 8 are tested and read 7, -6, 0 and -1. Index 3 must stay 3, because the
  // two helper conditions below compare with it.
  hero().variables = {7, -6, 0, 3, 999999, -999999, 12, 5, -1};
  const int32_t constants[] = {-6, -3, -1, 0, 3, 7, 999999};
  for (int index : {0, 1, 2, 8})
    for (int op = 0; op <= 8; ++op)
      for (int32_t constant : constants) {
        SCOPED_TRACE(::testing::Message() << "v" << index << " op " << op << " " << constant);
        ConditionEntry c = entry(3, constant, op);
        c.leftVar = index;
        ConditionEntry other = entry(3, 3, 0);
        other.leftVar = 3;  // holds
        ConditionEntry failing = entry(3, 4, 0);
        failing.leftVar = 3;
        const bool general = checkCondition(c, *f.world, f.script, hero());
        // The partner must not decide the result. In mode 0 all must hold, so c is paired with one
        // that holds; in mode 1 one is enough, so it is paired with one that fails. Either way the
        // list gives c's own answer.
        const std::vector<ConditionEntry> alone{c}, both{c, other}, either{failing, c};
        EXPECT_EQ(checkConditionList(alone, 0, *f.world, f.script, hero()), general);
        EXPECT_EQ(checkConditionList(alone, 1, *f.world, f.script, hero()), general);
        EXPECT_EQ(checkConditionList(both, 0, *f.world, f.script, hero()), general);
        EXPECT_EQ(checkConditionList(either, 1, *f.world, f.script, hero()), general);
      }
}

// The quick forms the flows and commands keep of their conditions against checkCondition, on
// what could part them: every operator at the ends of the 32-bit range and around the value
// read, indexes inside and outside each variable array (an outside one reports through the
// general way), each subject and status of a status condition (the sight range, which never
// holds for the hero; a status outside the table), the right sides and the percentage, which
// take the general way; alone and in lists of either mode, for the hero and for the enemy.
TEST_F(ConditionTest, QuickConditionsGiveWhatCheckConditionGives) {
  hero().variables = {7, -6, 0, 3, 999999, -999999, 12, 5, -1};
  enemy().variables = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  hero().sightRange = enemy().sightRange = 6;
  f.stageVar(0) = INT32_MIN;
  f.stageVar(1) = INT32_MAX;
  f.stageVar(5) = -6;
  f.commonVar(0) = 40;
  f.commonVar(1000) = INT32_MIN;
  const int32_t constants[] = {INT32_MIN, INT32_MIN + 1, -999999,       -6,       -1, 0, 3,
                               40,        999999,        INT32_MAX - 1, INT32_MAX};
  std::vector<ConditionEntry> all;
  for (int op = 0; op <= 8; ++op)
    for (int32_t constant : constants) {
      // Kinds 1, 2 and 3 read common, stage and character variables. Index 8 is the last of a
      // character's nine variables and 9 the first past them.
      for (int kind : {1, 2, 3})
        for (int index : {-1, 0, 1, 5, 8, 9, 1000, 1001, 70000}) {
          ConditionEntry c = entry(kind, constant, op);
          c.leftVar = index;
          all.push_back(c);
        }
      // The same variables reached through kind 4, whose left side can be a variable: set 0 is the
      // common ones, set 1 the stage ones.
      for (int set : {0, 1})
        for (int index : {-1, 0, 1, 1001}) {
          ConditionEntry c = entry(4, constant, op);
          c.leftSide = 1;
          c.leftVarSet = set;
          c.leftVar = index;
          all.push_back(c);
        }
      for (int subject : {0, 1, 2, 5, 6})
        for (int status = -1; status <= 15; ++status)
          for (int right : {0, 1, 3})
            for (int percent : {0, 1}) {
              ConditionEntry c = entry(4, constant, op);
              c.leftSubject = subject;
              c.leftStatus = status;
              c.leftVar = status == 0 ? 4 : 9;  // the character variable of status 0
              // Right side 0 is the constant, 1 a random number between randomMin and randomMax,
              // and 3 a variable.
              c.rightSide = right;
              c.randomMin = -3, c.randomMax = 50;
              c.rightVar = 5;
              c.percent = percent;
              all.push_back(c);
            }
    }
  ConditionEntry holding = entry(3, 7, 0), failing = entry(3, 8, 0);
  int quick = 0;
  for (stage::Chara* who : {&hero(), &enemy()})
    for (const ConditionEntry& c : all) {
      SCOPED_TRACE(::testing::Message()
                   << "kind " << c.kind << " left " << c.leftSide << "/" << c.leftSubject << "/"
                   << c.leftStatus << "/" << c.leftVar << " right " << c.rightSide << " % " << c.percent
                   << " op " << c.comparison << " " << c.constant << (who == &hero() ? " hero" : " enemy"));
      // Each character has a 7 at a different place, the hero at index 0 and the enemy at 7. With
      // the right index, "= 7" holds and "= 8" fails for both.
      holding.leftVar = failing.leftVar = who == &hero() ? 0 : 7;
      const std::vector<ConditionEntry> alone{c}, both{c, holding}, either{failing, c};
      // A random right side uses up random numbers, so the state is kept before and after the
      // general check. Each list below is seeded with the earlier state and must end in the later
      // one. The paired conditions compare a variable with a constant, so any draws are c's.
      const uint32_t before = f.random.state();
      const bool general = checkCondition(c, *f.world, f.script, *who);
      const uint32_t after = f.random.state();
      for (const auto& [list, mode] : {std::pair{&alone, 0}, {&alone, 1}, {&both, 0}, {&either, 1}}) {
        std::vector<QuickCondition> forms;
        for (const ConditionEntry& e : *list) forms.push_back(quickCondition(e));
        f.random.seed(before);
        EXPECT_EQ(checkQuickConditions(forms.data(), static_cast<uint32_t>(forms.size()), mode, *f.world,
                                       f.script, *who, f.world->variables, f.script.commonVariables()),
                  general);
        EXPECT_EQ(f.random.state(), after) << "the same draws";
      }
      // Counted once for each of the two characters. Without this count the test would still pass
      // if every condition fell back to the general way and no quick form were ever compared.
      quick += quickCondition(c).source != QuickCondition::kGeneral;
    }
  EXPECT_GT(quick, 2000);  // the quick forms were tried
}

TEST_F(ConditionTest, EveryKindAgainstTheWorld) {
  struct Case {
    const char* name;
    // Each function assigns entry() first and then sets fields. The comma operator runs left to
    // right, and assigning the entry later would wipe those fields.
    std::function<void(ConditionEntry&)> make;
    bool expected;
  };
  // These values feed the cases below; a changed number here has to be changed in its case too.
  f.commonVar(5) = 3;
  f.stageVar(6) = -2;
  hero().variables[2] = -6;
  hero().fixedDirection = 1;
  f.world->settings.autoSpeed[1] = 30;
  f.script.lives() = 3;
  // For distances the constant counts steps of 16 dots and rightVar adds single dots. A circle of
  // 10 reaches 160, but the enemy's centre is √(160² + 3²), about 160.03, away, so it takes one
  // dot more. The gap between the bodies is 168 - 32 = 136, which 8 × 16 + 8 just reaches and 8 ×
  // 16 + 7 does not.
  const Case cases[] = {
      {"common variable", [](ConditionEntry& c) { c = entry(1, 3, 0), c.leftVar = 5; }, true},
      {"stage variable", [](ConditionEntry& c) { c = entry(2, -1, 5), c.leftVar = 6; }, true},
      {"character variable multiple", [](ConditionEntry& c) { c = entry(3, 3, 6), c.leftVar = 2; }, true},
      {"HP against 50 % of its maximum",
       [](ConditionEntry& c) { c = entry(4, 50, 3), c.leftStatus = 1, c.percent = 1; }, true},
      {"HP above 50 % of its maximum",
       [](ConditionEntry& c) { c = entry(4, 50, 4), c.leftStatus = 1, c.percent = 1; }, false},
      {"HP below the enemy's",
       [](ConditionEntry& c) {
         // SetUp does not set the enemy's HP, so this case needs the enemy to be placed with more
         // than the hero's 40.
         c = entry(4, 0, 5), c.leftStatus = 1, c.rightSide = 2, c.rightSubject = 1, c.rightStatus = 1;
       },
       true},
      {"status of an empty slot",
       [](ConditionEntry& c) { c = entry(4, 0, 2), c.leftSubject = 2, c.leftStatus = 1; }, false},
      {"the hero's sight range", [](ConditionEntry& c) { c = entry(4, 0, 2), c.leftStatus = 8; }, false},
      {"lives", [](ConditionEntry& c) { c = entry(4, 3, 0), c.leftSubject = 5, c.leftStatus = 4; }, true},
      {"random right side",
       [](ConditionEntry& c) {
         // Equal bounds leave one possible number, so the random side is always 40, the hero's HP.
         c = entry(4, 0, 0), c.leftStatus = 1, c.rightSide = 1, c.randomMin = 40, c.randomMax = 40;
       },
       true},
      {"variable against a variable",
       [](ConditionEntry& c) {
         // Common variable 5 is 3 and stage variable 6 is -2, so this asks whether 3 > -2.
         c = entry(4, 0, 4), c.leftSide = 1, c.leftVar = 5, c.rightSide = 3, c.rightVarSet = 1,
         c.rightVar = 6;
       },
       true},
      {"fixed direction flag", [](ConditionEntry& c) { c = entry(5, 0, 0), c.leftStatus = 2, c.leftVar = 1; },
       true},
      {"flag 0 never holds", [](ConditionEntry& c) { c = entry(5, 0, 1), c.leftStatus = 0, c.leftVar = 5; },
       false},
      {"vertical scroll speed",
       [](ConditionEntry& c) { c = entry(5, 0, 0), c.leftSubject = 5, c.leftStatus = 1, c.leftVar = 30; },
       true},
      {"facing right", [](ConditionEntry& c) { c = entry(6, 0, 0), c.leftStatus = 1; }, true},
      {"not facing left", [](ConditionEntry& c) { c = entry(6, 0, 1), c.leftStatus = 0; }, true},
      {"standing", [](ConditionEntry& c) { c = entry(6, 0, 0), c.leftStatus = 2; }, true},
      {"empty slot does not exist",
       [](ConditionEntry& c) { c = entry(6, 0, 1), c.leftSubject = 2, c.leftStatus = 4; }, true},
      {"empty slot exists",
       [](ConditionEntry& c) { c = entry(6, 0, 0), c.leftSubject = 2, c.leftStatus = 4; }, false},
      {"empty slot on screen, negated",
       [](ConditionEntry& c) { c = entry(6, 0, 1), c.leftSubject = 2, c.leftStatus = 3; }, false},
      // The enemy's centre is 160 dots across and 3 up.
      {"circle of 160", [](ConditionEntry& c) { c = entry(7, 10, 0), c.leftSubject = 1, c.shape = 6; },
       false},
      {"circle of 160 + 1 dot",
       [](ConditionEntry& c) { c = entry(7, 10, 0), c.leftSubject = 1, c.shape = 6, c.rightVar = 1; }, true},
      {"outside a circle of 144",
       [](ConditionEntry& c) { c = entry(7, 9, 1), c.leftSubject = 1, c.shape = 6; }, true},
      // Band edges: the hero's cell ends 32 dots on, the enemy's body begins 168 dots on.
      {"horizontal band of 136",
       [](ConditionEntry& c) { c = entry(7, 8, 0), c.leftSubject = 1, c.rightVar = 8; }, true},
      {"horizontal band of 135",
       [](ConditionEntry& c) { c = entry(7, 8, 0), c.leftSubject = 1, c.rightVar = 7; }, false},
      {"in front", [](ConditionEntry& c) { c = entry(7, 9, 0), c.leftSubject = 1, c.shape = 1; }, true},
      {"behind", [](ConditionEntry& c) { c = entry(7, 20, 0), c.leftSubject = 1, c.shape = 2; }, false},
      {"vertical band, same row",
       [](ConditionEntry& c) { c = entry(7, 0, 0), c.leftSubject = 1, c.shape = 3; }, true},
      {"distance to an empty slot",
       [](ConditionEntry& c) { c = entry(7, 99, 1), c.leftSubject = 3, c.shape = 6; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConditionEntry e;
    c.make(e);
    EXPECT_EQ(holds(e), c.expected);
  }
  // Facing left turns "in front" and "behind" around.
  hero().direction = 0;
  // 9 × 16 = 144 dots covers the gap of 136 on either side, so only the facing decides.
  ConditionEntry front = entry(7, 9, 0), back = entry(7, 9, 0);
  front.leftSubject = back.leftSubject = 1;
  front.shape = 1;
  back.shape = 2;
  EXPECT_FALSE(holds(front));
  EXPECT_TRUE(holds(back));
  // Unlimited lives never compare.
  f.script.lives() = kUnlimitedLives;
  ConditionEntry lives = entry(4, 0, 2);
  lives.leftSubject = 5;
  lives.leftStatus = 4;
  EXPECT_FALSE(holds(lives));
}

TEST_F(ConditionTest, ListModes) {
  // Both compare the stage variable a default entry names, which is still 0 here, with 0 and with
  // 1.
  const ConditionEntry yes = entry(2, 0, 0), no = entry(2, 1, 0);
  auto check = [&](std::vector<ConditionEntry> list, int mode) {
    return checkConditionList(list, mode, *f.world, f.script, hero());
  };
  // An empty list holds in mode 0 and fails in mode 1. The flow tests expect a flow without
  // conditions to start in mode 1 as well, so a flow cannot take its answer for an empty list from
  // here.
  EXPECT_TRUE(check({}, 0));
  EXPECT_FALSE(check({}, 1));
  EXPECT_FALSE(check({yes, no}, 0));
  EXPECT_TRUE(check({yes, no}, 1));
  EXPECT_TRUE(check({yes, yes}, 0));
}

TEST_F(ConditionTest, RangeMarksOfDistanceConditions) {
  // Two steps of 16 dots, so the band reaches 32 dots to each side.
  ConditionEntry shown = entry(7, 2, 0);
  shown.leftSide = 1;  // shown
  // For a shown distance condition this field carries the colour of the mark, checked below.
  shown.leftStatus = 3;
  std::vector<RangeMark> marks;
  records::FlowDef fl = flow(0, {});
  // The second condition is the same distance without the shown setting, and must add no mark.
  fl.conditions = {shown.toRecord(), entry(7, 2, 0).toRecord()};
  // Flows are given to the hero before the start, and the fixture's own world has already started,
  // so this test builds another.
  ScriptFixture g;
  g.floor(12);
  g.placeHero(3, 11).flows.assign(std::vector{fl});
  ASSERT_TRUE(g.start());
  rangeMarks(*g.world, g.script, g.hero(), marks);
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].shape, RangeMark::VerticalLines);
  EXPECT_EQ(marks[0].colour, 3);
  // The hero's 32-dot cell plus 32 dots on each side, 96 in all.
  EXPECT_EQ(marks[0].to - marks[0].from, 32 + 2 * 32);
}

}  // namespace
}  // namespace kestrova::script::testing
