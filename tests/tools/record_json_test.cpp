/*
 * Checks the conversion between records and JSON with small record types defined here, so the
 * expected JSON can be read off their declarations. A record lists its fields in RegisterFields
 * and its nested data in Children, and both take a version that selects the layout. ToJson builds
 * the keys from the names given there, or from positions where there is no name. FromJson changes
 * a record in place and throws a JsonError for input that does not fit.
 */
#include "record_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrova::datatool {
namespace {

using namespace records;

struct Leaf : DataRecord {
  int32_t value = 0;
  Leaf() { Clear(); }
  explicit Leaf(int32_t v) : value(v) {}
  void RegisterFields(FieldTable& t, uint32_t) override { t.add(value, "value"); }
};

// Every kind of member and child a record type can declare.
struct Everything : DataRecord {
  int8_t i8 = 0;
  uint8_t u8 = 0;
  int16_t i16 = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  double d[3] = {};
  float f = 0;
  int32_t unnamed = 0;
  std::string text, raw;
  std::vector<Leaf> leaves;
  Leaf one;
  std::array<Leaf, 3> three;
  std::vector<int32_t> ints;
  std::vector<uint8_t> bytes;
  std::vector<std::string> texts;
  int32_t plain = 0;
  int16_t x = 0, y = 0;

  Everything() { Clear(); }
  // Order matters here, since members without a name are keyed by position from 1, with fields and
  // strings counted apart. The array d counts once, so unnamed is the eighth field and becomes #8,
  // and raw is the second string and becomes $2.
  void RegisterFields(FieldTable& t, uint32_t) override {
    t.add(i8, "i8");
    t.add(u8, "u8");
    t.add(i16, "i16");
    t.add(i64, "i64");
    t.add(u32, "u32");
    t.add(d, "d");
    t.add(f, "f");
    t.add(unnamed);
    t.addString(text, "text");
    t.addString(raw);
  }
  void Children(ChildVisitor& v, uint32_t) override {
    v.list("leaves", leaves, ListFraming::ZeroPrefixed);
    v.record("one", one);
    v.fixed("three", three);
    v.int32s("ints", ints);
    v.bytes("bytes", bytes);
    v.strings("texts", texts);
    v.int32("plain", plain);
    static constexpr const char* kNames[2] = {"x", "y"};
    uint16_t cell[2] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
    // The visitor may read or write the cell, so the values go in through a local array and are
    // copied back afterwards; without that, loaded values would be lost. The -8 in y travels as
    // 65528 and casts back to -8.
    v.shorts("cell", cell, kNames, true);
    x = static_cast<int16_t>(cell[0]);
    y = static_cast<int16_t>(cell[1]);
  }
};

TEST(RecordJsonTest, EveryMemberKindSurvivesJson) {
  InitSerialization();
  Everything e;
  e.i8 = -128;
  e.u8 = 255;
  e.i16 = -30000;
  e.i64 = std::numeric_limits<int64_t>::min();
  e.u32 = 0xFFFFFFFF;
  e.d[0] = 0.1;
  e.d[1] = -0.0;
  // JSON has no number for NaN, so it is expected as a string.
  e.d[2] = std::numeric_limits<double>::quiet_NaN();
  e.f = 1.5f;
  e.unnamed = 7;
  e.text = "\x83\x65\x83\x58\x83\x67";  // テスト
  e.raw = "\xff\x81";                   // not Shift-JIS text
  e.leaves = {Leaf(1), Leaf(2)};
  e.one = Leaf(3);
  e.three = {Leaf(4), Leaf(5), Leaf(6)};
  e.ints = {-1, 2};
  e.bytes = {0, 255};
  e.texts = {"", "a"};
  e.plain = -9;
  e.x = 7;
  e.y = -8;

  Json json = ToJson(e);
  EXPECT_EQ(json["text"], "テスト");
  EXPECT_EQ(json["$2"]["sjis"], "ff81");
  EXPECT_EQ(json["#8"], 7);
  EXPECT_EQ(json["i8"], -128);
  EXPECT_EQ(json["three"][2]["value"], 6);
  EXPECT_TRUE(json["d"][2].is_string());
  EXPECT_EQ(json["cell"], Json::parse(R"({"x": 7, "y": -8})"));

  Everything back;
  // Going through text also tests how numbers such as 0.1 are printed and read.
  FromJson(back, Json::parse(json.dump()));
  // Comparing saved bytes works for NaN too, which is never equal to itself with ==.
  EXPECT_EQ(back.SaveToBytes(), e.SaveToBytes());
  EXPECT_TRUE(std::signbit(back.d[1]));
}

TEST(RecordJsonTest, MembersLeftOutKeepTheirDefaults) {
  Everything e;
  e.plain = 5;
  e.ints = {1};
  // What the JSON leaves out keeps the value held before the call, here 5 and {1}, so FromJson
  // does not reset the record first.
  FromJson(e, Json::parse(R"({"i16": 3})"));
  EXPECT_EQ(e.i16, 3);
  EXPECT_EQ(e.plain, 5);
  EXPECT_EQ(e.ints, std::vector<int32_t>{1});
  // A fixed array needs its full three elements, 128 and -1 are each one outside the range of
  // their type, and the text has a character without a Shift-JIS form.
  EXPECT_THROW(FromJson(e, Json::parse(R"({"three": [{}]})")), JsonError);
  EXPECT_THROW(FromJson(e, Json::parse(R"({"i8": 128})")), JsonError);
  EXPECT_THROW(FromJson(e, Json::parse(R"({"u8": -1})")), JsonError);
  EXPECT_THROW(FromJson(e, Json::parse(R"({"text": "\u00e9\u0301"})")), JsonError);
  FromJson(e, Json::parse(R"({"cell": {"y": 3}})"));
  EXPECT_EQ(e.y, 3);
}

TEST(RecordJsonTest, UnknownNamesAndBadCellsAreRefusedWithTheirPath) {
  const struct {
    const char* json;
    const char* where;
  } cases[] = {
      {R"({"i16": 1, "i61": 2})", "$.i61"},  // a misspelt member is not silently dropped
      {R"({"one": {"valeu": 1}})", "$.one.valeu"}, {R"({"cell": {"x": 1, "z": 2}})", "$.cell.z"},
      {R"({"cell": {"x": 40000}})", "$.cell.x"},   {R"({"cell": 5})", "$.cell"},
  };
  for (const auto& c : cases) {
    Everything e;
    try {
      FromJson(e, Json::parse(c.json));
      ADD_FAILURE() << c.json << " was accepted";
    } catch (const JsonError& error) {
      // rfind with position 0 gives 0 only if the message starts with the path.
      EXPECT_EQ(std::string(error.what()).rfind(c.where, 0), 0u) << error.what();
    }
  }
}

// A record whose layout grew: a named member from 500 and an unnamed one from 600.
struct Grown : DataRecord {
  int32_t first = 0, added = 0, unnamed = 0;
  std::vector<Leaf> late;
  Grown() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override {
    t.add(first, "first");
    if (version >= 500) t.add(added, "added");
    if (version >= 600) t.add(unnamed);
  }
  void Children(ChildVisitor& v, uint32_t version) override {
    if (version >= 700) v.list("late", late);
  }
};

TEST(RecordJsonTest, AnOldLayoutShowsOnlyItsOwnMembersNumberedAsInTheCurrentOne) {
  Grown g;
  g.first = 1;
  g.added = 2;
  g.unnamed = 3;
  EXPECT_EQ(ToJson(g, 400), Json::parse(R"({"first": 1})"));
  // The 3 counts first and added, which come before it in the layout.
  EXPECT_EQ(ToJson(g, 650), Json::parse(R"({"first": 1, "added": 2, "#3": 3})"));
  EXPECT_EQ(ToJson(g), Json::parse(R"({"first": 1, "added": 2, "#3": 3, "late": []})"));

  Grown back;
  FromJson(back, Json::parse(R"({"first": 5, "#3": 6})"), 650);
  EXPECT_EQ(back.unnamed, 6);
  EXPECT_THROW(FromJson(back, Json::parse(R"({"added": 2})"), 400), JsonError);
  // Even an empty list is refused when the version has no such member.
  EXPECT_THROW(FromJson(back, Json::parse(R"({"late": []})"), 650), JsonError);
}

struct Node : DataRecord {
  std::vector<Node> children;
  void RegisterFields(FieldTable&, uint32_t) override {}
  void Children(ChildVisitor& v, uint32_t) override { v.list("children", children); }
};

TEST(RecordJsonTest, NestingDeeperThanAnyFileIsRefused) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"children": [)";
    text += "{}";
    for (int i = 0; i < depth; ++i) text += "]}";
    return Json::parse(text);
  };
  Node shallow;
  FromJson(shallow, nested(100));
  EXPECT_EQ(shallow.children.size(), 1u);
  Node deep;
  // This depth has to end in an exception, not in exhausted stack space.
  EXPECT_THROW(FromJson(deep, nested(100000)), JsonError);
}

}  // namespace
}  // namespace kestrova::datatool
