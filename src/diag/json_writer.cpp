/*
 * Builds one JSON object by appending to a single string. Named values go through key(), which
 * writes the comma, the escaped name and the colon, while array elements have no name and call
 * separator() alone. The flag first_ carries the comma state between calls. Nothing checks the
 * nesting, so the caller must pair begins with ends and call finish() last.
 */
#include "diag/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestrova::diag {

JsonWriter::JsonWriter() : out_("{") {}

void JsonWriter::separator() {
  if (!first_) out_ += ',';
  first_ = false;
}

void JsonWriter::text(std::string_view s) {
  out_ += '"';
  for (char c : s) {
    // Bytes of multi-byte UTF-8 characters are 0x80 and up. Where char is signed they would be
    // negative and wrongly pass the control-character test below.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += c;
    } else if (c == '\n') {
      out_ += "\\n";
    } else if (c == '\t') {
      out_ += "\\t";
    } else if (c == '\r') {
      out_ += "\\r";
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out_ += escaped;
    } else {
      out_ += c;
    }
  }
  out_ += '"';
}

void JsonWriter::key(std::string_view name) {
  separator();
  text(name);
  out_ += ':';
}

void JsonWriter::field(std::string_view name, int64_t value) {
  key(name);
  out_ += std::to_string(value);
}

void JsonWriter::raw(std::string_view name, std::string_view json) {
  key(name);
  out_ += json;
}

void JsonWriter::field(std::string_view name, uint64_t value) {
  key(name);
  out_ += std::to_string(value);
}

namespace {
// JSON has no infinities or NaN: they are written as null.
void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  // to_chars writes no terminating zero, so the length comes from the returned end pointer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}
}  // namespace

void JsonWriter::field(std::string_view name, double value) {
  key(name);
  appendDouble(out_, value);
}

void JsonWriter::field(std::string_view name, bool value) {
  key(name);
  out_ += value ? "true" : "false";
}

void JsonWriter::field(std::string_view name, std::string_view value) {
  key(name);
  text(value);
}

void JsonWriter::beginObject(std::string_view name) {
  key(name);
  out_ += '{';
  first_ = true;
}

void JsonWriter::endObject() {
  out_ += '}';
  // No stack of states is needed: the object just closed is itself an item of its parent, so
  // whatever follows there takes a comma, as in {"a":{},"b":1}.
  first_ = false;
}

void JsonWriter::beginArray(std::string_view name) {
  key(name);
  out_ += '[';
  first_ = true;
}

void JsonWriter::endArray() {
  out_ += ']';
  first_ = false;
}

void JsonWriter::element(int64_t value) {
  separator();
  out_ += std::to_string(value);
}

void JsonWriter::element(double value) {
  separator();
  appendDouble(out_, value);
}

void JsonWriter::beginObjectElement() {
  separator();
  out_ += '{';
  first_ = true;
}

std::string JsonWriter::finish() {
  out_ += '}';
  return std::move(out_);
}

}  // namespace kestrova::diag
