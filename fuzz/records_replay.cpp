// libFuzzer target: the replay file reader and playback of what it read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/replay.h"
#include "records/stage_fixtures.h"

using namespace kestrova::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CommonPalette common = SampleCommonPalette();
  ReplayFile file;
  file.stage.context.common = &common.palette;
  file.stage.context.sizes.bgms = 4;
  file.stage.context.sizes.sounds = 4;
  if (!file.LoadFromBytes(std::span<const uint8_t>(data, size))) return 0;
  // Playback of what was read (long runs are cut short here, not by the reader).
  ReplayCursor cursor;
  uint16_t direction = 0, buttons = 0;
  for (int frame = 0; frame < 65536 && cursor.next(file.replay, direction, buttons); ++frame) {
  }
  file.SaveToBytes();
  return 0;
}
