// libFuzzer target: any text as a code line, compiled and run for the hero of a small stage
// (its variables, statuses and target slots change from one input to the next).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/random.h"
#include "records/stage_fixtures.h"
#include "records/system_data.h"
#include "script/code.h"
#include "script/script_runtime.h"
#include "stage/stage.h"

using namespace kestrova;

namespace {

struct Quiet : script::ScriptHooks {
  void codeError(stage::Stage&, std::string_view) override {}
  void log(stage::Stage&, std::string_view) override {}
};

struct World {
  records::StageData stage = [] {
    records::InitSerialization();
    return records::SampleStage();
  }();
  records::SystemData system;
  Random random{1};
  Quiet hooks;
  script::ScriptRuntime script{&hooks};
  stage::Stage world{stage, system, nullptr, random};
  World() {
    world.setScript(&script);
    world.SetStage({});
    if (world.hasHero() && !world.charas.empty()) world.hero().targets[0] = world.charas.front()->serial;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  if (!w.world.hasHero()) return 0;
  const auto program = script::code::compile(std::string_view(reinterpret_cast<const char*>(data), size));
  script::code::run(*program, {w.script, w.world, w.world.hero()});
  return 0;
}
