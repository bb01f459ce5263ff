/*
 * Defines how the script records are laid out, read from files of different versions, written, and
 * brought into range for a project's databases. Each record hands its layout to MemberRecord and
 * lists its nested data in Children, where the order of the calls is the order of the data. Flows
 * hold commands and commands hold flows, so reading and normalizing both recurse through the two
 * types. Read converts old versions once the base class has loaded the stored values. normalize is
 * a separate step, because it needs the database sizes.
 */
#include "records/script_records.h"

#include <algorithm>

namespace kestrova::records {

void clampEntry(MemberRecord& record, int number, int32_t size) {
  // Valid entries are 0 to size - 1: with size 5, a value of 4 stays and 5 or -1 becomes 0. A
  // negative size leaves the value as it is.
  record.set(number, clampedEntry(record.get(number), size));
}

// ---------------------------------------------------------------------------------------------
// ConditionDef

const RecordLayout& ConditionDef::Layout() {
  // Built on the first call and kept for the life of the program, so the constructors can pass on
  // a reference to it. Names are tied to member numbers, while the order and widths come from
  // kMembers.
  static const RecordLayout layout("ConditionDef", kMembers, {},
                                   {{kKind, "kind"},
                                    {kConstant, "constant"},
                                    {kRandomMin, "randomMin"},
                                    {kRandomMax, "randomMax"},
                                    {kLeftSubject, "leftSubject"},
                                    {kLeftStatus, "leftStatus"},
                                    {kLeftSide, "leftSide"},
                                    {kLeftVarSet, "leftVarSet"},
                                    {kLeftVar, "leftVar"},
                                    {kRightSide, "rightSide"},
                                    {kRightSubject, "rightSubject"},
                                    {kRightStatus, "rightStatus"},
                                    {kRightVarSet, "rightVarSet"},
                                    {kRightVar, "rightVar"},
                                    {kComparison, "comparison"},
                                    {kPercent, "percent"},
                                    {kShape, "shape"}});
  return layout;
}

ConditionDef::ConditionDef() : MemberRecord(Layout()) {}

void ConditionDef::Read(DataReader& in) {
  MemberRecord::Read(in);
  // Converts only after a successful read, since the steps below interpret the stored values by
  // the file's version.
  if (in.ok() && in.fileVersion() < kDataVersion) convertFrom(in.fileVersion());
}

// The steps run from the oldest change to the newest, and each expects the numbering the previous
// ones left behind. Reordering them changes the result for old files.
void ConditionDef::convertFrom(uint32_t v) {
  // Read afresh at each use, because the first step may change the kind that later steps test.
  auto kind = [&] { return get(kKind); };
  // Kind 5 becomes 7 and 6 becomes 8, so a version 150 condition of kind 5 also goes through the
  // kind 7 steps further down.
  if (v < 160 && kind() >= 5) set(kKind, kind() + 2);
  // The XOR flips the lowest bit, swapping comparison 0 with 1 and 2 with 3.
  if (v < 161 && kind() == 6 && get(kLeftStatus) == 2) set(kComparison, get(kComparison) ^ 1);
  // Status indices were renumbered twice as statuses were added.
  auto shiftStatuses = [&](int threshold) {
    if (kind() != 4) return;
    // Each side is shifted only when it refers to a status, which is side value 0 on the left but
    // 2 on the right. Subject 2 is still the system here, and its indices were not renumbered.
    if (get(kLeftSide) == 0 && get(kLeftSubject) != 2 && get(kLeftStatus) >= threshold)
      set(kLeftStatus, get(kLeftStatus) + 1);
    if (get(kRightSide) == 2 && get(kRightSubject) != 2 && get(kRightStatus) >= threshold)
      set(kRightStatus, get(kRightStatus) + 1);
  };
  // Threshold 10 has to come before 5. In a version 150 file, status 9 passes the first shift
  // unchanged and becomes 10 in the second, while status 10 becomes 11 and then 12. In the
  // opposite order 9 would be shifted twice and end as 11.
  if (v < 168) shiftStatuses(10);
  if (v < 203) shiftStatuses(5);
  if (v < 210 && kind() == 5 && get(kLeftSubject) != 2 && get(kLeftStatus) >= 6)
    set(kLeftStatus, get(kLeftStatus) + 1);
  if (v < 657 && kind() == 7) set(kLeftSubject, 0);
  if (v < 745 && kind() == 7) set(kLeftSide, 0);
  if (v < 746 && kind() == 7) {
    set(kRightSide, 1);
    set(kRightSubject, 1);
  }
  // Has to stay last, because the status shifts above recognise the system by its old subject
  // number 2. Here that 2 becomes 5, while 0 and 1 keep their values.
  if (v < 767 && (kind() == 4 || kind() == 5)) {
    // 0 self, 1 target, 2 system became 0 self, 1-4 targets, 5 system.
    if (get(kLeftSubject) >= 2) set(kLeftSubject, get(kLeftSubject) + 3);
    if (get(kRightSubject) >= 2) set(kRightSubject, get(kRightSubject) + 3);
  }
}

// ---------------------------------------------------------------------------------------------
// KeyConditionDef

const RecordLayout& KeyConditionDef::Layout() {
  static const RecordLayout layout("KeyConditionDef", kMembers, {},
                                   {{kRelative, "relative"},
                                    {kMinHold, "minHold"},
                                    {kMaxHold, "maxHold"},
                                    {kAnyDuration, "anyDuration"},
                                    {kKeyMode, "keyMode"}});
  return layout;
}

KeyConditionDef::KeyConditionDef() : MemberRecord(Layout()) {}

void KeyConditionDef::Children(ChildVisitor& visitor, uint32_t) {
  visitor.bytes("keys", keys);
}

// ---------------------------------------------------------------------------------------------
// cCondList

const RecordLayout& cCondList::Layout() {
  static const RecordLayout layout("cCondList", kMembers, {}, {{kEnabled, "enabled"}, {kMode, "mode"}});
  return layout;
}

cCondList::cCondList() : MemberRecord(Layout()) {}

void cCondList::Children(ChildVisitor& visitor, uint32_t version) {
  // Older files hold no conditions here. As CommandDef visits this record from version 764 on,
  // versions 764 and 765 store it with its two members only.
  if (version >= 766) visitor.list("conditions", conditions);
}

// ---------------------------------------------------------------------------------------------
// cEdMove, cEdShot

const RecordLayout& cEdMove::Layout() {
  // Numbers without a name, such as #13 and #19, are still part of the layout through kMembers;
  // they must keep their place or the members after them would move.
  static const RecordLayout layout("cEdMove", kMembers, {},
                                   {{1, "aimMode"},
                                    {2, "direction"},
                                    {3, "angle"},
                                    {4, "anglePerClone"},
                                    {5, "mirrorAngle"},
                                    {6, "targetXOn"},
                                    {7, "targetYOn"},
                                    {8, "targetX"},
                                    {9, "targetY"},
                                    {10, "targetOffsetX"},
                                    {11, "targetOffsetY"},
                                    {12, "coordinateMode"},
                                    {14, "lockX"},
                                    {15, "lockY"},
                                    {16, "mirrorOffsetX"},
                                    {17, "mirrorOffsetY"},
                                    {18, "followTurns"},
                                    {21, "amountMode"},
                                    {22, "speed"},
                                    {23, "speedPerClone"},
                                    {24, "distance"},
                                    {25, "distancePerClone"},
                                    {26, "distanceUnit"},
                                    {27, "radiusOrSluggishness"},
                                    {28, "radiusOrSluggishnessPerClone"},
                                    {29, "secondSpeedOn"},
                                    {30, "secondSpeed"},
                                    {33, "targetSlot"}});
  return layout;
}

cEdMove::cEdMove() : MemberRecord(Layout()) {}

const RecordLayout& cEdShot::Layout() {
  // An array member takes a single number whatever its length, so #4 directly follows the array at
  // #3.
  static const RecordLayout layout("cEdShot", kMembers, {},
                                   {{kCount, "count"},
                                    {kFormation, "formation"},
                                    {kFormationValues, "formationValues"},
                                    {8, "angleOffset"},
                                    {9, "angleOffsetPerClone"},
                                    {11, "spreadAngle"},
                                    {13, "countPerClone"},
                                    {14, "offsetX"},
                                    {15, "offsetXPerClone"},
                                    {16, "offsetY"},
                                    {17, "offsetYPerClone"},
                                    {kGraphic, "graphic"},
                                    {kZ, "z"},
                                    {kGroup, "group"},
                                    {kMoveType, "moveType"},
                                    {kMoveValues, "moveValues"},
                                    {kSpeed, "speed"},
                                    {33, "speedPerClone"},
                                    {35, "acceleration"},
                                    {36, "accelerationPerClone"},
                                    {kRange, "rangeOrLifetime"},
                                    {39, "rangePerClone"},
                                    {42, "lifetime"},
                                    {43, "lifetimePerClone"},
                                    {48, "vanishValue"},
                                    {kPower, "power"},
                                    {51, "impact"}});
  return layout;
}

cEdShot::cEdShot() : MemberRecord(Layout()) {}

// ---------------------------------------------------------------------------------------------
// CommandDef

const RecordLayout& CommandDef::Layout() {
  static const RecordLayout layout("CommandDef", kMembers, {{0, -1, "text"}},
                                   {{kSet, "set"},
                                    {kType, "type"},
                                    {kDuration, "duration"},
                                    {kDurationPerClone, "durationPerClone"},
                                    {kParallel, "parallel"},
                                    {kSound, "sound"},
                                    {kSoundOnScreen, "soundOnScreen"},
                                    {kAnimation, "animation"}});
  return layout;
}

CommandDef::CommandDef() : MemberRecord(Layout()) {}
// The copy, move and destroy functions are defaulted here rather than in the class, because the
// class holds a vector of FlowDef, which is only declared at that point. They need the complete
// type.
CommandDef::CommandDef(const CommandDef&) = default;
CommandDef& CommandDef::operator=(const CommandDef&) = default;
// noexcept lets a growing vector of commands move its elements instead of copying each one with
// its carried flows.
CommandDef::CommandDef(CommandDef&&) noexcept = default;
CommandDef& CommandDef::operator=(CommandDef&&) noexcept = default;
CommandDef::~CommandDef() = default;

namespace {

// A presence flag (int32 1 = present) and, when present, the record.
template <typename T>
void optionalRecord(ChildVisitor& visitor, std::string_view flagName, std::string_view name,
                    Boxed<T>& record) {
  // One path serves both directions: the flag starts from the record's current state, and a
  // reading visitor replaces it with the stored value. Anything other than 1 then drops the
  // record, so data from before the read cannot survive.
  int32_t present = record ? 1 : 0;
  visitor.int32(flagName, present);
  if (present != 1) {
    record.reset();
    return;
  }
  // The visitor needs an object to fill, so a box that is still empty gets a default record first.
  if (!record) record.emplace();
  visitor.record(name, *record);
}

}  // namespace

// The order of these calls is the file order. The condition flag itself is absent before version
// 764, so visiting it for older files would consume bytes belonging to the flows.
void CommandDef::Children(ChildVisitor& visitor, uint32_t version) {
  optionalRecord(visitor, "hasMove", "move", move);
  optionalRecord(visitor, "hasShot", "shot", shot);
  if (version >= 764) optionalRecord(visitor, "hasCondition", "condition", condition);
  visitor.list("flows", flows);
  visitor.int32s("parameters", parameters);
}

void CommandDef::Read(DataReader& in) {
  MemberRecord::Read(in);
  // Set, type and parameters must all be loaded by now, since the conversion picks its case from
  // the first two and edits the third.
  if (in.ok() && in.fileVersion() < kDataVersion)
    convertParameters(static_cast<int>(get(kSet)), static_cast<int>(get(kType)), in.fileVersion(),
                      parameters);
}

void CommandDef::Write(DataWriter& out) {
  // Changes the record itself: missing parameters are added as 0 and surplus ones are cut off. Set
  // 1 with type 2, for example, always writes 9. A type without a table entry writes its vector as
  // it stands.
  if (auto count = parameterCount(static_cast<int>(get(kSet)), static_cast<int>(get(kType))))
    parameters.resize(static_cast<size_t>(*count), 0);
  MemberRecord::Write(out);
}

// Only set 1 has conversions, and each step tests a different type, so at most one applies to a
// command.
void CommandDef::convertParameters(int set, int type, uint32_t v, std::vector<int32_t>& parameters) {
  auto pad = [&](size_t n) {
    // Only lengthens, so values already stored are kept.
    if (parameters.size() < n) parameters.resize(n, 0);
  };
  if (set != 1) return;
  if (v < 145 && type == 2) pad(9);
  if (v < 166 && type == 20) {
    parameters.resize(2, 0);
    parameters[1] = 1;
  }
  if (v < 168 && type == 7) pad(9);
  if (v < 189 && type == 6) {
    // Padding first makes sure index 2 exists before it is overwritten, however few parameters the
    // file held.
    pad(16);
    parameters[2] = 0;
  }
}

void CommandDef::normalize(const DatabaseSizes& sizes) {
  int set = static_cast<int>(get(kSet));
  int type = static_cast<int>(get(kType));
  // A type this program does not know keeps its parameters: nothing is lost on a write.
  if (auto count = parameterCount(set, type)) parameters.resize(static_cast<size_t>(*count), 0);
  clampEntry(*this, kSound, sizes.sounds);
  clampEntry(*this, kAnimation, sizes.animations);
  bool names = false;
  int32_t size = parameterDatabase(set, type, sizes, names);
  // Runs after the resize, so a known type that names an entry has its parameter 0 by now. The
  // empty check still matters for sets other than 0 and 1: they have no parameter count, yet
  // parameterDatabase can report a name for them.
  if (names && !parameters.empty()) parameters[0] = clampedEntry(parameters[0], size);
  // Recurses through FlowDef::normalize into the commands of the carried flows, down to the
  // innermost level.
  for (auto& flow : flows) flow.normalize(sizes);
}

// ---------------------------------------------------------------------------------------------
// FlowDef

const RecordLayout& FlowDef::Layout() {
  static const RecordLayout layout("FlowDef", kMembers, {{676, -1, "name"}},
                                   {{kId, "id"},
                                    {kGroup, "group"},
                                    {kConditionMode, "conditionMode"},
                                    {kConditionLatch, "conditionLatch"},
                                    {kTrigger, "trigger"},
                                    {kSetTarget, "setTarget"},
                                    {kTargetSlot, "targetSlot"},
                                    {kKeyInterval, "keyInterval"},
                                    {kKeyRepeat, "keyRepeat"}});
  return layout;
}

FlowDef::FlowDef() : MemberRecord(Layout()) {}

void FlowDef::Children(ChildVisitor& visitor, uint32_t) {
  visitor.list("conditions", conditions);
  visitor.list("keySteps", keySteps);
  visitor.list("commands", commands);
}

void FlowDef::Read(DataReader& in) {
  // Commands carry flows, which carry commands: a hostile file could nest them until the
  // stack runs out. The editor never nests deeper than a few levels.
  static thread_local int depth = 0;
  constexpr int kMaxDepth = 32;
  // The counter is shared by all flow reads on the thread and is 0 for an outermost flow. 32
  // nested levels are read and the 33rd fails. This return comes before the increment, so it needs
  // no matching decrement.
  if (depth >= kMaxDepth) {
    in.fail("flows nested too deeply");
    return;
  }
  ++depth;
  MemberRecord::Read(in);
  --depth;
}

void FlowDef::normalize(const DatabaseSizes& sizes) {
  // Only commands hold parameters and database references to adjust; conditions and key steps stay
  // as read.
  for (auto& command : commands) command.normalize(sizes);
}

}  // namespace kestrova::records
