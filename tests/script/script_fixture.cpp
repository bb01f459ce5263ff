/*
 * Builds small stages in memory and plays them through the real save, load and world update. The
 * free helpers make commands, flows, key steps and conditions, while the fixture's constructor
 * gives the stage a minimal palette to which tests add a floor and characters. start() then writes
 * the stage, reads it back into loaded and creates the world from that copy, so later edits to
 * stage do not reach the running world. step() and chara() go through world and need a successful
 * start() first.
 */
#include "script_fixture.h"

#include "platform/text.h"
#include "records/fixture_builder.h"

namespace kestrova::script::testing {

using namespace records;

CommandDef command(int type, std::initializer_list<int32_t> parameters, int tenths, bool parallel) {
  CommandDef c = MakeCommand(type, parameters);
  c.set(CommandDef::kDuration, tenths);
  c.set(CommandDef::kParallel, parallel ? 1 : 0);
  return c;
}

CommandDef wait(int tenths, bool parallel) {
  return command(1, {}, tenths, parallel);
}

// The script text goes into text slot 1 byte for byte, with no conversion to Shift-JIS here.
CommandDef code(std::string_view line, int tenths, bool parallel) {
  CommandDef c = command(37, {}, tenths, parallel);
  c.text(1) = std::string(line);
  return c;
}

FlowDef flow(int trigger, std::vector<CommandDef> commands, int group) {
  FlowDef f = MakeFlow(0, trigger, std::move(commands));
  f.set(FlowDef::kGroup, group);
  return f;
}

KeyConditionDef keyStep(std::initializer_list<std::pair<int, int>> keys, int minHold, int maxHold,
                        bool anyDuration, int mode, bool relative) {
  KeyConditionDef k;
  k.keys.assign(16, 0);
  // Key indices must lie in 0 to 15. Keys not listed keep mark 0, and if a key is listed twice the
  // later pair wins.
  for (auto [key, mark] : keys) k.keys[static_cast<size_t>(key)] = static_cast<uint8_t>(mark);
  k.set(KeyConditionDef::kMinHold, minHold);
  k.set(KeyConditionDef::kMaxHold, maxHold);
  k.set(KeyConditionDef::kAnyDuration, anyDuration ? 1 : 0);
  k.set(KeyConditionDef::kKeyMode, mode);
  k.set(KeyConditionDef::kRelative, relative ? 1 : 0);
  return k;
}

ConditionDef condition(int kind, int32_t constant, int comparison, int variable) {
  ConditionDef c = MakeCondition(kind, constant, comparison);
  c.set(ConditionDef::kLeftVar, variable);
  return c;
}

ScriptFixture::ScriptFixture(int width, int height, int hitLevel) {
  InitSerialization();
  stage.text(1) = Sjis("スクリプト");
  SetStageSize(stage, width, height);
  SetTypicalBoxes(stage);
  stage.setDouble(StageData::kGravity, 0.5);
  stage.set(StageData::kHitLevel, hitLevel);
  stage.SetHitLevel(hitLevel);
  // The wall sits at index 1, the number floor() passes when it places its blocks.
  stage.palette.blocks = {EmptyBlock(), MakeBlock("壁", 1)};
  stage.palette.charas = {EmptyChara()};
  stage.palette.items = {EmptyItem()};
  stage.variableNames.resize(1000);
  common.blocks = {EmptyBlock()};
  common.charas = {EmptyChara()};
  common.items = {EmptyItem()};
}

// Adds one wall per column, so a stage 20 wide gets blocks at x 0 to 19. A second call for the
// same row adds another set on top.
void ScriptFixture::floor(int y) {
  for (int x = 0; x < stage.width(); ++x)
    stage.blocks.push_back(PlaceBlock(static_cast<int16_t>(x), static_cast<int16_t>(y), kLinkStage, 1));
}

// The returned reference points into stage.charas. Placing another character may move the vector's
// storage, so finish editing one before placing the next.
CharaDef& ScriptFixture::place(int x, int y, std::string_view name, int control) {
  CharaDef d = MakeChara(name, control);
  d.cellX = static_cast<int16_t>(x);
  d.cellY = static_cast<int16_t>(y);
  d.itemLink = -1;
  d.set(CharaDef::kBodyImpact, 0);
  d.set(CharaDef::kMaxHp, 100);
  d.set(CharaDef::kActivityRange, 3);  // active everywhere
  stage.charas.push_back(d);
  return stage.charas.back();
}

// Inheritance is resolved before saving, so the file holds the resolved values. When saving or
// loading fails, world is not created.
bool ScriptFixture::start(uint32_t seed) {
  ResolveInheritance(stage);
  const auto path = dir_ / "data/stg4/test.stg4_001";
  if (!SaveStageFile(path, stage)) return false;
  if (LoadStageFile(path, "test", loaded, true) != StageLoadResult::Ok) return false;
  world = std::make_unique<stage::Stage>(loaded, system, &common, random);
  // Events and script are attached before SetStage, so they are in place for whatever it runs.
  world->setEvents(&events);
  world->setScript(&script);
  stage::StageStart s;
  s.seed = seed;
  s.input = &input;
  return world->SetStage(s) == stage::SetStageResult::Ok;
}

stage::FrameResult ScriptFixture::step(uint16_t direction, uint16_t buttons) {
  // SetStage was given a pointer to this same input object, so it is updated in place rather than
  // replaced.
  input.direction = direction;
  input.buttons = buttons;
  return world->frame(input);
}

stage::Chara* ScriptFixture::chara(std::string_view utf8Name) {
  // Profile names are compared in Shift-JIS, so the UTF-8 argument is converted first. With
  // duplicate names the first one not removed wins.
  const std::string name = text::utf8ToSjis(utf8Name);
  for (auto& c : world->charas)
    if (!c->removed && c->profile.name == name) return c.get();
  return nullptr;
}

}  // namespace kestrova::script::testing
