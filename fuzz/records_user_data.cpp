// libFuzzer target: the player's own files (the play state and the three settings files).
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/user_data.h"

using namespace kestrova::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The size check above keeps both data[0] and size - 1 valid; a one-byte input gives its reader
  // an empty file.
  std::span<const uint8_t> file(data + 1, size - 1);
  // The remainder spreads all byte values over the four readers: 5 gives 1, the boot settings, and
  // 7 gives 3, which lands in default.
  switch (data[0] % 4) {
    case 0: {
      PlayState state;
      state.limits = {20, 15, 9, 7, 3};
      if (state.LoadFromBytes(file)) state.SaveToBytes();
      break;
    }
    case 1: {
      BootSettings boot;
      boot.LoadFromBytes(file);
      break;
    }
    case 2: {
      WindowPlacement window;
      if (window.LoadFromBytes(file)) window.ClampToDesktop(1920, 1080);
      break;
    }
    default: {
      OptionSettings options;
      options.LoadFromBytes(file);
      break;
    }
  }
  return 0;
}
