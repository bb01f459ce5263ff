#pragma once
// DataRecords described by a table of members.
//
// The stage, palette, world-map and player-file records have long member lists (a character
// has 53) that the runtime addresses by number. Each type lists its persistent members in file
// order with their width, the data version that introduced them and their inherit group; the
// values live in one byte block inside the record (declared by KESTROVA_MEMBER_BLOCK in each
// concrete type), packed in file order as a body of the current layout stores them, so a
// complete body is read with one copy. The block and the strings sit at fixed places in the
// object, as the framework's per-type field tables require. `RegisterFields` binds that block
// member by member, so the generic reader, writer and JSON converters of `DataRecord` apply
// unchanged, a copy between two records is one block copy, inheritance copies groups by table,
// and member numbers in code are the numbers #1, #2, … of the file layout. Members are read
// and written through memcpy only (they are not aligned for their types).
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "records/data_record.h"

namespace kestrova::records {

struct MemberSpec {
  int16_t from = 0;       // first data version that has the member (0 = all)
  int8_t width = 4;       // bytes per value: 1, 2, 4 or 8
  int8_t count = 1;       // values (an array counts as one member)
  int8_t group = -1;      // inherit group, -1 = none
  bool isSigned = true;   // 1-byte members read back unsigned unless marked
  bool isDouble = false;  // an IEEE double (width 8)
};

struct StringSpec {
  int16_t from = 0;
  int8_t group = -1;
  const char* name = nullptr;  // its key in kestrova-data's JSON; nullptr: "$n"
};

// A member's key in kestrova-data's JSON, by member number; members without one show as "#n".
struct MemberName {
  int number;
  const char* name;
};

// Helpers for writing member tables compactly.
constexpr MemberSpec i8(int16_t from = 0, int8_t group = -1) {
  return {from, 1, 1, group, false, false};
}
constexpr MemberSpec s8(int16_t from = 0, int8_t group = -1) {
  return {from, 1, 1, group, true, false};
}
constexpr MemberSpec i16(int16_t from = 0, int8_t group = -1) {
  return {from, 2, 1, group, true, false};
}
constexpr MemberSpec i32(int16_t from = 0, int8_t group = -1) {
  return {from, 4, 1, group, true, false};
}
constexpr MemberSpec f64(int16_t from = 0, int8_t group = -1) {
  return {from, 8, 1, group, true, true};
}
constexpr MemberSpec arr(int8_t width, int8_t count, int16_t from = 0, int8_t group = -1) {
  return {from, width, count, group, true, false};
}

// Where member `number` (1-based) starts in a packed block of `members`, and the bytes of the
// whole block: what RecordLayout computes, at compile time for readers of fixed layouts.
constexpr size_t PackedOffset(std::span<const MemberSpec> members, int number) {
  size_t at = 0;
  for (size_t i = 0; i + 1 < static_cast<size_t>(number); ++i)
    at += static_cast<size_t>(members[i].width) * static_cast<size_t>(members[i].count);
  return at;
}
constexpr size_t PackedBytes(std::span<const MemberSpec> members) {
  return PackedOffset(members, static_cast<int>(members.size()) + 1);
}

// Member `Number` of a packed block image of a type with members `Members`, as
// MemberRecord::get reads it (1-byte members unsigned unless marked signed), at a fixed offset.
template <const auto& Members, int Number>
auto PackedValue(const uint8_t* image) {
  constexpr MemberSpec m = Members[Number - 1];
  constexpr size_t at = PackedOffset(Members, Number);
  if constexpr (m.width == 1) {
    if constexpr (m.isSigned)
      return static_cast<int8_t>(image[at]);
    else
      return image[at];
  } else if constexpr (m.width == 2) {
    int16_t v;
    std::memcpy(&v, image + at, 2);
    return v;
  } else if constexpr (m.width == 4) {
    int32_t v;
    std::memcpy(&v, image + at, 4);
    return v;
  } else {
    int64_t v;
    std::memcpy(&v, image + at, 8);
    return v;
  }
}

// The layout of one record type: its member table with byte offsets.
class RecordLayout {
 public:
  // At most this many strings per record.
  static constexpr int kMaxStrings = 3;

  RecordLayout(const char* name, std::initializer_list<MemberSpec> members,
               std::initializer_list<StringSpec> strings = {}, std::initializer_list<MemberName> names = {});
  RecordLayout(const char* name, std::vector<MemberSpec> members, std::vector<StringSpec> strings,
               std::vector<MemberName> names = {});
  RecordLayout(const char* name, std::span<const MemberSpec> members,
               std::initializer_list<StringSpec> strings, std::initializer_list<MemberName> names = {})
      : RecordLayout(name, std::vector<MemberSpec>(members.begin(), members.end()),
                     std::vector<StringSpec>(strings), std::vector<MemberName>(names)) {}

  const char* name() const { return name_; }
  int memberCount() const { return static_cast<int>(members_.size()); }
  int stringCount() const { return static_cast<int>(strings_.size()); }
  const MemberSpec& member(int number) const { return members_[static_cast<size_t>(number - 1)]; }
  const StringSpec& string(int number) const { return strings_[static_cast<size_t>(number - 1)]; }
  // The member's JSON key, or nullptr when it has none.
  const char* memberName(int number) const { return names_[static_cast<size_t>(number - 1)]; }
  size_t offset(int number) const { return offsets_[static_cast<size_t>(number - 1)]; }
  size_t bytes(int number) const;
  size_t totalBytes() const { return total_; }
  // The members (by number) registered for a file of `version`, in file order.
  const std::vector<int>& membersFor(uint32_t version) const;
  const std::vector<int>& stringsFor(uint32_t version) const;
  // The byte ranges (offset, size) holding the members of inherit `group`: runs of members
  // next to each other in file order are one range.
  std::span<const std::pair<size_t, size_t>> groupRanges(int group) const;
  // The member block in offset order as runs of consecutive members of one inherit group
  // (group -1: members of no group), covering the whole block.
  struct GroupRun {
    uint32_t offset;
    uint32_t size;
    int32_t group;
  };
  std::span<const GroupRun> groupRuns() const { return groupRuns_; }
  // One more than the highest inherit group of a member (0: no member has a group), and the
  // ranges of every member that has a group, merged where they touch.
  size_t memberGroupCount() const { return memberGroups_; }
  std::span<const std::pair<size_t, size_t>> groupedRanges() const { return groupedRanges_; }

 private:
  const char* name_;
  std::vector<MemberSpec> members_;
  std::vector<StringSpec> strings_;
  std::vector<const char*> names_;
  std::vector<size_t> offsets_;
  size_t total_ = 0;
  std::vector<std::vector<std::pair<size_t, size_t>>> groupRanges_;
  std::vector<GroupRun> groupRuns_;
  size_t memberGroups_ = 0;
  std::vector<std::pair<size_t, size_t>> groupedRanges_;
  // Registration for each version at which a member appears, ascending; built once, so
  // readers on different threads share it without locking.
  std::vector<std::pair<uint32_t, std::vector<int>>> memberSteps_;
  std::vector<std::pair<uint32_t, std::vector<int>>> stringSteps_;
};

class MemberRecord : public DataRecord {
 public:
  explicit MemberRecord(const RecordLayout& layout);
  ~MemberRecord() override = default;
  MemberRecord(const MemberRecord&) = default;
  MemberRecord& operator=(const MemberRecord&) = default;
  MemberRecord(MemberRecord&&) noexcept = default;
  MemberRecord& operator=(MemberRecord&&) noexcept = default;

  const RecordLayout& layout() const { return *layout_; }

  // Member #number (1-based), value `index` of an array member.
  int64_t get(int number, int index = 0) const;
  void set(int number, int64_t value, int index = 0);
  double getDouble(int number) const;
  void setDouble(int number, double value);
  // String #number (1-based).
  std::string& text(int number) { return stringSlots()[number - 1]; }
  const std::string& text(int number) const { return stringSlots()[number - 1]; }

  // Every member zero, every string empty (the type's defaults are set by its constructor).
  void clearMembers();
  // Same-type assignment of every member and string.
  void copyMembersFrom(const MemberRecord& other);
  // Copies the members and strings of inherit group `group` from `other`.
  void copyGroup(const MemberRecord& other, int group);
  // The same for every group g with a non-zero flags[g].
  void copyGroups(const MemberRecord& other, std::span<const uint8_t> flags);

  // Binds the members of `version`'s layout, in file order.
  void RegisterFields(FieldTable& table, uint32_t version) override;

  // The member block as bytes (layout().totalBytes() of them), for records kept as plain
  // values elsewhere (records/script_block.h).
  const uint8_t* memberBytes() const { return block(); }
  void setMemberBytes(const uint8_t* bytes) { std::memcpy(block(), bytes, layout_->totalBytes()); }

 protected:
  // The member block and the strings of the concrete type (KESTROVA_MEMBER_BLOCK).
  virtual uint8_t* block() = 0;
  virtual const uint8_t* block() const = 0;
  virtual std::string* stringSlots() = 0;
  virtual const std::string* stringSlots() const = 0;

 private:
  void copyFlaggedRuns(uint8_t* to, const uint8_t* from, std::span<const uint8_t> flags) const;

  const RecordLayout* layout_;
};

// Declares the member block and the strings of a concrete record type: `bytes` must hold its
// layout's totalBytes() and `strings` its stringCount() (the record tests check every type).
// Each type carries only the strings it has: a stage holds a hundred thousand commands.
#define KESTROVA_MEMBER_BLOCK(bytes, strings)       \
 public:                                            \
  static constexpr size_t kBlockBytes = bytes;      \
  static constexpr int kStringSlots = strings;      \
                                                    \
 protected:                                         \
  uint8_t* block() override {                       \
    return block_;                                  \
  }                                                 \
  const uint8_t* block() const override {           \
    return block_;                                  \
  }                                                 \
  std::string* stringSlots() override {             \
    return strings_.data();                         \
  }                                                 \
                                                    \
 public:                                            \
  /* The block without a virtual call. */           \
  const uint8_t* memberBlock() const {              \
    return block_;                                  \
  }                                                 \
  uint8_t* memberBlock() {                          \
    return block_;                                  \
  }                                                 \
                                                    \
 protected:                                         \
  const std::string* stringSlots() const override { \
    return strings_.data();                         \
  }                                                 \
                                                    \
 private:                                           \
  alignas(8) uint8_t block_[bytes] = {};            \
  std::array<std::string, strings> strings_{};      \
                                                    \
 public:

// Member #number of a member block laid out by `layout` (what MemberRecord::get reads).
inline int64_t memberValue(const RecordLayout& layout, const uint8_t* block, int number, int index = 0) {
  const auto& m = layout.member(number);
  if (index < 0 || index >= m.count) return 0;
  const uint8_t* p = block + layout.offset(number) + static_cast<size_t>(index) * m.width;
  switch (m.width) {
    case 1:
      return m.isSigned ? static_cast<int64_t>(static_cast<int8_t>(p[0])) : p[0];
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 4: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      int64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  }
}

inline void setMemberValue(const RecordLayout& layout, uint8_t* block, int number, int64_t value,
                           int index = 0) {
  const auto& m = layout.member(number);
  if (index < 0 || index >= m.count) return;
  uint8_t* p = block + layout.offset(number) + static_cast<size_t>(index) * m.width;
  switch (m.width) {  // little-endian: the low bytes
    case 1:
      std::memcpy(p, &value, 1);
      break;
    case 2:
      std::memcpy(p, &value, 2);
      break;
    case 4:
      std::memcpy(p, &value, 4);
      break;
    default:
      std::memcpy(p, &value, 8);
      break;
  }
}

inline int64_t MemberRecord::get(int number, int index) const {
  return memberValue(*layout_, block(), number, index);
}

inline void MemberRecord::set(int number, int64_t value, int index) {
  setMemberValue(*layout_, block(), number, value, index);
}

// Member `Number` of a record whose type lists its members at compile time (T::kMembers), as
// get(Number) reads it, at a fixed offset: for code that reads a few members of many records.
template <typename T, int Number>
auto Member(const T& record) {
  return PackedValue<T::kMembers, Number>(record.memberBlock());
}

// Reads a record in place, reporting success.
inline bool readRecord(DataReader& in, DataRecord& record) {
  if (in.ok()) record.Read(in);
  return in.ok();
}

}  // namespace kestrova::records
