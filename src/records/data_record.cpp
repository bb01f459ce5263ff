/*
 * Loads, saves, clears and copies records through tables that list each record type's plain
 * members and strings. A file goes through CheckHeader into a DataReader, then Read takes the
 * record's own body and hands its children to a visitor, which calls Read again on nested records
 * and lists. Write follows the same order with a DataWriter, and the two must stay in step because
 * nothing in the body names its members: only their order in the table identifies them. The tables
 * depend on the file version and are cached per thread by FindTable.
 */
#include "records/data_record.h"

#include <cstring>
#include <typeindex>
#include <unordered_map>

#include "diag/report_log.h"
#include "platform/files.h"
#include "records/inherit_flags.h"
#include "records/script_block.h"
#include "records/value_visitors.h"

namespace kestrova::records {
namespace {

constexpr size_t kMinBodyBytes = kMinRecordBytes;

size_t blobSize(const FieldBinding& field) {
  return static_cast<size_t>(field.count) * static_cast<size_t>(field.size);
}

class ReadVisitor final : public ValueReader {
 public:
  explicit ReadVisitor(DataReader& in) : ValueReader(in) {}
  void records(std::string_view, RecordList& list, ListFraming framing) override {
    ReadList(in_, list, framing);
  }
  void record(std::string_view, DataRecord& record) override {
    if (in_.ok()) record.Read(in_);
  }
  void fixedRecords(std::string_view, RecordList& list) override {
    // No count is stored for these lists: the size the list already has in memory decides how many
    // records are read, so it must be right beforehand.
    for (size_t i = 0; i < list.size() && in_.ok(); ++i) list.at(i).Read(in_);
  }
  void scripts(std::string_view, ScriptList& list) override { list.read(in_); }
  void shorts(std::string_view, std::span<uint16_t> values, std::span<const char* const>, bool) override {
    // Values travel in pairs, one 4-byte word each, with the first value in the low half: word
    // 0x00020001 gives 1, then 2. An unpaired last value is left alone.
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
      const uint8_t* word = in_.take(4);
      if (!word) return;
      std::memcpy(&values[i], word, 4);
    }
  }
};

class WriteVisitor final : public ValueWriter {
 public:
  explicit WriteVisitor(DataWriter& out) : ValueWriter(out) {}
  void records(std::string_view, RecordList& list, ListFraming framing) override {
    WriteList(out_, list, framing);
  }
  void record(std::string_view, DataRecord& record) override { record.Write(out_); }
  void fixedRecords(std::string_view, RecordList& list) override {
    for (size_t i = 0; i < list.size(); ++i) list.at(i).Write(out_);
  }
  void scripts(std::string_view, ScriptList& list) override { list.write(out_); }
};

}  // namespace

void ChildVisitor::shorts(std::string_view name, std::span<uint16_t> values, std::span<const char* const>,
                          bool) {
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    // Packs the pair in the same order as ReadVisitor::shorts reads it, then unpacks the word
    // again because the visitor may have changed it.
    int32_t word = static_cast<int32_t>(values[i] | static_cast<uint32_t>(values[i + 1]) << 16);
    int32(name, word);
    values[i] = static_cast<uint16_t>(word & 0xFFFF);
    values[i + 1] = static_cast<uint16_t>(static_cast<uint32_t>(word) >> 16);
  }
}

// A failed count comes back as 0, but take(0) on a failed reader still returns nullptr, so bad
// input leaves the flags empty while a genuine count of 0 takes the normal path.
void ReadInheritFlags(DataReader& in, InheritFlags& flags) {
  const int32_t count = in.readCount(1);
  const uint8_t* p = in.take(static_cast<size_t>(count));
  if (!p) {
    flags.assign(nullptr, nullptr);
    return;
  }
  flags.assign(p, p + count);
}

// The visitor works on a byte copy, which is assigned back whole, so it may change the number of
// flags as well as their values.
void ChildVisitor::inheritFlags(std::string_view name, InheritFlags& flags) {
  std::vector<uint8_t> values(flags.begin(), flags.end());
  bytes(name, values);
  flags.assign(values.data(), values.data() + values.size());
}

void DataRecord::Children(ChildVisitor&, uint32_t) {}

thread_local DataRecord::LastTable DataRecord::lastTable_;

const FieldTable& DataRecord::FindTable(uint32_t version) {
  // Registration depends only on the type and the version, so each table is built once per
  // thread; offsets make it valid for every record of the type. The most recent tables are
  // looked up first: readers alternate between a parent type and its children.
  struct Entry {
    const std::type_info* type;
    uint32_t version;
    const FieldTable* table;
  };
  // Hashes the type_info address, not the type's name.
  struct KeyHash {
    size_t operator()(const std::pair<const std::type_info*, uint32_t>& key) const {
      return std::hash<const void*>()(key.first) * 31 + key.second;
    }
  };
  thread_local std::unordered_map<std::pair<const std::type_info*, uint32_t>, std::unique_ptr<FieldTable>,
                                  KeyHash>
      cache;
  // A stage nests up to eight record types (character, flow, condition, key step, command,
  // move, shot, condition list), read in turn.
  constexpr unsigned kRecent = 8;
  thread_local Entry recent[kRecent] = {};
  thread_local unsigned next = 0;
  const std::type_info* type = &typeid(*this);
  for (const Entry& entry : recent) {
    if (entry.type == type && entry.version == version) {
      lastTable_ = {type, version, entry.table};
      return *entry.table;
    }
  }
  // The map owns the tables through unique_ptr and drops none, so the raw pointers kept in recent
  // and lastTable_ stay valid when it grows.
  auto [it, inserted] = cache.try_emplace({type, version});
  if (inserted) {
    it->second = std::make_unique<FieldTable>(*this);
    RegisterFields(*it->second, version);
    it->second->finish();
  }
  // recent is a ring: the ninth table stored overwrites the first, which is then found through the
  // map again.
  recent[next++ % kRecent] = {type, version, it->second.get()};
  lastTable_ = {type, version, it->second.get()};
  return *it->second;
}

// Derives the copy plans ReadBody uses; it must run after the last field is registered. Members of
// 4, 4 and 2 bytes at offsets 8, 12 and 20 give bytesBefore_ 0, 4, 8, 10 and two runs: 8 bytes at
// 8, and 2 bytes at 20. Only members adjacent both in the table and in memory merge, since the
// file holds them in table order.
void FieldTable::finish() {
  copies_.clear();
  runs_.clear();
  bytesBefore_.assign(1, 0);
  for (const FieldBinding& field : fields_) {
    size_t size = blobSize(field);
    copies_.push_back({static_cast<uint32_t>(field.offset), static_cast<uint32_t>(size)});
    bytesBefore_.push_back(bytesBefore_.back() + size);
    if (!runs_.empty() && runs_.back().offset + runs_.back().size == copies_.back().offset)
      runs_.back().size += copies_.back().size;
    else
      runs_.push_back(copies_.back());
  }
}

void DataRecord::ReadBody(DataReader& in) {
  ReadBody(in, Table(in.fileVersion()));
}

void DataRecord::ReadBody(DataReader& in, const FieldTable& table) {
  const auto& fields = table.fields();
  size_t at = in.position();
  int32_t n = in.readInt32();
  if (!in.ok()) return;
  // n counts members, not bytes. Fewer than the table has is accepted, and the members beyond n
  // keep the values they had.
  if (n < 0 || static_cast<size_t>(n) > fields.size()) {
    in.fail(diag::format("field count %d at byte %zu, but this record has %zu fields", n, at, fields.size()));
    return;
  }
  // The members are checked against the bytes left once, then copied with a fixed size each
  // (most are single values of 1, 2, 4 or 8 bytes).
  const uint8_t* src = in.take(table.bytesBefore(static_cast<size_t>(n)));
  if (!src) return;
  char* base = reinterpret_cast<char*>(this);
  const bool complete = static_cast<size_t>(n) == fields.size();
  // A merged run may reach past member n, so runs serve only a complete body; a shorter one is
  // copied member by member.
  const FieldTable::Copy* copy = complete ? table.runs().data() : table.copies().data();
  const FieldTable::Copy* end = copy + (complete ? table.runs().size() : static_cast<size_t>(n));
  for (; copy != end; ++copy) {
    char* to = base + copy->offset;
    switch (copy->size) {
      case 1:
        std::memcpy(to, src, 1);
        break;
      case 2:
        std::memcpy(to, src, 2);
        break;
      case 4:
        std::memcpy(to, src, 4);
        break;
      case 8:
        std::memcpy(to, src, 8);
        break;
      default:
        std::memcpy(to, src, copy->size);
        break;
    }
    src += copy->size;
  }
  const auto& strings = table.strings();
  at = in.position();
  int32_t m = in.readInt32();
  if (!in.ok()) return;
  if (m < 0 || static_cast<size_t>(m) > strings.size()) {
    in.fail(
        diag::format("string count %d at byte %zu, but this record has %zu strings", m, at, strings.size()));
    return;
  }
  for (int32_t j = 0; j < m && in.ok(); ++j) in.readString(strings[static_cast<size_t>(j)].of(*this));
}

void DataRecord::WriteBody(DataWriter& out) {
  // The writer's version picks the table, so an older version writes that version's members. The
  // counts are always the table's full sizes.
  const FieldTable& table = Table(out.version());
  out.writeInt32(static_cast<int32_t>(table.fields().size()));
  for (const FieldBinding& field : table.fields()) out.writeBytes(field.address(*this), blobSize(field));
  out.writeInt32(static_cast<int32_t>(table.strings().size()));
  for (const StringBinding& text : table.strings()) out.writeString(text.of(*this));
}

void DataRecord::ReadChildren(DataReader& in) {
  if (!in.ok()) return;
  ReadVisitor visitor(in);
  Children(visitor, in.fileVersion());
}

void DataRecord::WriteChildren(DataWriter& out) {
  WriteVisitor visitor(out);
  Children(visitor, out.version());
}

void DataRecord::Read(DataReader& in) {
  if (HasBody()) ReadBody(in);
  ReadChildren(in);
}

void DataRecord::Write(DataWriter& out) {
  if (HasBody()) WriteBody(out);
  WriteChildren(out);
}

// Zeroes the record's own members and empties its strings; children are not visited.
void DataRecord::Clear() {
  const FieldTable& table = Table();
  for (const FieldBinding& field : table.fields()) std::memset(field.address(*this), 0, blobSize(field));
  for (const StringBinding& text : table.strings()) text.of(*this).clear();
}

// Pairs members by table position, not by name, and copies the smaller of the two sizes: 40 bytes
// into 32 copies the first 32. Members without a partner keep their values, and children are not
// copied.
void DataRecord::CopyFrom(const DataRecord& other) {
  if (&other == this) return;
  const FieldTable& mine = Table();
  const FieldTable& theirs = const_cast<DataRecord&>(other).Table();
  size_t fields = std::min(mine.fields().size(), theirs.fields().size());
  for (size_t i = 0; i < fields; ++i) {
    const FieldBinding& to = mine.fields()[i];
    const FieldBinding& from = theirs.fields()[i];
    std::memcpy(to.address(*this), from.address(other), std::min(blobSize(to), blobSize(from)));
  }
  size_t strings = std::min(mine.strings().size(), theirs.strings().size());
  for (size_t i = 0; i < strings; ++i) mine.strings()[i].of(*this) = theirs.strings()[i].of(other);
}

void DataRecord::RemoveCarriageReturns() {
  const FieldTable& table = Table();
  // The qualifier is needed because this method's name hides the free function.
  for (const StringBinding& text : table.strings()) records::RemoveCarriageReturns(text.of(*this));
}

// Accepts versions up to and including DataVersion(): at 814, 814 passes and 815 is too new. The
// version is stored even when refused, so LoadFromBytes can quote it; under 4 bytes it is left
// unset.
bool CheckHeader(std::span<const uint8_t> file, uint32_t* version, bool* tooNew) {
  if (tooNew) *tooNew = false;
  if (file.size() < 4) return false;
  uint32_t header;
  std::memcpy(&header, file.data(), 4);
  if (version) *version = header;
  if (header <= DataVersion()) return true;
  if (tooNew) *tooNew = true;
  return false;
}

LoadResult DataRecord::LoadFromBytes(std::span<const uint8_t> file, std::string* error) {
  uint32_t version = 0;
  LoadResult result;
  if (!CheckHeader(file, &version, &result.tooNew)) {
    if (error) {
      *error = file.size() < 4 ? "no version header"
                               : diag::format("version %u is newer than %u", version, DataVersion());
    }
    return result;
  }
  DataReader in(file.subspan(4), version);
  // Reads straight into this record, so a failure midway leaves the parts already read in place.
  Read(in);
  if (!in.ok()) {
    if (error) *error = in.error();
    return result;
  }
  if (error) error->clear();
  result.ok = true;
  return result;
}

LoadResult DataRecord::LoadFromPath(const std::filesystem::path& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no file name";
    return {};
  }
  auto bytes = files::readAll(path);
  if (!bytes) {
    if (error) *error = "cannot be opened";
    return {};
  }
  return LoadFromBytes(*bytes, error);
}

std::vector<uint8_t> DataRecord::SaveToBytes(uint32_t version) {
  DataWriter out(version);
  Write(out);
  return out.take();
}

bool DataRecord::SaveToPath(const std::filesystem::path& path, uint32_t version) {
  if (path.empty()) return false;
  return files::writeAtomic(path, SaveToBytes(version));
}

void ReadList(DataReader& in, RecordList& list, ListFraming framing) {
  // Each zero-prefixed element has 4 more bytes, which tightens the limit on a believable count
  // before elements are created.
  size_t minBytes = kMinBodyBytes + (framing == ListFraming::ZeroPrefixed ? 4 : 0);
  int32_t count = in.readCount(minBytes);
  // A failed count is also 0, so this check keeps a damaged list from being taken for an empty
  // one.
  if (!in.ok()) return;
  list.readElements(in, static_cast<size_t>(count), framing);
}

void WriteList(DataWriter& out, RecordList& list, ListFraming framing) {
  out.writeInt32(static_cast<int32_t>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    if (framing == ListFraming::ZeroPrefixed) out.writeInt32(0);
    list.at(i).Write(out);
  }
}

std::string LoadFailureMessage(std::string_view path, bool tooNew) {
  std::string p(path);
  if (tooNew) {
    return diag::format(
        "%s の読み込みに失敗しました！\nソフトより上位のバージョンのファイルは使用できません。", p.c_str());
  }
  return diag::format("%s の読み込みに失敗しました！", p.c_str());
}

// Logs the message and also returns it, so the caller can show the same text.
std::string ReportLoadFailure(std::string_view path, bool tooNew) {
  std::string message = LoadFailureMessage(path, tooNew);
  diag::reportCopy(message);
  return message;
}

}  // namespace kestrova::records
