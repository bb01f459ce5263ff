#pragma once
// The compiled form of a character's flows or an item's command list: every flow, command,
// condition, key step and parameter of the list (carried flows included) in flat arrays of
// one allocation, read straight from the file and shared read-only by the loaded stage, its
// working copy and the running characters.
//
// A stage holds about a hundred thousand commands. As a tree of records each command was a
// handful of heap objects, and loading the stage cost twenty raw reads of its bytes; here a
// list is one block, and a flow's commands lie next to each other in memory.
//
//   const ScriptBlock& b = *chara.flows.block();
//   for (uint32_t f = 0; f < b.rootCount; ++f)            // the character's own flows
//     for (const CommandEntry& c : b.commandsOf(b.flows[f])) ...
//
// The record classes of script_records.h stay the file layer: `toFlows` / `toCommands` give
// the tree, `assign` compiles one, and writing goes through the records, so the bytes written
// are the bytes the tree would write. Entries keep every member at its stored width, so a
// block gives back exactly the records it was made from.
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "records/script_records.h"

namespace kestrova::records {

// A record's member block held as a plain value (no table pointer, no virtual calls):
// `get`/`set` by member number as on the record.
template <typename Record>
struct MemberValues {
  alignas(8) uint8_t bytes[Record::kBlockBytes] = {};

  int64_t get(int number, int index = 0) const { return memberValue(Record::Layout(), bytes, number, index); }
  void set(int number, int64_t value, int index = 0) {
    setMemberValue(Record::Layout(), bytes, number, value, index);
  }
  double getDouble(int number) const {
    double v;
    std::memcpy(&v, bytes + Record::Layout().offset(number), 8);
    return v;
  }
  static MemberValues from(const Record& r) {
    MemberValues v;
    std::memcpy(v.bytes, r.memberBytes(), sizeof v.bytes);
    return v;
  }
  Record toRecord() const {
    Record r;
    r.setMemberBytes(bytes);
    return r;
  }
};
using MoveSettings = MemberValues<cEdMove>;
using ShotSettings = MemberValues<cEdShot>;

struct FlowEntry {
  // Members #1..#10 (all single bytes).
  uint8_t id = 0, group = 0, setting = 0, conditionMode = 0, conditionLatch = 0, trigger = 0;
  uint8_t setTarget = 0, targetSlot = 0, keyInterval = 0, keyRepeat = 0;
  uint32_t name = 0;  // text index (0 = empty)
  uint32_t firstCondition = 0, conditionCount = 0;
  uint32_t firstKeyStep = 0, keyStepCount = 0;
  uint32_t firstCommand = 0, commandCount = 0;
};

struct CommandEntry {
  uint8_t set = 0, type = 0, parallel = 0, soundOnScreen = 0;            // #1, #2, #5, #7
  int16_t duration = 0, durationPerClone = 0, sound = 0, animation = 0;  // #3, #4, #6, #8
  uint32_t text = 0;                                                     // text index (0 = empty)
  int32_t move = -1, shot = -1, condition = -1;  // indexes of the optional settings, -1 = none
  uint32_t firstParameter = 0, parameterCount = 0;
  uint32_t firstFlow = 0, flowCount = 0;  // the flows the command carries
};

// A condition's members #1..#17 in file order.
struct ConditionEntry {
  int32_t kind = 0, constant = 0, randomMin = 0, randomMax = 0, leftSubject = 0, leftStatus = 0, leftSide = 0,
          leftVarSet = 0, leftVar = 0, rightSide = 0, rightSubject = 0, rightStatus = 0, rightVarSet = 0,
          rightVar = 0, comparison = 0, percent = 0, shape = 0;

  static ConditionEntry from(const ConditionDef& record);
  ConditionDef toRecord() const;
};

struct KeyStepEntry {
  uint8_t relative = 0, anyDuration = 0, keyMode = 0;
  int16_t minHold = 0, maxHold = 0;
  uint32_t firstKey = 0, keyCount = 0;  // one byte per key in the block's keys
};

struct ConditionListEntry {
  uint8_t enabled = 0, mode = 0;
  uint32_t firstCondition = 0, conditionCount = 0;
};

// The arrays a block is made of while it is being built.
struct ScriptParts {
  std::vector<FlowEntry> flows;
  std::vector<CommandEntry> commands;
  std::vector<ConditionEntry> conditions;
  std::vector<KeyStepEntry> keySteps;
  std::vector<uint8_t> keys;
  std::vector<ConditionListEntry> conditionLists;
  std::vector<int32_t> parameters;
  std::vector<MoveSettings> moves;
  std::vector<ShotSettings> shots;
  std::vector<char> textBytes;
  std::vector<uint32_t> textEnds{0, 0};  // text i is [textEnds[i], textEnds[i + 1]); text 0 is empty
  uint32_t rootCount = 0;
  // The database sizes its commands were normalized for, when they were.
  std::optional<DatabaseSizes> normalizedFor;

  void clear();
};

class ScriptBlock {
 public:
  // Copies the parts into one allocation, which holds the block itself too.
  static std::shared_ptr<const ScriptBlock> Make(const ScriptParts& parts);
  ScriptBlock(const ScriptBlock&) = delete;
  ScriptBlock& operator=(const ScriptBlock&) = delete;

  std::span<const FlowEntry> flows;        // a character's list: its own flows are [0, rootCount)
  std::span<const CommandEntry> commands;  // an item's list: its commands are [0, rootCount)
  std::span<const ConditionEntry> conditions;
  std::span<const KeyStepEntry> keySteps;
  std::span<const uint8_t> keys;
  std::span<const ConditionListEntry> conditionLists;
  std::span<const int32_t> parameters;
  std::span<const MoveSettings> moves;
  std::span<const ShotSettings> shots;
  uint32_t rootCount = 0;
  std::optional<DatabaseSizes> normalizedFor;

  std::span<const CommandEntry> commandsOf(const FlowEntry& f) const {
    return commands.subspan(f.firstCommand, f.commandCount);
  }
  std::span<const ConditionEntry> conditionsOf(const FlowEntry& f) const {
    return conditions.subspan(f.firstCondition, f.conditionCount);
  }
  std::span<const ConditionEntry> conditionsOf(const ConditionListEntry& l) const {
    return conditions.subspan(l.firstCondition, l.conditionCount);
  }
  std::span<const KeyStepEntry> keyStepsOf(const FlowEntry& f) const {
    return keySteps.subspan(f.firstKeyStep, f.keyStepCount);
  }
  std::span<const uint8_t> keysOf(const KeyStepEntry& k) const {
    return keys.subspan(k.firstKey, k.keyCount);
  }
  std::span<const int32_t> parametersOf(const CommandEntry& c) const {
    return parameters.subspan(c.firstParameter, c.parameterCount);
  }
  std::span<const FlowEntry> flowsOf(const CommandEntry& c) const {
    return flows.subspan(c.firstFlow, c.flowCount);
  }
  const MoveSettings* moveOf(const CommandEntry& c) const {
    return c.move >= 0 ? &moves[static_cast<size_t>(c.move)] : nullptr;
  }
  const ShotSettings* shotOf(const CommandEntry& c) const {
    return c.shot >= 0 ? &shots[static_cast<size_t>(c.shot)] : nullptr;
  }
  const ConditionListEntry* conditionListOf(const CommandEntry& c) const {
    return c.condition >= 0 ? &conditionLists[static_cast<size_t>(c.condition)] : nullptr;
  }
  std::string_view text(uint32_t index) const {
    return {textBytes_.data() + textEnds_[index], textEnds_[index + 1] - textEnds_[index]};
  }
  std::string_view textOf(const CommandEntry& c) const { return text(c.text); }
  std::string_view nameOf(const FlowEntry& f) const { return text(f.name); }
  uint32_t indexOf(const FlowEntry& f) const { return static_cast<uint32_t>(&f - flows.data()); }
  uint32_t indexOf(const CommandEntry& c) const { return static_cast<uint32_t>(&c - commands.data()); }
  // Bytes the block holds.
  size_t bytes() const { return bytes_; }

  // The tree of flow `index` (its conditions, key steps, commands and what they carry), and of
  // command `index`.
  FlowDef flowRecord(uint32_t index) const;
  CommandDef commandRecord(uint32_t index) const;

 private:
  // Lays the parts out in `storage`, which Make sized.
  ScriptBlock(const ScriptParts& parts, std::byte* storage);

  size_t bytes_ = 0;
  std::span<const char> textBytes_;
  std::span<const uint32_t> textEnds_;
};

// A character's flow list (kind kFlows) or an item's command list (kCommands). Copies share
// the block; a list never changes a block it shares, it replaces it.
class ScriptList {
 public:
  enum Kind : uint8_t { kFlows, kCommands };

  explicit ScriptList(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  // The list's own flows (or commands), not counting carried ones.
  size_t size() const { return block_ ? block_->rootCount : 0; }
  bool empty() const { return size() == 0; }
  // Null for an empty list.
  const ScriptBlock* block() const { return block_.get(); }
  const std::shared_ptr<const ScriptBlock>& shared() const { return block_; }

  // The tree form (what the file layer and tools work with).
  std::vector<FlowDef> toFlows() const;
  std::vector<CommandDef> toCommands() const;
  void assign(const std::vector<FlowDef>& flows);
  void assign(const std::vector<CommandDef>& commands);

  // Parameter vectors resized to their types' counts and database references clamped (as
  // CommandDef::normalize does). A block that is already normal is kept.
  void normalize(const DatabaseSizes& sizes);

  // The file encoding: int32 count, then the flows (or commands) as records. Reading
  // normalizes the commands for the database sizes of the definitions being read
  // (DefinitionScope).
  void read(DataReader& in);
  void write(DataWriter& out) const;

 private:
  Kind kind_;
  std::shared_ptr<const ScriptBlock> block_;
};

}  // namespace kestrova::records
