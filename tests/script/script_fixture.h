#pragma once
// A stage built with the fixture builder, written to a file, loaded as the player loads it and
// played by the real world update with the real scripting.
//
//   ScriptFixture f;
//   f.placeHero(3, 11).flows.assign(std::vector{flow(0, {code("S1 = S1 + 1")})});
//   f.start();
//   f.step(kDirRight);              // one frame with the right key held
//   EXPECT_EQ(f.stageVar(1), 1);
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "platform/random.h"
#include "records/stage_fixtures.h"
#include "script/script_runtime.h"
#include "stage/stage.h"

namespace kestrova::script::testing {

struct RecordingHooks : ScriptHooks {
  std::vector<int> sounds;
  std::vector<std::pair<int, int>> animations;  // serial, animation
  std::vector<std::string> errors, logs;
  std::vector<int> hpChanges, spChanges;
  void playSound(stage::Stage&, stage::Chara&, int entry) override { sounds.push_back(entry); }
  void runAnimation(stage::Stage&, stage::Chara& c, int animation, int) override {
    animations.emplace_back(c.serial, animation);
    c.animation = animation;
    c.animationMarked = 1;
  }
  void hpChanged(stage::Stage&, stage::Chara&, int difference) override { hpChanges.push_back(difference); }
  void spChanged(stage::Stage&, stage::Chara&, int difference) override { spChanges.push_back(difference); }
  void codeError(stage::Stage&, std::string_view message) override { errors.emplace_back(message); }
  void log(stage::Stage&, std::string_view text) override { logs.emplace_back(text); }
};

struct QuietEvents : stage::StageEvents {
  std::vector<std::string> logs;
  std::vector<stage::ModalRequest> waits;
  void log(std::string_view text) override { logs.emplace_back(text); }
  void modalWait(const stage::ModalRequest& request) override { waits.push_back(request); }
};

// Commands and flows, as an author builds them.
records::CommandDef wait(int tenths, bool parallel = false);
// A code line (duration in tenths; 0 runs it once).
records::CommandDef code(std::string_view line, int tenths = 0, bool parallel = false);
records::CommandDef command(int type, std::initializer_list<int32_t> parameters = {}, int tenths = 0,
                            bool parallel = false);
records::FlowDef flow(int trigger, std::vector<records::CommandDef> commands, int group = 0);
// A key step: (key index, 1 pressed / 2 released) pairs.
records::KeyConditionDef keyStep(std::initializer_list<std::pair<int, int>> keys, int minHold = 0,
                                 int maxHold = 0, bool anyDuration = true, int mode = 0,
                                 bool relative = false);
records::ConditionDef condition(int kind, int32_t constant, int comparison, int variable = 0);

class ScriptFixture {
 public:
  explicit ScriptFixture(int width = 20, int height = 15, int hitLevel = 1);

  records::StageData stage;  // edit before start()
  records::SystemData system;
  records::Palette common;
  Random random{1};
  InputDevice input;
  QuietEvents events;
  RecordingHooks hooks;
  ScriptRuntime script{&hooks};
  std::unique_ptr<stage::Stage> world;

  void floor(int y);
  // A placed character with its own members (no palette link).
  records::CharaDef& place(int x, int y, std::string_view name = "敵", int control = 1);
  records::CharaDef& placeHero(int x, int y) { return place(x, y, "主人公", 0); }
  // Flows of the last placed character.
  void flows(records::CharaDef& chara, std::vector<records::FlowDef> list) { chara.flows.assign(list); }

  // Saves, loads and sets the world up. False when any of it failed.
  bool start(uint32_t seed = 1);
  stage::FrameResult step(uint16_t direction = 0, uint16_t buttons = 0);
  void steps(int frames, uint16_t direction = 0, uint16_t buttons = 0) {
    for (int i = 0; i < frames; ++i) step(direction, buttons);
  }

  stage::Chara& hero() { return world->hero(); }
  stage::Chara* chara(std::string_view utf8Name);
  int32_t& stageVar(int index) { return world->variables[static_cast<size_t>(index)]; }
  int32_t& commonVar(int index) { return script.commonVariables()[static_cast<size_t>(index)]; }
  CharaFlows& flowsOf(stage::Chara& c) { return *script::flowsOf(c); }

  records::StageData loaded;

 private:
  kestrova::testing::TempDir dir_;
};

}  // namespace kestrova::script::testing
