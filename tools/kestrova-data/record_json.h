#pragma once
// DataRecord <-> JSON, generic over every record type.
//
// A record becomes an object: its fields by name ("#n" for unnamed ones, n counting from 1),
// then its strings ("$n" when unnamed), then what its Children declare. Numbers stay numbers
// (arrays for array fields; a non-finite double is the string "bits:0x..." of its bit
// pattern). Shift-JIS strings become UTF-8, or {"sjis": "<hex bytes>"} when they do not
// convert back to the same bytes.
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

Json ToJson(records::DataRecord& record);
// Fills `record` (freshly constructed: members the JSON leaves out keep their defaults).
void FromJson(records::DataRecord& record, const Json& json, const std::string& where = "$");

Json StringToJson(const std::string& sjis);
std::string StringFromJson(const Json& json, const std::string& where);

}  // namespace kestrova::datatool
