// Message windows and pictures as scripts open, replace and close them, and the variables
// written into message texts.
#include "records/database.h"
#include "script/message_text.h"
#include "script_fixture.h"

#include <gtest/gtest.h>

namespace kestrova::script::testing {
namespace {

TEST(MessageText, VariableTokensAreReplacedByTheirFormattedValues) {
  std::vector<int32_t> common(1001, 0), stage(1001, 0);
  common[5] = 42;
  common[7] = 1234567;
  stage[2] = -7;
  stage[3] = 0;
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"#C5", "42"},           {"#C5_4", "  42"},    {"#C5_4Z", "0042"}, {"#c5_P.", "+42"},
      {"HP#c5_P.!", "HP+42!"}, {"#C1001", "#C1001"}, {"#C0", "#C0"},     {"#S2_3", "-  7"},
      {"#s3_3", "  0"},        {"#5c", "42"},  // letter and number in any order
      {"#SC5", "42"},                          // both letters read the common variable
      {"#C5_39", "       42"},                 // the last width digit counts
      {"#C7_2", "1234567"},    {"#", "#"},           {"#C", "#C"},       {"a.#C5.b", "a.42b"},
      {"\x83#C5", "\x83#C5"},  // a double-byte character is skipped whole
  };
  for (const Case& c : cases) EXPECT_EQ(insertVariables(c.text, common, stage), c.shown) << c.text;
}

// A "メッセージ" with its 18 parameters: position 0, duration `duration`, switches as given.
records::CommandDef message(std::string_view text, int tenths,
                            std::initializer_list<std::pair<int, int32_t>> set) {
  records::CommandDef c = command(19, {}, tenths);
  c.parameters.assign(18, 0);
  for (auto [index, value] : set) c.parameters[static_cast<size_t>(index)] = value;
  c.text(1) = std::string(text);
  return c;
}

TEST(MessageCommand, EachStepReissuesItsWindowUnlessAnIdKeepsOne) {
  struct Case {
    bool useId;
    size_t windows;
  } cases[] = {{false, 6}, {true, 1}};
  for (const Case& c : cases) {
    ScriptFixture f;
    f.floor(12);
    f.placeHero(3, 11);
    f.flows(f.place(8, 11), {flow(0, {message("hello", 1, {{6, 1}, {12, c.useId}, {13, 5}}), wait(100)})});
    ASSERT_TRUE(f.start());
    f.steps(8);
    EXPECT_EQ(f.world->messages.size(), c.windows) << c.useId;
    EXPECT_EQ(f.world->messages.front().shown, "hello");
    EXPECT_EQ(f.world->messages.front().width, 5 * 16 + 2);
    EXPECT_EQ(f.world->messages.front().height, 16 + 2);
  }
}

TEST(MessageCommand, TheCloseSwitchClosesOnlyTheWindowOfItsIdAndNothingWithoutOne) {
  ScriptFixture f;
  f.floor(12);
  f.placeHero(3, 11);
  f.flows(f.place(8, 11),
          {flow(0, {message("a", 0, {{6, 1}, {12, 1}, {13, 1}}), message("b", 0, {{6, 1}, {12, 1}, {13, 2}}),
                    message("", 0, {{12, 1}, {13, 3}, {15, 1}}),  // none with ID 3
                    message("", 0, {{12, 1}, {13, 1}, {15, 1}}), wait(100)})});
  ASSERT_TRUE(f.start());
  f.steps(3);
  ASSERT_EQ(f.world->messages.size(), 2u);
  f.step();
  ASSERT_EQ(f.world->messages.size(), 1u);
  EXPECT_EQ(f.world->messages.front().shown, "b");
}

TEST(MessageCommand, InsertedVariablesAndTheStopSwitchAskForAModalWaitAndHoldTheFrame) {
  ScriptFixture f(20, 15, 2);
  f.floor(12);
  f.placeHero(3, 11);
  f.flows(f.place(8, 11), {flow(0, {code("S4 = 12"), message("S4=#S4", 0, {{6, 0}, {8, 1}, {9, 1}}),
                                    message("next", 0, {{6, 0}, {8, 1}}),
                                    message("timed", 0, {{6, 2}, {7, 3}, {8, 1}}), wait(100)})});
  ASSERT_TRUE(f.start());
  f.step();  // the code line, then the first message in the frame's second sub-step
  ASSERT_EQ(f.events.waits.size(), 1u);
  EXPECT_FALSE(f.world->frameHeld());  // it was the frame's last sub-step
  f.step();  // the second message opens in the first sub-step: the frame holds there
  ASSERT_EQ(f.events.waits.size(), 2u);
  EXPECT_TRUE(f.world->frameHeld());
  const int frame = f.world->frameCount;
  f.step();  // the rest of the held frame: the third message
  EXPECT_EQ(f.world->frameCount, frame);
  ASSERT_EQ(f.events.waits.size(), 3u);
  ASSERT_EQ(f.world->messages.size(), 3u);
  EXPECT_EQ(f.world->messages[0].shown, "S4=12");

  const stage::ModalRequest& first = f.events.waits[0];
  EXPECT_TRUE(first.advanceKey);
  EXPECT_EQ(first.keyDelay, 10);
  EXPECT_EQ(first.message, f.world->messages[0].serial);
  // The next advance-key message of the same flow follows at once, without the delay.
  EXPECT_TRUE(f.events.waits[1].advanceKey);
  EXPECT_EQ(f.events.waits[1].keyDelay, 0);
  EXPECT_FALSE(f.events.waits[2].advanceKey);
  EXPECT_EQ(f.events.waits[2].time, 18);
}

TEST(PictureCommand, EntryZeroRemovesThePictureOfItsIdOrEveryPicture) {
  records::ProjectDatabase db;
  db.pictures.resize(3);
  auto picture = [](int entry, int id, bool useId) {
    records::CommandDef c = command(32, {}, 0);
    c.parameters.assign(15, 0);
    c.parameters[0] = entry;
    c.parameters[7] = 100;
    c.parameters[8] = 1;
    c.parameters[12] = useId;
    c.parameters[13] = id;
    return c;
  };
  for (bool useId : {true, false}) {
    ScriptFixture f;
    f.script.database = &db;
    f.floor(12);
    f.placeHero(3, 11);
    f.flows(f.place(8, 11), {flow(0, {picture(1, 1, true), picture(2, 2, true), picture(2, 0, false),
                                      picture(0, 1, useId), wait(100)})});
    ASSERT_TRUE(f.start());
    f.steps(3);
    ASSERT_EQ(f.world->pictures.size(), 3u);
    f.step();
    EXPECT_EQ(f.world->pictures.size(), useId ? 2u : 0u) << useId;
    if (useId) {
      EXPECT_EQ(f.world->pictures.front().id, 2);
    }
  }
}

}  // namespace
}  // namespace kestrova::script::testing
