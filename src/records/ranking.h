#pragma once
// Ranking files: per stage (and start-variable setting), challenge world or free stage, five
// tables of 20 entries, one per genre: score, remaining time, clear time, remaining HP and
// remaining SP.
//
// File: version header; the ranking body (no fields, no strings); int32 number of tables, then
// per table its body (the higher-is-better flag), int32 number of entries and per entry its
// body (used flag, value; the entry name).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/data_record.h"

namespace kestrova::records {

inline constexpr int kRankingGenres = 5;
inline constexpr int kRankingEntries = 20;
enum RankingGenre { kGenreScore = 0, kGenreTimeLeft, kGenreClearTime, kGenreHp, kGenreSp };

struct RankingEntry : DataRecord {
  int32_t used = 0;
  int32_t value = 0;
  std::string name;

  RankingEntry() { Clear(); }
  void RegisterFields(FieldTable& table, uint32_t version) override;
};

struct RankingTable : DataRecord {
  int32_t higherIsBetter = 1;
  std::vector<RankingEntry> entries;

  RankingTable() {
    Clear();
    higherIsBetter = 1;
    entries.resize(kRankingEntries);
  }
  void RegisterFields(FieldTable& table, uint32_t version) override;
  void Children(ChildVisitor& visitor, uint32_t version) override;

  // The place `value` takes: the first empty entry or the first whose value is worse (only
  // strictly worse values are displaced); -1 when there is none.
  int insertionPosition(int64_t value) const;
  // Puts (name, value) at its place; later entries move down and the last drops off. False when
  // the value has no place.
  bool insert(std::string_view name, int64_t value);
};

struct Ranking : DataRecord {
  std::vector<RankingTable> tables;

  // Five empty tables; clear time is the one where lower is better.
  Ranking();
  void RegisterFields(FieldTable&, uint32_t) override {}
  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads, then keeps exactly five tables of 20 entries (files up to 180 had fewer tables, and
  // their HP and SP tables become higher-is-better).
  void Read(DataReader& in) override;
};

// The ranking file of a play kind (0 story, 1 challenge, 2 free; replays have none: empty):
// the folder, the stage key without its folder (story: with the start-variable suffix) and
// "rkg". Shift-JIS, '\' separators.
std::string RankingPath(int playKind, std::string_view stageKey, bool startVarOn, int32_t variable,
                        int32_t value);

// Genre switching: with `enabled` genre flags, the genre `step` enabled genres away from
// `current` (step 0: `current` when enabled, else the next enabled one). `current` when no genre
// is enabled. Genres wrap around within 0-4.
int SelectGenre(const std::array<bool, kRankingGenres>& enabled, int current, int step);

// A clear time in hundredths as "MM:SS.hh" (minutes at least two digits).
std::string ClearTimeText(int64_t hundredths);

}  // namespace kestrova::records
