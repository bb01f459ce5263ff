#pragma once
// DataRecord: the base of every persistent record.
//
// A record type says which of its members are persistent, in file order, in
// `RegisterFields(table, version)`; one generic reader and writer walk that table. Members
// added in later data versions are registered only when `version` is at or above the version
// that introduced them, so one type reads every older layout of itself and writes the current
// one. What follows a record's body in a file (child lists, arrays, string lists, embedded
// records) is declared once in `Children(visitor, version)`, which drives reading, writing
// and the JSON of kestrova-data alike.
//
// Writing a record type:
//
//   struct Effect : DataRecord {
//     int32_t flags = 0, width = 0;  std::string name;  std::vector<EffectFrame> frames;
//     Effect() { Clear(); width = 32; }                 // register, zero, then the defaults
//     void RegisterFields(FieldTable& t, uint32_t version) override {
//       if (version >= 151) t.add(flags);
//       t.add(width, "width");
//       t.addString(name, "name");
//     }
//     void Children(ChildVisitor& v, uint32_t) override { v.list("frames", frames); }
//     void Read(DataReader& in) override {              // only when a conversion is needed
//       DataRecord::Read(in);
//       if (in.fileVersion() < 153) flags = 0;
//     }
//   };
//
// Body layout: int32 N, the N fields' raw bytes (count x size each), int32 M, M strings.
// A file with fewer fields or strings than registered leaves the rest untouched (that is how
// old files keep the defaults of members they lack); more than registered fails the read.
//
// Also:
// - A file that is only lists and plain integers (no body of its own) returns false from
//   `HasBody` (see DatabaseFile in database.h).
// - Layouts `Children` cannot express (end markers, counts that depend on other members)
//   override Read/Write and use DataReader/DataWriter directly. Reads never throw; a failure
//   is sticky in the reader (`in.ok()`), later reads return zeros, so check `in.ok()` before a
//   conversion that trusts what was read.
// - Read/Write overrides are for conversions and clamps only: kestrova-data reads and writes
//   files as stored through the body and `Children` alone. A layout only an override knows
//   also needs its own stored reader and writer in records/file_types.cpp.
// - `Children` list elements of the stage's placed objects carry an int32 0 before each
//   element: `v.list("blocks", blocks, ListFraming::ZeroPrefixed)`. A fixed number of bodies
//   without a count: `v.fixed("areas", areas)` on a std::array.
// - Writing with `SaveToBytes(version)` lays the record out for an older version: that is
//   how tests make real old files (records/fixture_builder.h).
// - kestrova-data learns a file type from one line in records/file_types.cpp.
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "records/data_io.h"

namespace kestrova::records {

class DataRecord;
class InheritFlags;
class ScriptList;

// How a field's bytes are shown in JSON.
enum class FieldKind : uint8_t { Signed, Unsigned, Float };

// One persistent numeric member: `count` elements of `size` bytes at `offset` from the record.
struct FieldBinding {
  ptrdiff_t offset;
  int32_t count;
  int8_t size;
  FieldKind kind;
  const char* name;  // nullptr: shown as "#n", n being its 1-based place in the table

  void* address(DataRecord& record) const { return reinterpret_cast<char*>(&record) + offset; }
  const void* address(const DataRecord& record) const {
    return reinterpret_cast<const char*>(&record) + offset;
  }
};

struct StringBinding {
  ptrdiff_t offset;
  const char* name;  // nullptr: shown as "$n"

  std::string& of(DataRecord& record) const {
    return *reinterpret_cast<std::string*>(reinterpret_cast<char*>(&record) + offset);
  }
  const std::string& of(const DataRecord& record) const {
    return *reinterpret_cast<const std::string*>(reinterpret_cast<const char*>(&record) + offset);
  }
};

// The field table and string table of one record, filled by `RegisterFields`.
class FieldTable {
 public:
  explicit FieldTable(const DataRecord& owner) : owner_(reinterpret_cast<const char*>(&owner)) {}

  // A scalar member: (u)int8/16/32/64, float or double.
  template <typename T>
  void add(T& member, const char* name = nullptr) {
    addRaw(&member, 1, sizeof(T), kindOf<T>(), name);
  }
  // A fixed array member, written as count x size bytes.
  template <typename T, size_t N>
  void add(T (&member)[N], const char* name = nullptr) {
    addRaw(&member[0], static_cast<int32_t>(N), sizeof(T), kindOf<T>(), name);
  }
  // `count` values of type T starting at `address` inside the record, which need not be
  // aligned for T (packed member blocks, records/member_record.h).
  template <typename T>
  void addAt(const void* address, int32_t count, const char* name = nullptr) {
    addRaw(address, count, sizeof(T), kindOf<T>(), name);
  }
  void addString(std::string& member, const char* name = nullptr) {
    strings_.push_back({reinterpret_cast<const char*>(&member) - owner_, name});
  }

  const std::vector<FieldBinding>& fields() const { return fields_; }
  const std::vector<StringBinding>& strings() const { return strings_; }

  // What reading a body needs, compact: where each field goes and how many bytes it takes,
  // and the bytes the first n fields take together. Built once the fields are registered.
  struct Copy {
    uint32_t offset;
    uint32_t size;
  };
  void finish();
  const std::vector<Copy>& copies() const { return copies_; }
  // The same copies merged where consecutive fields also lie next to each other in the record:
  // what reading a complete body takes.
  const std::vector<Copy>& runs() const { return runs_; }
  // Bytes taken by fields [0, n).
  size_t bytesBefore(size_t n) const { return bytesBefore_[n]; }

 private:
  template <typename T>
  static constexpr FieldKind kindOf() {
    static_assert(
        std::is_arithmetic_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8),
        "fields are integers or floating-point numbers of 1, 2, 4 or 8 bytes");
    if constexpr (std::is_floating_point_v<T>) return FieldKind::Float;
    if constexpr (std::is_signed_v<T>) return FieldKind::Signed;
    return FieldKind::Unsigned;
  }
  void addRaw(const void* address, int32_t count, size_t size, FieldKind kind, const char* name) {
    fields_.push_back(
        {reinterpret_cast<const char*>(address) - owner_, count, static_cast<int8_t>(size), kind, name});
  }

  const char* owner_;
  std::vector<FieldBinding> fields_;
  std::vector<StringBinding> strings_;
  std::vector<Copy> copies_;
  std::vector<Copy> runs_;
  std::vector<size_t> bytesBefore_{0};
};

// How each element of a record list is framed in the file.
enum class ListFraming : uint8_t {
  Plain,         // int32 count, then the elements
  ZeroPrefixed,  // int32 count, then per element an int32 0 (ignored on reading) and the element
};

// The fewest bytes a record takes in a file: its body holds at least its two counts.
inline constexpr size_t kMinRecordBytes = 8;

// A list of records of one type, seen without its type.
class RecordList {
 public:
  virtual ~RecordList() = default;
  virtual size_t size() const = 0;
  virtual DataRecord& at(size_t index) = 0;
  // Shrinks by destroying the surplus, grows by appending copies of a new element.
  virtual void resize(size_t size) = 0;
  // Appends a new element (a copy of one built with the constructor defaults).
  virtual void append() = 0;
  virtual void reserve(size_t size) = 0;
  // A fresh element (constructor defaults), for JSON and tools.
  virtual std::unique_ptr<DataRecord> prototype() const = 0;
  // Reads `count` elements into the list, reusing the elements it has and appending the rest,
  // then sizes it to what was read (all `count` when the reader is still ok). Elements are
  // added as they are read; room for them is made once, for no more elements than the bytes
  // left could hold, so a damaged count cannot make a large allocation of its own.
  virtual void readElements(DataReader& in, size_t count, ListFraming framing) = 0;
};

template <typename T>
class RecordListOf final : public RecordList {
 public:
  explicit RecordListOf(std::vector<T>& list) : list_(list) {}
  size_t size() const override { return list_.size(); }
  DataRecord& at(size_t index) override { return list_[index]; }
  void resize(size_t size) override {
    if (size <= list_.size()) {
      list_.erase(list_.begin() + static_cast<ptrdiff_t>(size), list_.end());
    } else {
      list_.resize(size, T{});
    }
  }
  void reserve(size_t size) override { list_.reserve(std::max(size, list_.size())); }
  void append() override {
    if (!prototype_) prototype_ = std::make_unique<T>();
    list_.push_back(*prototype_);
  }
  std::unique_ptr<DataRecord> prototype() const override { return std::make_unique<T>(); }
  void readElements(DataReader& in, size_t count, ListFraming framing) override {
    if (count == 0) {  // most condition lists
      list_.clear();
      return;
    }
    // Room for every element when the bytes left could hold them (a record takes at least
    // kMinRecordBytes) within a few times their size in memory; a larger count (a damaged
    // file) only grows the list as elements arrive.
    const size_t plausible = std::max<size_t>(4096, in.remaining() / sizeof(T) * 4);
    const size_t room = std::min({count, in.remaining() / kMinRecordBytes, plausible});
    list_.reserve(std::max(room, list_.size()));
    size_t i = 0;
    for (; i < count && in.ok(); ++i) {
      if (i >= list_.size()) append();
      if (framing == ListFraming::ZeroPrefixed) in.readInt32();
      if (in.ok()) list_[i].Read(in);
    }
    resize(in.ok() ? count : i);
  }

 private:
  std::vector<T>& list_;
  std::unique_ptr<T> prototype_;
};

// A fixed array of records; its size never changes.
template <typename T, size_t N>
class FixedRecordsOf final : public RecordList {
 public:
  explicit FixedRecordsOf(std::array<T, N>& items) : items_(items) {}
  size_t size() const override { return N; }
  DataRecord& at(size_t index) override { return items_[index]; }
  void resize(size_t) override {}
  void reserve(size_t) override {}
  void append() override {}
  std::unique_ptr<DataRecord> prototype() const override { return std::make_unique<T>(); }
  // A fixed array takes at most its N elements; a larger count fails the reader.
  void readElements(DataReader& in, size_t count, ListFraming framing) override {
    if (count > N) {
      in.fail("a list of " + std::to_string(count) + " elements where " + std::to_string(N) + " fit");
      return;
    }
    for (size_t i = 0; i < count && in.ok(); ++i) {
      if (framing == ListFraming::ZeroPrefixed) in.readInt32();
      if (in.ok()) items_[i].Read(in);
    }
  }

 private:
  std::array<T, N>& items_;
};

// What follows a record's body, member by member, in file order. Implemented by the reader,
// the writer and the JSON converters; record types only call it from `Children`.
class ChildVisitor {
 public:
  virtual ~ChildVisitor() = default;
  // int32 count C, then C elements, each by its own Read/Write.
  virtual void records(std::string_view name, RecordList& list, ListFraming framing) = 0;
  // One record with no count before it (its own Read/Write).
  virtual void record(std::string_view name, DataRecord& record) = 0;
  // A fixed number of records with no count before them (each by its own Read/Write).
  virtual void fixedRecords(std::string_view name, RecordList& list) = 0;
  // int32 count, then that many int32 / bytes / strings.
  virtual void int32s(std::string_view name, std::vector<int32_t>& values) = 0;
  // int32 count, then that many int16.
  virtual void int16s(std::string_view name, std::vector<int16_t>& values) = 0;
  virtual void bytes(std::string_view name, std::vector<uint8_t>& values) = 0;
  // A definition's inherit flags, in the file as bytes() stores them. By default they are
  // visited as that byte list; the binary reader and writer take them directly.
  virtual void inheritFlags(std::string_view name, InheritFlags& flags);
  virtual void strings(std::string_view name, std::vector<std::string>& values) = 0;
  // One plain int32.
  virtual void int32(std::string_view name, int32_t& value) = 0;
  // A compiled flow or command list (records/script_block.h), in the file a record list of
  // flows or commands. By default it is visited as that list of records (their trees); the
  // binary reader and writer take the compiled form directly.
  virtual void scripts(std::string_view name, ScriptList& list);
  // 16-bit values stored back to back with no count, two to an int32 (a definition's cell X
  // and Y, the eight values of a save time), named one by one in `names`. By default they are
  // visited as the int32 words they fill; kestrova-data shows them as one object.
  virtual void shorts(std::string_view name, std::span<uint16_t> values, std::span<const char* const> names,
                      bool isSigned);

  template <typename T>
  void list(std::string_view name, std::vector<T>& list, ListFraming framing = ListFraming::Plain) {
    RecordListOf<T> view(list);
    records(name, view, framing);
  }
  template <typename T, size_t N>
  void fixed(std::string_view name, std::array<T, N>& items) {
    FixedRecordsOf<T, N> view(items);
    fixedRecords(name, view);
  }
};

// What a load gives back: whether it worked and, when it did not because the file is newer
// than this program, `tooNew` (the player's message then says so). Tests as a bool.
struct LoadResult {
  bool ok = false;
  bool tooNew = false;
  operator bool() const { return ok; }
};

class DataRecord {
 public:
  DataRecord() = default;
  // Bindings are rebuilt by every operation, so copies carry no table of their own.
  DataRecord(const DataRecord&) = default;
  DataRecord& operator=(const DataRecord&) = default;
  virtual ~DataRecord() = default;

  // Declares the persistent members of the layout of data version `version`, in file order.
  // Never touches member values.
  virtual void RegisterFields(FieldTable& table, uint32_t version) = 0;
  // Declares what follows the body in the file for `version` (default: nothing).
  virtual void Children(ChildVisitor& visitor, uint32_t version);
  // False for file-level records that have no body of their own (a database file is only
  // its record list).
  virtual bool HasBody() const { return true; }

  // Reads body and children from `in` (laid out for in.fileVersion()). Override to convert
  // old versions after calling this. Failure is recorded in `in` (see DataReader::ok).
  virtual void Read(DataReader& in);
  // Writes body and children in the layout of out.version() (the current one unless a fixture
  // asks for an older one).
  virtual void Write(DataWriter& out);

  // The generic body alone.
  void ReadBody(DataReader& in);
  // The same with this type's table for the reader's version already at hand (readers that
  // read many records of one type).
  void ReadBody(DataReader& in, const FieldTable& table);
  void WriteBody(DataWriter& out);
  // The children alone, as declared by `Children`.
  void ReadChildren(DataReader& in);
  void WriteChildren(DataWriter& out);

  // The tables for `version` (default: DataVersion()). They are built once per type, version
  // and thread, so `RegisterFields` must depend on nothing but `version`.
  const FieldTable& Table(uint32_t version) {
    // Readers of a list ask for the same table once per element.
    const LastTable& last = lastTable_;
    if (last.type == &typeid(*this) && last.version == version) return *last.table;
    return FindTable(version);
  }
  const FieldTable& Table() { return Table(DataVersion()); }

  // Zeroes every registered field and empties every registered string (current layout).
  void Clear();
  // Copies every registered field (count x size bytes) and string of `other`, which must be of
  // the same type. Children are not part of the body and are not copied.
  void CopyFrom(const DataRecord& other);
  void RemoveCarriageReturns();

  // Reads the whole file at `path`. Fails when it cannot be opened, is newer than the program
  // (the result's `tooNew` tells), or is damaged; `error` (when given) receives the reason. On
  // a refused open nothing is read; after a damaged read the record holds what was read so
  // far, so callers that must keep the old contents load into a fresh record.
  LoadResult LoadFromPath(const std::filesystem::path& path, std::string* error = nullptr);
  // Reads from a file image (version header included).
  LoadResult LoadFromBytes(std::span<const uint8_t> file, std::string* error = nullptr);
  // Writes the file through a temporary file renamed over the old one, in the layout of
  // `version` (always the current one in the player; older ones build fixtures).
  bool SaveToPath(const std::filesystem::path& path) { return SaveToPath(path, DataVersion()); }
  bool SaveToPath(const std::filesystem::path& path, uint32_t version);
  std::vector<uint8_t> SaveToBytes() { return SaveToBytes(DataVersion()); }
  std::vector<uint8_t> SaveToBytes(uint32_t version);

 private:
  struct LastTable {
    const std::type_info* type = nullptr;
    uint32_t version = 0;
    const FieldTable* table = nullptr;
  };
  // The table this thread looked up last.
  static thread_local LastTable lastTable_;
  const FieldTable& FindTable(uint32_t version);
};

// The record-list encoding for a list of one type (what `ChildVisitor::list` does).
void ReadList(DataReader& in, RecordList& list, ListFraming framing = ListFraming::Plain);
void WriteList(DataWriter& out, RecordList& list, ListFraming framing = ListFraming::Plain);
template <typename T>
void ReadList(DataReader& in, std::vector<T>& list, ListFraming framing = ListFraming::Plain) {
  RecordListOf<T> view(list);
  ReadList(in, view, framing);
}
template <typename T>
void WriteList(DataWriter& out, std::vector<T>& list, ListFraming framing = ListFraming::Plain) {
  RecordListOf<T> view(list);
  WriteList(out, view, framing);
}

// Checks the version header of a file image: false when there is no header, and false with
// `tooNew` set when it is newer than the program.
bool CheckHeader(std::span<const uint8_t> file, uint32_t* version = nullptr, bool* tooNew = nullptr);

// The message for a failed load of `path`, as the player shows it; a file refused as too new
// gets the second line that says so.
std::string LoadFailureMessage(std::string_view path, bool tooNew = false);
// Writes LoadFailureMessage to the report log and the trace log and returns it. The records
// library shows nothing itself: the caller decides what the player sees.
std::string ReportLoadFailure(std::string_view path, bool tooNew = false);

}  // namespace kestrova::records
