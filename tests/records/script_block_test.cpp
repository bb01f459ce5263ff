// The compiled flow lists: they give back the records they were made from, the file reader
// agrees with the record tree at every layout, and reading normalizes commands.
#include "records/script_block.h"

#include <gtest/gtest.h>

#include "records/definitions.h"
#include "records/stage_fixtures.h"

namespace kestrova::records {
namespace {

// A flow list as a file of its own: read and written either as record trees or compiled.
struct TreeFile : DataRecord {
  std::vector<FlowDef> flows;
  void RegisterFields(FieldTable&, uint32_t) override {}
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override { v.list("flows", flows); }
};
struct CompiledFile : DataRecord {
  ScriptList flows{ScriptList::kFlows};
  void RegisterFields(FieldTable&, uint32_t) override {}
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override { v.scripts("flows", flows); }
};

// Flows using every part: names and texts (and empty ones), conditions, key steps, a command
// condition list, movement and shot settings, carried flows two levels deep, parameters.
std::vector<FlowDef> richFlows() {
  CommandDef code = MakeCommand(37);
  code.text(1) = "S1 = S1 + 1";
  CommandDef shot = MakeCommand(11);
  shot.condition.emplace();
  shot.condition->set(cCondList::kEnabled, 1);
  shot.condition->set(cCondList::kMode, 1);
  shot.condition->conditions = {MakeCondition(2, 5, 2), MakeCondition(7, -3, 1)};
  CommandDef summon = MakeCommand(14);
  summon.set(CommandDef::kSound, 300);
  summon.set(CommandDef::kDuration, -2);
  summon.flows = {MakeFlow(3, 0, {MakeCommand(1), MakeCommand(14)})};
  summon.flows[0].commands[1].flows = {MakeFlow(9, 4, {MakeCommand(37)})};
  FlowDef walk = MakeFlow(1, 0, {MakeCommand(2), code, shot, summon, MakeCommand(39, {2, 1})});
  walk.set(FlowDef::kGroup, 200);
  walk.set(FlowDef::kKeyInterval, 255);
  walk.conditions = {MakeCondition(4, 50, 3), MakeCondition(1, -999999, 7)};
  KeyConditionDef hold, release;
  hold.set(KeyConditionDef::kMaxHold, 30);
  hold.set(KeyConditionDef::kMinHold, -1);
  hold.keys = {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  release.set(KeyConditionDef::kRelative, 1);
  release.keys = {2, 2};
  walk.keySteps = {hold, release};
  FlowDef unnamed = MakeFlow(2, 3, {MakeCommand(24), MakeCommand(77, {1, 2, 3})});
  unnamed.text(1).clear();
  return {walk, unnamed, MakeFlow(4, 22, {})};
}

std::vector<uint8_t> bytesOf(std::vector<FlowDef> flows, uint32_t version = kDataVersion) {
  TreeFile file;
  file.flows = std::move(flows);
  return file.SaveToBytes(version);
}

TEST(ScriptBlockTest, GivesBackTheRecordsItWasMadeFrom) {
  const std::vector<FlowDef> flows = richFlows();
  ScriptList list(ScriptList::kFlows);
  list.assign(flows);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(bytesOf(list.toFlows()), bytesOf(flows));

  const ScriptBlock& b = *list.block();
  EXPECT_EQ(b.nameOf(b.flows[0]), flows[0].text(1));
  EXPECT_EQ(b.nameOf(b.flows[1]), "");
  const auto walk = b.commandsOf(b.flows[0]);
  ASSERT_EQ(walk.size(), 5u);
  EXPECT_EQ(b.textOf(walk[1]), "S1 = S1 + 1");
  EXPECT_EQ(b.textOf(walk[0]), "");
  EXPECT_EQ(walk[3].sound, 300);
  EXPECT_EQ(walk[3].duration, -2);
  // A flow's commands lie together although carried flows were added in between.
  EXPECT_EQ(&walk[4] - &walk[0], 4);
  EXPECT_EQ(b.flowsOf(walk[3]).size(), 1u);
  EXPECT_EQ(b.keysOf(b.keyStepsOf(b.flows[0])[1]).size(), 2u);
  EXPECT_EQ(b.conditionsOf(*b.conditionListOf(walk[2])).size(), 2u);
  EXPECT_EQ(b.shotOf(walk[2])->get(cEdShot::kPower), 123456);
  EXPECT_DOUBLE_EQ(b.moveOf(walk[0])->getDouble(31), 0.5);

  std::vector<CommandDef> commands = flows[0].commands;
  ScriptList items(ScriptList::kCommands);
  items.assign(commands);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items.toCommands()[3].flows[0].commands[1].flows.size(), 1u);
}

TEST(ScriptBlockTest, FileReaderAgreesWithTheRecordTreeAtEveryLayout) {
  InitSerialization();
  for (uint32_t version : {814u, 767u, 766u, 765u, 764u, 753u, 676u, 199u, 159u}) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> file = bytesOf(richFlows(), version);
    TreeFile tree;
    CompiledFile compiled;
    std::string error;
    ASSERT_TRUE(tree.LoadFromBytes(file, &error)) << error;
    ASSERT_TRUE(compiled.LoadFromBytes(file, &error)) << error;
    for (auto& f : tree.flows) f.normalize({});
    EXPECT_EQ(bytesOf(compiled.flows.toFlows()), bytesOf(tree.flows));
    // Writing the compiled list lays it out as the tree would.
    EXPECT_EQ(compiled.SaveToBytes(), bytesOf(tree.flows));
  }
}

TEST(ScriptBlockTest, ReadingNormalizesForTheDatabasesAtHand) {
  InitSerialization();
  std::vector<FlowDef> flows = {MakeFlow(1, 0, {MakeCommand(35, {7}), MakeCommand(1)})};
  flows[0].commands[1].set(CommandDef::kSound, 4);
  flows[0].commands[1].set(CommandDef::kAnimation, 2);
  const std::vector<uint8_t> file = bytesOf(flows);
  DefinitionContext context;
  context.sizes.sounds = 5;
  context.sizes.animations = 2;
  CompiledFile compiled;
  {
    DefinitionScope scope(context);
    ASSERT_TRUE(compiled.LoadFromBytes(file));
  }
  const ScriptBlock& b = *compiled.flows.block();
  const auto commands = b.commandsOf(b.flows[0]);
  EXPECT_EQ(b.parametersOf(commands[0]).size(), 1u);
  EXPECT_EQ(b.parametersOf(commands[0])[0], 0);  // sound 7 of 5
  EXPECT_EQ(commands[1].sound, 4);
  EXPECT_EQ(commands[1].animation, 0);
  // Normalizing for the same sizes again keeps the block; other sizes make a new one.
  const ScriptBlock* before = compiled.flows.block();
  compiled.flows.normalize(context.sizes);
  EXPECT_EQ(compiled.flows.block(), before);
  DatabaseSizes fewer = context.sizes;
  fewer.sounds = 3;
  compiled.flows.normalize(fewer);
  EXPECT_NE(compiled.flows.block(), before);
  EXPECT_EQ(compiled.flows.block()->commands[1].sound, 0);
}

TEST(ScriptBlockTest, DeepAndDamagedListsFailTheRead) {
  InitSerialization();
  FlowDef deep = MakeFlow(1, 0, {});
  for (int i = 0; i < 40; ++i) {
    CommandDef carrier = MakeCommand(14);
    carrier.flows = {deep};
    deep = MakeFlow(1, 0, {carrier});
  }
  CompiledFile compiled;
  EXPECT_FALSE(compiled.LoadFromBytes(bytesOf({deep})));

  const std::vector<uint8_t> file = bytesOf(richFlows());
  for (size_t cut = 4; cut < file.size(); cut += 7) {
    CompiledFile part;
    EXPECT_FALSE(part.LoadFromBytes(std::span(file).first(cut))) << cut;
  }
}

}  // namespace
}  // namespace kestrova::records
