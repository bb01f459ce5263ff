// libFuzzer target: the stage file reader (end-marker check, every list, conversions).
#include <cstddef>
#include <cstdint>
#include <span>

#include "records/stage_data.h"
#include "records/stage_fixtures.h"

using namespace kestrova::records;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const CommonPalette common = SampleCommonPalette();
  std::span<const uint8_t> file(data, size);
  if (!StageFileEndIntact(file)) return 0;
  StageData stage;
  // The common palette is static, so the pointer kept in the context outlives each stage built
  // here.
  stage.context.common = &common.palette;
  stage.context.sizes.bgms = 4;
  stage.context.sizes.sounds = 4;
  stage.context.sizes.animationSets = 3;
  if (stage.LoadFromBytes(file)) {
    // Setting the hit level to the value just read takes a loaded stage through SetHitLevel before
    // it is saved.
    stage.SetHitLevel(static_cast<int32_t>(stage.get(StageData::kHitLevel)));
    stage.SaveToBytes();
  }
  return 0;
}
