// The BMP reader on arbitrary bytes: it must refuse or decode, never crash, hang or allocate
// beyond its bound.
#include "gfx/bmp.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bitmap = kestrova::gfx::decodeBmp({data, size});
  if (bitmap) {
    volatile uint32_t sink = 0;
    for (uint32_t p : bitmap->pixels) sink = sink + p;
    if (bitmap->indexed()) {
      // Re-encoding what was read must be accepted again.
      auto again = kestrova::gfx::decodeBmp(kestrova::gfx::encodeBmp(*bitmap, {8}));
      if (!again) __builtin_trap();
    }
  }
  return 0;
}
