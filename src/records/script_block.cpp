/*
 * Packs a list of flows or commands, with everything nested in it, into flat arrays that refer to
 * each other by index, and unpacks it again. TreeBuilder fills a ScriptParts from record trees and
 * FileReader fills one straight from file bytes; ScriptBlock then copies the parts into a single
 * allocation. ScriptList holds a block through a shared pointer to const, so a change means
 * building a new block and replacing the pointer. Editing, visiting and writing go back through
 * flowRecord() and commandRecord(), which rebuild the trees recursively.
 */
#include "records/script_block.h"

#include <algorithm>
#include <array>

#include "records/definitions.h"

namespace kestrova::records {
namespace {

// Every record body holds at least its two counts.
constexpr size_t kMinBodyBytes = 8;
// Flows nest inside commands (and commands inside flows); deeper files are refused, as the
// tree reader refuses them.
constexpr int kMaxFlowDepth = 32;

int32_t member(const MemberRecord& r, int number) {
  return static_cast<int32_t>(r.get(number));
}

// Members keep their stored widths: 1-byte members read back unsigned, 2-byte ones signed.
uint8_t byteMember(const MemberRecord& r, int number) {
  return static_cast<uint8_t>(r.get(number));
}
int16_t shortMember(const MemberRecord& r, int number) {
  return static_cast<int16_t>(r.get(number));
}

// Copies the plain members only. The name and the index ranges depend on where the parts end up,
// so the caller fills them in; both builders share this function to store the same widths.
FlowEntry flowMembers(const FlowDef& f) {
  FlowEntry e;
  e.id = byteMember(f, FlowDef::kId);
  e.group = byteMember(f, FlowDef::kGroup);
  e.setting = byteMember(f, FlowDef::kSetting);
  e.conditionMode = byteMember(f, FlowDef::kConditionMode);
  e.conditionLatch = byteMember(f, FlowDef::kConditionLatch);
  e.trigger = byteMember(f, FlowDef::kTrigger);
  e.setTarget = byteMember(f, FlowDef::kSetTarget);
  e.targetSlot = byteMember(f, FlowDef::kTargetSlot);
  e.keyInterval = byteMember(f, FlowDef::kKeyInterval);
  e.keyRepeat = byteMember(f, FlowDef::kKeyRepeat);
  return e;
}

CommandEntry commandMembers(const CommandDef& c) {
  CommandEntry e;
  e.set = byteMember(c, CommandDef::kSet);
  e.type = byteMember(c, CommandDef::kType);
  e.duration = shortMember(c, CommandDef::kDuration);
  e.durationPerClone = shortMember(c, CommandDef::kDurationPerClone);
  e.parallel = byteMember(c, CommandDef::kParallel);
  e.sound = shortMember(c, CommandDef::kSound);
  e.soundOnScreen = byteMember(c, CommandDef::kSoundOnScreen);
  e.animation = shortMember(c, CommandDef::kAnimation);
  return e;
}

KeyStepEntry keyStepMembers(const KeyConditionDef& k) {
  KeyStepEntry e;
  e.relative = byteMember(k, KeyConditionDef::kRelative);
  e.minHold = shortMember(k, KeyConditionDef::kMinHold);
  e.maxHold = shortMember(k, KeyConditionDef::kMaxHold);
  e.anyDuration = byteMember(k, KeyConditionDef::kAnyDuration);
  e.keyMode = byteMember(k, KeyConditionDef::kKeyMode);
  return e;
}

// Appends to the parts of a block. Lists reserve their entries before their elements are
// added, so that the flows (commands) of one list lie next to each other even though the
// flows their commands carry are added in between.
class PartsWriter {
 public:
  // Keeps a reference, so the parts must outlive the writer.
  explicit PartsWriter(ScriptParts& parts) : b_(parts) {}

  // Returns the number of the stored text, 0 standing for an empty one. Text i lies between
  // textEnds[i] and textEnds[i + 1], which needs textEnds to start as 0, 0. Adding "ab" then gives
  // 0, 0, 2 and returns 1; adding "xyz" gives 0, 0, 2, 5 and returns 2.
  uint32_t text(std::string_view s) {
    if (s.empty()) return 0;
    b_.textBytes.insert(b_.textBytes.end(), s.begin(), s.end());
    b_.textEnds.push_back(static_cast<uint32_t>(b_.textBytes.size()));
    return static_cast<uint32_t>(b_.textEnds.size() - 2);
  }
  int32_t move(const cEdMove& m) {
    b_.moves.push_back(MoveSettings::from(m));
    return static_cast<int32_t>(b_.moves.size() - 1);
  }
  int32_t shot(const cEdShot& s) {
    b_.shots.push_back(ShotSettings::from(s));
    return static_cast<int32_t>(b_.shots.size() - 1);
  }
  // `list` must not be the parts' own condition array, because inserting a vector's range into
  // itself is undefined. Callers collect the conditions in a separate vector first.
  int32_t conditionList(const cCondList& l, const std::vector<ConditionEntry>& list) {
    ConditionListEntry e;
    e.enabled = byteMember(l, cCondList::kEnabled);
    e.mode = byteMember(l, cCondList::kMode);
    e.firstCondition = static_cast<uint32_t>(b_.conditions.size());
    e.conditionCount = static_cast<uint32_t>(list.size());
    b_.conditions.insert(b_.conditions.end(), list.begin(), list.end());
    b_.conditionLists.push_back(e);
    return static_cast<int32_t>(b_.conditionLists.size() - 1);
  }
  // Takes the step by value and completes its key range before storing it; the key bytes are
  // copied, so `keys` need not outlive the call.
  void keyStep(KeyStepEntry step, const uint8_t* keys, size_t count) {
    step.firstKey = static_cast<uint32_t>(b_.keys.size());
    step.keyCount = static_cast<uint32_t>(count);
    b_.keys.insert(b_.keys.end(), keys, keys + count);
    b_.keySteps.push_back(step);
  }
  void parameters(CommandEntry& e, const std::vector<int32_t>& values) {
    e.firstParameter = static_cast<uint32_t>(b_.parameters.size());
    e.parameterCount = static_cast<uint32_t>(values.size());
    b_.parameters.insert(b_.parameters.end(), values.begin(), values.end());
  }

 protected:
  ScriptParts& b_;
};

// From trees of records.
class TreeBuilder : public PartsWriter {
 public:
  using PartsWriter::PartsWriter;

  // Claims a slot for every flow of the list first, then fills them. With two flows in an empty
  // array, a flow nested in the first one gets index 2, and the two siblings keep 0 and 1.
  uint32_t flows(const std::vector<FlowDef>& list) {
    const uint32_t first = static_cast<uint32_t>(b_.flows.size());
    b_.flows.resize(first + list.size());
    // flow() can grow b_.flows and move its storage. That is fine only because C++17 evaluates the
    // right side of an assignment before the left, so the slot is looked up afterwards.
    for (size_t i = 0; i < list.size(); ++i) b_.flows[first + i] = flow(list[i]);
    return first;
  }

  uint32_t commands(const std::vector<CommandDef>& list) {
    const uint32_t first = static_cast<uint32_t>(b_.commands.size());
    b_.commands.resize(first + list.size());
    for (size_t i = 0; i < list.size(); ++i) b_.commands[first + i] = command(list[i]);
    return first;
  }

 private:
  // Conditions and key steps are appended in one go, before the commands, so that each range stays
  // unbroken. The nested commands may add conditions and key steps of their own, which must come
  // after the ranges recorded here.
  FlowEntry flow(const FlowDef& f) {
    FlowEntry e = flowMembers(f);
    e.name = text(f.text(1));
    e.firstCondition = static_cast<uint32_t>(b_.conditions.size());
    e.conditionCount = static_cast<uint32_t>(f.conditions.size());
    for (const auto& c : f.conditions) b_.conditions.push_back(ConditionEntry::from(c));
    e.firstKeyStep = static_cast<uint32_t>(b_.keySteps.size());
    e.keyStepCount = static_cast<uint32_t>(f.keySteps.size());
    for (const auto& k : f.keySteps) keyStep(keyStepMembers(k), k.keys.data(), k.keys.size());
    e.commandCount = static_cast<uint32_t>(f.commands.size());
    e.firstCommand = commands(f.commands);
    return e;
  }

  CommandEntry command(const CommandDef& c) {
    CommandEntry e = commandMembers(c);
    e.text = text(c.text(1));
    if (c.move) e.move = move(*c.move);
    if (c.shot) e.shot = shot(*c.shot);
    if (c.condition) {
      // Gathered in a local vector because conditionList() notes the start of the range and
      // appends the whole list at once.
      std::vector<ConditionEntry> list;
      for (const auto& d : c.condition->conditions) list.push_back(ConditionEntry::from(d));
      e.condition = conditionList(*c.condition, list);
    }
    e.flowCount = static_cast<uint32_t>(c.flows.size());
    // Closes the recursion: flows() calls flow(), which calls commands() and so returns to this
    // function for each nested command.
    e.firstFlow = flows(c.flows);
    parameters(e, c.parameters);
    return e;
  }
};

// Straight from a file's bytes, with the layout the record classes give for its version. One
// record of each type is kept and cleared before each read (every member of these records
// defaults to 0), so reading a command allocates nothing but the growth of the parts.
class FileReader : public PartsWriter {
 public:
  FileReader(ScriptParts& parts, uint32_t version, const DatabaseSizes& sizes)
      : PartsWriter(parts), version_(version), sizes_(sizes) {
    Records& r = records();
    // The order must match the Table enum, which indexes this array. The layouts are looked up
    // once per reader instead of once per record.
    tables_ = {&r.flow.Table(version), &r.command.Table(version), &r.condition.Table(version),
               &r.key.Table(version),  &r.move.Table(version),    &r.shot.Table(version),
               &r.list.Table(version)};
  }

  // int32 count, then the flows; their entries are [first, first + count).
  void readFlows(DataReader& in, int depth, uint32_t& first, uint32_t& count) {
    first = static_cast<uint32_t>(b_.flows.size());
    // The count stays 0 until every entry has been read, so after a failure the caller does not
    // see a range with half-filled slots.
    count = 0;
    const int32_t n = in.readCount(kMinBodyBytes);
    if (!in.ok()) return;
    b_.flows.resize(first + static_cast<size_t>(n));
    for (int32_t i = 0; i < n && in.ok(); ++i) {
      // Read into a local first: nested flows can grow b_.flows, and a reference to the slot taken
      // before the call would then dangle.
      FlowEntry e = readFlow(in, depth);
      b_.flows[first + static_cast<size_t>(i)] = e;
    }
    if (in.ok()) count = static_cast<uint32_t>(n);
  }

  void readCommands(DataReader& in, int depth, uint32_t& first, uint32_t& count) {
    first = static_cast<uint32_t>(b_.commands.size());
    count = 0;
    const int32_t n = in.readCount(kMinBodyBytes);
    if (!in.ok()) return;
    b_.commands.resize(first + static_cast<size_t>(n));
    for (int32_t i = 0; i < n && in.ok(); ++i) {
      // As with flows, the slot is looked up only after the nested reads, which may move
      // b_.commands.
      CommandEntry e = readCommand(in, depth);
      b_.commands[first + static_cast<size_t>(i)] = e;
    }
    if (in.ok()) count = static_cast<uint32_t>(n);
  }

 private:
  struct Records {
    FlowDef flow;
    CommandDef command;
    ConditionDef condition;
    KeyConditionDef key;
    cEdMove move;
    cEdShot shot;
    cCondList list;
  };
  // One set per thread, shared by all nesting levels. Reading a nested flow or command overwrites
  // the same record, so its values must be copied out before going deeper.
  static Records& records() {
    thread_local Records r;
    return r;
  }
  enum Table { kFlow, kCommand, kCondition, kKey, kMove, kShot, kList };

  template <typename R>
  R& readBody(DataReader& in, R& record, Table table) {
    // The record still holds the previous values. Members that the layout of an older version does
    // not have would otherwise carry over from one record to the next.
    record.clearMembers();
    record.ReadBody(in, *tables_[table]);
    return record;
  }

  // Appends to `out`, which is either the shared condition array or a scratch list. Older records
  // are converted before being flattened, since an entry does not remember the version it came
  // from.
  void readConditions(DataReader& in, std::vector<ConditionEntry>& out) {
    const int32_t n = in.readCount(kMinBodyBytes);
    for (int32_t i = 0; i < n && in.ok(); ++i) {
      ConditionDef& c = readBody(in, records().condition, kCondition);
      if (!in.ok()) break;
      if (version_ < kDataVersion) c.convertFrom(version_);
      out.push_back(ConditionEntry::from(c));
    }
  }

  FlowEntry readFlow(DataReader& in, int depth) {
    FlowEntry e;
    // Top-level flows have depth 0 and each level of nesting adds 1, so depths 0 to 31 are
    // accepted and 32 fails. The limit also bounds the recursion on the call stack.
    if (depth >= kMaxFlowDepth) {
      in.fail("flows nested too deeply");
      return e;
    }
    const FlowDef& f = readBody(in, records().flow, kFlow);
    if (!in.ok()) return e;
    // Everything needed from `f` is copied here and in the next line, because readCommands() below
    // can reach this function again and reuse the record.
    e = flowMembers(f);
    e.name = text(f.text(1));

    e.firstCondition = static_cast<uint32_t>(b_.conditions.size());
    readConditions(in, b_.conditions);
    // Counted from what was really appended: a start of 10 and a size of 13 give 3 conditions.
    e.conditionCount = static_cast<uint32_t>(b_.conditions.size() - e.firstCondition);

    e.firstKeyStep = static_cast<uint32_t>(b_.keySteps.size());
    const int32_t steps = in.readCount(kMinBodyBytes);
    for (int32_t i = 0; i < steps && in.ok(); ++i) {
      const KeyStepEntry step = keyStepMembers(readBody(in, records().key, kKey));
      const int32_t keyCount = in.readCount(1);
      // Keys take one byte each and are used directly from the input; keyStep() copies them into
      // the parts.
      const uint8_t* keys = in.take(static_cast<size_t>(keyCount));
      if (!in.ok()) break;
      keyStep(step, keys, static_cast<size_t>(keyCount));
    }
    e.keyStepCount = static_cast<uint32_t>(b_.keySteps.size() - e.firstKeyStep);

    // Must stay last, both because the commands follow the key steps in the file and because
    // nested flows append to the arrays whose ranges were just measured.
    readCommands(in, depth + 1, e.firstCommand, e.commandCount);
    return e;
  }

  CommandEntry readCommand(DataReader& in, int depth) {
    CommandEntry e;
    {
      // The block limits the life of `c`, a reference to the shared record that nested commands
      // overwrite; the code after it works on the copied entry alone.
      const CommandDef& c = readBody(in, records().command, kCommand);
      if (!in.ok()) return e;
      e = commandMembers(c);
      e.text = text(c.text(1));
    }
    // Presence flags: a record is present when its flag is 1.
    if (in.readInt32() == 1 && in.ok()) {
      const cEdMove& m = readBody(in, records().move, kMove);
      if (in.ok()) e.move = move(m);
    }
    if (in.readInt32() == 1 && in.ok()) {
      const cEdShot& s = readBody(in, records().shot, kShot);
      if (in.ok()) e.shot = shot(s);
    }
    // The version test has to come first: older files have no flag here, and reading one would
    // shift everything that follows by four bytes. From 766 on the list also carries conditions;
    // for 764 and 765 it is stored with none.
    if (version_ >= 764 && in.readInt32() == 1 && in.ok()) {
      const cCondList& l = readBody(in, records().list, kList);
      conditionScratch_.clear();
      if (version_ >= 766) readConditions(in, conditionScratch_);
      if (in.ok()) e.condition = conditionList(l, conditionScratch_);
    }
    // The nested flows come before this command's parameters in the file. parameterScratch_ is
    // therefore filled only after the recursion has finished with it, and one buffer serves every
    // level.
    readFlows(in, depth, e.firstFlow, e.flowCount);

    const int32_t count = in.readCount(4);
    parameterScratch_.resize(static_cast<size_t>(count));
    if (count) in.readBytes(parameterScratch_.data(), parameterScratch_.size() * 4);
    if (!in.ok()) return e;
    // Conversion goes first because it works on the parameters as the old version stored them.
    // normalize() then fits the result to the current count and the database sizes.
    if (version_ < kDataVersion) CommandDef::convertParameters(e.set, e.type, version_, parameterScratch_);
    normalize(e, parameterScratch_);
    parameters(e, parameterScratch_);
    return e;
  }

  // NormalizeCommand on the values read (CommandDef::normalize does the same to a record).
  void normalize(CommandEntry& e, std::vector<int32_t>& params) const {
    // Adds zeros or cuts the end: a count of 3 turns 7 into 7, 0, 0. Types without a known count
    // keep the parameters they have. This precedes the clamping below, so a first parameter added
    // here is checked too.
    if (auto count = CommandDef::parameterCount(e.set, e.type)) params.resize(static_cast<size_t>(*count), 0);
    e.sound = static_cast<int16_t>(clampedEntry(e.sound, sizes_.sounds));
    e.animation = static_cast<int16_t>(clampedEntry(e.animation, sizes_.animations));
    bool names = false;
    const int32_t size = CommandDef::parameterDatabase(e.set, e.type, sizes_, names);
    // When `names` is set, parameter 0 is an entry number in a database of `size` entries, and the
    // others are left alone.
    if (names && !params.empty()) params[0] = clampedEntry(params[0], size);
  }

  uint32_t version_;
  DatabaseSizes sizes_;
  std::array<const FieldTable*, 7> tables_{};
  // Scratch buffers kept for the reader's lifetime, so that their storage is reused from command
  // to command.
  std::vector<int32_t> parameterScratch_;
  std::vector<ConditionEntry> conditionScratch_;
};

// Whether normalizing the command would change it.
bool needsNormalizing(const ScriptBlock& b, const CommandEntry& c, const DatabaseSizes& sizes) {
  if (auto count = CommandDef::parameterCount(c.set, c.type);
      count && static_cast<uint32_t>(*count) != c.parameterCount)
    return true;
  if (clampedEntry(c.sound, sizes.sounds) != c.sound) return true;
  if (clampedEntry(c.animation, sizes.animations) != c.animation) return true;
  bool names = false;
  const int32_t size = CommandDef::parameterDatabase(c.set, c.type, sizes, names);
  if (names && c.parameterCount > 0) {
    const int32_t p = b.parameters[c.firstParameter];
    if (clampedEntry(p, size) != p) return true;
  }
  return false;
}

}  // namespace

ConditionEntry ConditionEntry::from(const ConditionDef& r) {
  ConditionEntry e;
  // The position in this array is the member number minus 1, so fields[6], leftSide, receives
  // member 7. toRecord() lists the fields in the same order; a change to one must be made in both.
  int32_t* fields[] = {&e.kind,         &e.constant,    &e.randomMin,   &e.randomMax, &e.leftSubject,
                       &e.leftStatus,   &e.leftSide,    &e.leftVarSet,  &e.leftVar,   &e.rightSide,
                       &e.rightSubject, &e.rightStatus, &e.rightVarSet, &e.rightVar,  &e.comparison,
                       &e.percent,      &e.shape};
  for (int i = 0; i < 17; ++i) *fields[i] = member(r, i + 1);
  return e;
}

ConditionDef ConditionEntry::toRecord() const {
  ConditionDef r;
  const int32_t fields[] = {kind,        constant,   randomMin,  randomMax, leftSubject,  leftStatus,
                            leftSide,    leftVarSet, leftVar,    rightSide, rightSubject, rightStatus,
                            rightVarSet, rightVar,   comparison, percent,   shape};
  for (int i = 0; i < 17; ++i) r.set(i + 1, fields[i]);
  return r;
}

// Clearing vectors keeps their capacity, which lets ScriptList::read() reuse the storage for the
// next list.
void ScriptParts::clear() {
  flows.clear();
  commands.clear();
  conditions.clear();
  keySteps.clear();
  keys.clear();
  conditionLists.clear();
  parameters.clear();
  moves.clear();
  shots.clear();
  textBytes.clear();
  // Two zeros make text 0 an empty range; text() depends on this start for its numbering.
  textEnds.assign(2, 0);
  rootCount = 0;
  normalizedFor.reset();
}

namespace {

// Lays the arrays out one after the other, each aligned for its type.
class Layout {
 public:
  template <typename T>
  size_t add(const std::vector<T>& v) {
    // Rounds up to the next multiple of the alignment: at offset 10 with alignment 4, (10 + 3) / 4
    // * 4 = 12.
    at_ = (at_ + alignof(T) - 1) / alignof(T) * alignof(T);
    const size_t start = at_;
    at_ += v.size() * sizeof(T);
    return start;
  }
  size_t total() const { return at_; }

 private:
  size_t at_ = 0;
};

// Copies raw bytes, so T must be trivially copyable. An empty vector skips the copy because its
// data() may be null, which memcpy does not allow even for 0 bytes.
template <typename T>
std::span<const T> place(std::byte* base, size_t offset, const std::vector<T>& v) {
  T* to = reinterpret_cast<T*>(base + offset);
  if (!v.empty()) std::memcpy(static_cast<void*>(to), v.data(), v.size() * sizeof(T));
  return {to, v.size()};
}

}  // namespace

// Two passes: the first computes all offsets and the total, the second copies each array to its
// offset and points a span at it. The spans refer into storage_ and are valid only as long as it
// lives. An array added to the parts needs a line in both passes.
ScriptBlock::ScriptBlock(const ScriptParts& p) : rootCount(p.rootCount), normalizedFor(p.normalizedFor) {
  Layout layout;
  const size_t flowsAt = layout.add(p.flows), commandsAt = layout.add(p.commands),
               conditionsAt = layout.add(p.conditions), keyStepsAt = layout.add(p.keySteps),
               conditionListsAt = layout.add(p.conditionLists), parametersAt = layout.add(p.parameters),
               movesAt = layout.add(p.moves), shotsAt = layout.add(p.shots),
               textEndsAt = layout.add(p.textEnds), keysAt = layout.add(p.keys),
               textBytesAt = layout.add(p.textBytes);
  bytes_ = layout.total();
  // Allocated in units of max_align_t so that the start is aligned for each array, with the size
  // rounded up: 100 bytes in units of 16 take 7 units. The memory is left uninitialized, as
  // place() fills the arrays.
  storage_ = std::make_unique_for_overwrite<std::max_align_t[]>((bytes_ + sizeof(std::max_align_t) - 1) /
                                                                sizeof(std::max_align_t));
  auto* base = reinterpret_cast<std::byte*>(storage_.get());
  flows = place(base, flowsAt, p.flows);
  commands = place(base, commandsAt, p.commands);
  conditions = place(base, conditionsAt, p.conditions);
  keySteps = place(base, keyStepsAt, p.keySteps);
  conditionLists = place(base, conditionListsAt, p.conditionLists);
  parameters = place(base, parametersAt, p.parameters);
  moves = place(base, movesAt, p.moves);
  shots = place(base, shotsAt, p.shots);
  textEnds_ = place(base, textEndsAt, p.textEnds);
  keys = place(base, keysAt, p.keys);
  textBytes_ = place(base, textBytesAt, p.textBytes);
}

// Rebuilds the record tree of one flow, calling commandRecord() for its commands, which calls back
// here for their flows. The block itself is not changed.
FlowDef ScriptBlock::flowRecord(uint32_t index) const {
  const FlowEntry& e = flows[index];
  FlowDef f;
  // Listed by member number, since the loop stores values[i] as member i + 1; reordering the array
  // would mix up the members.
  const int32_t values[] = {e.id,      e.group,     e.setting,    e.conditionMode, e.conditionLatch,
                            e.trigger, e.setTarget, e.targetSlot, e.keyInterval,   e.keyRepeat};
  for (int i = 0; i < 10; ++i) f.set(i + 1, values[i]);
  f.text(1) = std::string(nameOf(e));
  for (const auto& c : conditionsOf(e)) f.conditions.push_back(c.toRecord());
  for (const auto& k : keyStepsOf(e)) {
    KeyConditionDef step;
    step.set(KeyConditionDef::kRelative, k.relative);
    step.set(KeyConditionDef::kMinHold, k.minHold);
    step.set(KeyConditionDef::kMaxHold, k.maxHold);
    step.set(KeyConditionDef::kAnyDuration, k.anyDuration);
    step.set(KeyConditionDef::kKeyMode, k.keyMode);
    auto keys = keysOf(k);
    step.keys.assign(keys.begin(), keys.end());
    f.keySteps.push_back(std::move(step));
  }
  f.commands.reserve(e.commandCount);
  for (uint32_t i = 0; i < e.commandCount; ++i) f.commands.push_back(commandRecord(e.firstCommand + i));
  return f;
}

CommandDef ScriptBlock::commandRecord(uint32_t index) const {
  const CommandEntry& e = commands[index];
  CommandDef c;
  // Again in the order of the member numbers, 1 to 8.
  const int32_t values[] = {e.set,      e.type,  e.duration,      e.durationPerClone,
                            e.parallel, e.sound, e.soundOnScreen, e.animation};
  for (int i = 0; i < 8; ++i) c.set(i + 1, values[i]);
  c.text(1) = std::string(textOf(e));
  if (const MoveSettings* m = moveOf(e)) c.move = m->toRecord();
  if (const ShotSettings* s = shotOf(e)) c.shot = s->toRecord();
  // The optional list is created only when the entry has one, so a missing list and an empty list
  // remain different after a round trip.
  if (const ConditionListEntry* l = conditionListOf(e)) {
    cCondList& list = c.condition.emplace();
    list.set(cCondList::kEnabled, l->enabled);
    list.set(cCondList::kMode, l->mode);
    for (const auto& d : conditionsOf(*l)) list.conditions.push_back(d.toRecord());
  }
  for (uint32_t i = 0; i < e.flowCount; ++i) c.flows.push_back(flowRecord(e.firstFlow + i));
  auto p = parametersOf(e);
  c.parameters.assign(p.begin(), p.end());
  return c;
}

// Gives an empty list when there is no block or when it holds commands, whose indices would mean
// nothing to flowRecord().
std::vector<FlowDef> ScriptList::toFlows() const {
  std::vector<FlowDef> list;
  if (!block_ || kind_ != kFlows) return list;
  list.reserve(block_->rootCount);
  for (uint32_t i = 0; i < block_->rootCount; ++i) list.push_back(block_->flowRecord(i));
  return list;
}

std::vector<CommandDef> ScriptList::toCommands() const {
  std::vector<CommandDef> list;
  if (!block_ || kind_ != kCommands) return list;
  list.reserve(block_->rootCount);
  for (uint32_t i = 0; i < block_->rootCount; ++i) list.push_back(block_->commandRecord(i));
  return list;
}

void ScriptList::assign(const std::vector<FlowDef>& list) {
  kind_ = kFlows;
  if (list.empty()) {
    block_.reset();
    return;
  }
  ScriptParts parts;
  // The parts are empty at this point, so the top-level flows occupy the indices from 0 up to
  // rootCount. toFlows() and write() rely on that.
  TreeBuilder(parts).flows(list);
  parts.rootCount = static_cast<uint32_t>(list.size());
  block_ = std::make_shared<const ScriptBlock>(parts);
}

void ScriptList::assign(const std::vector<CommandDef>& list) {
  kind_ = kCommands;
  if (list.empty()) {
    block_.reset();
    return;
  }
  ScriptParts parts;
  TreeBuilder(parts).commands(list);
  parts.rootCount = static_cast<uint32_t>(list.size());
  block_ = std::make_shared<const ScriptBlock>(parts);
}

void ScriptList::normalize(const DatabaseSizes& sizes) {
  // A block already marked for these sizes was normalized when it was read and needs no scan.
  if (!block_ || block_->normalizedFor == sizes) return;
  const ScriptBlock& b = *block_;
  // The command array is flat, so this also covers commands at any depth. The costly way through
  // record trees is taken only when at least one of them would change.
  const bool needed = std::any_of(b.commands.begin(), b.commands.end(),
                                  [&](const CommandEntry& c) { return needsNormalizing(b, c, sizes); });
  if (!needed) return;
  if (kind_ == kFlows) {
    std::vector<FlowDef> flows = toFlows();
    for (auto& f : flows) f.normalize(sizes);
    assign(flows);
  } else {
    std::vector<CommandDef> commands = toCommands();
    for (auto& c : commands) c.normalize(sizes);
    assign(commands);
  }
}

// The kind must be set beforehand, since it decides how the bytes are read. If reading fails, the
// previous block stays in place.
void ScriptList::read(DataReader& in) {
  // The arrays are built in storage kept from list to list, then copied into the block at
  // their final sizes: one allocation per list.
  thread_local ScriptParts parts;
  // The storage still holds the list read before, possibly one that broke off halfway.
  parts.clear();
  const DatabaseSizes& sizes = DefinitionScope::current().sizes;
  FileReader reader(parts, in.fileVersion(), sizes);
  uint32_t first = 0;
  if (kind_ == kFlows)
    reader.readFlows(in, 0, first, parts.rootCount);
  else
    reader.readCommands(in, 0, first, parts.rootCount);
  if (!in.ok()) return;
  // The mark is justified because FileReader normalized each command with these same sizes while
  // reading.
  parts.normalizedFor = sizes;
  if (parts.rootCount == 0)
    block_.reset();
  else
    block_ = std::make_shared<const ScriptBlock>(parts);
}

// Lets a visitor that knows only record lists handle a packed one: the tree is unpacked, visited
// and packed again. Assigning it back is what keeps the visitor's changes, and it builds a new
// block even if nothing changed.
void ChildVisitor::scripts(std::string_view name, ScriptList& list) {
  if (list.kind() == ScriptList::kFlows) {
    std::vector<FlowDef> tree = list.toFlows();
    this->list(name, tree);
    list.assign(tree);
  } else {
    std::vector<CommandDef> tree = list.toCommands();
    this->list(name, tree);
    list.assign(tree);
  }
}

// Rebuilds and writes one top-level record at a time, so the whole tree is never in memory at
// once. The block is used only inside the loop, so a list without one must report size 0; it is
// then written as a bare count.
void ScriptList::write(DataWriter& out) const {
  out.writeInt32(static_cast<int32_t>(size()));
  for (uint32_t i = 0; i < size(); ++i) {
    if (kind_ == kFlows) {
      FlowDef f = block_->flowRecord(i);
      f.Write(out);
    } else {
      CommandDef c = block_->commandRecord(i);
      c.Write(out);
    }
  }
}

}  // namespace kestrova::records
