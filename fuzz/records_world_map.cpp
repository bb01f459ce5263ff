// libFuzzer target: the world map reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/world_map.h"

using namespace kestrova::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WorldMap map;
  if (map.LoadFromBytes(std::span<const uint8_t>(data, size))) {
    // Resizes a loaded map before saving, narrower in most cases and one higher: 10 by 8 becomes 6
    // by 9.
    map.SetSize(map.width() / 2 + 1, map.height() + 1);
    map.SaveToBytes();
  }
  return 0;
}
