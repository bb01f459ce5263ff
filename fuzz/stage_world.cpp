// libFuzzer target: a stage file, whatever it holds, set up as a world with its scripts and
// played for a few frames with changing input (sizes, positions, speeds, flows, conditions,
// key sequences and code lines straight from the file).
#include <cstddef>
#include <cstdint>
#include <span>

#include "input/input_device.h"
#include "platform/random.h"
#include "records/stage_data.h"
#include "records/stage_fixtures.h"
#include "records/system_data.h"
#include "script/script_runtime.h"
#include "stage/stage.h"
#include "stage/state_dump.h"

using namespace kestrova;

namespace {

struct Quiet : script::ScriptHooks {
  void codeError(stage::Stage&, std::string_view) override {}
  void log(stage::Stage&, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const records::CommonPalette common = records::SampleCommonPalette();
  static const records::SystemData system;
  std::span<const uint8_t> file(data, size);
  if (!records::StageFileEndIntact(file)) return 0;
  records::StageData loaded;
  loaded.context.common = &common.palette;
  if (!loaded.LoadFromBytes(file)) return 0;
  Random random(1);
  stage::Stage world(loaded, system, &common.palette, random);
  Quiet hooks;
  script::ScriptRuntime script(&hooks);
  world.setScript(&script);
  InputDevice input;
  stage::StageStart start;
  start.input = &input;
  if (world.SetStage(start) != stage::SetStageResult::Ok) return 0;
  for (int frame = 0; frame < 30; ++frame) {
    input.direction = static_cast<uint16_t>(frame % 16);
    input.buttons = static_cast<uint16_t>(frame * 37);
    if (world.frame(input) != stage::FrameResult::Continue) break;
  }
  (void)stage::stateJson(world).dump();
  return 0;
}
