/*
 * Checks palettes, the definitions in them and world maps, mostly by building a sample, saving it
 * to bytes, loading those bytes into a fresh object and comparing. Links between definitions are
 * looked up through a DefinitionContext, which points at the palettes, so a palette has to be in
 * place before anything is resolved against it. Two templates hold the specialised code to a plain
 * reference: copied groups are checked against the member table, and ReadStored against the
 * generic DataRecord reader. Malformed input is made by overwriting four bytes at a computed
 * offset in a good file.
 */
#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "diag/report_log.h"
#include "platform/text.h"
#include "records/definitions.h"
#include "records/stage_fixtures.h"
#include "records/world_map.h"

namespace kestrova::records {
namespace {

using testing::TempDir;

class PaletteTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so this call is repeated many times in one process
  // and has to tolerate that.
  void SetUp() override { InitSerialization(); }
};

TEST_F(PaletteTest, CommonPaletteRoundTripsAndResolvesItsOwnLinks) {
  CommonPalette common = SampleCommonPalette();
  std::vector<uint8_t> bytes = common.SaveToBytes();
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes[4] | bytes[8], 0);  // the empty record body: 0 fields, 0 strings
  CommonPalette loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  // Comparing the saved bytes covers the whole record at once, but only works because the sample
  // holds nothing that a load would normalise. A sample with, say, a dangling link would come back
  // different.
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
  // Entry 3 takes its graphic group from entry 1 of the same palette.
  common.palette.blocks[3].set(BlockDef::kPattern, 0);
  // The 0 just stored in entry 3 must not survive: the inherited group overwrites it, and the 5
  // expected below is the value of entry 1. The object is loaded a second time here, so a load
  // also has to replace what was there before.
  ASSERT_TRUE(loaded.LoadFromBytes(common.SaveToBytes()));
  EXPECT_EQ(loaded.palette.blocks[3].get(BlockDef::kPattern), 5);
}

TEST_F(PaletteTest, EntryZeroIsAlwaysTheEmptyEntry) {
  CommonPalette common = SampleCommonPalette();
  // Slot 0 is filled with recognisable values in each of the three lists, so that a slot merely
  // passed through the file would show. What comes back has full-length flag lists of zeros, and
  // for blocks also defaults that are not 0, such as pass group 255 and layer 1.
  common.palette.blocks[0] = MakeBlock("junk", 9);
  common.palette.charas[0] = MakeChara("junk", 0);
  common.palette.items[0] = MakeItem("junk", 3);
  CommonPalette loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(common.SaveToBytes()));
  const BlockDef& block = loaded.palette.blocks[0];
  EXPECT_EQ(block.get(BlockDef::kPattern), 0);
  EXPECT_EQ(block.get(BlockDef::kPassGroup), 255);
  EXPECT_EQ(block.get(BlockDef::kLayer), 1);
  EXPECT_EQ(block.flags, std::vector<uint8_t>(BlockDef::kGroups, 0));
  EXPECT_TRUE(block.text(1).empty());
  EXPECT_EQ(loaded.palette.charas[0].flags.size(), 37u);
  EXPECT_EQ(loaded.palette.charas[0].itemLink, 0);
  EXPECT_TRUE(loaded.palette.charas[0].text(1).empty());
  EXPECT_EQ(loaded.palette.items[0].flags.size(), 13u);
}

TEST_F(PaletteTest, InheritanceCopiesListGroupsAndIgnoresExtraFlags) {
  Palette stage;
  stage.charas = {EmptyChara(), MakeChara("base", 1, {MakeFlow(4, 0, {MakeCommand(1)})})};
  stage.charas[1].set(CharaDef::kMaxHp, 77);
  stage.charas[1].conditions = {MakeCondition(1, 3, 0)};
  // The context keeps a pointer to the stage palette, and the null in front of it stands for the
  // absent common palette. The palette must therefore outlive the context.
  DefinitionContext context{nullptr, &stage, {}};
  CharaDef d = MakeChara("own", 1);
  d.set(Definition::kLinkSource, kLinkStage);
  d.set(Definition::kLinkEntry, 1);
  // Only the two list groups are flagged. The flow and the condition must arrive from the base,
  // while hit points stay at 10 instead of the base's 77 and the name stays "own".
  d.flags[CharaDef::kFlowGroup] = 1;
  d.flags[CharaDef::kConditionGroup] = 1;
  d.flags.push_back(1);  // a 38th flag: ignored
  ApplyInheritance(d, context);
  EXPECT_EQ(d.flows.size(), 1u);
  EXPECT_EQ(d.conditions.size(), 1u);
  EXPECT_EQ(d.get(CharaDef::kMaxHp), 10);  // group 23 not flagged
  EXPECT_EQ(d.text(1), text::utf8ToSjis("own"));

  // Source 1 without a common palette at hand: the link cannot hold.
  CharaDef common = MakeChara("c", 1);
  common.set(Definition::kLinkSource, kLinkCommon);
  common.set(Definition::kLinkEntry, 1);
  // With every group flagged, a link that was wrongly followed would change the name too. The
  // failed link is reset to kLinkNone and the definition keeps its own values.
  common.flags.assign(CharaDef::kGroups, 1);
  ApplyInheritance(common, context);
  EXPECT_EQ(common.get(Definition::kLinkSource), kLinkNone);
  EXPECT_EQ(common.text(1), text::utf8ToSjis("c"));
}

// Copying the groups a definition inherits, member by member, as the member table assigns
// them. Inheriting every group takes one merged range; the cases sit on both sides of that.
template <typename T>
void expectGroupCopiesAgree() {
  const RecordLayout& layout = T::Layout();
  T from, original;
  // Each element of member n gets 100 + n in the source and -n in the target, so member 5 holds
  // 105 or -5. Narrow members may wrap these numbers, which does no harm because the expected
  // value is read back through the same get.
  for (int n = 1; n <= layout.memberCount(); ++n)
    for (int i = 0; i < layout.member(n).count; ++i) {
      from.set(n, 100 + n, i);
      original.set(n, -n, i);
    }
  from.text(1) = "from";
  original.text(1) = "own";
  // Flag lists of unusual length: full, three too long, one too short, all clear and empty. A
  // group past the end of a short list counts as not inherited, and surplus flags are ignored.
  std::vector<std::vector<uint8_t>> patterns = {std::vector<uint8_t>(T::kGroups, 1),
                                                std::vector<uint8_t>(T::kGroups + 3, 1),
                                                std::vector<uint8_t>(T::kGroups - 1, 1),
                                                std::vector<uint8_t>(T::kGroups, 0),
                                                {}};
  for (int g = 0; g < T::kGroups; ++g) {
    // emplace_back returns the new element, so one flag can be changed in the same statement.
    // Leaving out group g splits the merged range at each possible place, including both ends.
    patterns.emplace_back(T::kGroups, 1)[static_cast<size_t>(g)] = 0;  // all but g
    // The value 2 instead of 1 checks that any nonzero byte counts as set.
    patterns.emplace_back(T::kGroups, 0)[static_cast<size_t>(g)] = 2;  // only g
  }
  for (const auto& flags : patterns) {
    T copied = original;
    copied.copyGroups(from, flags);
    // The reference rule for the comparison. A member with a negative group belongs to no group
    // and is never copied, and the bounds test must come before the flag is indexed.
    auto flagged = [&](int group) {
      return group >= 0 && static_cast<size_t>(group) < flags.size() && flags[static_cast<size_t>(group)];
    };
    for (int n = 1; n <= layout.memberCount(); ++n)
      for (int i = 0; i < layout.member(n).count; ++i)
        ASSERT_EQ(copied.get(n, i), (flagged(layout.member(n).group) ? from : original).get(n, i))
            << layout.name() << " #" << n << ", " << flags.size() << " flags";
    EXPECT_EQ(copied.text(1), flagged(0) ? "from" : "own");
  }
}

TEST_F(PaletteTest, InheritedGroupsAreCopiedMemberByMemberAsTheTableSays) {
  expectGroupCopiesAgree<BlockDef>();
  expectGroupCopiesAgree<CharaDef>();
  expectGroupCopiesAgree<ItemDef>();
}

// Members are packed in file order; reading one at its fixed offset gives what get gives,
// signed where the table says so.
TEST_F(PaletteTest, MembersAtFixedOffsetsReadAsGetReadsThem) {
  const RecordLayout& layout = CharaDef::Layout();
  // The running sum is the reference: a member starts exactly where the previous one ends, without
  // padding. Both the layout object and PackedOffset must arrive at it, or fixed-offset reads
  // would hit the wrong bytes.
  size_t at = 0;
  for (int n = 1; n <= layout.memberCount(); ++n) {
    EXPECT_EQ(layout.offset(n), at) << n;
    EXPECT_EQ(PackedOffset(CharaDef::kMembers, n), at) << n;
    at += layout.bytes(n);
  }
  EXPECT_EQ(layout.totalBytes(), at);
  CharaDef d;
  d.set(CharaDef::kBodyImpact, -3);  // the one signed byte
  // 200 does not fit a signed byte and would read as -56 if the sign were taken from it. In the
  // same way -70000 needs more than 16 bits, so a read that is too narrow shows.
  d.set(CharaDef::kFlying, 200);
  d.set(CharaDef::kMaxHp, -70000);
  d.set(Definition::kLinkEntry, -2);
  EXPECT_EQ((Member<CharaDef, CharaDef::kBodyImpact>(d)), -3);
  EXPECT_EQ((Member<CharaDef, CharaDef::kFlying>(d)), 200);
  EXPECT_EQ((Member<CharaDef, CharaDef::kMaxHp>(d)), -70000);
  EXPECT_EQ((Member<CharaDef, Definition::kLinkEntry>(d)), -2);
  for (int n : {CharaDef::kBodyImpact, CharaDef::kFlying, CharaDef::kMaxHp})
    EXPECT_EQ(d.get(n), n == CharaDef::kBodyImpact ? -3 : n == CharaDef::kFlying ? 200 : -70000);
}

// Definitions read their stored parts without the visitor; what they read, where they stop
// and how they fail must be what the generic reader gives, whole and cut at every byte, at the
// current layout and older ones.
template <typename T>
void expectStoredReadsAgree(std::vector<T> list) {
  for (uint32_t version : {kDataVersion, 753u, 199u, 167u}) {
    SCOPED_TRACE(version);
    DataWriter w(version);
    // The records are written back to back into one buffer. A reader that stops a byte early or
    // late on one record then also spoils the next.
    for (T& d : list) d.Write(w);
    const std::vector<uint8_t> file = w.take();
    // Cuts one more byte off the end each round, down to an empty body at size 4. The first four
    // bytes lie ahead of the records and are skipped, so the size must not drop below 4, where
    // size - 4 would wrap around.
    for (size_t size = file.size(); size >= 4; --size) {
      const auto bytes = std::span(file).subspan(4, size - 4);
      DataReader direct(bytes, version), generic(bytes, version);
      // The loop goes on after a failed read, so both readers must also agree on what they do once
      // they are in the error state.
      for (size_t i = 0; i < list.size(); ++i) {
        T a, b;
        a.ReadStored(direct);
        // The qualified name selects the base class's Read, whatever T itself declares. Without it
        // both sides could run the same code and the comparison would prove nothing.
        b.DataRecord::Read(generic);
        ASSERT_EQ(direct.ok(), generic.ok()) << size << " " << i;
        ASSERT_EQ(direct.error(), generic.error()) << size << " " << i;
        ASSERT_EQ(direct.position(), generic.position()) << size << " " << i;
        ASSERT_EQ(a.SaveToBytes(), b.SaveToBytes()) << size << " " << i;
      }
    }
  }
}

// The same on bodies the writer never makes: fewer fields, no string, too many strings.
TEST_F(PaletteTest, UnusualDefinitionBodiesReadAsTheGenericReaderReadsThem) {
  BlockDef named = MakeBlock("壁", 3);
  const std::vector<uint8_t> written = named.SaveToBytes();
  // Offsets into the saved file: the field count follows the first four bytes, then come the
  // packed members, and the string count sits right behind them.
  constexpr size_t kFields = 4, kStrings = kFields + 4 + PackedBytes(BlockDef::kMembers);
  // Changes only the four bytes at the given offset in a copy. The bytes behind a changed count
  // stay where they are, so the count no longer matches the data that follows.
  auto patched = [&](size_t at, int32_t value) {
    std::vector<uint8_t> bytes = written;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  std::vector<uint8_t> noString = patched(kStrings, 0);
  // Removes the string's four-byte length and its three bytes, two for the Shift-JIS character and
  // one for the zero. With the count at 0 and the bytes still there, the parts after the strings
  // would be read from the wrong place.
  noString.erase(noString.begin() + kStrings + 4,
                 noString.begin() + kStrings + 4 + 4 + 3);  // "壁" and its zero
  for (const auto& file : {written, patched(kFields, 17), patched(kFields, 19), noString,
                           patched(kStrings, 2), patched(kStrings, -1)}) {
    const std::span<const uint8_t> body = std::span<const uint8_t>(file).subspan(4);
    DataReader direct(body, kDataVersion), generic(body, kDataVersion);
    BlockDef a, b;
    a.ReadStored(direct);
    b.DataRecord::Read(generic);
    // Neither success nor failure is demanded of a given body, only that both readers give the
    // same verdict, message, position and contents.
    EXPECT_EQ(direct.ok(), generic.ok());
    EXPECT_EQ(direct.error(), generic.error());
    EXPECT_EQ(direct.position(), generic.position());
    EXPECT_EQ(a.SaveToBytes(), b.SaveToBytes());
  }
}

TEST_F(PaletteTest, DefinitionsReadTheirStoredPartsAsTheGenericReaderDoes) {
  BlockDef conditioned = PlaceBlock(4, 5, kLinkStage, 2);
  conditioned.conditions = {MakeCondition(2, 5, 2), MakeCondition(7, -3, 1)};
  conditioned.flags.resize(60, 1);  // more flags than the inline room
  expectStoredReadsAgree<BlockDef>({MakeBlock("壁", 3), conditioned, EmptyBlock()});
  CharaDef enemy = MakeChara("敵", 1, {MakeFlow(1, 0, {MakeCommand(2), MakeCommand(35, {4})})});
  enemy.itemLink = 3;
  enemy.conditions = {MakeCondition(1, 1, 0)};
  expectStoredReadsAgree<CharaDef>({enemy, PlaceChara(1, 2, kLinkStage, 1), EmptyChara()});
  ItemDef coin = MakeItem("コイン", 4);
  coin.commands.assign(std::vector<CommandDef>{MakeCommand(2, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1)});
  expectStoredReadsAgree<ItemDef>({coin, PlaceItem(3, 3, kLinkStage, 1)});
}

TEST_F(PaletteTest, ClampLinksDropsMissingItemsAndGraphiclessSettings) {
  Palette stage;
  stage.items = {EmptyItem(), MakeItem("i", 1)};
  DefinitionContext context{nullptr, &stage, {}};
  BlockDef block = MakeBlock("b", 0);
  block.set(BlockDef::kItemSource, kLinkStage);
  // The item list holds entries 0 and 1, so 2 is the first number past its end. Both halves of the
  // link are cleared, whereas the same link to entry 1 further down survives.
  block.set(BlockDef::kItemEntry, 2);
  block.set(BlockDef::kLayer, 1);
  block.set(BlockDef::kSetting18, 1);
  ClampLinks(block, context);
  EXPECT_EQ(block.get(BlockDef::kItemSource), 0);
  EXPECT_EQ(block.get(BlockDef::kItemEntry), 0);
  EXPECT_EQ(block.get(BlockDef::kLayer), 0);
  EXPECT_EQ(block.get(BlockDef::kSetting18), 0);
  block.set(BlockDef::kItemSource, kLinkStage);
  block.set(BlockDef::kItemEntry, 1);
  ClampLinks(block, context);
  EXPECT_EQ(block.get(BlockDef::kItemEntry), 1);
}

// The item lists are stored after the blocks: a palette block's item link must survive reading.
TEST_F(PaletteTest, BlockItemLinksIntoTheirOwnPaletteSurviveLoading) {
  CommonPalette common = SampleCommonPalette();
  const int64_t lastItem = static_cast<int64_t>(common.palette.items.size()) - 1;
  ASSERT_GE(lastItem, 1);
  common.palette.blocks[1].set(BlockDef::kItemSource, kLinkCommon);
  common.palette.blocks[1].set(BlockDef::kItemEntry, lastItem);
  common.palette.blocks[2].set(BlockDef::kItemSource, kLinkCommon);
  // One past the last item, to show that the check still runs and that the valid link above was
  // not kept simply because checking was skipped.
  common.palette.blocks[2].set(BlockDef::kItemEntry, lastItem + 1);  // no such item
  CommonPalette loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(common.SaveToBytes()));
  EXPECT_EQ(loaded.palette.blocks[1].get(BlockDef::kItemSource), kLinkCommon);
  EXPECT_EQ(loaded.palette.blocks[1].get(BlockDef::kItemEntry), lastItem);
  EXPECT_EQ(loaded.palette.blocks[2].get(BlockDef::kItemSource), kLinkNone);

  StageData stage = SampleStage();
  stage.palette.items = {EmptyItem(), MakeItem("coin", 1)};
  stage.palette.blocks = {EmptyBlock(), MakeBlock("box", 3)};
  stage.palette.blocks[1].set(BlockDef::kItemSource, kLinkStage);
  stage.palette.blocks[1].set(BlockDef::kItemEntry, 1);
  stage.blocks.push_back(MakeBlock("placed", 3));
  stage.blocks.back().set(BlockDef::kItemSource, kLinkStage);
  stage.blocks.back().set(BlockDef::kItemEntry, 1);
  StageData read;
  // Set before loading, because links are resolved during the load and could not be looked up in a
  // palette supplied later.
  read.context.common = &loaded.palette;
  std::string error;
  ASSERT_TRUE(read.LoadFromBytes(stage.SaveToBytes(), &error)) << error;
  EXPECT_EQ(read.palette.blocks[1].get(BlockDef::kItemSource), kLinkStage);
  EXPECT_EQ(read.palette.blocks[1].get(BlockDef::kItemEntry), 1);
  EXPECT_EQ(read.blocks.back().get(BlockDef::kItemSource), kLinkStage);
}

TEST_F(PaletteTest, ShotSheetPatternsMoveForOldFiles) {
  CommonPalette common = SampleCommonPalette();
  common.palette.blocks[1].set(BlockDef::kGraphicSource, 3);
  common.palette.blocks[1].set(BlockDef::kPattern, 119);
  common.palette.items[1].set(ItemDef::kGraphicSource, 3);
  CommonPalette loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(common.SaveToBytes(218)));
  EXPECT_EQ(loaded.palette.blocks[1].get(BlockDef::kPattern), 119);  // at most 119
  EXPECT_EQ(loaded.palette.items[1].get(ItemDef::kPattern), 8);
}

// ---------------------------------------------------------------------------------------------

class WorldMapTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
};

TEST_F(WorldMapTest, PitchIsThePowerOfTwoNotBelowTheWidth) {
  struct Case {
    int32_t width, pitch, shift;
  } cases[] = {{1, 1, 0}, {20, 32, 5}, {32, 32, 5}, {33, 64, 6}, {100, 128, 7}};
  for (auto c : cases) {
    WorldMap map;
    ASSERT_TRUE(map.SetSize(c.width, 3));
    EXPECT_EQ(map.get(WorldMap::kPitch), c.pitch) << c.width;
    EXPECT_EQ(map.pitchShift(), c.shift) << c.width;
    // Rows are stored a pitch apart, not a width apart. A map 20 wide and 3 high takes 3 * 32 = 96
    // cells, of which 60 lie inside it.
    EXPECT_EQ(map.cells.size(), static_cast<size_t>(3 * c.pitch));
  }
}

TEST_F(WorldMapTest, ResizingKeepsTheTopLeftCells) {
  WorldMap map;
  ASSERT_TRUE(map.SetSize(40, 30));
  // With y below 100, x * 100 + y is different for each cell, so a misplaced cell can be told from
  // its value: 1914 belongs to column 19, row 14.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) map.setCell(x, y, x * 100 + y);
  // The pitch falls from 64 to 32 here, so the kept cells change their index and have to be moved
  // row by row. Just shortening the array would mix up the rows.
  ASSERT_TRUE(map.SetSize(20, 15));
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(map.cell(x, y), x * 100 + y);
  ASSERT_TRUE(map.SetSize(25, 16));
  EXPECT_EQ(map.cell(19, 14), 19 * 100 + 14);
  // This cell held 2415 in the first, larger map. It was cut off by the shrink and must come back
  // as 0, not with its old value.
  EXPECT_EQ(map.cell(24, 15), 0);
}

TEST_F(WorldMapTest, ZeroSizeIsRefused) {
  TempDir dir;
  // The refusal is also reported in the log, so the log has to be open before SetSize is called.
  // It is stopped at the end, while the temporary folder still exists.
  ASSERT_TRUE(diag::startReportLog(dir / "Report_Game.txt"));
  WorldMap map;
  EXPECT_FALSE(map.SetSize(0, 10));
  EXPECT_EQ(map.width(), 20);
  EXPECT_NE(dir.read("Report_Game.txt").find("SetSize()で 0 を指定しました！"), std::string::npos);
  diag::stopReportLog();
}

TEST_F(WorldMapTest, RoundTripAndNormalize) {
  WorldMap map = SampleWorldMap();
  std::vector<uint8_t> bytes = map.SaveToBytes();
  WorldMap loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  EXPECT_EQ(loaded.SaveToBytes(), bytes);
  EXPECT_EQ(loaded.events.size(), 1u);
  EXPECT_EQ(loaded.secondEvents.size(), 1u);  // outside the map, but the second list is kept
  EXPECT_EQ(loaded.events[0].entries[0].stageFile(), "forest.stg4");

  // Values that do not survive a save and load: cells with terrain numbers outside the table
  // become 0, and the start column 50 is pulled back to 23. The added event is dropped, and the
  // count of 1 also shows that the reused object's lists are replaced, not appended to.
  map.setCell(3, 2, 12);
  map.setCell(4, 2, -1);
  map.set(WorldMap::kStartX, 50);
  MapEvent outside;
  outside.set(MapEvent::kCellY, 16);
  map.events.push_back(outside);
  bytes = map.SaveToBytes();
  ASSERT_TRUE(loaded.LoadFromBytes(bytes));
  EXPECT_EQ(loaded.cell(3, 2), 0);
  EXPECT_EQ(loaded.cell(4, 2), 0);
  EXPECT_EQ(loaded.get(WorldMap::kStartX), 23);
  EXPECT_EQ(loaded.events.size(), 1u);
}

TEST_F(WorldMapTest, Version811GetsTheDefaultTerrainTable) {
  WorldMap map = SampleWorldMap();
  // Makes the stored table differ from the default in length and in its first name, so the
  // defaults cannot be mistaken for stored entries. Cell value 11 is valid for these 12 terrains
  // but not for the 10 that replace them.
  map.terrains.resize(12);
  map.terrains[0].text(1) = text::utf8ToSjis("海");
  map.setCell(1, 1, 11);
  WorldMap loaded;
  ASSERT_TRUE(loaded.LoadFromBytes(map.SaveToBytes(811)));
  ASSERT_EQ(loaded.terrains.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(loaded.terrains[i].get(TerrainEntry::kChip), i);
    EXPECT_EQ(loaded.terrains[i].get(TerrainEntry::kImpassable), i < 5 ? 1 : 0);
    EXPECT_EQ(loaded.terrains[i].text(1), text::utf8ToSjis(i < 5 ? "移動不可" : "移動可"));
    EXPECT_TRUE(loaded.terrains[i].text(2).empty());
  }
  EXPECT_EQ(loaded.cell(1, 1), 0);  // entry 11 is gone with the old table
  // Entries of 758 and later are absent from an older file and read as 0.
  WorldMap old;
  ASSERT_TRUE(old.LoadFromBytes(map.SaveToBytes(300)));
  EXPECT_EQ(old.events[0].entries[0].get(MapEntry::kStartVar), 0);
  EXPECT_EQ(old.events[0].entries[0].get(MapEntry::kRequiredScore), 500);
}

TEST_F(WorldMapTest, InconsistentSizesAndCountsAreRefused) {
  WorldMap map = SampleWorldMap();
  std::vector<uint8_t> good = map.SaveToBytes();
  struct Case {
    int member;
    int32_t value;
  } cases[] = {{WorldMap::kWidth, 0},
               {WorldMap::kHeight, -4},
               {WorldMap::kWidth, 1 << 30},
               {WorldMap::kPitch, 64},
               {WorldMap::kHeight, 17}};
  for (auto c : cases) {
    std::vector<uint8_t> bytes = good;
    // Eight bytes come before the members, the leading four and the field count, and each member
    // up to these takes four. Member 1 is thus at 8 and member 3 at 16.
    size_t at = 8 + 4 * static_cast<size_t>(c.member - 1);
    std::memcpy(bytes.data() + at, &c.value, 4);
    WorldMap loaded;
    EXPECT_FALSE(loaded.LoadFromBytes(bytes)) << c.member << " = " << c.value;
  }
}

}  // namespace
}  // namespace kestrova::records
