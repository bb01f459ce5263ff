// Feeds arbitrary bytes to the System.dat reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/system_data.h"

using namespace kestrova::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The comma expression runs InitSerialization once, on the first input, and skips it on later
  // ones.
  static bool initialised = (InitSerialization(), true);
  (void)initialised;
  SystemData system;
  if (system.LoadFromBytes(std::span<const uint8_t>(data, size))) {
    std::vector<uint8_t> again = system.SaveToBytes();
    SystemData copy;
    // Written bytes must load and give themselves again; they may differ from the input.
    if (!copy.LoadFromBytes(again) || copy.SaveToBytes() != again) __builtin_trap();
  }
  return 0;
}
