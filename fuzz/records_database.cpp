// Feeds arbitrary bytes to every project database reader. The first byte picks the file type;
// the rest is the file (version header included).
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/database.h"

using namespace kestrova::records;

namespace {

template <typename T>
void load(std::span<const uint8_t> file) {
  DatabaseFile<T> db;
  if (db.LoadFromBytes(file)) {
    // What loaded must write and load again.
    std::vector<uint8_t> again = db.SaveToBytes();
    DatabaseFile<T> copy;
    if (!copy.LoadFromBytes(again) || copy.SaveToBytes() != again) __builtin_trap();
    if constexpr (std::is_same_v<T, Anime>) {
      for (size_t i = 0; i < db.entries.size(); ++i) BuildAnimeFrameTable(db.entries[i], i == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool initialised = (InitSerialization(), true);
  (void)initialised;
  if (size < 1) return 0;
  std::span<const uint8_t> file(data + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      load<AnimeSet>(file);
      break;
    case 1:
      load<Anime>(file);
      break;
    case 2:
      load<BmpCharaExc>(file);
      break;
    case 3:
      load<SwordType>(file);
      break;
    case 4:
      load<Effect>(file);
      break;
    case 5:
      load<CharaEffect>(file);
      break;
    case 6:
      load<ScreenEffect>(file);
      break;
    case 7:
      load<Picture>(file);
      break;
    case 8:
      load<Sound>(file);
      break;
    case 9:
      load<Bgm>(file);
      break;
  }
  return 0;
}
