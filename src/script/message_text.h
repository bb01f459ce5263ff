#pragma once
// Variables written into message texts: "#C12" is common variable 12, "#s3_4zp." stage variable
// 3 at least four digits wide, zero-padded, with a sign.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::script {

// Replaces every variable token of a Shift-JIS text by its value. Tokens: "#", then "C"/"c"
// (common) or "S"/"s" (stage) and the number in any order, then optionally "_" and format
// characters (a digit: minimum width, the last one counts; "P"/"p": "+" before values that are
// not negative; "Z"/"z": keep leading zeros). A "." that ends a token goes with it. Numbers
// outside 1..1000 (or outside the lists) leave the token as it is.
std::string insertVariables(std::string_view sjis, std::span<const int32_t> common,
                            std::span<const int32_t> stage);

}  // namespace kestrova::script
