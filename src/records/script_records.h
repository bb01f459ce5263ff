#pragma once
// The script records stored inside palettes and stages: flows, their conditions and key
// sequences, commands with their movement, shot and condition parts.
//
// Member numbers are those of the file layout (#1 is the first registered member).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/boxed.h"
#include "records/member_record.h"

namespace kestrova::records {

// How many entries each project database has, for the clamps of database references that
// run after loading. A negative size means the database is not known (no clamp).
struct DatabaseSizes {
  int32_t animationSets = -1;
  int32_t animations = -1;
  int32_t bitmaps = -1;
  int32_t effects = -1;
  int32_t charaEffects = -1;
  int32_t screenEffects = -1;
  int32_t pictures = -1;
  int32_t sounds = -1;
  int32_t bgms = -1;
  int32_t swords = -1;

  bool operator==(const DatabaseSizes&) const = default;
};

// A database reference that is out of range becomes 0 (no entry).
void clampEntry(MemberRecord& record, int number, int32_t size);
inline int32_t clampedEntry(int64_t value, int32_t size) {
  if (size < 0) return static_cast<int32_t>(value);
  return (value < 0 || value >= size) ? 0 : static_cast<int32_t>(value);
}

class ConditionDef final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(32, 0)
 public:
  enum Member {
    kKind = 1,
    kConstant,
    kRandomMin,
    kRandomMax,
    kLeftSubject,
    kLeftStatus,
    kLeftSide,
    kLeftVarSet,
    kLeftVar,
    kRightSide,
    kRightSubject,
    kRightStatus,
    kRightVarSet,
    kRightVar,
    kComparison,
    kPercent,
    kShape
  };
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {i8(),    i32(),    i32(110), i32(110), i8(110), i8(110),
                                            i8(110), i8(110),  i16(110), i8(110),  i8(110), i8(110),
                                            i8(110), i16(110), i8(),     i8(),     i8()};
  static const RecordLayout& Layout();
  ConditionDef();
  void Read(DataReader& in) override;
  // The conversions of files older than the current version.
  void convertFrom(uint32_t fileVersion);
};

class KeyConditionDef final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(8, 0)
 public:
  enum Member { kRelative = 1, kMinHold, kMaxHold, kAnyDuration, kKeyMode };
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {i8(), i16(), i16(), i8(), i8()};
  static const RecordLayout& Layout();
  KeyConditionDef();
  void Children(ChildVisitor& visitor, uint32_t version) override;

  // One byte per key: 0 ignored, 1 pressed, 2 released.
  std::vector<uint8_t> keys;
};

class cCondList final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(8, 0)
 public:
  enum Member { kEnabled = 1, kMode };
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {i8(), i8()};
  static const RecordLayout& Layout();
  cCondList();
  void Children(ChildVisitor& visitor, uint32_t version) override;

  std::vector<ConditionDef> conditions;
};

class cEdMove final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(56, 0)
 public:
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {
      i8(),  i8(),  i16(), i16(),   i8(158), i8(),  i8(), i16(), i16(),   i16(),   i16(),
      i8(),  i8(),  i8(),  i8(),    i8(),    i8(),  i8(), i8(),  i8(162), i8(),    i16(),
      i16(), i16(), i16(), i8(159), i16(),   i16(), i8(), i16(), f64(),   i8(162), i8(767)};
  static const RecordLayout& Layout();
  cEdMove();
};

class cEdShot final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(104, 0)
 public:
  enum Member {
    kCount = 1,
    kFormation = 2,
    kFormationValues = 3,
    kGraphic = 20,
    kZ = 21,
    kGroup = 24,
    kMoveType = 28,
    kMoveValues = 29,
    kSpeed = 32,
    kRange = 37,
    kPower = 49
  };
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {
      i8(),    i8(),     arr(2, 3), i8(671), i8(),  i8(),  i8(767),   i16(),   i16(),   i8(158), i16(),
      i8(),    i8(),     i16(),     i16(),   i16(), i16(), i8(),      i8(),    i16(),   i8(),    i8(),
      i8(),    i8(),     i8(),      i8(),    i8(),  i8(),  arr(2, 3), i8(767), i8(211), i16(),   i16(),
      i8(213), i16(213), i16(213),  i16(),   i8(),  i16(), i8(),      i8(),    i16(),   i16(),   i8(),
      i8(),    i8(636),  i8(),      i8(),    i32(), i16(), i8(),      i16(),   i8(),    i16(),   i8(),
      i8(),    i8(197),  i8(),      i16(),   i8(),  i8(),  i8(),      i8(762), i8(762)};
  static const RecordLayout& Layout();
  cEdShot();
};

class FlowDef;

class CommandDef final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(16, 1)
 public:
  enum Member {
    kSet = 1,
    kType,
    kDuration,
    kDurationPerClone,
    kParallel,
    kSound,
    kSoundOnScreen,
    kAnimation
  };
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {i8(), i8(), i16(), i16(), i8(), i16(), i8(), i16()};
  static const RecordLayout& Layout();
  CommandDef();
  CommandDef(const CommandDef&);
  CommandDef& operator=(const CommandDef&);
  CommandDef(CommandDef&&) noexcept;
  CommandDef& operator=(CommandDef&&) noexcept;
  ~CommandDef() override;

  void Children(ChildVisitor& visitor, uint32_t version) override;
  void Read(DataReader& in) override;
  // Writing mirrors reading; the parameter vector is first resized to the type's count.
  void Write(DataWriter& out) override;

  // Number of parameters the command type takes, or nothing for a type without a table entry.
  static std::optional<int> parameterCount(int set, int type) {
    const int count = parameterCountOr(set, type, -1);
    return count < 0 ? std::nullopt : std::optional<int>(count);
  }
  // The same, or `none` for a type without a table entry (what a reader of many commands asks).
  static int parameterCountOr(int set, int type, int none);
  // The size of the database that parameter 0 of the type names an entry of (-1 unknown), and
  // whether it names one at all.
  static int32_t parameterDatabase(int set, int type, const DatabaseSizes& sizes, bool& names);
  // The conversions of the parameter vector of files older than the current version.
  static void convertParameters(int set, int type, uint32_t fileVersion, std::vector<int32_t>& parameters);
  // Resizes the parameter vector to the type's count and clamps database references, then
  // normalizes the carried flows.
  void normalize(const DatabaseSizes& sizes);

  Boxed<cEdMove> move;
  Boxed<cEdShot> shot;
  Boxed<cCondList> condition;
  std::vector<FlowDef> flows;
  std::vector<int32_t> parameters;
};

class FlowDef final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(16, 1)
 public:
  enum Member {
    kId = 1,
    kGroup,
    kSetting,
    kConditionMode,
    kConditionLatch,
    kTrigger,
    kSetTarget,
    kTargetSlot,
    kKeyInterval,
    kKeyRepeat
  };
  // The members in file order (the layout is built from them; fixed-layout readers use them
  // at compile time).
  static constexpr MemberSpec kMembers[] = {i8(), i8(), i8(), i8(), i8(), i8(), i8(762), i8(767), i8(), i8()};
  static const RecordLayout& Layout();
  FlowDef();
  void Children(ChildVisitor& visitor, uint32_t version) override;
  void Read(DataReader& in) override;
  void normalize(const DatabaseSizes& sizes);

  std::vector<ConditionDef> conditions;
  std::vector<KeyConditionDef> keySteps;
  std::vector<CommandDef> commands;
};

// Each record's block holds its packed members.
static_assert(PackedBytes(ConditionDef::kMembers) <= ConditionDef::kBlockBytes);
static_assert(PackedBytes(KeyConditionDef::kMembers) <= KeyConditionDef::kBlockBytes);
static_assert(PackedBytes(cCondList::kMembers) <= cCondList::kBlockBytes);
static_assert(PackedBytes(cEdMove::kMembers) <= cEdMove::kBlockBytes);
static_assert(PackedBytes(cEdShot::kMembers) <= cEdShot::kBlockBytes);
static_assert(PackedBytes(CommandDef::kMembers) <= CommandDef::kBlockBytes);
static_assert(PackedBytes(FlowDef::kMembers) <= FlowDef::kBlockBytes);

namespace detail {
// Parameter-vector lengths of the character command set, by type (0 names no command).
inline constexpr int8_t kCharaParameterCounts[40] = {0, 0, 0, 0, 0,  0,  0, 0,  0,  1, 5, 0, 0, 0,
                                                     0, 0, 4, 9, 1,  18, 0, 16, 18, 3, 3, 2, 3, 1,
                                                     1, 8, 3, 3, 15, 8,  2, 1,  2,  0, 5, 2};
}  // namespace detail

inline int CommandDef::parameterCountOr(int set, int type, int none) {
  if (set == 0) return type >= 0 && type < 40 ? detail::kCharaParameterCounts[type] : none;
  if (set == 1) {
    if (type == 1) return 2;  // "フローの変更": mode, flow ID
    if (type >= 2 && type <= 24) return detail::kCharaParameterCounts[type + 15];
    if (type == 0) return 0;
  }
  return none;
}

inline int32_t CommandDef::parameterDatabase(int set, int type, const DatabaseSizes& sizes, bool& names) {
  // The character type an item command behaves as (item type + 15), or 0.
  const int charaType = set == 0 ? type : (type >= 2 && type <= 24) ? type + 15 : 0;
  names = true;
  switch (charaType) {
    case 27:
      return sizes.animationSets;
    case 28:
      return sizes.animations;
    case 29:
      return sizes.effects;
    case 30:
      return sizes.charaEffects;
    case 31:
      return sizes.screenEffects;
    case 32:
      return sizes.pictures;
    case 35:
      return sizes.sounds;
    case 36:
      return sizes.bgms;
    default:
      names = false;
      return -1;
  }
}

}  // namespace kestrova::records
