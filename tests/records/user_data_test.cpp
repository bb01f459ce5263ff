/*
 * Checks the files kept for the player: boot, window and option settings and saved play states.
 * Records are round-tripped in memory first, then old versions, limits and key names are tested,
 * and the slot tests go through real files in a temporary directory. Loading converts and
 * normalizes, so those rules are observed on the loaded copy. The last test stands apart and
 * compares each record type's layout with the memory block it declares.
 */
#include "records/user_data.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "records/stage_fixtures.h"

namespace kestrova::records {
namespace {

using testing::TempDir;

class UserDataTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
};

// Works for a record type that can be default-constructed. A failed ASSERT leaves only this
// helper, so the calling test goes on to its next record.
template <typename R>
void expectRoundTrip(R& record) {
  std::vector<uint8_t> bytes = record.SaveToBytes();
  R loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
}

TEST_F(UserDataTest, EveryFileRoundTrips) {
  BootSettings boot;
  boot.set(BootSettings::kDoNotShowAgain, 1);
  expectRoundTrip(boot);
  WindowPlacement window;
  window.set(WindowPlacement::kLeft, 40);
  window.set(WindowPlacement::kMaximised, 1);
  expectRoundTrip(window);
  OptionSettings options;
  options.set(OptionSettings::kVolume, 3);
  options.text(1) = "KEN";
  expectRoundTrip(options);
  PlayState state = SamplePlayState();
  expectRoundTrip(state);

  // The byte comparison alone would miss a value that is lost in writing and stays at its default
  // on both sides, so a few known values are checked by name.
  PlayState loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(state.SaveToBytes()));
  EXPECT_EQ(loaded.saveTime, state.saveTime);
  // The last of the 1001 variables, so a list cut to 1000 would fail here.
  EXPECT_EQ(loaded.variables[1000], -5);
  EXPECT_EQ(loaded.heroStates[0].get(HeroStateRecord::kValues, 2), 40);
  EXPECT_EQ(loaded.text(PlayState::kStageKey), "forest.");
}

TEST_F(UserDataTest, Defaults) {
  BootSettings boot;
  EXPECT_EQ(boot.get(BootSettings::kDrawMode), 1);
  OptionSettings options;
  EXPECT_EQ(options.get(OptionSettings::kMusicOn), 1);
  EXPECT_EQ(options.get(OptionSettings::kVolume), 7);
  EXPECT_EQ(options.entryName(), "aaa");
  PlayState state;
  EXPECT_EQ(state.eventFlags.size(), 1000u);
  EXPECT_EQ(state.eventFlags[0], 1);
  EXPECT_EQ(state.variables.size(), 1001u);
  EXPECT_EQ(state.heroStates.size(), 1u);
  EXPECT_EQ(state.get(PlayState::kAutoSaveSlot), -1);
  EXPECT_EQ(state.get(PlayState::kChallengeWorldsOpen), 1);
}

// The members are set to the opposite of what conversion should give, so that each change is
// visible. Version 500 switches event flag 0 back on and fills 25 carried flags with 1; version
// 160 also resets the music loop, autosave and previous position. The current version must leave
// all of it alone.
TEST_F(UserDataTest, OldPlayStatesAreConverted) {
  PlayState state = SamplePlayState();
  state.set(PlayState::kStageMusicLoop, 0);
  state.set(PlayState::kAutoSaveOn, 1);
  state.set(PlayState::kPreviousX, 8);
  state.eventFlags[0] = 0;
  PlayState v500;
  ASSERT_TRUE(v500.LoadFromBytes(state.SaveToBytes(500)));
  EXPECT_EQ(v500.carriedFlags, std::vector<int32_t>(25, 1));
  EXPECT_EQ(v500.variables.size(), 1000u);
  EXPECT_EQ(v500.eventFlags[0], 1);
  EXPECT_EQ(v500.get(PlayState::kStageMusicLoop), 0);  // present since 166
  PlayState v160;
  ASSERT_TRUE(v160.LoadFromBytes(state.SaveToBytes(160)));
  EXPECT_EQ(v160.get(PlayState::kStageMusicLoop), 1);
  EXPECT_EQ(v160.get(PlayState::kAutoSaveOn), 0);
  EXPECT_EQ(v160.get(PlayState::kPreviousX), 0);
  PlayState v814;
  ASSERT_TRUE(v814.LoadFromBytes(state.SaveToBytes()));
  EXPECT_EQ(v814.eventFlags[0], 0);
  EXPECT_EQ(v814.carriedFlags[0], 0);
}

TEST_F(UserDataTest, NormalizeAgainstMapAndChallengeWorlds) {
  PlayState state = SamplePlayState();
  state.set(PlayState::kMapX, 24);
  state.limits = {24, 16, 9, 7, 5};
  PlayState loaded;
  // The limits must be set on the receiving record before the load, because normalizing happens
  // during it.
  loaded.limits = state.limits;
  ASSERT_TRUE(loaded.LoadFromBytes(state.SaveToBytes()));
  // Column 24 is one past the end of a map 24 wide, so it falls back to 9, the third of the
  // limits.
  EXPECT_EQ(loaded.get(PlayState::kMapX), 9);
  EXPECT_EQ(loaded.get(PlayState::kMapY), 5);
  EXPECT_EQ(loaded.challengeResults.size(), 5u);
}

// 999999 marks endless lives. When the rule is off, a leftover 999999 is replaced by the 5 passed
// in, while an ordinary count of 2 stays; when it is on, both members become 999999.
TEST_F(UserDataTest, LivesRule) {
  struct Case {
    int32_t livesLeft;
    bool infinite;
    int32_t wantLives, wantLeft;
  } cases[] = {{999999, false, 3, 5}, {2, false, 3, 2}, {2, true, 999999, 999999}};
  for (auto c : cases) {
    PlayState state;
    state.set(PlayState::kLives, 3);
    state.set(PlayState::kLivesLeft, c.livesLeft);
    state.ApplyLivesRule(c.infinite, 5);
    EXPECT_EQ(state.get(PlayState::kLives), c.wantLives);
    EXPECT_EQ(state.get(PlayState::kLivesLeft), c.wantLeft);
  }
}

// The key drops the extension but keeps the dot, and also drops a hyphen and number standing right
// before it; the -2 in a-2.b.stg4 is elsewhere and stays. With the condition on, the result key
// puts the variable, padded to three digits, and the value before the final dot.
TEST_F(UserDataTest, StageKeys) {
  struct Case {
    const char* name;
    bool on;
    int32_t variable, value;
    const char* key;
    const char* result;
  } cases[] = {{"forest-1.stg4", false, 0, 0, "forest.", "forest."},
               {"forest.stg4", true, 7, -2, "forest.", "forest_c007_-2."},
               {"a-2.b.stg4", false, 0, 0, "a-2.b.", "a-2.b."},
               {"noext", true, 12, 3, "noext.", "noext_c012_3."}};
  for (auto c : cases) {
    EXPECT_EQ(StageKey(c.name), c.key);
    EXPECT_EQ(ResultKey(StageKey(c.name), c.on, c.variable, c.value), c.result);
  }
  // Slots count from 0 and file names from 1, so slot 9 is Story10.
  EXPECT_EQ(StorySlotPath(0), "user_data\\story\\Story01.dat");
  EXPECT_EQ(StorySlotPath(9), "user_data\\story\\Story10.dat");
  EXPECT_EQ(StorySlotPath(98), "user_data\\story\\Story99.dat");
}

TEST_F(UserDataTest, WindowStaysOnTheDesktop) {
  WindowPlacement window;
  window.set(WindowPlacement::kLeft, 5000);
  window.set(WindowPlacement::kTop, -30);
  window.ClampToDesktop(1920, 1050);
  // The left edge may equal the desktop width: 5000 becomes 1920, not 1919.
  EXPECT_EQ(window.get(WindowPlacement::kLeft), 1920);
  EXPECT_EQ(window.get(WindowPlacement::kTop), 0);
}

TEST_F(UserDataTest, SlotsSaveLoadAndList) {
  TempDir dir;
  paths::PathResolver resolver(dir.path());
  std::array<StoredStory, kStorySlots> list{};
  PlayState state = SamplePlayState();
  ASSERT_TRUE(SaveStory(resolver, 9, state, list));
  EXPECT_TRUE(std::filesystem::exists(dir / "user_data/story/Story10.dat"));
  // Saving updates the caller's list at once, without a refresh.
  EXPECT_TRUE(list[9].exists);
  dir.write("user_data/story/Story03.dat", std::string("\x2f\x03\x00\x00", 4));      // 815: too new
  dir.write("user_data/story/Story04.dat", std::string("\x2e\x03\x00\x00\x01", 5));  // damaged
  // The two files above were written directly and not through the resolver, so it is told to look
  // again before the slots are listed.
  resolver.invalidate();
  auto stored = RefreshStoredStories(resolver, {});
  // Story03 and Story04 are slots 2 and 3. They are on disk but cannot be read, so they are listed
  // as not existing.
  for (int slot = 0; slot < kStorySlots; ++slot) EXPECT_EQ(stored[slot].exists, slot == 9) << slot;
  EXPECT_EQ(stored[9].time, state.saveTime);

  PlayState loaded;
  // A known value that a failed load must not disturb; only the good load replaces it.
  loaded.set(PlayState::kTotalScore, 1);
  EXPECT_FALSE(LoadStory(resolver, 2, loaded));
  EXPECT_FALSE(LoadStory(resolver, 3, loaded));
  EXPECT_EQ(loaded.get(PlayState::kTotalScore), 1);  // untouched
  ASSERT_TRUE(LoadStory(resolver, 9, loaded));
  EXPECT_EQ(loaded.get(PlayState::kTotalScore), 12345);

  OptionSettings options;
  EXPECT_FALSE(LoadUserFile(resolver, kOptionFile, options));
  options.set(OptionSettings::kColour, 5);
  ASSERT_TRUE(SaveUserFile(resolver, kOptionFile, options.SaveToBytes()));
  OptionSettings reread;
  ASSERT_TRUE(LoadUserFile(resolver, kOptionFile, reread));
  EXPECT_EQ(reread.get(OptionSettings::kColour), 5);
}

TEST_F(UserDataTest, HostilePlayStatesFailCleanly) {
  PlayState state = SamplePlayState();
  std::vector<uint8_t> bytes = state.SaveToBytes();
  for (size_t size = 4; size < bytes.size(); size += 97) {
    PlayState loaded;
    EXPECT_FALSE(loaded.LoadFromBytes(std::span(bytes.data(), size))) << size;
  }
  // Patches the words at offsets 4 to 396 and leaves the version alone. The result of the load is
  // not checked, because a patched word may be plain data and still load; the test is that the
  // reader survives.
  for (size_t at = 4; at + 4 <= 400; at += 4) {
    std::vector<uint8_t> hostile = bytes;
    int32_t huge = 0x7ffffff0;
    std::memcpy(hostile.data() + at, &huge, 4);
    PlayState loaded;
    loaded.LoadFromBytes(hostile);
  }
}

}  // namespace
}  // namespace kestrova::records

namespace kestrova::records {
namespace {

// A block may have bytes to spare, but the string slots must match exactly. The layout's name goes
// into the message because one test runs through all the types.
template <typename T>
void expectBlockFits() {
  EXPECT_LE(T::Layout().totalBytes(), T::kBlockBytes) << T::Layout().name();
  EXPECT_EQ(T::Layout().stringCount(), T::kStringSlots) << T::Layout().name();
}
// The fold runs the check for each type in order, and EXPECT carries on after a mismatch, so one
// run reports them all.
template <typename... T>
void expectBlocksFit() {
  (expectBlockFits<T>(), ...);
}

// Every record type's members fit the block it declares, and it has a place for each string.
TEST(MemberBlockTest, EveryLayoutFitsItsBlock) {
  // The list is kept by hand: a new record type is checked only once it is added here.
  expectBlocksFit<ConditionDef, KeyConditionDef, cCondList, cEdMove, cEdShot, CommandDef, FlowDef, BlockDef,
                  CharaDef, ItemDef, DeletionArea, BackgroundDef, VariableName, StageData, TerrainEntry,
                  MapEntry, MapEvent, WorldMap, BootSettings, WindowPlacement, OptionSettings,
                  HeroStateRecord, StageResult, ChallengeResult, PlayState>();
}

}  // namespace
}  // namespace kestrova::records
