/*
 * Turns a record type's member table into byte offsets, copy ranges and per-version registration
 * lists, then uses them to clear, copy and bind the records of that type. The layout's constructor
 * computes all of this once, and the records afterwards only look it up. A record holds a pointer
 * to its layout and reaches its values through the virtual block() and stringSlots(). Copies
 * between records depend on both sharing one layout object, since an offset means nothing in
 * another layout.
 */
#include "records/member_record.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "diag/report_log.h"

namespace kestrova::records {
namespace {

// Builds one entry per distinct starting version, each with the full list of 1-based numbers
// present from then on. Starting versions 0, 105, 0, 120 give (0: 1 3), (105: 1 2 3) and (120: 1 2
// 3 4). Numbers stay in table order, which is the file order, even when a later version adds a
// member in the middle.
template <typename Spec>
std::vector<std::pair<uint32_t, std::vector<int>>> buildSteps(const std::vector<Spec>& specs) {
  // Version 0 is seeded so that there is an entry even for an empty table or one whose members all
  // start later; stepFor takes front() unconditionally.
  std::vector<uint32_t> versions{0};
  for (const auto& s : specs) versions.push_back(static_cast<uint32_t>(std::max<int>(s.from, 0)));
  std::sort(versions.begin(), versions.end());
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  std::vector<std::pair<uint32_t, std::vector<int>>> steps;
  for (uint32_t v : versions) {
    std::vector<int> numbers;
    for (size_t i = 0; i < specs.size(); ++i)
      if (static_cast<uint32_t>(std::max<int>(specs[i].from, 0)) <= v)
        numbers.push_back(static_cast<int>(i) + 1);
    steps.emplace_back(v, std::move(numbers));
  }
  return steps;
}

// Picks the last entry whose version is not above `version`, relying on the ascending order. With
// entries 0, 105 and 120, version 110 gets the list of 105, and anything from 120 up gets the last
// one.
const std::vector<int>& stepFor(const std::vector<std::pair<uint32_t, std::vector<int>>>& steps,
                                uint32_t version) {
  const std::vector<int>* found = &steps.front().second;
  for (const auto& [from, numbers] : steps) {
    if (from > version) break;
    found = &numbers;
  }
  return *found;
}

}  // namespace

RecordLayout::RecordLayout(const char* name, std::initializer_list<MemberSpec> members,
                           std::initializer_list<StringSpec> strings, std::initializer_list<MemberName> names)
    : RecordLayout(name, std::vector<MemberSpec>(members), std::vector<StringSpec>(strings),
                   std::vector<MemberName>(names)) {}

RecordLayout::RecordLayout(const char* name, std::vector<MemberSpec> members, std::vector<StringSpec> strings,
                           std::vector<MemberName> names)
    : name_(name), members_(std::move(members)), strings_(std::move(strings)), names_(members_.size()) {
  for (const MemberName& n : names) {
    // A name for a member that does not exist is a mistake in the table itself, so it stops the
    // program instead of writing outside names_.
    if (n.number < 1 || static_cast<size_t>(n.number) > names_.size()) std::abort();
    names_[static_cast<size_t>(n.number - 1)] = n.name;
  }
  for (const auto& m : members_) {
    // Members are packed in file order, as a body of the current layout stores them: reading
    // a complete body is one copy, and a run of groups is one range. Values are only ever
    // reached through memcpy, so no member needs the alignment of its type.
    offsets_.push_back(total_);
    total_ += static_cast<size_t>(m.width) * static_cast<size_t>(m.count);
  }
  if (strings_.size() > static_cast<size_t>(kMaxStrings)) std::abort();
  int previousGroup = -1;
  // Example: members of 4, 4, 2 and 4 bytes in groups 0, 0, 1, 0 lie at 0, 4, 8 and 10. Group 0
  // gets ranges (0, 8) and (10, 4), and group 1 gets (8, 2). The grouped ranges merge to (0, 14),
  // while the runs stay split in three because each carries its group.
  for (size_t i = 0; i < members_.size(); ++i) {
    int group = members_[i].group;
    size_t end =
        offsets_[i] + static_cast<size_t>(members_[i].width) * static_cast<size_t>(members_[i].count);
    if (group >= 0) {
      if (static_cast<size_t>(group) >= groupRanges_.size())
        groupRanges_.resize(static_cast<size_t>(group) + 1);
      auto& ranges = groupRanges_[static_cast<size_t>(group)];
      // Consecutive members lie next to each other, so a run of one group is one range.
      if (previousGroup == group && !ranges.empty())
        ranges.back().second = end - ranges.back().first;
      else
        ranges.emplace_back(offsets_[i], end - offsets_[i]);
    }
    if (group >= 0) {
      memberGroups_ = std::max(memberGroups_, static_cast<size_t>(group) + 1);
      // Unlike the per-group ranges, this merges across different groups; only a member without a
      // group leaves a gap that starts a new range.
      if (!groupedRanges_.empty() &&
          groupedRanges_.back().first + groupedRanges_.back().second == offsets_[i])
        groupedRanges_.back().second = end - groupedRanges_.back().first;
      else
        groupedRanges_.emplace_back(offsets_[i], end - offsets_[i]);
    }
    // The emptiness test matters for a first member without a group: its -1 equals the initial
    // previousGroup although there is no run to extend yet.
    if (!groupRuns_.empty() && previousGroup == group)
      groupRuns_.back().size = static_cast<uint32_t>(end - groupRuns_.back().offset);
    else
      groupRuns_.push_back(
          {static_cast<uint32_t>(offsets_[i]), static_cast<uint32_t>(end - offsets_[i]), group});
    previousGroup = group;
  }
  memberSteps_ = buildSteps(members_);
  stringSteps_ = buildSteps(strings_);
}

// A group that no member uses, such as one that only a string has, gives an empty span, so callers
// can loop without checking.
std::span<const std::pair<size_t, size_t>> RecordLayout::groupRanges(int group) const {
  if (group < 0 || static_cast<size_t>(group) >= groupRanges_.size()) return {};
  return groupRanges_[static_cast<size_t>(group)];
}

size_t RecordLayout::bytes(int number) const {
  const auto& m = member(number);
  return static_cast<size_t>(m.width) * static_cast<size_t>(m.count);
}

const std::vector<int>& RecordLayout::membersFor(uint32_t version) const {
  return stepFor(memberSteps_, version);
}
const std::vector<int>& RecordLayout::stringsFor(uint32_t version) const {
  return stepFor(stringSteps_, version);
}

// Only the address is kept, so the layout must outlive the record. The block belongs to the
// derived type, which is not constructed yet, so it cannot be touched here.
MemberRecord::MemberRecord(const RecordLayout& layout) : layout_(&layout) {}

// Copies eight bytes without checking the member's width, so `number` must name a member of width
// 8.
double MemberRecord::getDouble(int number) const {
  double v;
  std::memcpy(&v, block() + layout_->offset(number), 8);
  return v;
}

void MemberRecord::setDouble(int number, double value) {
  std::memcpy(block() + layout_->offset(number), &value, 8);
}

void MemberRecord::clearMembers() {
  std::memset(block(), 0, layout_->totalBytes());
  for (int n = 1; n <= layout_->stringCount(); ++n) text(n).clear();
}

// Layouts are compared by address: a record with another layout object, even one with equal
// contents, leaves this one unchanged.
void MemberRecord::copyMembersFrom(const MemberRecord& other) {
  if (other.layout_ != layout_) return;
  std::memcpy(block(), other.block(), layout_->totalBytes());
  for (int n = 1; n <= layout_->stringCount(); ++n) text(n) = other.text(n);
}

void MemberRecord::copyGroup(const MemberRecord& other, int group) {
  if (other.layout_ != layout_) return;
  for (auto [offset, size] : layout_->groupRanges(group))
    std::memcpy(block() + offset, other.block() + offset, size);
  for (int n = 1; n <= layout_->stringCount(); ++n)
    if (layout_->string(n).group == group) text(n) = other.text(n);
}

void MemberRecord::copyGroups(const MemberRecord& other, std::span<const uint8_t> flags) {
  if (other.layout_ != layout_) return;
  uint8_t* to = block();
  const uint8_t* from = other.block();
  // A placed object usually inherits every group from its palette entry: then the ranges of
  // all grouped members, merged once, are copied.
  const size_t groups = layout_->memberGroupCount();
  // True when the flags cover every member group and none of those is zero; flags beyond the
  // member groups do not matter here. A shorter list takes the run-by-run path, where a missing
  // flag counts as not inherited.
  if (flags.size() >= groups && std::memchr(flags.data(), 0, groups) == nullptr) {
    for (auto [offset, size] : layout_->groupedRanges()) std::memcpy(to + offset, from + offset, size);
  } else {
    copyFlaggedRuns(to, from, flags);
  }
  // Strings test their own flags on both paths, because a string's group may lie above the highest
  // member group and so outside the check made above.
  for (int n = 1; n <= layout_->stringCount(); ++n) {
    const int group = layout_->string(n).group;
    if (group >= 0 && static_cast<size_t>(group) < flags.size() && flags[static_cast<size_t>(group)])
      text(n) = other.text(n);
  }
}

// Keeps one pending range [start, end) and copies it only when the next flagged run does not begin
// at its end. With flagged runs at 0 (size 4), 4 (size 8) and 16 (size 4), it copies bytes 0 to 12
// in one go, then 16 to 20.
void MemberRecord::copyFlaggedRuns(uint8_t* to, const uint8_t* from, std::span<const uint8_t> flags) const {
  // Flagged runs that lie next to each other are copied as one range.
  size_t start = 0, end = 0;
  for (const RecordLayout::GroupRun& run : layout_->groupRuns()) {
    if (run.group < 0 || static_cast<size_t>(run.group) >= flags.size() ||
        !flags[static_cast<size_t>(run.group)])
      continue;
    if (run.offset != end) {
      if (end > start) std::memcpy(to + start, from + start, end - start);
      start = run.offset;
    }
    end = run.offset + run.size;
  }
  // The loop copies a range only on meeting a later one, so the last is still pending here. With
  // no run flagged, start equals end and nothing is copied.
  if (end > start) std::memcpy(to + start, from + start, end - start);
}

namespace {

template <typename T>
void bindValues(FieldTable& table, void* at, int count, const char* name) {
  // By address: a packed member need not be aligned for T, so no T& is formed.
  table.addAt<T>(at, count, name);
}

}  // namespace

// Binds addresses inside this record's own block and strings, so the table's entries refer to this
// object. Members introduced after `version` are not bound.
void MemberRecord::RegisterFields(FieldTable& table, uint32_t version) {
  for (int n : layout_->membersFor(version)) {
    const MemberSpec& m = layout_->member(n);
    void* at = block() + layout_->offset(n);
    const char* name = layout_->memberName(n);
    // isSigned is consulted only for one-byte members; widths 2 and 4 are bound as signed
    // integers.
    switch (m.width) {
      case 1:
        if (m.isSigned)
          bindValues<int8_t>(table, at, m.count, name);
        else
          bindValues<uint8_t>(table, at, m.count, name);
        break;
      case 2:
        bindValues<int16_t>(table, at, m.count, name);
        break;
      case 4:
        bindValues<int32_t>(table, at, m.count, name);
        break;
      default:
        if (m.isDouble)
          bindValues<double>(table, at, m.count, name);
        else
          bindValues<int64_t>(table, at, m.count, name);
        break;
    }
  }
  // Strings are bound after all members, whatever their group.
  for (int n : layout_->stringsFor(version)) table.addString(text(n), layout_->string(n).name);
}

}  // namespace kestrova::records
