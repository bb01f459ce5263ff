#include "records/script_block.h"

#include <algorithm>
#include <array>
#include <new>
#include <type_traits>

#include "records/definitions.h"

namespace kestrova::records {
namespace {

// Every record body holds at least its two counts.
constexpr size_t kMinBodyBytes = 8;
// Flows nest inside commands (and commands inside flows); deeper files are refused, as the
// tree reader refuses them.
constexpr int kMaxFlowDepth = 32;

// A record's members read from an image of its member block: the record's own block, or a
// body of the current layout where it lies in a file (the same bytes in the same order).
// Members keep their stored widths: 1-byte members read back unsigned, 2-byte ones signed.
template <typename Record, int Number>
auto member(const uint8_t* image) {
  return PackedValue<Record::kMembers, Number>(image);
}

// The members of a flow or command, stored into its entry where it lies (an entry built on the
// stack by single bytes and copied whole waits for every byte's store).
void flowMembers(const uint8_t* image, FlowEntry& e) {
  e.id = member<FlowDef, FlowDef::kId>(image);
  e.group = member<FlowDef, FlowDef::kGroup>(image);
  e.setting = member<FlowDef, FlowDef::kSetting>(image);
  e.conditionMode = member<FlowDef, FlowDef::kConditionMode>(image);
  e.conditionLatch = member<FlowDef, FlowDef::kConditionLatch>(image);
  e.trigger = member<FlowDef, FlowDef::kTrigger>(image);
  e.setTarget = member<FlowDef, FlowDef::kSetTarget>(image);
  e.targetSlot = member<FlowDef, FlowDef::kTargetSlot>(image);
  e.keyInterval = member<FlowDef, FlowDef::kKeyInterval>(image);
  e.keyRepeat = member<FlowDef, FlowDef::kKeyRepeat>(image);
}

void commandMembers(const uint8_t* image, CommandEntry& e) {
  e.set = member<CommandDef, CommandDef::kSet>(image);
  e.type = member<CommandDef, CommandDef::kType>(image);
  e.duration = member<CommandDef, CommandDef::kDuration>(image);
  e.durationPerClone = member<CommandDef, CommandDef::kDurationPerClone>(image);
  e.parallel = member<CommandDef, CommandDef::kParallel>(image);
  e.sound = member<CommandDef, CommandDef::kSound>(image);
  e.soundOnScreen = member<CommandDef, CommandDef::kSoundOnScreen>(image);
  e.animation = member<CommandDef, CommandDef::kAnimation>(image);
}

KeyStepEntry keyStepMembers(const uint8_t* image) {
  KeyStepEntry e;
  e.relative = member<KeyConditionDef, KeyConditionDef::kRelative>(image);
  e.minHold = member<KeyConditionDef, KeyConditionDef::kMinHold>(image);
  e.maxHold = member<KeyConditionDef, KeyConditionDef::kMaxHold>(image);
  e.anyDuration = member<KeyConditionDef, KeyConditionDef::kAnyDuration>(image);
  e.keyMode = member<KeyConditionDef, KeyConditionDef::kKeyMode>(image);
  return e;
}

template <size_t... I>
ConditionEntry conditionMembers(const uint8_t* image, std::index_sequence<I...>) {
  ConditionEntry e;
  int32_t* fields[] = {&e.kind,         &e.constant,    &e.randomMin,   &e.randomMax, &e.leftSubject,
                       &e.leftStatus,   &e.leftSide,    &e.leftVarSet,  &e.leftVar,   &e.rightSide,
                       &e.rightSubject, &e.rightStatus, &e.rightVarSet, &e.rightVar,  &e.comparison,
                       &e.percent,      &e.shape};
  static_assert(sizeof...(I) == std::size(fields));
  ((*fields[I] = member<ConditionDef, static_cast<int>(I) + 1>(image)), ...);
  return e;
}
ConditionEntry conditionMembers(const uint8_t* image) {
  return conditionMembers(image, std::make_index_sequence<std::size(ConditionDef::kMembers)>());
}

// Appends to the parts of a block. Lists reserve their entries before their elements are
// added, so that the flows (commands) of one list lie next to each other even though the
// flows their commands carry are added in between.
class PartsWriter {
 public:
  // Keeps a reference, so the parts must outlive the writer.
  explicit PartsWriter(ScriptParts& parts) : b_(parts) {}

  uint32_t text(std::string_view s) {
    if (s.empty()) return 0;
    b_.textBytes.insert(b_.textBytes.end(), s.begin(), s.end());
    b_.textEnds.push_back(static_cast<uint32_t>(b_.textBytes.size()));
    return static_cast<uint32_t>(b_.textEnds.size() - 2);
  }
  // Movement and shot settings from an image of their member block.
  int32_t move(const uint8_t* image) {
    std::memcpy(b_.moves.emplace_back().bytes, image, PackedBytes(cEdMove::kMembers));
    return static_cast<int32_t>(b_.moves.size() - 1);
  }
  int32_t shot(const uint8_t* image) {
    std::memcpy(b_.shots.emplace_back().bytes, image, PackedBytes(cEdShot::kMembers));
    return static_cast<int32_t>(b_.shots.size() - 1);
  }
  int32_t conditionList(const uint8_t* image, const std::vector<ConditionEntry>& list) {
    ConditionListEntry e;
    e.enabled = member<cCondList, cCondList::kEnabled>(image);
    e.mode = member<cCondList, cCondList::kMode>(image);
    e.firstCondition = static_cast<uint32_t>(b_.conditions.size());
    e.conditionCount = static_cast<uint32_t>(list.size());
    b_.conditions.insert(b_.conditions.end(), list.begin(), list.end());
    b_.conditionLists.push_back(e);
    return static_cast<int32_t>(b_.conditionLists.size() - 1);
  }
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
  FlowEntry flow(const FlowDef& f) {
    FlowEntry e;
    flowMembers(f.memberBytes(), e);
    e.name = text(f.text(1));
    e.firstCondition = static_cast<uint32_t>(b_.conditions.size());
    e.conditionCount = static_cast<uint32_t>(f.conditions.size());
    for (const auto& c : f.conditions) b_.conditions.push_back(ConditionEntry::from(c));
    e.firstKeyStep = static_cast<uint32_t>(b_.keySteps.size());
    e.keyStepCount = static_cast<uint32_t>(f.keySteps.size());
    for (const auto& k : f.keySteps) keyStep(keyStepMembers(k.memberBytes()), k.keys.data(), k.keys.size());
    e.commandCount = static_cast<uint32_t>(f.commands.size());
    e.firstCommand = commands(f.commands);
    return e;
  }

  CommandEntry command(const CommandDef& c) {
    CommandEntry e;
    commandMembers(c.memberBytes(), e);
    e.text = text(c.text(1));
    if (c.move) e.move = move(c.move->memberBytes());
    if (c.shot) e.shot = shot(c.shot->memberBytes());
    if (c.condition) {
      std::vector<ConditionEntry> list;
      for (const auto& d : c.condition->conditions) list.push_back(ConditionEntry::from(d));
      e.condition = conditionList(c.condition->memberBytes(), list);
    }
    e.flowCount = static_cast<uint32_t>(c.flows.size());
    e.firstFlow = flows(c.flows);
    parameters(e, c.parameters);
    return e;
  }
};

// Straight from a file's bytes, with the layout the record classes give for its version.
//
// A body laid out as the current layout stores it (every field, in member order, then no more
// strings than the type has) is decoded where it lies in the file: its field bytes are the
// member block as it is. Any other body (an older layout, fewer fields than registered, a
// damaged count) goes through the general body reader into a record of its type kept for the
// purpose, cleared first (every member of these records defaults to 0), and is decoded from
// that record's block: the same entry, and at the same byte the same failure. Reading a command
// allocates nothing but the growth of the parts.
class FileReader : public PartsWriter {
 public:
  FileReader(ScriptParts& parts, uint32_t version, const DatabaseSizes& sizes)
      : PartsWriter(parts),
        version_(version),
        sizes_(sizes),
        strip_(settings().stripCarriageReturns.load(std::memory_order_relaxed)) {
    // A stage reads one list per character, all of one version: the plans are made once.
    thread_local struct {
      uint32_t version = 0;
      bool made = false;
      Plan flow, command, condition, key, move, shot, list;
    } plans;
    if (!plans.made || plans.version != version) {
      Records& r = records();
      plans.flow = Plan(r.flow, version);
      plans.command = Plan(r.command, version);
      plans.condition = Plan(r.condition, version);
      plans.key = Plan(r.key, version);
      plans.move = Plan(r.move, version);
      plans.shot = Plan(r.shot, version);
      plans.list = Plan(r.list, version);
      // Old conditions are converted on their records.
      if (version < kDataVersion) plans.condition.inPlace = false;
      plans.version = version;
      plans.made = true;
    }
    flow_ = plans.flow;
    command_ = plans.command;
    condition_ = plans.condition;
    key_ = plans.key;
    move_ = plans.move;
    shot_ = plans.shot;
    list_ = plans.list;
    plain_ = version == kDataVersion && command_.inPlace && command_.strings == 1 && move_.inPlace &&
             shot_.inPlace;
  }

  // int32 count, then the flows; their entries are [first, first + count).
  void readFlows(DataReader& in, int depth, uint32_t& first, uint32_t& count) {
    first = static_cast<uint32_t>(b_.flows.size());
    count = 0;
    const int32_t n = in.readCount(kMinBodyBytes);
    if (!in.ok() || n == 0) return;
    b_.flows.resize(first + static_cast<size_t>(n));
    for (int32_t i = 0; i < n && in.ok(); ++i) readFlow(in, depth, first + static_cast<size_t>(i));
    if (in.ok()) count = static_cast<uint32_t>(n);
  }

  void readCommands(DataReader& in, int depth, uint32_t& first, uint32_t& count) {
    first = static_cast<uint32_t>(b_.commands.size());
    count = 0;
    const int32_t n = in.readCount(kMinBodyBytes);
    if (!in.ok() || n == 0) return;
    b_.commands.resize(first + static_cast<size_t>(n));
    for (int32_t i = 0; i < n && in.ok(); ++i) {
      const size_t index = first + static_cast<size_t>(i);
      if (!plain_ || !readPlainCommand(in, index)) readCommand(in, depth, index);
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
  static Records& records() {
    thread_local Records r;
    return r;
  }

  // How a body of one record type is read at the file's version.
  struct Plan {
    Plan() = default;
    Plan(MemberRecord& record, uint32_t version) : record(&record), table(&record.Table(version)) {
      strings = static_cast<uint32_t>(table->strings().size());
      // Every member registered, so a complete body holds the packed member block.
      inPlace = table->fields().size() == static_cast<size_t>(record.layout().memberCount()) &&
                table->bytesBefore(table->fields().size()) == record.layout().totalBytes();
    }
    MemberRecord* record = nullptr;
    const FieldTable* table = nullptr;
    uint32_t strings = 0;
    bool inPlace = false;
  };

  // What a body read gives: an image of the member block, and the strings still to be read
  // from the file (a body read in place), or the record that holds them (-1).
  struct Body {
    const uint8_t* image = nullptr;
    int32_t stringsLeft = 0;
  };

  // Reads the next body of a `Record`; a null image when the read failed.
  template <typename Record>
  Body body(DataReader& in, const Plan& plan) {
    constexpr size_t kBytes = PackedBytes(Record::kMembers);
    constexpr int32_t kFields = static_cast<int32_t>(std::size(Record::kMembers));
    if (plan.inPlace) {
      if (const uint8_t* p = in.peek(kBytes + 8)) {
        int32_t n, m;
        std::memcpy(&n, p, 4);
        std::memcpy(&m, p + 4 + kBytes, 4);
        if (n == kFields && static_cast<uint32_t>(m) <= plan.strings) {
          in.skip(kBytes + 8);
          return {p + 4, m};
        }
      }
    }
    return bodyThroughRecord(in, plan);
  }
  [[gnu::noinline]] static Body bodyThroughRecord(DataReader& in, const Plan& plan) {
    plan.record->clearMembers();
    plan.record->ReadBody(in, *plan.table);
    if (!in.ok()) return {};
    return {plan.record->memberBytes(), -1};
  }

  // The body's first string as a text index (records with at most one string).
  uint32_t bodyText(DataReader& in, const Body& body, const Plan& plan) {
    if (body.stringsLeft < 0) return plan.strings > 0 ? text(plan.record->text(1)) : 0;
    return body.stringsLeft > 0 ? readText(in) : 0;
  }

  // A string of the file as a text index, read as DataReader::readString reads it.
  uint32_t readText(DataReader& in) {
    if (const uint8_t* p = in.peek(4)) {
      int32_t length;
      std::memcpy(&length, p, 4);
      if (length == 1) {
        in.skip(4);
        return 0;
      }
    }
    return readLongerText(in);
  }
  [[gnu::noinline]] uint32_t readLongerText(DataReader& in) {
    if (const uint8_t* p = in.peek(4)) {
      int32_t length;
      std::memcpy(&length, p, 4);
      if (length >= 0 && static_cast<size_t>(length) <= in.remaining() - 4) {
        const char* s = reinterpret_cast<const char*>(p + 4);
        in.skip(4 + static_cast<size_t>(length));
        const size_t size = std::find(s, s + length, '\0') - s;
        if (!strip_ || std::find(s, s + size, '\r') == s + size) return text({s, size});
        std::string stripped(s, size);
        RemoveCarriageReturns(stripped);
        return text(stripped);
      }
    }
    return text(in.readString());  // fails the reader, as the general read does
  }

  void readConditions(DataReader& in, std::vector<ConditionEntry>& out) {
    const int32_t n = in.readCount(kMinBodyBytes);
    for (int32_t i = 0; i < n && in.ok(); ++i) {
      const Body b = body<ConditionDef>(in, condition_);
      if (!b.image) break;
      if (b.stringsLeft < 0 && version_ < kDataVersion) {
        auto& c = static_cast<ConditionDef&>(*condition_.record);
        c.convertFrom(version_);
      }
      out.push_back(conditionMembers(b.image));
    }
  }

  // Reads into flows[index]. The flows grow while its commands are read (the flows they
  // carry), so the entry is looked up again after that.
  void readFlow(DataReader& in, int depth, size_t index) {
    if (depth >= kMaxFlowDepth) {
      in.fail("flows nested too deeply");
      return;
    }
    const Body b = body<FlowDef>(in, flow_);
    if (!b.image) return;
    FlowEntry& e = b_.flows[index];
    flowMembers(b.image, e);
    e.name = bodyText(in, b, flow_);
    if (!in.ok()) return;

    e.firstCondition = static_cast<uint32_t>(b_.conditions.size());
    readConditions(in, b_.conditions);
    e.conditionCount = static_cast<uint32_t>(b_.conditions.size() - e.firstCondition);

    e.firstKeyStep = static_cast<uint32_t>(b_.keySteps.size());
    const int32_t steps = in.readCount(kMinBodyBytes);
    for (int32_t i = 0; i < steps && in.ok(); ++i) {
      const Body k = body<KeyConditionDef>(in, key_);
      if (!k.image) break;
      const KeyStepEntry step = keyStepMembers(k.image);
      const int32_t keyCount = in.readCount(1);
      const uint8_t* keys = in.take(static_cast<size_t>(keyCount));
      if (!in.ok()) break;
      keyStep(step, keys, static_cast<size_t>(keyCount));
    }
    e.keyStepCount = static_cast<uint32_t>(b_.keySteps.size() - e.firstKeyStep);

    uint32_t first = 0, count = 0;
    readCommands(in, depth + 1, first, count);
    b_.flows[index].firstCommand = first;
    b_.flows[index].commandCount = count;
  }

  // Reads into commands[index], which the carried flows' commands may move, as readFlow.
  [[gnu::noinline]] void readCommand(DataReader& in, int depth, size_t index) {
    const Body b = body<CommandDef>(in, command_);
    if (!b.image) return;
    CommandEntry& e = b_.commands[index];
    commandMembers(b.image, e);
    e.text = bodyText(in, b, command_);
    // Presence flags: a record is present when its flag is 1.
    if (in.readInt32() == 1 && in.ok()) {
      const Body m = body<cEdMove>(in, move_);
      if (m.image) e.move = move(m.image);
    }
    if (in.readInt32() == 1 && in.ok()) {
      const Body s = body<cEdShot>(in, shot_);
      if (s.image) e.shot = shot(s.image);
    }
    if (version_ >= 764 && in.readInt32() == 1 && in.ok()) {
      const Body l = body<cCondList>(in, list_);
      conditionScratch_.clear();
      if (l.image) {
        if (version_ >= 766) readConditions(in, conditionScratch_);
        if (in.ok()) e.condition = conditionList(l.image, conditionScratch_);
      }
    }
    uint32_t first = 0, count = 0;
    readFlows(in, depth, first, count);
    CommandEntry& moved = b_.commands[index];
    moved.firstFlow = first;
    moved.flowCount = count;
    parameters(in, moved);
  }

  static int32_t int32At(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  // Most of a stage's commands have one shape: a complete body with an empty text, no
  // condition list and no carried flows, with or without movement and shot settings (complete
  // bodies too). Such a command of the current layout is read from one look at its bytes and
  // stored as the general path below would store it; false (nothing read) for any other shape,
  // which the general path then reads from the same place.
  bool readPlainCommand(DataReader& in, size_t index) {
    constexpr size_t kBody = PackedBytes(CommandDef::kMembers);
    constexpr size_t kMove = PackedBytes(cEdMove::kMembers);
    constexpr size_t kShot = PackedBytes(cEdShot::kMembers);
    const uint8_t* const p = in.peek(0);
    if (!p) return false;
    const size_t left = in.remaining();
    size_t at = 0;
    auto fits = [&](size_t size) { return size <= left - at; };
    // Field count, fields, string count 1, the empty string (length 1).
    if (!fits(kBody + 16) || int32At(p) != static_cast<int32_t>(std::size(CommandDef::kMembers)) ||
        int32At(p + 4 + kBody) != 1 || int32At(p + 8 + kBody) != 1)
      return false;
    at = kBody + 12;
    // Presence flags: a record is present when its flag is 1.
    const uint8_t* moveImage = nullptr;
    if (int32At(p + at) == 1) {
      at += 4;
      if (!fits(kMove + 8) || int32At(p + at) != static_cast<int32_t>(std::size(cEdMove::kMembers)) ||
          int32At(p + at + 4 + kMove) != 0)
        return false;
      moveImage = p + at + 4;
      at += kMove + 8;
    } else {
      at += 4;
    }
    if (!fits(4)) return false;
    const uint8_t* shotImage = nullptr;
    if (int32At(p + at) == 1) {
      at += 4;
      if (!fits(kShot + 8) || int32At(p + at) != static_cast<int32_t>(std::size(cEdShot::kMembers)) ||
          int32At(p + at + 4 + kShot) != 0)
        return false;
      shotImage = p + at + 4;
      at += kShot + 8;
    } else {
      at += 4;
    }
    // No condition list, no carried flows, then the parameter count.
    if (!fits(12) || int32At(p + at) == 1 || int32At(p + at + 4) != 0) return false;
    const int32_t count = int32At(p + at + 8);
    at += 12;
    if (count < 0 || static_cast<size_t>(count) > (left - at) / 4) return false;
    CommandEntry& e = b_.commands[index];
    commandMembers(p + 4, e);
    if (moveImage) e.move = move(moveImage);
    if (shotImage) e.shot = shot(shotImage);
    e.firstFlow = static_cast<uint32_t>(b_.flows.size());
    storeParameters(e, p + at, count);
    in.skip(at + static_cast<size_t>(count) * 4);
    return true;
  }

  // int32 count, then the parameter vector, converted for old files and normalized
  // (NormalizeCommand; CommandDef::normalize does the same to a record).
  void parameters(DataReader& in, CommandEntry& e) {
    const int32_t count = in.readCount(4);
    const uint8_t* values = in.take(static_cast<size_t>(count) * 4);
    if (!in.ok()) return;
    storeParameters(e, values, count);
  }

  void storeParameters(CommandEntry& e, const uint8_t* values, int32_t count) {
    e.firstParameter = static_cast<uint32_t>(b_.parameters.size());
    const int wanted = CommandDef::parameterCountOr(e.set, e.type, -1);
    if (count == 0 && wanted == 0) {
      // The movement and wait commands, most of a stage's commands: nothing to store, and
      // of the clamps only those of the sound and the animation apply.
      e.parameterCount = 0;
      e.sound = static_cast<int16_t>(clampedEntry(e.sound, sizes_.sounds));
      e.animation = static_cast<int16_t>(clampedEntry(e.animation, sizes_.animations));
      return;
    }
    storeSomeParameters(e, values, count, wanted);
  }
  [[gnu::noinline]] void storeSomeParameters(CommandEntry& e, const uint8_t* values, int32_t count,
                                             int wanted) {
    if (version_ < kDataVersion) {
      parameterScratch_.resize(static_cast<size_t>(count));
      if (count) std::memcpy(parameterScratch_.data(), values, parameterScratch_.size() * 4);
      CommandDef::convertParameters(e.set, e.type, version_, parameterScratch_);
      PartsWriter::parameters(e, parameterScratch_);
    } else {
      // A type without a table entry keeps the vector as read.
      const size_t size = static_cast<size_t>(wanted < 0 ? count : wanted);
      b_.parameters.resize(e.firstParameter + size);
      if (const size_t kept = std::min<size_t>(size, static_cast<size_t>(count)))
        std::memcpy(b_.parameters.data() + e.firstParameter, values, kept * 4);
      e.parameterCount = static_cast<uint32_t>(size);
    }
    normalize(e, wanted);
  }

  // `size` is the type's parameter count (-1 none).
  void normalize(CommandEntry& e, int size) {
    if (size >= 0 && static_cast<uint32_t>(size) != e.parameterCount) {
      b_.parameters.resize(e.firstParameter + static_cast<size_t>(size));  // new entries 0, surplus removed
      e.parameterCount = static_cast<uint32_t>(size);
    }
    e.sound = static_cast<int16_t>(clampedEntry(e.sound, sizes_.sounds));
    e.animation = static_cast<int16_t>(clampedEntry(e.animation, sizes_.animations));
    bool names = false;
    const int32_t database = CommandDef::parameterDatabase(e.set, e.type, sizes_, names);
    if (names && e.parameterCount > 0) {
      int32_t& first = b_.parameters[e.firstParameter];
      first = clampedEntry(first, database);
    }
  }

  uint32_t version_;
  DatabaseSizes sizes_;
  bool strip_;
  bool plain_ = false;  // readPlainCommand applies
  Plan flow_, command_, condition_, key_, move_, shot_, list_;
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
  return conditionMembers(r.memberBytes());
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

namespace {

// The arrays of a block one after the other, each aligned for its type.
struct PartsLayout {
  explicit PartsLayout(const ScriptParts& p) {
    Layout layout;
    flows = layout.add(p.flows);
    commands = layout.add(p.commands);
    conditions = layout.add(p.conditions);
    keySteps = layout.add(p.keySteps);
    conditionLists = layout.add(p.conditionLists);
    parameters = layout.add(p.parameters);
    moves = layout.add(p.moves);
    shots = layout.add(p.shots);
    textEnds = layout.add(p.textEnds);
    keys = layout.add(p.keys);
    textBytes = layout.add(p.textBytes);
    total = layout.total();
  }
  size_t flows, commands, conditions, keySteps, conditionLists, parameters, moves, shots, textEnds, keys,
      textBytes, total;
};

// The block and its arrays share one allocation: the arrays follow the block. Nothing in a
// block needs its destructor, so the allocation is released as the bytes it is.
static_assert(std::is_trivially_destructible_v<ScriptBlock>);
// The memory is made of 8-byte words: the block and every array need no stricter alignment.
using Word = uint64_t;
static_assert(alignof(ScriptBlock) <= alignof(Word) && alignof(MoveSettings) <= alignof(Word) &&
              alignof(ShotSettings) <= alignof(Word));
constexpr size_t kBlockHeader = (sizeof(ScriptBlock) + sizeof(Word) - 1) / sizeof(Word) * sizeof(Word);

}  // namespace

std::shared_ptr<const ScriptBlock> ScriptBlock::Make(const ScriptParts& parts) {
  const size_t size = kBlockHeader + PartsLayout(parts).total;
  std::shared_ptr<Word[]> memory =
      std::make_shared_for_overwrite<Word[]>((size + sizeof(Word) - 1) / sizeof(Word));
  auto* base = reinterpret_cast<std::byte*>(memory.get());
  const ScriptBlock* block = new (base) ScriptBlock(parts, base + kBlockHeader);
  return std::shared_ptr<const ScriptBlock>(std::move(memory), block);
}

ScriptBlock::ScriptBlock(const ScriptParts& p, std::byte* base)
    : rootCount(p.rootCount), normalizedFor(p.normalizedFor) {
  const PartsLayout at(p);
  const size_t flowsAt = at.flows, commandsAt = at.commands, conditionsAt = at.conditions,
               keyStepsAt = at.keySteps, conditionListsAt = at.conditionLists, parametersAt = at.parameters,
               movesAt = at.moves, shotsAt = at.shots, textEndsAt = at.textEnds, keysAt = at.keys,
               textBytesAt = at.textBytes;
  bytes_ = at.total;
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
  TreeBuilder(parts).flows(list);
  parts.rootCount = static_cast<uint32_t>(list.size());
  block_ = ScriptBlock::Make(parts);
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
  block_ = ScriptBlock::Make(parts);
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

void ScriptList::read(DataReader& in) {
  // The arrays are built in storage kept from list to list, then copied into the block at
  // their final sizes: one allocation per list.
  thread_local ScriptParts parts;
  parts.clear();
  const DatabaseSizes& sizes = DefinitionScope::current().sizes;
  FileReader reader(parts, in.fileVersion(), sizes);
  uint32_t first = 0;
  if (kind_ == kFlows)
    reader.readFlows(in, 0, first, parts.rootCount);
  else
    reader.readCommands(in, 0, first, parts.rootCount);
  if (!in.ok()) return;
  parts.normalizedFor = sizes;
  if (parts.rootCount == 0)
    block_.reset();
  else
    block_ = ScriptBlock::Make(parts);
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
