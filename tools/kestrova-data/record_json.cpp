#include "record_json.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>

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

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(const std::string& text, const std::string& where) {
  auto nibble = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw JsonError(where + ": not a hex digit");
  };
  if (text.size() % 2) throw JsonError(where + ": odd number of hex digits");
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2)
    out += static_cast<char>(nibble(text[i]) << 4 | nibble(text[i + 1]));
  return out;
}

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
      if (std::isfinite(value)) return value;
      uint64_t bits = 0;
      std::memcpy(&bits, p, static_cast<size_t>(field.size));
      return diag::format("bits:0x%" PRIx64, bits);
    }
    case FieldKind::Signed: {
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

void elementFromJson(uint8_t* p, const FieldBinding& field, const Json& json, const std::string& where) {
  size_t size = static_cast<size_t>(field.size);
  if (field.kind == FieldKind::Float) {
    if (json.is_string()) {
      std::string text = json.get<std::string>();
      if (!text.starts_with("bits:0x")) throw JsonError(where + ": expected a number or \"bits:0x...\"");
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
  if (!json.is_number_integer()) throw JsonError(where + ": expected an integer");
  if (field.kind == FieldKind::Signed) {
    int64_t lo = size == 8 ? std::numeric_limits<int64_t>::min() : -(int64_t{1} << (8 * size - 1));
    int64_t hi = size == 8 ? std::numeric_limits<int64_t>::max() : (int64_t{1} << (8 * size - 1)) - 1;
    bool tooBig = json.is_number_unsigned() && json.get<uint64_t>() > static_cast<uint64_t>(hi);
    int64_t value = tooBig ? 0 : json.get<int64_t>();
    if (tooBig || value < lo || value > hi)
      throw JsonError(where + ": out of range for " + std::to_string(size) + " bytes");
    std::memcpy(p, &value, size);
  } else {
    if (json.is_number_unsigned() || json.get<int64_t>() >= 0) {
      uint64_t value = json.get<uint64_t>();
      if (size < 8 && value >> (8 * size)) throw JsonError(where + ": out of range");
      std::memcpy(p, &value, size);
    } else {
      throw JsonError(where + ": negative value for an unsigned field");
    }
  }
}

std::string fieldKey(const FieldBinding& field, size_t index) {
  if (field.name) return field.name;
  std::string key(1, '#');
  return key += std::to_string(index + 1);
}

std::string stringKey(const records::StringBinding& binding, size_t index) {
  if (binding.name) return binding.name;
  std::string key(1, '$');
  return key += std::to_string(index + 1);
}

class ToJsonVisitor final : public ChildVisitor {
 public:
  explicit ToJsonVisitor(Json& out) : out_(out) {}
  void records(std::string_view name, RecordList& list, ListFraming) override {
    Json array = Json::array();
    for (size_t i = 0; i < list.size(); ++i) array.push_back(ToJson(list.at(i)));
    out_[std::string(name)] = std::move(array);
  }
  void record(std::string_view name, DataRecord& record) override {
    out_[std::string(name)] = ToJson(record);
  }
  void fixedRecords(std::string_view name, RecordList& list) override {
    records(name, list, ListFraming::Plain);
  }
  void int32s(std::string_view name, std::vector<int32_t>& values) override {
    out_[std::string(name)] = values;
  }
  void bytes(std::string_view name, std::vector<uint8_t>& values) override {
    out_[std::string(name)] = Json::array();
    for (uint8_t b : values) out_[std::string(name)].push_back(b);
  }
  void strings(std::string_view name, std::vector<std::string>& values) override {
    Json array = Json::array();
    for (const auto& value : values) array.push_back(StringToJson(value));
    out_[std::string(name)] = std::move(array);
  }
  void int32(std::string_view name, int32_t& value) override { out_[std::string(name)] = value; }

 private:
  Json& out_;
};

class FromJsonVisitor final : public ChildVisitor {
 public:
  FromJsonVisitor(const Json& in, const std::string& where) : in_(in), where_(where) {}
  void records(std::string_view name, RecordList& list, ListFraming) override {
    const Json* array = arrayAt(name);
    if (!array) return;
    list.resize(array->size());
    for (size_t i = 0; i < array->size(); ++i) {
      FromJson(list.at(i), (*array)[i], path(name) + "[" + std::to_string(i) + "]");
    }
  }
  void record(std::string_view name, DataRecord& record) override {
    auto it = in_.find(std::string(name));
    if (it != in_.end()) FromJson(record, *it, path(name));
  }
  void fixedRecords(std::string_view name, RecordList& list) override {
    const Json* array = arrayAt(name);
    if (!array) return;
    if (array->size() != list.size())
      throw JsonError(path(name) + ": expected an array of " + std::to_string(list.size()));
    for (size_t i = 0; i < list.size(); ++i)
      FromJson(list.at(i), (*array)[i], path(name) + "[" + std::to_string(i) + "]");
  }
  void int32s(std::string_view name, std::vector<int32_t>& values) override { numbers(name, values); }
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
    auto it = in_.find(std::string(name));
    if (it == in_.end()) return;
    FieldBinding field{0, 1, 4, FieldKind::Signed, nullptr};
    elementFromJson(reinterpret_cast<uint8_t*>(&value), field, *it, path(name));
  }

 private:
  std::string path(std::string_view name) const { return where_ + "." + std::string(name); }
  const Json* arrayAt(std::string_view name) const {
    auto it = in_.find(std::string(name));
    if (it == in_.end()) return nullptr;
    if (!it->is_array()) throw JsonError(path(name) + ": expected an array");
    return &*it;
  }
  template <typename T>
  void numbers(std::string_view name, std::vector<T>& values) {
    const Json* array = arrayAt(name);
    if (!array) return;
    FieldBinding field{0, 1, static_cast<int8_t>(sizeof(T)),
                       std::is_signed_v<T> ? FieldKind::Signed : FieldKind::Unsigned, nullptr};
    values.assign(array->size(), T{});
    for (size_t i = 0; i < array->size(); ++i) {
      elementFromJson(reinterpret_cast<uint8_t*>(&values[i]), field, (*array)[i],
                      path(name) + "[" + std::to_string(i) + "]");
    }
  }

  const Json& in_;
  const std::string& where_;
};

}  // namespace

Json StringToJson(const std::string& sjis) {
  auto utf8 = text::sjisToUtf8Strict(sjis);
  if (utf8) {
    auto back = text::utf8ToSjisStrict(*utf8);
    if (back && *back == sjis) return *utf8;
  }
  return Json{{"sjis", hex(sjis)}};
}

std::string StringFromJson(const Json& json, const std::string& where) {
  if (json.is_string()) {
    auto sjis = text::utf8ToSjisStrict(json.get<std::string>());
    if (!sjis) throw JsonError(where + ": text has characters Shift-JIS cannot hold");
    return *sjis;
  }
  if (json.is_object() && json.contains("sjis") && json["sjis"].is_string()) {
    return unhex(json["sjis"].get<std::string>(), where);
  }
  throw JsonError(where + ": expected a string or {\"sjis\": \"<hex>\"}");
}

Json ToJson(DataRecord& record) {
  Json out = Json::object();
  if (record.HasBody()) {
    const records::FieldTable& table = record.Table();
    for (size_t i = 0; i < table.fields().size(); ++i) {
      const FieldBinding& field = table.fields()[i];
      const auto* p = static_cast<const uint8_t*>(field.address(record));
      if (field.count == 1) {
        out[fieldKey(field, i)] = elementToJson(p, field);
      } else {
        Json array = Json::array();
        for (int32_t k = 0; k < field.count; ++k) array.push_back(elementToJson(p + k * field.size, field));
        out[fieldKey(field, i)] = std::move(array);
      }
    }
    for (size_t i = 0; i < table.strings().size(); ++i) {
      out[stringKey(table.strings()[i], i)] = StringToJson(table.strings()[i].of(record));
    }
  }
  ToJsonVisitor visitor(out);
  record.Children(visitor, records::DataVersion());
  return out;
}

void FromJson(DataRecord& record, const Json& json, const std::string& where) {
  if (!json.is_object()) throw JsonError(where + ": expected an object");
  if (record.HasBody()) {
    const records::FieldTable& table = record.Table();
    for (size_t i = 0; i < table.fields().size(); ++i) {
      const FieldBinding& field = table.fields()[i];
      std::string key = fieldKey(field, i);
      auto it = json.find(key);
      if (it == json.end()) continue;
      auto* p = static_cast<uint8_t*>(field.address(record));
      std::string at = where + "." + key;
      if (field.count == 1) {
        elementFromJson(p, field, *it, at);
        continue;
      }
      if (!it->is_array() || it->size() != static_cast<size_t>(field.count)) {
        throw JsonError(at + ": expected an array of " + std::to_string(field.count));
      }
      for (int32_t k = 0; k < field.count; ++k) {
        elementFromJson(p + k * field.size, field, (*it)[static_cast<size_t>(k)],
                        at + "[" + std::to_string(k) + "]");
      }
    }
    for (size_t i = 0; i < table.strings().size(); ++i) {
      std::string key = stringKey(table.strings()[i], i);
      auto it = json.find(key);
      if (it != json.end()) table.strings()[i].of(record) = StringFromJson(*it, where + "." + key);
    }
  }
  FromJsonVisitor visitor(json, where);
  record.Children(visitor, records::DataVersion());
}

}  // namespace kestrova::datatool
