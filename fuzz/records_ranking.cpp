// libFuzzer target: the ranking file reader, then an insertion into every table.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/ranking.h"

using namespace kestrova::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ranking ranking;
  if (!ranking.LoadFromBytes(std::span<const uint8_t>(data, size))) return 0;
  for (RankingTable& table : ranking.tables) table.insert("abc", static_cast<int64_t>(size));
  ranking.SaveToBytes();
  return 0;
}
