/*
 * Checks stage files by writing a sample stage, reading it back and comparing what changed on the
 * way. Most tests alter SampleStage and pass it through readBack, so conversion of old layouts,
 * normalization and palette inheritance show up as results of the load itself. Others damage the
 * saved bytes directly and expect the end-marker check or the reader to refuse them. The plain
 * tests at the end need no file: they call convertFrom and normalize on single records, or inspect
 * the record layouts.
 */
#include "records/stage_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/temp_dir.h"
#include "diag/error_box.h"
#include "diag/report_log.h"
#include "platform/paths.h"
#include "records/stage_fixtures.h"

namespace kestrova::records {
namespace {

using testing::TempDir;

class StageTest : public ::testing::Test {
 protected:
  // Runs before each test of this fixture, ahead of the first save or load.
  void SetUp() override { InitSerialization(); }

  // Writes `stage` at `version` and reads it back through the player's reader.
  static StageData readBack(StageData stage, uint32_t version, const DefinitionContext& context = {}) {
    // Saving at an older version drops or rearranges what that layout lacks, so the load below has
    // to run the conversions for it.
    std::vector<uint8_t> bytes = stage.SaveToBytes(version);
    StageData loaded;
    // The context has to be in place before the load, because references are clamped and links
    // resolved while reading; setting it afterwards would leave the stage as read with the default
    // context.
    loaded.context = context;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed read
    // the caller still gets the stage and its own checks run on.
    EXPECT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
    return loaded;
  }
};

TEST_F(StageTest, CurrentFileRoundTripsByteForByteAndKeepsPlacedCells) {
  StageData stage = SampleStage();
  std::vector<uint8_t> bytes = stage.SaveToBytes();
  StageData loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  // Comparing a second save with the first covers members that the checks below do not name.
  EXPECT_EQ(loaded.SaveToBytes(), bytes);

  ASSERT_EQ(loaded.charas.size(), 2u);
  EXPECT_EQ(loaded.charas[1].cellX, 20);
  EXPECT_EQ(loaded.charas[1].cellY, 17);
  EXPECT_EQ(loaded.charas[1].get(CharaDef::kBodyImpact), -3);  // signed byte
  ASSERT_EQ(loaded.charas[1].flows.size(), 2u);
  const std::vector<FlowDef> flows = loaded.charas[1].flows.toFlows();
  const CommandDef& shot = flows[0].commands[2];
  ASSERT_TRUE(shot.shot && shot.condition);
  // 123456 does not fit in 16 bits, so a power cut to a short on the way through the file would
  // fail here.
  EXPECT_EQ(shot.shot->get(cEdShot::kPower), 123456);
  EXPECT_EQ(shot.shot->get(cEdShot::kFormationValues, 2), 7);
  EXPECT_EQ(flows[0].commands[3].flows.size(), 1u);
  EXPECT_DOUBLE_EQ(flows[0].commands[0].move->getDouble(31), 0.5);

  // Placement 0 is the only one that counts as the hero: once its control is set to 1 the search
  // gives -1 instead of moving on to the second character.
  EXPECT_EQ(FindHeroPlacement(loaded), 0);
  loaded.charas[0].set(CharaDef::kControl, 1);
  EXPECT_EQ(FindHeroPlacement(loaded), -1);

  // The int32 before every placed element is 0: the first placed block follows the count.
  EXPECT_EQ(loaded.blocks.size(), 30u);
  EXPECT_EQ(loaded.blocks[7].cellX, 7);
}

// A file ends with the marker from version 173; from 174 a wrong marker means damage.
TEST_F(StageTest, EndMarkerByVersion) {
  struct Case {
    uint32_t version;
    bool spoilMarker;
    bool intact;
  } cases[] = {
      {172, false, true}, {173, true, true}, {174, false, true}, {174, true, false}, {814, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    StageData stage = SampleStage();
    std::vector<uint8_t> bytes = stage.SaveToBytes(c.version);
    int32_t last;
    // The marker, where there is one, is the last four bytes. They are copied out because the
    // address need not be aligned for an int32.
    std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(last == kStageEndMarker, c.version > 172);
    // Changes only the last byte of the marker. At 173 the spoiled file still counts as intact and
    // must also load below; the same change at 174 counts as damage.
    if (c.spoilMarker) bytes[bytes.size() - 1] ^= 0x55;
    EXPECT_EQ(StageFileEndIntact(bytes), c.intact);
    if (c.intact) {
      StageData loaded;
      std::string error;
      EXPECT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
    }
  }
}

TEST_F(StageTest, LoadReportsDamagedAndUnreadableFiles) {
  TempDir dir;
  // The log has to be running before the first failing load, since the end of the test looks for
  // both messages in its file.
  ASSERT_TRUE(diag::startReportLog(dir / "Report_Game.txt"));
  StageData stage = SampleStage();
  // 174 is the first version whose marker is checked, so one flipped bit in the last byte is
  // enough for Damaged.
  std::vector<uint8_t> bytes = stage.SaveToBytes(174);
  bytes.back() ^= 1;
  auto damaged = dir.write("damaged.stg4_001", std::string(bytes.begin(), bytes.end()));
  // The records only say what happened: the player decides to show it and to close.
  int closes = diag::closeRequests();
  StageData target;
  std::string message;
  // The first path is the file to open and the second only the name shown: the message repeats the
  // second, backslashes included.
  EXPECT_EQ(LoadStageFile(damaged, "data\\stg4\\damaged.stg4_001", target, false, &message),
            StageLoadResult::Damaged);
  EXPECT_EQ(message, "ステージファイル data\\stg4\\damaged.stg4_001 が破損しています！");
  EXPECT_FALSE(CheckStageFileEnd(damaged, "damaged", &message));
  EXPECT_EQ(message, "ステージファイル damaged が破損しています！");
  EXPECT_EQ(diag::closeRequests(), closes);

  // A count that runs past the end: the marker is intact, the read fails with the message.
  bytes = stage.SaveToBytes();
  int32_t huge = 0x7fffffff;
  // The ranking-switch count follows the settings body: field count, fields, string count, name.
  size_t rankingCount = 4 + 4 + 92 * 4 + 6 * 8 + 4 + 4 + stage.name().size() + 1;
  int32_t switches;
  std::memcpy(&switches, bytes.data() + rankingCount, 4);
  // Proves that the offset really points at the count before it is overwritten; otherwise the test
  // could spoil some other field and pass for the wrong reason.
  ASSERT_EQ(switches, 5);
  std::memcpy(bytes.data() + rankingCount, &huge, 4);
  auto hostile = dir.write("hostile.stg4_001", std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(LoadStageFile(hostile, "hostile", target, false, &message), StageLoadResult::Unreadable);
  EXPECT_EQ(message, "ステージファイル hostile の読み込みに失敗しました！");
  EXPECT_TRUE(target.blocks.empty());  // the previous contents stay

  // Read while the log is still open, so messages must reach the file as they are reported and not
  // only when the log stops.
  std::string log = dir.read("Report_Game.txt");
  EXPECT_NE(log.find("ステージファイル data\\stg4\\damaged.stg4_001 が破損しています！"), std::string::npos);
  EXPECT_NE(log.find("ステージファイル hostile の読み込みに失敗しました！"), std::string::npos);
  diag::stopReportLog();
}

TEST_F(StageTest, OldVersionsAreConverted) {
  StageData stage = SampleStage();
  // Three names go in and 1000 must come back, so the full size is supplied on the way and not by
  // the sample.
  stage.variableNames.resize(3);
  stage.rankingSwitches = {1, 1, 1, 1, 1, 1};
  // Four different values, so that a conversion which swaps or repeats neighbours shows up. From
  // version 150 they come back two members higher, as 11 in 42, 12 in 43, 13 in 66 and 14 in 67.
  stage.set(40, 11);
  stage.set(41, 12);
  stage.set(64, 13);
  stage.set(65, 14);

  StageData v753 = readBack(stage, 753);
  EXPECT_EQ(v753.variableNames.size(), 1000u);
  // Written again, it has the current layout: all 98 settings.
  std::vector<uint8_t> rewritten = v753.SaveToBytes();
  int32_t fields;
  // The field count follows the four bytes of the version.
  std::memcpy(&fields, rewritten.data() + 4, 4);
  EXPECT_EQ(fields, 98);

  StageData v150 = readBack(stage, 150);
  struct Expect {
    int member;
    int64_t value;
  } expected[] = {{42, 11}, {43, 12}, {66, 13}, {67, 14}, {50, 0}, {25, 1},  {30, 1}, {31, 0},
                  {26, 0},  {36, 16}, {37, 24}, {48, 1},  {56, 5}, {61, 30}, {70, 1}, {33, 0}};
  for (auto e : expected) EXPECT_EQ(v150.get(e.member), e.value) << "#" << e.member;
  // Six switches, all on, go in. From 150 five come back with the last two off, while 181 keeps
  // all six, so this rewrite must stay limited to the older files.
  EXPECT_EQ(v150.rankingSwitches, (std::vector<int32_t>{1, 1, 1, 0, 0}));
  EXPECT_EQ(readBack(stage, 181).rankingSwitches.size(), 6u);
}

// The lower X limit of 500 comes down to 80, which is the width of 100 less 20, and the lower Y
// limit to 5. The upper X limit of 50 already lies in range and must not move.
TEST_F(StageTest, NormalizeClampsScrollLimitsAndPadsPalettes) {
  StageData stage = SampleStage();
  stage.set(StageData::kWidth, 100);
  stage.set(StageData::kScrollLowerX, 500);
  stage.set(StageData::kScrollUpperX, 50);
  stage.set(StageData::kScrollLowerY, 500);
  stage.palette.blocks.resize(1);
  stage.palette.charas.resize(1);
  stage.palette.items.clear();
  // With no placed objects, nothing links into the shortened palettes, so only the padding is at
  // work. One entry and no entry both come back as two.
  stage.blocks.clear();
  stage.charas.clear();
  stage.items.clear();
  StageData loaded = readBack(stage, 814);
  EXPECT_EQ(loaded.get(StageData::kScrollLowerX), 80);
  EXPECT_EQ(loaded.get(StageData::kScrollUpperX), 50);
  EXPECT_EQ(loaded.get(StageData::kScrollLowerY), 20 - 15);
  EXPECT_EQ(loaded.palette.blocks.size(), 2u);
  EXPECT_EQ(loaded.palette.charas.size(), 2u);
  EXPECT_EQ(loaded.palette.items.size(), 2u);
}

// A reference must be smaller than the size of its database: music 5 of 5 and animation set 9 of 9
// become 0, while sound 4 of 5 is the last valid one and stays.
TEST_F(StageTest, BgmAndDatabaseReferencesOutOfRangeBecomeZero) {
  StageData stage = SampleStage();
  stage.set(StageData::kBgm, 5);
  stage.palette.charas[2].set(CharaDef::kAnimationSet, 9);
  // A character's flows are held in compiled form, so an edit goes through record trees: take them
  // out, change them and assign them back.
  std::vector<FlowDef> flows = stage.palette.charas[2].flows.toFlows();
  flows[0].commands[0].set(CommandDef::kSound, 4);
  stage.palette.charas[2].flows.assign(flows);
  DefinitionContext context;
  context.sizes.bgms = 5;
  context.sizes.animationSets = 9;
  context.sizes.sounds = 5;
  StageData loaded = readBack(stage, 814, context);
  EXPECT_EQ(loaded.get(StageData::kBgm), 0);
  EXPECT_EQ(loaded.palette.charas[2].get(CharaDef::kAnimationSet), 0);
  EXPECT_EQ(loaded.palette.charas[2].flows.toFlows()[0].commands[0].get(CommandDef::kSound), 4);
}

TEST_F(StageTest, PlacedObjectsInheritFromTheStagePalette) {
  StageData stage = SampleStage();
  // Makes entry 5 the last one. Its pattern, graphic source and kind differ from those of the
  // placed block, so each value read back tells where it came from.
  stage.palette.blocks.resize(6, MakeBlock("x", 9));
  stage.palette.blocks[5].set(BlockDef::kPattern, 42);
  stage.palette.blocks[5].set(BlockDef::kGraphicSource, 4);
  stage.palette.blocks[5].set(BlockDef::kBlockKind, 2);
  BlockDef linked = MakeBlock("own", 7, 1);
  linked.set(Definition::kLinkSource, kLinkStage);
  linked.set(Definition::kLinkEntry, 5);
  linked.flags[2] = 1;         // the graphic group
  linked.flags.resize(20, 1);  // flags beyond the eleven groups are ignored
  linked.flags[6] = 0;         // the kind stays its own
  // Entry 40 lies past the six palette entries. The link is dropped and the block keeps its own
  // pattern 8, even though each of its groups is set to inherit.
  BlockDef beyond = MakeBlock("beyond", 8, 1);
  beyond.set(Definition::kLinkSource, kLinkStage);
  beyond.set(Definition::kLinkEntry, 40);
  beyond.flags.assign(BlockDef::kGroups, 1);
  stage.blocks = {linked, beyond};

  StageData loaded = readBack(stage, 814);
  const BlockDef& a = loaded.blocks[0];
  EXPECT_EQ(a.get(BlockDef::kPattern), 42);
  EXPECT_EQ(a.get(BlockDef::kGraphicSource), 4);
  EXPECT_EQ(a.get(BlockDef::kBlockKind), 1);
  EXPECT_EQ(a.get(Definition::kLinkSource), kLinkStage);
  const BlockDef& b = loaded.blocks[1];
  EXPECT_EQ(b.get(Definition::kLinkSource), kLinkNone);
  EXPECT_EQ(b.get(Definition::kLinkEntry), 0);
  EXPECT_EQ(b.get(BlockDef::kPattern), 8);
}

TEST_F(StageTest, PlacedObjectsInheritFromTheCommonPalette) {
  CommonPalette common = SampleCommonPalette();
  StageData stage = SampleStage();
  stage.blocks = {PlaceBlock(1, 1, kLinkCommon, 2)};
  DefinitionContext context;
  // The context holds only a pointer, so the common palette has to outlive the load that reads
  // from it.
  context.common = &common.palette;
  StageData loaded = readBack(stage, 814, context);
  EXPECT_EQ(loaded.blocks[0].get(BlockDef::kPattern), 6);
  EXPECT_EQ(loaded.blocks[0].text(1), common.palette.blocks[2].text(1));
}

TEST_F(StageTest, OldCharactersGetTheirNewInheritFlags) {
  StageData stage = SampleStage();
  CharaDef chara = MakeChara("old", 1);
  // All flags start at 0, so a 1 in the result can only have been put there by the conversion.
  chara.flags.assign(CharaDef::kGroups, 0);
  chara.set(CharaDef::kHitRange, 3);
  stage.palette.charas.push_back(chara);
  StageData v167 = readBack(stage, 167);
  const CharaDef& c = v167.palette.charas.back();
  std::vector<uint8_t> expected(CharaDef::kGroups, 0);
  expected[24] = 1;  // inserted for 201
  expected[28] = 1;  // inserted for 168 at 27, moved up by the second insertion
  EXPECT_EQ(c.flags, expected);
  EXPECT_EQ(c.get(CharaDef::kHitRange), 0);

  // The same hit range of 3 that came back as 0 from version 167 becomes 4 from 205: the two ages
  // of file take different conversions.
  StageData v205 = readBack(stage, 205);
  EXPECT_EQ(v205.palette.charas.back().get(CharaDef::kHitRange), 4);
}

// Levels are clamped to 1 to 19. Up to 10 the level is the number of substeps and the speed limit
// is 6 times that; above 10 the substeps are the level less 10 and the limit stays 60. Level 12
// gives 2 substeps, 4 as their square, gravity 0.8 / 4 = 0.2 per step, a limit of 60 / 2 = 30 per
// step, 16 fall steps and 12 steps per tenth.
TEST_F(StageTest, SetHitLevel) {
  struct Case {
    int32_t level, stored, n;
    double speedLimit;
  } cases[] = {{1, 1, 1, 6},    {2, 2, 2, 12}, {10, 10, 10, 60}, {12, 12, 2, 60},
               {19, 19, 9, 60}, {0, 1, 1, 6},  {25, 19, 9, 60}};
  for (auto c : cases) {
    SCOPED_TRACE(c.level);
    StageData stage;
    // Gravity is set first because SetHitLevel derives the gravity per step from it.
    stage.setDouble(StageData::kGravity, 0.8);
    stage.SetHitLevel(c.level);
    EXPECT_EQ(stage.get(StageData::kHitLevel), c.stored);
    EXPECT_EQ(stage.get(StageData::kSubSteps), c.n);
    EXPECT_DOUBLE_EQ(stage.getDouble(StageData::kSubStepsSquared), double(c.n) * c.n);
    EXPECT_DOUBLE_EQ(stage.getDouble(StageData::kSpeedLimit), c.speedLimit);
    EXPECT_DOUBLE_EQ(stage.getDouble(StageData::kGravityPerStep), 0.8 / (c.n * c.n));
    EXPECT_DOUBLE_EQ(stage.getDouble(StageData::kSpeedLimitPerStep), c.speedLimit / c.n);
    EXPECT_EQ(stage.get(StageData::kFallSteps), 8 * c.n);
    EXPECT_EQ(stage.stepsPerTenth(), 6 * c.n);
  }
}

// The highest three-digit number wins: 010 beats 001, and the four-digit 1000 is passed over
// although it is larger. Letter case does not matter, and the extension asked for is replaced, so
// forest.txt finds the stage too. A name without numbered copies gives an empty result.
TEST_F(StageTest, FindsTheNewestNumberedCopy) {
  TempDir dir;
  dir.write("data/stg4/Forest.stg4_001", "x");
  dir.write("data/stg4/forest.stg4_010", "x");
  dir.write("data/stg4/forest.stg4_1000", "x");
  paths::PathResolver resolver(dir.path());
  auto found = FindNewestStageFile(resolver, "data\\stg4\\FOREST.stg4");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "forest.stg4_010");
  found = FindNewestStageFile(resolver, "data\\stg4\\forest.txt");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "forest.stg4_010");
  EXPECT_FALSE(FindNewestStageFile(resolver, "data\\stg4\\desert.stg4"));
}

// Every prefix of a valid file, and every count in it made huge or negative, fails cleanly.
TEST_F(StageTest, TruncatedAndHostileFilesFailWithoutCrashing) {
  StageData stage = SampleStage();
  // Both loops below read the file again for each position, so their cost grows with the square of
  // its size; short lists keep that small.
  stage.blocks.resize(2);
  stage.variableNames.resize(2);
  std::vector<uint8_t> bytes = stage.SaveToBytes(172);  // no end marker to stop the read early
  // A step of 3 moves against the four-byte words, so successive cuts fall at all four offsets
  // within a word.
  for (size_t size = 4; size < bytes.size(); size += 3) {
    StageData loaded;
    EXPECT_FALSE(loaded.LoadFromBytes(std::span(bytes.data(), size))) << size;
  }
  // Starts after the version, which stays valid so that the reader gets as far as the damaged
  // word.
  for (size_t at = 4; at + 4 <= bytes.size(); at += 4) {
    for (int32_t value : {0x7fffffff, -1, 0x10000}) {
      // A fresh copy each time keeps the damage to one word.
      std::vector<uint8_t> hostile = bytes;
      std::memcpy(hostile.data() + at, &value, 4);
      StageData loaded;
      loaded.LoadFromBytes(hostile);  // may succeed when the word was data; must not crash
    }
  }
}

TEST(ScriptRecordTest, ShotLayoutHasItsSixtyFourMembers) {
  const RecordLayout& shot = cEdShot::Layout();
  EXPECT_EQ(shot.memberCount(), 64);
  EXPECT_EQ(shot.member(cEdShot::kPower).width, 4);
  EXPECT_EQ(shot.member(cEdShot::kFormationValues).count, 3);
  EXPECT_EQ(shot.member(cEdShot::kMoveValues).count, 3);
  EXPECT_EQ(shot.member(cEdShot::kRange).width, 2);
  EXPECT_EQ(shot.membersFor(670).size(), 64u - 5u);  // the members of 671 and later are absent
  EXPECT_EQ(cEdMove::Layout().memberCount(), 33);
  EXPECT_EQ(CharaDef::Layout().memberCount(), 53);
  EXPECT_EQ(StageData::Layout().memberCount(), 98);
}

// Each row gives the version, the five values set and the four expected after conversion. The rows
// for 209 and 814 start from the same values, so the status going from 6 to 7 is the work of the
// conversion alone. Renumbering steps add up for older files: status 10 from 167 passes 11 and
// ends at 12.
TEST(ScriptRecordTest, OldConditionsAreRenumbered) {
  struct Case {
    uint32_t version;
    int kind, leftSubject, leftStatus, leftSide, comparison;
    int wantKind, wantSubject, wantStatus, wantComparison;
  } cases[] = {
      {150, 5, 0, 0, 0, 0, 7, 0, 0, 0},    // kinds 5+ moved up by two (then distance: subject 0)
      {160, 6, 0, 2, 0, 2, 6, 0, 2, 3},    // state "on a block" flipped
      {167, 4, 0, 10, 0, 0, 4, 0, 12, 0},  // status shifted for 168 and again for 203
      {202, 4, 2, 7, 0, 0, 4, 5, 7, 0},    // subject 2 is the system: no shift, renumbered for 767
      {209, 5, 0, 6, 0, 0, 5, 0, 7, 0},    // status flag shifted for 210
      {766, 4, 1, 3, 0, 0, 4, 1, 3, 0},    // target 1 stays
      {814, 5, 0, 6, 0, 0, 5, 0, 6, 0},    // current: unchanged
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.version);
    ConditionDef d;
    d.set(ConditionDef::kKind, c.kind);
    d.set(ConditionDef::kLeftSubject, c.leftSubject);
    d.set(ConditionDef::kLeftStatus, c.leftStatus);
    d.set(ConditionDef::kLeftSide, c.leftSide);
    d.set(ConditionDef::kComparison, c.comparison);
    // A condition of the current version must not be converted, as its numbers already have their
    // present meaning.
    if (c.version < kDataVersion) d.convertFrom(c.version);
    EXPECT_EQ(d.get(ConditionDef::kKind), c.wantKind);
    EXPECT_EQ(d.get(ConditionDef::kLeftSubject), c.wantSubject);
    EXPECT_EQ(d.get(ConditionDef::kLeftStatus), c.wantStatus);
    EXPECT_EQ(d.get(ConditionDef::kComparison), c.wantComparison);
  }
}

TEST(ScriptRecordTest, NormalizeFitsParametersAndClampsReferences) {
  DatabaseSizes sizes;
  sizes.sounds = 3;
  sizes.effects = 4;
  CommandDef effect = MakeCommand(29, {4, 1, 2});
  // Twelve parameters are more than type 29 takes; normalize cuts them to 8.
  effect.parameters.resize(12, 9);
  effect.set(CommandDef::kSound, 3);
  effect.normalize(sizes);
  EXPECT_EQ(effect.parameters.size(), 8u);
  EXPECT_EQ(effect.parameters[0], 0);  // effect 4 of 4 does not exist
  EXPECT_EQ(effect.get(CommandDef::kSound), 0);

  CommandDef unknown = MakeCommand(77, {1, 2, 3});
  unknown.normalize(sizes);
  EXPECT_EQ(unknown.parameters.size(), 3u);  // an unknown type keeps what it has
  // Nothing is normalized here: the second parameter is already present when MakeCommand returns.
  CommandDef itemBgm = MakeCommand(21, {5}, 1);
  EXPECT_EQ(itemBgm.parameters.size(), 2u);
}

}  // namespace
}  // namespace kestrova::records
