/*
 * Builds JSON lines through the writer and compares them with literal text, or reads a number back
 * to compare its value. Each writer makes one line: fields and nested containers are added in
 * order, then finish returns the text.
 */
#include "diag/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace kestrova::diag {
namespace {

TEST(JsonWriter, WritesKeysInOrderWithNestingAndEscapes) {
  JsonWriter out;
  out.field("frame", uint64_t{12});
  out.field("scene", "title");
  out.field("paused", false);
  out.beginObject("cursor");
  out.field("row", -3);
  out.endObject();
  out.beginArray("xs");
  out.element(int64_t{1});
  out.element(0.1);
  out.beginObjectElement();
  out.field("id", 7);
  out.endObject();
  out.endArray();
  // The length 8 counts each escape as one character, the final control byte included.
  out.field("text", std::string_view("a\"b\\c\n\t\x01", 8));
  out.field("name", "ケストロヴァ");
  EXPECT_EQ(out.finish(),
            R"({"frame":12,"scene":"title","paused":false,"cursor":{"row":-3},"xs":[1,0.1,{"id":7}],)"
            R"("text":"a\"b\\c\n\t\u0001","name":"ケストロヴァ"})");
}

TEST(JsonWriter, DoublesReadBackToTheSameValueAndNonFiniteOnesAreNull) {
  const double values[] = {0.0, -0.0, 1.0 / 3.0, 1e300, 5e-324, 123456.789, -2.5, 0.1 + 0.2};
  for (double v : values) {
    JsonWriter out;
    out.field("v", v);
    const std::string line = out.finish();
    // Cuts off the five characters {"v": and the closing brace: {"v":-2.5} has 10 characters, so 4
    // remain, -2.5.
    const std::string number = line.substr(5, line.size() - 6);
    double back = 0;
    std::from_chars(number.data(), number.data() + number.size(), back);
    // 0.0 and -0.0 compare equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << number;
    EXPECT_EQ(back, v) << number;
  }
  JsonWriter out;
  out.field("nan", std::numeric_limits<double>::quiet_NaN());
  out.field("inf", std::numeric_limits<double>::infinity());
  EXPECT_EQ(out.finish(), R"({"nan":null,"inf":null})");
}

}  // namespace
}  // namespace kestrova::diag
