#pragma once
// DataRecord <-> JSON, generic over every record type.
//
// A record becomes an object: its fields by name, then its strings, then what its Children
// declare, all as laid out for one data version. A field without a name is "#n" and a string
// without one "$n", n being its place (from 1) in the current layout, whatever the version.
// Numbers stay numbers (arrays for array fields; a non-finite double is the string "bits:0x..."
// of its bit pattern); values stored two to a word (a cell, a save time) are one object.
// Shift-JIS strings become UTF-8, or {"sjis": "<hex bytes>"} when they do not convert back to
// the same bytes.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "records/data_record.h"

namespace kestrova::datatool {

using Json = nlohmann::ordered_json;

// Thrown by FromJson with the JSON path of the offending value.
struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Json ToJson(records::DataRecord& record, uint32_t version = records::DataVersion());
// Fills `record` (freshly constructed: members the JSON leaves out keep their defaults) from
// JSON laid out for `version`. A key the layout does not have, a value of the wrong kind or
// out of its range, and nesting deeper than any file holds throw JsonError.
void FromJson(records::DataRecord& record, const Json& json, uint32_t version = records::DataVersion(),
              const std::string& where = "$");

Json StringToJson(const std::string& sjis);
// Bytes as lower-case hex digits, and back (JsonError naming `where` on anything else).
std::string Hex(std::string_view bytes);
std::string Unhex(std::string_view text, const std::string& where);
std::string StringFromJson(const Json& json, const std::string& where);

}  // namespace kestrova::datatool
