// libFuzzer target: any text as a message with variable insertion, and the placement of a
// window of any size, position and offsets (the text and the numbers come from stage files).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "script/message_text.h"
#include "stage/messages.h"

using namespace kestrova;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<int32_t> common = [] {
    std::vector<int32_t> v(1001);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int32_t>(i * 2654435761u);
    v[7] = INT32_MIN;
    return v;
  }();
  static std::vector<int32_t> stageVars(200, -12345);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown = script::insertVariables(text, common, stageVars);
  // Each token of at most a few bytes becomes at most 12 characters.
  if (shown.size() > size * 12 + 16) __builtin_trap();

  int32_t n[6] = {};
  if (size > 0) std::memcpy(n, data, std::min(size, sizeof n));
  stage::MessageWindow w;
  w.position = n[0];
  w.cellX = n[1];
  w.cellY = n[2];
  w.offsetX = n[3] % 1000;
  w.offsetY = n[4] % 1000;
  w.width = n[5] & 0xFFFF;
  w.height = (n[5] >> 16) & 0xFFFF;
  const stage::MessageRect r = stage::placeMessage(w, {1e300, -1e300, 0.0 / 1.0, 5}, 1e12, -3);
  stage::keepOnScreen(r);
  return 0;
}
