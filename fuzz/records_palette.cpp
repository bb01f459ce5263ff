// libFuzzer target: the common palette reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/definitions.h"

using namespace kestrova::records;

// Loads the bytes into a fresh palette and writes it back only when the load succeeded; the result
// is not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CommonPalette palette;
  palette.sizes.effects = 5;
  if (palette.LoadFromBytes(std::span<const uint8_t>(data, size))) palette.SaveToBytes();
  return 0;
}
