/*
 * Checks replays from recorded input to the file and back. recordFrame packs directions and
 * buttons into two separate lists of runs, each a list of values with a matching list of lengths,
 * and ReplayCursor unpacks both in step until one is used up. The file joins the stage, these runs
 * and the play state behind a single version number. Loading has to accept old files without a
 * play state and leave the target untouched when the data is damaged.
 */
#include "records/replay.h"

#include <gtest/gtest.h>

#include <set>

#include "common/temp_dir.h"
#include "platform/files.h"
#include "records/stage_fixtures.h"

namespace kestrova::records {
namespace {

using Frame = std::pair<uint16_t, uint16_t>;

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
};

// The bytes are written low byte first. The value becomes unsigned before the shift, so a negative
// one gives its two's complement bytes: -7 becomes F9 FF FF FF.
void appendInt32(std::vector<uint8_t>& out, int32_t v) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
}
void appendInt16(std::vector<uint8_t>& out, int16_t v) {
  for (int b = 0; b < 2; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> (8 * b)));
}

struct RunCase {
  const char* name;
  std::vector<Frame> frames;
  std::vector<int16_t> directions;
  std::vector<int32_t> directionLengths;
  std::vector<int16_t> buttons;
  std::vector<int32_t> buttonLengths;
};

// In "a press while walking" the directions 2, 2, 2, 0, 0 become the values {2, 0} with lengths
// {3, 2}, and the buttons 0, 1, 1, 1, 0 become {0, 1, 0} with {1, 3, 1}. A change in one list does
// not split a run in the other.
TEST_F(ReplayTest, FramesAreStoredAsRunsOfDirectionsAndButtonsEachOnItsOwn) {
  const std::vector<RunCase> cases = {
      {"right held ten frames", std::vector<Frame>(10, {2, 0}), {2}, {10}, {0}, {10}},
      {"a press while walking",
       {{2, 0}, {2, 1}, {2, 1}, {0, 1}, {0, 0}},
       {2, 0},
       {3, 2},
       {0, 1, 0},
       {1, 3, 1}},
      {"every frame different", {{1, 1}, {2, 2}, {1, 1}}, {1, 2, 1}, {1, 1, 1}, {1, 2, 1}, {1, 1, 1}},
      // The top bit of a word survives as the int16 the file holds.
      {"all bits", {{0xFFFF, 0x8000}, {0xFFFF, 0x8000}}, {-1}, {2}, {INT16_MIN}, {2}},
  };
  for (const RunCase& c : cases) {
    ReplayRecord replay;
    for (const auto& [d, b] : c.frames) replay.recordFrame(d, b);
    EXPECT_EQ(replay.directionValues, c.directions) << c.name;
    EXPECT_EQ(replay.directionLengths, c.directionLengths) << c.name;
    EXPECT_EQ(replay.buttonValues, c.buttons) << c.name;
    EXPECT_EQ(replay.buttonLengths, c.buttonLengths) << c.name;
    // Playback gives every frame back, then ends.
    ReplayCursor cursor;
    for (const auto& [d, b] : c.frames) {
      // No case contains 0xAAAA, so a call that returned true without filling both outputs would
      // be noticed.
      uint16_t direction = 0xAAAA, buttons = 0xAAAA;
      ASSERT_TRUE(cursor.next(replay, direction, buttons)) << c.name;
      EXPECT_EQ(direction, d) << c.name;
      EXPECT_EQ(buttons, b) << c.name;
    }
    uint16_t direction = 0, buttons = 0;
    EXPECT_FALSE(cursor.next(replay, direction, buttons)) << c.name;
  }
}

// The runs are set by hand here, which allows lists that recordFrame would not produce, such as
// lengths of 0 or fewer lengths than values.
struct PlaybackCase {
  const char* name;
  std::vector<int16_t> directions;
  std::vector<int32_t> directionLengths;
  std::vector<int16_t> buttons;
  std::vector<int32_t> buttonLengths;
  std::vector<Frame> expected;  // the frames played before the end
};

// In "buttons end first" the directions would last 2 + 4 = 6 frames, but the only button run lasts
// 3. Playback therefore stops after 1, 1, 2, in the middle of the second direction run.
TEST_F(ReplayTest, PlaybackEndsWithTheFirstRunListUsedUpAndCopesWithDamagedRuns) {
  const std::vector<PlaybackCase> cases = {
      {"directions end first", {2}, {3}, {0, 1}, {3, 5}, {{2, 0}, {2, 0}, {2, 0}}},
      {"buttons end first", {1, 2}, {2, 4}, {4}, {3}, {{1, 4}, {1, 4}, {2, 4}}},
      // A run of length 0 or below lasts one frame, so playback always moves on.
      {"empty and negative runs", {1, 2, 8}, {0, -5, 1}, {0}, {9}, {{1, 0}, {2, 0}, {8, 0}}},
      // A value without a length ends its list there.
      {"fewer lengths than values", {1, 2}, {1}, {0, 0}, {5, 5}, {{1, 0}}},
      {"no runs at all", {}, {}, {}, {}, {}},
  };
  for (const PlaybackCase& c : cases) {
    ReplayRecord replay;
    replay.directionValues = c.directions;
    replay.directionLengths = c.directionLengths;
    replay.buttonValues = c.buttons;
    replay.buttonLengths = c.buttonLengths;
    ReplayCursor cursor;
    std::vector<Frame> played;
    // The limit of 100 frames in the loop below keeps a cursor that never ends from hanging the
    // test; the longest expected playback has 3 frames.
    uint16_t d = 0, b = 0;
    while (played.size() < 100 && cursor.next(replay, d, b)) played.emplace_back(d, b);
    EXPECT_EQ(played, c.expected) << c.name;
  }
}

TEST_F(ReplayTest, TheFileIsTheStageThenTheReplayRecordThenThePlayStateByteForByte) {
  StageData stage = SampleStage();
  PlayState state = SamplePlayState();
  const Frame input[] = {{2, 0}, {2, 0}, {2, 1}};
  ReplayFile file = MakeReplay(stage, -7, input, state);
  const std::vector<uint8_t> bytes = file.SaveToBytes();

  std::vector<uint8_t> expected;
  appendInt32(expected, 814);
  const std::vector<uint8_t> stageBytes = StageData(file.stage).SaveToBytes();
  // The stage and the play state each begin with their own 4-byte version when saved alone. Inside
  // a replay the version stands only once, at the front, so the first 4 bytes of each part are
  // left out.
  expected.insert(expected.end(), stageBytes.begin() + 4, stageBytes.end());
  appendInt32(expected, 1);  // one field: the seed
  appendInt32(expected, -7);
  appendInt32(expected, 0);  // no strings
  // Each list is a 4-byte count and its items, with both value lists ahead of both length lists.
  // The three input frames give direction 2 for 3 frames, and button 0 for 2 frames followed by
  // button 1 for 1 frame.
  appendInt32(expected, 1);
  appendInt16(expected, 2);
  appendInt32(expected, 2);
  appendInt16(expected, 0);
  appendInt16(expected, 1);
  appendInt32(expected, 1);
  appendInt32(expected, 3);
  appendInt32(expected, 2);
  appendInt32(expected, 2);
  appendInt32(expected, 1);
  const std::vector<uint8_t> stateBytes = PlayState(file.playState).SaveToBytes();
  expected.insert(expected.end(), stateBytes.begin() + 4, stateBytes.end());
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected);

  // And it reads back to the same bytes, with the play state.
  ReplayFile loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  EXPECT_TRUE(loaded.hasPlayState);
  EXPECT_EQ(loaded.replay.seed, -7);
  EXPECT_EQ(loaded.playState.get(PlayState::kLives), state.get(PlayState::kLives));
  EXPECT_TRUE(loaded.SaveToBytes() == bytes);
}

TEST_F(ReplayTest, AReplayOfVersion172OrBelowLoadsWithoutAPlayState) {
  const Frame input[] = {{8, 0}, {8, 0}};
  PlayState state = SamplePlayState();
  // Three different values tell the outcomes apart: 42 would come from the saved state and 5 from
  // the target before loading, while the expected value is the default of a fresh PlayState. The
  // load therefore has to reset the play state and not just skip it.
  state.set(PlayState::kLives, 42);
  ReplayFile old = MakeReplay(SampleStage(), 99, input, state);
  testing::TempDir dir;
  ASSERT_TRUE(SaveFixture(dir / "old.rpl4_172", old, 172));
  ReplayFile loaded;
  loaded.playState.set(PlayState::kLives, 5);
  std::string message;
  ASSERT_TRUE(LoadReplayFile(dir / "old.rpl4_172", "old.rpl4_172", loaded, &message)) << message;
  EXPECT_FALSE(loaded.hasPlayState);
  EXPECT_EQ(loaded.fileVersion, 172u);
  EXPECT_EQ(loaded.playState.get(PlayState::kLives), PlayState().get(PlayState::kLives));
  EXPECT_EQ(loaded.replay.directionValues, std::vector<int16_t>{8});
  EXPECT_EQ(loaded.replay.directionLengths, std::vector<int32_t>{2});
}

TEST_F(ReplayTest, ADamagedOrMissingFileIsRefusedAndLeavesTheReplayAsItWas) {
  const Frame input[] = {{2, 0}, {0, 1}};
  ReplayFile good = MakeReplay(SampleStage(), 1, input, SamplePlayState());
  const std::vector<uint8_t> bytes = good.SaveToBytes();
  testing::TempDir dir;
  ReplayFile kept;
  // The seed of 77 marks the target. It is shared by all the cases below, so each failed load has
  // to leave it as it was.
  kept.replay.seed = 77;
  std::string message;
  EXPECT_FALSE(LoadReplayFile(dir / "none.rpl4_814", "none.rpl4_814", kept, &message));
  EXPECT_EQ(message, "none.rpl4_814 の読み込みに失敗しました！");
  // Cut inside the stage, inside the replay record and inside the play state; a huge count.
  std::vector<std::vector<uint8_t>> damaged;
  // A cut at 2 ends inside the 4-byte version, and the last one lacks a single byte of the play
  // state.
  for (size_t cut : {size_t{2}, bytes.size() / 3, bytes.size() - 40, bytes.size() - 1})
    damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
  std::vector<uint8_t> huge = MakeReplay(SampleStage(), 1, {}, SamplePlayState()).SaveToBytes();
  // The stage size already includes the version. The 12 bytes after it are the field count, the
  // seed and the string count, which leads to the number of direction values. That number is then
  // overwritten with 0x7F7F7F7F, over two billion items that the file does not hold.
  const size_t countAt = StageData(good.stage).SaveToBytes().size() + 12;  // after the seed's body
  for (int b = 0; b < 4; ++b) huge[countAt + static_cast<size_t>(b)] = 0x7F;
  damaged.push_back(huge);
  for (size_t i = 0; i < damaged.size(); ++i) {
    ASSERT_TRUE(files::writeAtomic(dir / "bad.rpl4_814", damaged[i]));
    EXPECT_FALSE(LoadReplayFile(dir / "bad.rpl4_814", "bad", kept)) << "case " << i;
    EXPECT_EQ(kept.replay.seed, 77) << "case " << i;
  }
}

TEST_F(ReplayTest, TheDefaultNameTakesTheResultKeyAndTheTimeAndACounterWhenTaken) {
  // Only the year, month, day, hour and minute reach the name, as 2026__12_14__09_05. The third
  // value and the last two do not, so a second replay within the same minute meets a taken name
  // and needs the counter.
  const SaveTime time{2026, 12, 1, 14, 9, 5, 30, 0};
  std::set<std::string> taken;
  // The set is captured by reference, so each name inserted below counts as taken in the next
  // call. The counter starts at 2 and goes up until a name is free.
  auto exists = [&](const std::string& name) { return taken.count(name) > 0; };
  const std::string first = DefaultReplayName("data\\stg4\\forest.", time, exists);
  EXPECT_EQ(first, "user_data\\rpl4\\forest__2026__12_14__09_05.rpl4_814");
  taken.insert(first);
  const std::string second = DefaultReplayName("data\\stg4\\forest.", time, exists);
  EXPECT_EQ(second, "user_data\\rpl4\\forest__2026__12_14__09_05 (2).rpl4_814");
  taken.insert(second);
  EXPECT_EQ(DefaultReplayName("data\\stg4\\forest.", time, exists),
            "user_data\\rpl4\\forest__2026__12_14__09_05 (3).rpl4_814");
  // The start-variable suffix is part of the result key.
  EXPECT_EQ(DefaultReplayName("data\\stg4\\c01_c005_3.", time, exists),
            "user_data\\rpl4\\c01_c005_3__2026__12_14__09_05.rpl4_814");
  EXPECT_EQ(DefaultReplayName("", time, exists), "");
  // Every counter taken: no name.
  EXPECT_EQ(DefaultReplayName("x.", time, [](const std::string&) { return true; }), "");
}

}  // namespace
}  // namespace kestrova::records
