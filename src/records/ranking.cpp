/*
 * Keeps ranking tables ordered best first and moves them to and from a file through their
 * registered fields and child lists. insert() asks insertionPosition() for the place, shifts the
 * rest down and cuts the table back to its fixed length. Read() restores the fixed table and entry
 * counts after a load, because the tables are indexed by genre. The free functions build the file
 * path, step through the enabled genres and format a clear time.
 */
#include "records/ranking.h"

#include "diag/report_log.h"
#include "records/user_data.h"

#include <algorithm>
#include <cstdlib>

namespace kestrova::records {

void RankingEntry::RegisterFields(FieldTable& table, uint32_t) {
  table.add(used, "used");
  table.add(value, "value");
  table.addString(name, "name");
}

void RankingTable::RegisterFields(FieldTable& table, uint32_t) {
  table.add(higherIsBetter, "higherIsBetter");
}

void RankingTable::Children(ChildVisitor& visitor, uint32_t) {
  visitor.list("entries", entries);
}

int RankingTable::insertionPosition(int64_t value) const {
  for (size_t i = 0; i < entries.size() && i < static_cast<size_t>(kRankingEntries); ++i) {
    const RankingEntry& e = entries[i];
    if (e.used == 0) return static_cast<int>(i);
    // A tie does not match here, so an equal value goes below the older one: 40 into 50, 40, 30
    // lands at index 2.
    if (higherIsBetter != 0 ? e.value < value : e.value > value) return static_cast<int>(i);
  }
  return -1;
}

bool RankingTable::insert(std::string_view name, int64_t value) {
  const int at = insertionPosition(value);
  if (at < 0) return false;
  RankingEntry entry;
  entry.used = 1;
  // Entries store 32 bits, so the value is capped here; the search for its place used the full 64
  // bits.
  entry.value = static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
  entry.name = std::string(name);
  entries.insert(entries.begin() + at, std::move(entry));
  entries.resize(kRankingEntries);
  return true;
}

Ranking::Ranking() {
  tables.resize(kRankingGenres);
  tables[kGenreClearTime].higherIsBetter = 0;
}

void Ranking::Children(ChildVisitor& visitor, uint32_t) {
  visitor.list("tables", tables);
}

void Ranking::Read(DataReader& in) {
  DataRecord::Read(in);
  if (!in.ok()) return;
  const size_t had = tables.size();
  tables.resize(kRankingGenres);
  for (size_t t = had; t < tables.size(); ++t) tables[t] = RankingTable();
  if (in.fileVersion() <= 180) {
    tables[kGenreHp].higherIsBetter = 1;
    tables[kGenreSp].higherIsBetter = 1;
  }
  // A table is always 20 entries long where the player uses it.
  for (RankingTable& table : tables) table.entries.resize(kRankingEntries);
}

std::string RankingPath(int playKind, std::string_view stageKey, bool startVarOn, int32_t variable,
                        int32_t value) {
  static const char* const folders[] = {"user_data\\story\\", "user_data\\challenge\\", "user_data\\free\\"};
  if (playKind < 0 || playKind > 2 || stageKey.empty()) return {};
  std::string key = playKind == 0 ? ResultKey(stageKey, startVarOn, variable, value) : std::string(stageKey);
  if (size_t slash = key.find_last_of("\\/"); slash != std::string::npos) key.erase(0, slash + 1);
  return std::string(folders[playKind]) + key + "rkg";
}

int SelectGenre(const std::array<bool, kRankingGenres>& enabled, int current, int step) {
  if (std::none_of(enabled.begin(), enabled.end(), [](bool on) { return on; })) return current;
  // A C++ remainder keeps the sign, hence the second addition: -1 gives -1 + 5 = 4.
  auto wrap = [](int g) { return ((g % kRankingGenres) + kRankingGenres) % kRankingGenres; };
  int genre = wrap(current);
  if (step == 0) {
    while (!enabled[static_cast<size_t>(genre)]) genre = wrap(genre + 1);
    return genre;
  }
  const int direction = step > 0 ? 1 : -1;
  // Only enabled genres count as a step. The check at the top guarantees that one exists, so the
  // inner loop ends.
  for (int n = 0; n < std::abs(step); ++n) {
    do {
      genre = wrap(genre + direction);
    } while (!enabled[static_cast<size_t>(genre)]);
  }
  return genre;
}

std::string ClearTimeText(int64_t hundredths) {
  const int64_t t = std::max<int64_t>(0, hundredths);
  // 6000 hundredths make a minute: 12345 gives 2 minutes, 123 % 60 = 3 seconds and 45 hundredths,
  // "02:03.45".
  return diag::format("%02lld:%02lld.%02lld", static_cast<long long>(t / 6000),
                      static_cast<long long>(t / 100 % 60), static_cast<long long>(t % 100));
}

}  // namespace kestrova::records
