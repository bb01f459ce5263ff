/*
 * Converts data records to JSON and back without code for each record type. A record's field table
 * for the chosen version gives the numbers and strings of its body, and its Children method shows
 * nested parts to a visitor, which calls toJson or fromJson again for each nested record. Reading
 * collects the names the layout knows and then refuses any other. A member absent from the JSON
 * keeps the value the record already had. Text is held as Shift-JIS in the record and appears as
 * UTF-8, or as hex where that would lose bytes.
 */
#include "record_json.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "diag/report_log.h"
#include "platform/text.h"

namespace kestrova::datatool {
namespace {

using records::ChildVisitor;
using records::DataRecord;
using records::FieldBinding;
using records::FieldKind;
using records::ListFraming;
using records::RecordList;

// Reads one element from the record's raw bytes; memcpy avoids alignment and aliasing trouble with
// the byte pointer.
Json elementToJson(const uint8_t* p, const FieldBinding& field) {
  switch (field.kind) {
    case FieldKind::Float: {
      double value;
      if (field.size == 8) {
        std::memcpy(&value, p, 8);
      } else {
        float f;
        std::memcpy(&f, p, 4);
        value = f;
      }
      // JSON has no notation for infinity or NaN, so their bit pattern is written as text. A
      // 4-byte infinity becomes "bits:0x7f800000", which elementFromJson reads back bit for bit.
      if (std::isfinite(value)) return value;
      uint64_t bits = 0;
      std::memcpy(&bits, p, static_cast<size_t>(field.size));
      return diag::format("bits:0x%" PRIx64, bits);
    }
    case FieldKind::Signed: {
      // The bytes land at the low end, as on a little-endian machine, and the two shifts then
      // spread the sign. For 2 bytes holding 0xFFFE the shift is 48 and the result is -2.
      int64_t value = 0;
      std::memcpy(&value, p, static_cast<size_t>(field.size));
      int shift = 64 - 8 * field.size;
      return shift ? (value << shift) >> shift : value;  // sign-extend
    }
    case FieldKind::Unsigned: {
      uint64_t value = 0;
      std::memcpy(&value, p, static_cast<size_t>(field.size));
      return value;
    }
  }
  return nullptr;
}

// Writes one element into the record. Every check comes before the memcpy, so a refused value
// leaves the element unchanged, and the error carries the path in where.
void elementFromJson(uint8_t* p, const FieldBinding& field, const Json& json, const std::string& where) {
  size_t size = static_cast<size_t>(field.size);
  if (field.kind == FieldKind::Float) {
    if (json.is_string()) {
      std::string text = json.get<std::string>();
      if (!text.starts_with("bits:0x")) throw JsonError(where + ": expected a number or \"bits:0x...\"");
      // The 7 skips the prefix "bits:0x". For a 4-byte field only the low half of the number is
      // copied.
      uint64_t bits = std::strtoull(text.c_str() + 7, nullptr, 16);
      std::memcpy(p, &bits, size);
      return;
    }
    if (!json.is_number()) throw JsonError(where + ": expected a number");
    double value = json.get<double>();
    if (size == 8) {
      std::memcpy(p, &value, 8);
    } else {
      float f = static_cast<float>(value);
      std::memcpy(p, &f, 4);
    }
    return;
  }
  // Accepts signed and unsigned integers, but not 1.0, which the library holds as a floating-point
  // number.
  if (!json.is_number_integer()) throw JsonError(where + ": expected an integer");
  if (field.kind == FieldKind::Signed) {
    // Two bytes give -32768 to 32767. Eight bytes take the limits from the library, because the
    // shift by 63 would not yield a usable positive value.
    int64_t lo = size == 8 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (8 * size - 1));
    int64_t hi = size == 8 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (8 * size - 1)) - 1;
    // An unsigned number above the signed maximum would turn negative in get<int64_t>, so it is
    // caught while still unsigned.
    bool tooBig = json.is_number_unsigned() && json.get<uint64_t>() > static_cast<uint64_t>(hi);
    int64_t value = tooBig ? 0 : json.get<int64_t>();
    if (tooBig || value < lo || value > hi)
      throw JsonError(where + ": out of range for " + std::to_string(size) + " bytes");
    std::memcpy(p, &value, size);
  } else {
    if (json.is_number_unsigned() || json.get<int64_t>() >= 0) {
      uint64_t value = json.get<uint64_t>();
      // A one-byte field takes 255 but not 256, since 256 >> 8 is 1. Eight bytes skip the test: a
      // shift by 64 is undefined, and every value fits.
      if (size < 8 && value >> (8 * size)) throw JsonError(where + ": out of range");
      std::memcpy(p, &value, size);
    } else {
      throw JsonError(where + ": negative value for an unsigned field");
    }
  }
}

// Records nest (flows in commands in flows); a file never nests deeper than this.
constexpr int kMaxDepth = 256;

// The JSON keys of a record's fields and strings for one layout: the name, or "#n"/"$n" by the
// member's place in the current layout (members are found by their offset in the record).
struct Keys {
  std::vector<std::string> fields, strings;
};

// An unnamed member is numbered by where its offset stands in the current layout, not in the one
// being read. If the second field of an old layout is now the fifth, both layouts call it "#5",
// which lets stored and loaded values be matched by key. A member the current layout lacks falls
// back to its own index.
Keys keysOf(DataRecord& record, const records::FieldTable& table) {
  const records::FieldTable& current = record.Table();
  auto place = [](const auto& bindings, ptrdiff_t offset, size_t fallback) {
    for (size_t i = 0; i < bindings.size(); ++i)
      if (bindings[i].offset == offset) return i;
    return fallback;
  };
  Keys keys;
  for (size_t i = 0; i < table.fields().size(); ++i) {
    const FieldBinding& field = table.fields()[i];
    keys.fields.push_back(field.name ? std::string(field.name)
                                     : "#" + std::to_string(place(current.fields(), field.offset, i) + 1));
  }
  for (size_t i = 0; i < table.strings().size(); ++i) {
    const records::StringBinding& text = table.strings()[i];
    keys.strings.push_back(text.name ? std::string(text.name)
                                     : "$" + std::to_string(place(current.strings(), text.offset, i) + 1));
  }
  return keys;
}

Json toJson(DataRecord& record, uint32_t version, int depth);
void fromJson(DataRecord& record, const Json& json, uint32_t version, const std::string& where, int depth);

// Adds a record's nested parts to the JSON object that toJson is building. It holds a reference to
// that object, so it is only good for the length of that call.
class ToJsonVisitor final : public ChildVisitor {
 public:
  ToJsonVisitor(Json& out, uint32_t version, int depth) : out_(out), version_(version), depth_(depth) {}
  void records(std::string_view name, RecordList& list, ListFraming) override {
    Json array = Json::array();
    for (size_t i = 0; i < list.size(); ++i) array.push_back(toJson(list.at(i), version_, depth_ + 1));
    out_[std::string(name)] = std::move(array);
  }
  void record(std::string_view name, DataRecord& record) override {
    out_[std::string(name)] = toJson(record, version_, depth_ + 1);
  }
  // Written just like a list of variable length; the fixed count matters only on reading.
  void fixedRecords(std::string_view name, RecordList& list) override {
    records(name, list, ListFraming::Plain);
  }
  void int32s(std::string_view name, std::vector<int32_t>& values) override {
    out_[std::string(name)] = values;
  }
  void int16s(std::string_view name, std::vector<int16_t>& values) override {
    out_[std::string(name)] = values;
  }
  void bytes(std::string_view name, std::vector<uint8_t>& values) override {
    // The array is set first, so that an empty vector still gives [] and not a missing member.
    out_[std::string(name)] = Json::array();
    for (uint8_t b : values) out_[std::string(name)].push_back(b);
  }
  void strings(std::string_view name, std::vector<std::string>& values) override {
    Json array = Json::array();
    for (const auto& value : values) array.push_back(StringToJson(value));
    out_[std::string(name)] = std::move(array);
  }
  void int32(std::string_view name, int32_t& value) override { out_[std::string(name)] = value; }
  void shorts(std::string_view name, std::span<uint16_t> values, std::span<const char* const> names,
              bool isSigned) override {
    // Each value is written under the name with the same index, so names must be at least as long
    // as values. The signed form reinterprets the 16 bits: 65535 becomes -1.
    Json object = Json::object();
    for (size_t i = 0; i < values.size(); ++i) {
      if (isSigned)
        object[names[i]] = static_cast<int16_t>(values[i]);
      else
        object[names[i]] = values[i];
    }
    out_[std::string(name)] = std::move(object);
  }

 private:
  Json& out_;
  uint32_t version_;
  int depth_;
};

// Fills nested parts from one JSON object. The input, path and list of known names belong to the
// running fromJson call and are held by reference, so the visitor must not outlive it.
class FromJsonVisitor final : public ChildVisitor {
 public:
  FromJsonVisitor(const Json& in, uint32_t version, const std::string& where, int depth,
                  std::vector<std::string>& known)
      : in_(in), version_(version), where_(where), depth_(depth), known_(known) {}
  void records(std::string_view name, RecordList& list, ListFraming) override {
    const Json* array = arrayAt(name);
    if (!array) return;
    // The JSON decides how many records there are. With the key missing, the return above leaves
    // the list as it was; an empty array empties it.
    list.resize(array->size());
    for (size_t i = 0; i < array->size(); ++i) {
      fromJson(list.at(i), (*array)[i], version_, path(name) + "[" + std::to_string(i) + "]", depth_ + 1);
    }
  }
  void record(std::string_view name, DataRecord& record) override {
    auto it = find(name);
    if (it != in_.end()) fromJson(record, *it, version_, path(name), depth_ + 1);
  }
  void fixedRecords(std::string_view name, RecordList& list) override {
    const Json* array = arrayAt(name);
    if (!array) return;
    // The number of records is set by the layout, so another length is an error and the list is
    // never resized.
    if (array->size() != list.size())
      throw JsonError(path(name) + ": expected an array of " + std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
      fromJson(list.at(i), (*array)[i], version_, path(name) + "[" + std::to_string(i) + "]", depth_ + 1);
  }
  void int32s(std::string_view name, std::vector<int32_t>& values) override { numbers(name, values); }
  void int16s(std::string_view name, std::vector<int16_t>& values) override { numbers(name, values); }
  void bytes(std::string_view name, std::vector<uint8_t>& values) override { numbers(name, values); }
  void strings(std::string_view name, std::vector<std::string>& values) override {
    const Json* array = arrayAt(name);
    if (!array) return;
    values.clear();
    for (size_t i = 0; i < array->size(); ++i) {
      values.push_back(StringFromJson((*array)[i], path(name) + "[" + std::to_string(i) + "]"));
    }
  }
  void int32(std::string_view name, int32_t& value) override {
    auto it = find(name);
    if (it == in_.end()) return;
    // A stand-alone binding, made because elementFromJson takes size and kind from one; it reads
    // nothing else of it.
    FieldBinding field{0, 1, 4, FieldKind::Signed, nullptr};
    elementFromJson(reinterpret_cast<uint8_t*>(&value), field, *it, path(name));
  }
  void shorts(std::string_view name, std::span<uint16_t> values, std::span<const char* const> names,
              bool isSigned) override {
    auto it = find(name);
    if (it == in_.end()) return;
    if (!it->is_object()) throw JsonError(path(name) + ": expected an object");
    FieldBinding field{0, 1, 2, isSigned ? FieldKind::Signed : FieldKind::Unsigned, nullptr};
    // Goes through the keys of the JSON, not the names, so values left out stay as they are. A
    // wrong key has to be caught here, because the check in fromJson sees only the outer name.
    for (const auto& [key, value] : it->items()) {
      size_t i = 0;
      while (i < names.size() && key != names[i]) ++i;
      if (i == names.size()) throw JsonError(path(name) + "." + key + ": no such value");
      elementFromJson(reinterpret_cast<uint8_t*>(&values[i]), field, value, path(name) + "." + key);
    }
  }

 private:
  std::string path(std::string_view name) const { return where_ + "." + std::string(name); }
  Json::const_iterator find(std::string_view name) {
    // The name is noted even when the JSON lacks it. Every lookup must pass through here, or
    // fromJson would take the member for an unknown one.
    known_.emplace_back(name);
    return in_.find(std::string(name));
  }
  const Json* arrayAt(std::string_view name) {
    auto it = find(name);
    if (it == in_.end()) return nullptr;
    if (!it->is_array()) throw JsonError(path(name) + ": expected an array");
    // Points into the JSON being read, so it stays valid only as long as that does.
    return &*it;
  }
  template <typename T>
  void numbers(std::string_view name, std::vector<T>& values) {
    const Json* array = arrayAt(name);
    if (!array) return;
    // The element type sets size and sign, and with them the range: 300 in a vector of bytes is
    // refused.
    FieldBinding field{0, 1, static_cast<int8_t>(sizeof(T)),
                       std::is_signed_v<T> ? FieldKind::Signed : FieldKind::Unsigned, nullptr};
    values.assign(array->size(), T{});
    for (size_t i = 0; i < array->size(); ++i) {
      elementFromJson(reinterpret_cast<uint8_t*>(&values[i]), field, (*array)[i],
                      path(name) + "[" + std::to_string(i) + "]");
    }
  }

  const Json& in_;
  uint32_t version_;
  const std::string& where_;
  int depth_;
  std::vector<std::string>& known_;
};

Json toJson(DataRecord& record, uint32_t version, int depth) {
  Json out = Json::object();
  // A record without a body contributes only its nested parts.
  if (record.HasBody()) {
    const records::FieldTable& table = record.Table(version);
    Keys keys = keysOf(record, table);
    for (size_t i = 0; i < table.fields().size(); ++i) {
      const FieldBinding& field = table.fields()[i];
      const auto* p = static_cast<const uint8_t*>(field.address(record));
      // A field with one element is written as a bare value, not as an array of one; fromJson
      // expects the same shape.
      if (field.count == 1) {
        out[keys.fields[i]] = elementToJson(p, field);
      } else {
        Json array = Json::array();
        for (int32_t k = 0; k < field.count; ++k) array.push_back(elementToJson(p + k * field.size, field));
        out[keys.fields[i]] = std::move(array);
      }
    }
    for (size_t i = 0; i < table.strings().size(); ++i) {
      out[keys.strings[i]] = StringToJson(table.strings()[i].of(record));
    }
  }
  ToJsonVisitor visitor(out, version, depth);
  record.Children(visitor, version);
  return out;
}

void fromJson(DataRecord& record, const Json& json, uint32_t version, const std::string& where, int depth) {
  if (!json.is_object()) throw JsonError(where + ": expected an object");
  // Checked on every entry, before the record is filled, so deeply nested JSON ends in an error
  // instead of using up the stack.
  if (depth > kMaxDepth) throw JsonError(where + ": nested deeper than any file");
  std::vector<std::string> known;
  if (record.HasBody()) {
    const records::FieldTable& table = record.Table(version);
    Keys keys = keysOf(record, table);
    for (size_t i = 0; i < table.fields().size(); ++i) {
      const FieldBinding& field = table.fields()[i];
      const std::string& key = keys.fields[i];
      // Noted before the lookup, so that the final check knows every key of the layout, present or
      // not.
      known.push_back(key);
      auto it = json.find(key);
      if (it == json.end()) continue;
      auto* p = static_cast<uint8_t*>(field.address(record));
      std::string at = where + "." + key;
      if (field.count == 1) {
        elementFromJson(p, field, *it, at);
        continue;
      }
      // The array must have exactly as many elements as the field, because they are written in
      // place into the record's memory.
      if (!it->is_array() || it->size() != static_cast<size_t>(field.count)) {
        throw JsonError(at + ": expected an array of " + std::to_string(field.count));
      }
      for (int32_t k = 0; k < field.count; ++k) {
        elementFromJson(p + k * field.size, field, (*it)[static_cast<size_t>(k)],
                        at + "[" + std::to_string(k) + "]");
      }
    }
    for (size_t i = 0; i < table.strings().size(); ++i) {
      const std::string& key = keys.strings[i];
      known.push_back(key);
      auto it = json.find(key);
      if (it != json.end()) table.strings()[i].of(record) = StringFromJson(*it, where + "." + key);
    }
  }
  FromJsonVisitor visitor(json, version, where, depth, known);
  record.Children(visitor, version);
  // Has to come last, when both the body and the visitor have added their names. It catches
  // misspelled keys, and also members that exist only in the layout of another version.
  for (const auto& [key, value] : json.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end())
      throw JsonError(where + "." + key + ": no member of this name in the layout of version " +
                      std::to_string(version));
  }
}

}  // namespace

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a negative char shifted right would index outside the digits. The
  // byte 0xAF gives "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The inverse of Hex, which also takes capital digits. An empty text gives an empty string.
std::string Unhex(std::string_view text, const std::string& where) {
  auto nibble = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw JsonError(where + ": not a hex digit");
  };
  // An even length is what allows the loop to read two digits at a time. "4a" becomes 4 << 4 | 10,
  // which is 74.
  if (text.size() % 2) throw JsonError(where + ": odd number of hex digits");
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2)
    out += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
  return out;
}

Json StringToJson(const std::string& sjis) {
  auto utf8 = text::sjisToUtf8Strict(sjis);
  if (utf8) {
    // Several Shift-JIS codes can stand for one character, so a successful conversion is not
    // enough. Only text that comes back with the same bytes is written as a plain string; the rest
    // keeps its bytes as hex.
    auto back = text::utf8ToSjisStrict(*utf8);
    if (back && *back == sjis) return *utf8;
  }
  return Json{{"sjis", Hex(sjis)}};
}

// Takes both forms StringToJson writes. Plain text that Shift-JIS cannot hold is an error, not
// replaced, while the hex form is taken over without checking that it is valid text.
std::string StringFromJson(const Json& json, const std::string& where) {
  if (json.is_string()) {
    auto sjis = text::utf8ToSjisStrict(json.get<std::string>());
    if (!sjis) throw JsonError(where + ": text has characters Shift-JIS cannot hold");
    return *sjis;
  }
  if (json.is_object() && json.contains("sjis") && json["sjis"].is_string()) {
    return Unhex(json["sjis"].get<std::string>(), where);
  }
  throw JsonError(where + ": expected a string or {\"sjis\": \"<hex>\"}");
}

Json ToJson(DataRecord& record, uint32_t version) {
  return toJson(record, version, 0);
}

// The given path starts the location in each error message, and nesting is counted from 0.
void FromJson(DataRecord& record, const Json& json, uint32_t version, const std::string& where) {
  fromJson(record, json, version, where, 0);
}

}  // namespace kestrova::datatool
