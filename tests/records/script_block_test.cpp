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
  // This side holds the flows as plain records. Its bytes are the reference that the compiled list
  // is compared with throughout these tests.
  std::vector<FlowDef> flows;
  void RegisterFields(FieldTable&, uint32_t) override {}
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override { v.list("flows", flows); }
};
struct CompiledFile : DataRecord {
  // The kind passed here sets what the list is made of: flows in this struct, bare commands in
  // CompiledCommandFile further down.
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
  // The condition list is optional and absent by default, so it has to be created before its
  // fields are set.
  shot.condition.emplace();
  shot.condition->set(cCondList::kEnabled, 1);
  shot.condition->set(cCondList::kMode, 1);
  shot.condition->conditions = {MakeCondition(2, 5, 2), MakeCondition(7, -3, 1)};
  CommandDef summon = MakeCommand(14);
  summon.set(CommandDef::kSound, 300);
  summon.set(CommandDef::kDuration, -2);
  summon.flows = {MakeFlow(3, 0, {MakeCommand(1), MakeCommand(14)})};
  // Index 1 is the type 14 command just placed in the carried flow. It gets a flow of its own, so
  // the nesting runs from flow 1 to flow 3 to flow 9.
  summon.flows[0].commands[1].flows = {MakeFlow(9, 4, {MakeCommand(37)})};
  FlowDef walk = MakeFlow(1, 0, {MakeCommand(2), code, shot, summon, MakeCommand(39, {2, 1})});
  walk.set(FlowDef::kGroup, 200);
  walk.set(FlowDef::kKeyInterval, 255);
  walk.conditions = {MakeCondition(4, 50, 3), MakeCondition(1, -999999, 7)};
  KeyConditionDef hold, release;
  hold.set(KeyConditionDef::kMaxHold, 30);
  hold.set(KeyConditionDef::kMinHold, -1);
  // Sixteen keys here against two in the next step, so a reader that assumed one fixed key count
  // would fail on one of them.
  hold.keys = {0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  release.set(KeyConditionDef::kRelative, 1);
  release.keys = {2, 2};
  walk.keySteps = {hold, release};
  FlowDef unnamed = MakeFlow(2, 3, {MakeCommand(24), MakeCommand(77, {1, 2, 3})});
  unnamed.text(1).clear();
  // The last flow has no commands at all, which covers an empty command range.
  return {walk, unnamed, MakeFlow(4, 22, {})};
}

// Takes the flows by value because they are moved into the file record. The version picks the
// layout that is written; without one, the current layout is used.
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
  // Comparing saved bytes covers every field the writer lays out, nested records included, without
  // naming them one by one.
  EXPECT_EQ(bytesOf(list.toFlows()), bytesOf(flows));

  // The flows, commands and other parts are reached through the block: a record from it is handed
  // back to the block's accessors to find its name, text or children.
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
  // richFlows never sets this power, nor the 0.5 checked below. Both values come from MakeCommand,
  // so they show that the settings it fills in survive compiling.
  EXPECT_EQ(b.shotOf(walk[2])->get(cEdShot::kPower), 123456);
  EXPECT_DOUBLE_EQ(b.moveOf(walk[0])->getDouble(31), 0.5);

  std::vector<CommandDef> commands = flows[0].commands;
  ScriptList items(ScriptList::kCommands);
  items.assign(commands);
  ASSERT_EQ(items.size(), 5u);
  // Follows the carried flows down: command 3 is the summon, its flow 0 is flow 3, and command 1
  // of that carries flow 9.
  EXPECT_EQ(items.toCommands()[3].flows[0].commands[1].flows.size(), 1u);
}

TEST(ScriptBlockTest, FileReaderAgreesWithTheRecordTreeAtEveryLayout) {
  InitSerialization();
  for (uint32_t version : {814u, 767u, 766u, 765u, 764u, 753u, 676u, 199u, 159u}) {
    SCOPED_TRACE(version);
    // Only the input uses the older layout. The comparisons below save both results in the current
    // one, so whatever an older layout leaves out must be filled in alike by both readers.
    const std::vector<uint8_t> file = bytesOf(richFlows(), version);
    TreeFile tree;
    CompiledFile compiled;
    std::string error;
    ASSERT_TRUE(tree.LoadFromBytes(file, &error)) << error;
    ASSERT_TRUE(compiled.LoadFromBytes(file, &error)) << error;
    // The compiled reader normalizes while it reads and the tree reader does not. The tree is
    // therefore normalized by hand, with default sizes because no DefinitionScope is active here.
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
    // The reader takes the database sizes from the active scope, so the scope has to be alive
    // during the load. Later normalize calls are handed their sizes directly.
    DefinitionScope scope(context);
    ASSERT_TRUE(compiled.LoadFromBytes(file));
  }
  const ScriptBlock& b = *compiled.flows.block();
  const auto commands = b.commandsOf(b.flows[0]);
  EXPECT_EQ(b.parametersOf(commands[0]).size(), 1u);
  EXPECT_EQ(b.parametersOf(commands[0])[0], 0);  // sound 7 of 5
  EXPECT_EQ(commands[1].sound, 4);
  // Entries count from 0, so with two animations only 0 and 1 exist and the stored 2 falls back to
  // 0. Sound 4 of 5 is the last valid entry and stays.
  EXPECT_EQ(commands[1].animation, 0);
  // Normalizing for the same sizes again keeps the block; other sizes make a new one.
  const ScriptBlock* before = compiled.flows.block();
  compiled.flows.normalize(context.sizes);
  EXPECT_EQ(compiled.flows.block(), before);
  DatabaseSizes fewer = context.sizes;
  // With three sounds the stored sound 4 is now out of range, so normalizing has something to
  // change and the list must point at a different block.
  fewer.sounds = 3;
  compiled.flows.normalize(fewer);
  EXPECT_NE(compiled.flows.block(), before);
  EXPECT_EQ(compiled.flows.block()->commands[1].sound, 0);
}

TEST(ScriptBlockTest, DeepAndDamagedListsFailTheRead) {
  InitSerialization();
  FlowDef deep = MakeFlow(1, 0, {});
  // Each round wraps the previous flow in a command of a new one, giving 41 flows inside each
  // other. The three levels of richFlows must still load, so the reader's depth limit lies between
  // the two.
  for (int i = 0; i < 40; ++i) {
    CommandDef carrier = MakeCommand(14);
    carrier.flows = {deep};
    deep = MakeFlow(1, 0, {carrier});
  }
  CompiledFile compiled;
  EXPECT_FALSE(compiled.LoadFromBytes(bytesOf({deep})));

  const std::vector<uint8_t> file = bytesOf(richFlows());
  // The loop stops short of the full size, so every cut really loses data. Steps of 7 bytes shift
  // the cut against the 4-byte integers: 4, 11, 18 and 25 leave remainders 0, 3, 2 and 1.
  for (size_t cut = 4; cut < file.size(); cut += 7) {
    CompiledFile part;
    EXPECT_FALSE(part.LoadFromBytes(std::span(file).first(cut))) << cut;
  }
}

// An item's command list as a file of its own, read as record trees or compiled.
struct CommandTreeFile : DataRecord {
  std::vector<CommandDef> commands;
  void RegisterFields(FieldTable&, uint32_t) override {}
  // Without a body, no field count or strings come before the list. That is why the shape test can
  // build such a file by hand with just a command count ahead of the commands.
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override { v.list("commands", commands); }
};
struct CompiledCommandFile : DataRecord {
  ScriptList commands{ScriptList::kCommands};
  void RegisterFields(FieldTable&, uint32_t) override {}
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override { v.scripts("commands", commands); }
};

// One command laid out byte by byte, including layouts the writer never makes: the compiled
// reader takes the common shape (complete body, empty text, no condition list, no carried
// flows) at one look and every other shape by the general path, so the cases sit on both
// sides of that line and on it.
struct CommandShape {
  const char* name = "";
  int32_t fields = 8;   // body field count (8 = complete)
  int32_t strings = 1;  // string count
  // Length 1 means the empty text and is written with no bytes after it. Length 0 is a separate
  // case, added below.
  int32_t textLength = 1;
  std::string text;      // the bytes after the length, when textLength != 1
  int32_t moveFlag = 0;  // presence flags: present only when 1
  int32_t moveFields = 33;
  int32_t moveStrings = 0;
  int32_t shotFlag = 0;
  int32_t conditionFlag = 0;
  int32_t carried = 0;  // carried flows
  int type = 2;
  int16_t sound = 3;
  std::vector<int32_t> parameters{};
  int32_t parameterCount = -2;  // -2: parameters.size()
};

void writeShape(DataWriter& w, const CommandShape& c) {
  CommandDef body;
  body.set(CommandDef::kType, c.type);
  body.set(CommandDef::kDuration, 10);
  body.set(CommandDef::kSound, c.sound);
  body.set(CommandDef::kAnimation, 1);
  w.writeInt32(c.fields);
  // The offset of member n + 1 is the byte size of the first n members. A count of 7 writes seven
  // members; a count of 9 is capped at 8, so the file claims nine but the copy stays inside the
  // record.
  w.writeBytes(body.memberBytes(), PackedOffset(CommandDef::kMembers, std::min(c.fields, 8) + 1));
  w.writeInt32(c.strings);
  for (int32_t i = 0; i < c.strings; ++i) {
    w.writeInt32(c.textLength);
    if (c.textLength != 1) w.writeBytes(c.text.data(), c.text.size());
  }
  // The flag is written as given, but a body follows only for 1. After a flag of 2 or -1 the next
  // flag comes at once, so a reader that treated any nonzero value as present would lose its
  // place.
  w.writeInt32(c.moveFlag);
  if (c.moveFlag == 1) {
    cEdMove move;
    move.set(22, 30);
    move.setDouble(31, 0.5);
    w.writeInt32(c.moveFields);
    // Capped like the command body: 32 leaves out the last member, while 34 announces one more
    // than the 33 that are written.
    w.writeBytes(move.memberBytes(), PackedOffset(cEdMove::kMembers, std::min(c.moveFields, 33) + 1));
    w.writeInt32(c.moveStrings);
    for (int32_t i = 0; i < c.moveStrings; ++i) w.writeString("x");
  }
  w.writeInt32(c.shotFlag);
  if (c.shotFlag == 1) {
    cEdShot shot;
    shot.set(cEdShot::kPower, 123456);
    shot.Write(w);
  }
  w.writeInt32(c.conditionFlag);
  if (c.conditionFlag == 1) {
    cCondList list;
    list.set(cCondList::kEnabled, 1);
    list.conditions = {MakeCondition(2, 5, 2)};
    list.Write(w);
  }
  w.writeInt32(c.carried);
  for (int32_t i = 0; i < c.carried; ++i) {
    FlowDef f = MakeFlow(9, 0, {MakeCommand(1)});
    f.Write(w);
  }
  w.writeInt32(c.parameterCount == -2 ? static_cast<int32_t>(c.parameters.size()) : c.parameterCount);
  // Writes the parameters that really exist, 4 bytes each, whatever count was announced. With the
  // count 0x7fffffff and an empty vector, nothing follows it.
  w.writeBytes(c.parameters.data(), c.parameters.size() * 4);
}

TEST(ScriptBlockTest, CommandsOfEveryShapeReadAsTheRecordTreeReadsThem) {
  InitSerialization();
  std::vector<CommandShape> shapes;
  // Each case starts from the default shape and changes only what its name says, so a failure
  // points at that one difference.
  auto add = [&](const char* name, auto change) {
    CommandShape c;
    c.name = name;
    change(c);
    shapes.push_back(c);
  };
  add("plain", [](CommandShape&) {});
  add("plain, no text string", [](CommandShape& c) { c.strings = 0; });
  add("empty text of length 0", [](CommandShape& c) { c.textLength = 0; });
  auto text = [](std::string bytes) {
    // The bytes are captured by value because the returned lambda runs after the parameter of the
    // outer one is gone.
    return [bytes](CommandShape& c) {
      c.textLength = static_cast<int32_t>(bytes.size());
      c.text = bytes;
    };
  };
  // The explicit size 4 keeps the zero byte in the string; built from the literal alone, it would
  // end before it.
  add("text", text(std::string("abc\0", 4)));
  add("text with a carriage return", text(std::string("a\rb\0", 4)));
  add("text cut at its zero byte", text(std::string("a\0b\0", 4)));
  add("short body", [](CommandShape& c) { c.fields = 7; });
  add("too many fields", [](CommandShape& c) { c.fields = 9; });
  add("too many strings", [](CommandShape& c) { c.strings = 2; });
  add("string longer than the file", [](CommandShape& c) { c.textLength = 1 << 30; });
  add("negative string length", [](CommandShape& c) { c.textLength = -5; });
  add("movement", [](CommandShape& c) { c.moveFlag = 1; });
  add("movement of fewer fields", [](CommandShape& c) {
    c.moveFlag = 1;
    c.moveFields = 32;
  });
  add("movement with too many fields", [](CommandShape& c) {
    c.moveFlag = 1;
    c.moveFields = 34;
  });
  add("movement with a string", [](CommandShape& c) {
    c.moveFlag = 1;
    c.moveStrings = 1;
  });
  add("presence flag 2 is absent", [](CommandShape& c) { c.moveFlag = 2; });
  add("presence flag -1 is absent", [](CommandShape& c) {
    c.moveFlag = -1;
    c.shotFlag = 2;
  });
  add("shot", [](CommandShape& c) {
    c.shotFlag = 1;
    c.type = 11;
  });
  add("movement and shot", [](CommandShape& c) {
    c.moveFlag = 1;
    c.shotFlag = 1;
    c.type = 14;
  });
  add("condition list", [](CommandShape& c) {
    c.moveFlag = 1;
    c.conditionFlag = 1;
  });
  add("carried flow", [](CommandShape& c) {
    c.carried = 1;
    c.type = 14;
  });
  add("parameters of a wait", [](CommandShape& c) {
    c.type = 1;
    c.parameters = {7, 8};
  });
  add("too few parameters", [](CommandShape& c) {
    c.type = 10;
    c.parameters = {4};
  });
  add("sound entry out of range", [](CommandShape& c) {
    c.type = 35;
    c.parameters = {9};
  });
  add("type without a parameter count", [](CommandShape& c) {
    c.type = 77;
    c.parameters = {1, 2, 3};
  });
  add("hostile parameter count", [](CommandShape& c) { c.parameterCount = 0x7fffffff; });
  add("negative parameter count", [](CommandShape& c) { c.parameterCount = -1; });
  DefinitionContext context;
  // The default shape uses sound 3 and animation 1, which are both below these sizes, so
  // normalizing keeps them. Sound 9 in the out-of-range case is not.
  context.sizes.sounds = 5;
  context.sizes.animations = 4;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    DataWriter w;
    w.writeInt32(2);  // the shape, then a plain command: the reader must end where the shape does
    writeShape(w, shape);
    writeShape(w, CommandShape{});
    const std::vector<uint8_t> file = w.take();
    // Whole, and cut short at every byte.
    for (size_t size = file.size(); size >= 4; --size) {
      const auto bytes = std::span(file).first(size);
      CommandTreeFile tree;
      std::string treeError;
      const bool treeOk = tree.LoadFromBytes(bytes, &treeError);
      CompiledCommandFile compiled;
      std::string compiledError;
      DefinitionScope scope(context);
      const bool compiledOk = compiled.LoadFromBytes(bytes, &compiledError);
      // The tree reader decides what is right: many shapes and nearly all cuts are meant to fail,
      // and the compiled reader must then fail too, with the same message.
      ASSERT_EQ(compiledOk, treeOk) << size << ": " << treeError << " / " << compiledError;
      ASSERT_EQ(compiledError, treeError) << size;
      if (!treeOk) continue;
      // The tree was read without normalizing, so it gets the sizes the compiled reader took from
      // the scope before the two are compared.
      for (auto& c : tree.commands) c.normalize(context.sizes);
      CommandTreeFile back;
      back.commands = compiled.commands.toCommands();
      EXPECT_EQ(back.SaveToBytes(), tree.SaveToBytes()) << size;
    }
  }
}

}  // namespace
}  // namespace kestrova::records
