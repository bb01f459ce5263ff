#pragma once
// A small writer of one JSON object per line, for the state dumps of --dump-state. Keys are
// written in the order they are given; doubles in their shortest form that reads back to the
// same value, so two dumps of the same run compare byte for byte.
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::diag {

class JsonWriter {
 public:
  // Starts the outer object.
  JsonWriter();

  void field(std::string_view key, int64_t value);
  void field(std::string_view key, int value) { field(key, static_cast<int64_t>(value)); }
  void field(std::string_view key, uint32_t value) { field(key, static_cast<int64_t>(value)); }
  void field(std::string_view key, uint64_t value);
  void field(std::string_view key, double value);
  void field(std::string_view key, bool value);
  // Text in UTF-8; control characters, quotes and backslashes are escaped.
  void field(std::string_view key, std::string_view text);
  void field(std::string_view key, const char* text) { field(key, std::string_view(text)); }

  // A value already written as JSON (an object, an array, null, ...), copied as it stands.
  void raw(std::string_view key, std::string_view json);

  // A nested object or array; each begin needs its end.
  void beginObject(std::string_view key);
  void endObject();
  void beginArray(std::string_view key);
  void endArray();
  // Elements of the innermost array.
  void element(int64_t value);
  void element(double value);
  void beginObjectElement();

  // The finished line (outer object closed, no newline). The writer is done after it.
  std::string finish();

 private:
  void key(std::string_view name);
  void separator();
  void text(std::string_view s);

  std::string out_;
  bool first_ = true;
};

}  // namespace kestrova::diag
