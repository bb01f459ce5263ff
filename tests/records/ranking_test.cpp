/*
 * Checks the ranking tables: where a result is placed, how five tables are saved and loaded, which
 * genre is shown and how times and file paths are written. A table keeps 20 entries at all times
 * and marks the filled ones as used, while its higherIsBetter flag turns the order round.
 * insertionPosition finds the place and insert puts the entry there, dropping the last one when
 * the table is full.
 */
#include "records/ranking.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "records/fixture_builder.h"
#include "records/stage_fixtures.h"

namespace kestrova::records {
namespace {

class RankingTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
};

// Unused entries are skipped, since they would otherwise show up as results in the comparison.
std::vector<int32_t> values(const RankingTable& table) {
  std::vector<int32_t> out;
  for (const RankingEntry& e : table.entries)
    if (e.used) out.push_back(e.value);
  return out;
}

struct InsertCase {
  const char* name;
  bool higherIsBetter;
  std::vector<int32_t> before;  // used entries in rank order
  int64_t value;
  int position;  // -1: no place
  std::vector<int32_t> after;
};

TEST_F(RankingTest, InsertionsKeepTheOrderOfTheGenreAndTwentyEntries) {
  std::vector<int32_t> full(20);
  for (int i = 0; i < 20; ++i) full[static_cast<size_t>(i)] = 1000 - 10 * i;  // 1000 … 810
  std::vector<int32_t> fullLow(20);
  for (int i = 0; i < 20; ++i) fullLow[static_cast<size_t>(i)] = 100 + i;  // 100 … 119
  // The expected table after 995 enters the full one: 1000, 995, then 990 down to 820. That is 2 +
  // 18 = 20 values, and 810 has dropped off.
  std::vector<int32_t> pushed = {1000, 995};
  pushed.insert(pushed.end(), full.begin() + 1, full.end() - 1);

  // Ties go behind the equal entry, so 200 into {300, 200} lands at 2. For the same reason 810
  // into the full table would land at 20, past the end, and is refused.
  const std::vector<InsertCase> cases = {
      {"empty table", true, {}, 5, 0, {5}},
      {"higher goes first", true, {300, 200}, 250, 1, {300, 250, 200}},
      {"a tie goes after the equal entry", true, {300, 200}, 200, 2, {300, 200, 200}},
      {"lower is better: clear time", false, {100, 200}, 150, 1, {100, 150, 200}},
      {"lower is better: a tie goes after", false, {100, 200}, 100, 1, {100, 100, 200}},
      {"full and all better", true, full, 800, -1, full},
      {"full and equal to the last", true, full, 810, -1, full},
      {"full: the last drops off", true, full, 995, 1, pushed},
      {"full, lower is better, all better", false, fullLow, 119, -1, fullLow},
      {"negative values", true, {-5}, -7, 1, {-5, -7}},
  };
  for (const InsertCase& c : cases) {
    RankingTable table;
    table.higherIsBetter = c.higherIsBetter ? 1 : 0;
    for (int32_t v : c.before) ASSERT_TRUE(table.insert("x", v)) << c.name;
    ASSERT_EQ(values(table), c.before) << c.name;
    // The position has to be asked before inserting, because the new entry then counts as a tie:
    // 250 would go to 1 before and to 2 after.
    EXPECT_EQ(table.insertionPosition(c.value), c.position) << c.name;
    EXPECT_EQ(table.insert("new", c.value), c.position >= 0) << c.name;
    EXPECT_EQ(values(table), c.after) << c.name;
    EXPECT_EQ(table.entries.size(), 20u) << c.name;
    if (c.position >= 0) {
      EXPECT_EQ(table.entries[static_cast<size_t>(c.position)].name, "new") << c.name;
    }
  }
}

TEST_F(RankingTest, TheDefaultRankingHasFiveEmptyTablesWithClearTimeLowerIsBetter) {
  Ranking ranking;
  ASSERT_EQ(ranking.tables.size(), 5u);
  // Only the table at index 2, for the clear time, ranks lower values first.
  const int expected[] = {1, 1, 0, 1, 1};
  for (size_t t = 0; t < 5; ++t) {
    EXPECT_EQ(ranking.tables[t].higherIsBetter, expected[t]);
    EXPECT_EQ(ranking.tables[t].entries.size(), 20u);
    EXPECT_EQ(ranking.tables[t].insertionPosition(0), 0);
  }
}

TEST_F(RankingTest, TheFileRoundTripsWithFullWidthNamesAndOldFilesGetFiveTables) {
  Ranking ranking;
  ranking.tables[kGenreScore].insert(Sjis("ＡＢＣ"), 900);
  ranking.tables[kGenreClearTime].insert(Sjis("ゆう"), 6512);
  const std::vector<uint8_t> bytes = ranking.SaveToBytes();
  // Header, the ranking body (no fields, no strings), five tables.
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(bytes[4], 0);
  EXPECT_EQ(bytes[8], 0);
  // Four bytes of header and two counts of 4 bytes come first, so the number of tables is at byte
  // 12.
  EXPECT_EQ(bytes[12], 5);
  Ranking loaded;
  std::string error;
  ASSERT_TRUE(loaded.LoadFromBytes(bytes, &error)) << error;
  EXPECT_EQ(loaded.tables[kGenreScore].entries[0].name, Sjis("ＡＢＣ"));
  EXPECT_EQ(loaded.tables[kGenreClearTime].entries[0].value, 6512);
  EXPECT_EQ(loaded.SaveToBytes(), bytes);

  // A version-180 file with three tables, HP marked lower-is-better.
  Ranking old;
  old.tables.resize(3);
  old.tables[2].higherIsBetter = 0;
  Ranking fromOld;
  // The flag is turned round in the target beforehand, so the 1 expected afterwards has to be set
  // by the load and cannot be left over from construction.
  fromOld.tables[kGenreHp].higherIsBetter = 0;
  ASSERT_TRUE(fromOld.LoadFromBytes(old.SaveToBytes(180), &error)) << error;
  ASSERT_EQ(fromOld.tables.size(), 5u);
  EXPECT_EQ(fromOld.tables[kGenreHp].higherIsBetter, 1);
  EXPECT_EQ(fromOld.tables[kGenreSp].higherIsBetter, 1);
  EXPECT_EQ(fromOld.tables[kGenreSp].entries.size(), 20u);
}

// The step counts enabled genres only, here 0, 2 and 4. A current genre that is disabled first
// moves on to the next enabled one, so genre 1 with step 0 gives 2. Steps wrap at both ends: 4
// with step 1 gives 0, and 0 with step -1 gives 4.
TEST_F(RankingTest, GenresSwitchAmongTheEnabledOnesAndWrapAround) {
  const std::array<bool, 5> some = {true, false, true, false, true};
  EXPECT_EQ(SelectGenre(some, 0, 0), 0);
  EXPECT_EQ(SelectGenre(some, 1, 0), 2);
  EXPECT_EQ(SelectGenre(some, 0, 1), 2);
  EXPECT_EQ(SelectGenre(some, 4, 1), 0);
  EXPECT_EQ(SelectGenre(some, 0, -1), 4);
  EXPECT_EQ(SelectGenre(some, 0, 2), 4);
  const std::array<bool, 5> one = {false, false, false, true, false};
  EXPECT_EQ(SelectGenre(one, 3, 1), 3);
  EXPECT_EQ(SelectGenre(one, 0, 0), 3);
  EXPECT_EQ(SelectGenre({}, 2, 1), 2);  // nothing enabled: nothing happens
}

TEST_F(RankingTest, ClearTimesShowMinutesSecondsAndHundredths) {
  // Times are counted in hundredths of a second: 6512 is 65.12 seconds, or 1 minute and 5.12
  // seconds. Minutes have at least two digits and are not capped, so 12000000 gives 2000.
  EXPECT_EQ(ClearTimeText(6512), "01:05.12");
  EXPECT_EQ(ClearTimeText(0), "00:00.00");
  EXPECT_EQ(ClearTimeText(599999), "99:59.99");
  EXPECT_EQ(ClearTimeText(12000000), "2000:00.00");
}

TEST_F(RankingTest, EachPlayKindHasItsFolderAndStoryKeysTheirStartVariable) {
  EXPECT_EQ(RankingPath(0, "data\\stg4\\forest.", false, 0, 0), "user_data\\story\\forest.rkg");
  // The suffix is added only for kind 0 with the flag set, where 5 is padded to c005 and 3 follows
  // as it is. Kind 1 ignores the same arguments, and an unknown kind gives an empty path.
  EXPECT_EQ(RankingPath(0, "data\\stg4\\forest.", true, 5, 3), "user_data\\story\\forest_c005_3.rkg");
  EXPECT_EQ(RankingPath(1, "data\\stg4\\c01.", true, 5, 3), "user_data\\challenge\\c01.rkg");
  EXPECT_EQ(RankingPath(2, "data/stg4/test.", false, 0, 0), "user_data\\free\\test.rkg");
  EXPECT_EQ(RankingPath(3, "data\\stg4\\forest.", false, 0, 0), "");
}

}  // namespace
}  // namespace kestrova::records
