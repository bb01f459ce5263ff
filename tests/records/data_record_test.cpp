/*
 * Exercises the binary record format through two small record types, one nested in the other. A
 * record registers its fields and visits its children, and saving, loading, copying and clearing
 * all follow from those registrations. Files start with a four-byte version that selects the
 * layout; the body follows with counted fields and counted strings, then the children. The tests
 * compare saved bytes with hand-built ones, and damage files to see that loading fails with a
 * reason. InitSerialization runs before each fixture test.
 */
#include "records/data_record.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace kestrova::records {
namespace {

// The smallest child record. In a file it takes 16 bytes: a field count of 2, two integers and a
// string count of 0.
struct Frame : DataRecord {
  int32_t pattern = 0, duration = 0;
  // While this constructor runs the object is already a Frame, so the virtual call made for Clear
  // reaches the RegisterFields below.
  Frame() { Clear(); }
  Frame(int32_t p, int32_t d) : pattern(p), duration(d) {}
  // The order of the add calls is the order in the file. The version is ignored, so the layout is
  // the same for all versions.
  void RegisterFields(FieldTable& t, uint32_t) override {
    t.add(pattern, "pattern");
    t.add(duration, "duration");
  }
};

// A record with every kind of member: a member added in version 500, an array, a double,
// bytes and two strings, and children of every kind.
struct Sample : DataRecord {
  int32_t first = 0;
  int32_t added500 = 0;
  int16_t shortValue = 0;
  int8_t byteValue = 0;
  int32_t array[5] = {};
  double rate = 0;
  std::string name, file;
  std::vector<Frame> frames;
  std::vector<int32_t> numbers;
  std::vector<uint8_t> flags;
  std::vector<std::string> texts;
  std::array<Frame, 2> pair;
  int32_t trailer = 0;

  Sample() {
    // Must come before the default is set: Clear zeroes registered members and would wipe the 77.
    Clear();
    added500 = 77;  // a non-zero default, kept by files older than 500
  }
  // Makes six fields of 4 + 4 + 2 + 1 + 20 + 8 = 39 bytes; the array counts as one field. The two
  // strings have a count of their own.
  void RegisterFields(FieldTable& t, uint32_t version) override {
    t.add(first, "first");
    // Below 500 the member is not registered at all, so the field count drops to 5 and loading
    // leaves the member as it was.
    if (version >= 500) t.add(added500, "added500");
    t.add(shortValue);
    t.add(byteValue);
    t.add(array, "array");
    t.add(rate, "rate");
    t.addString(name, "name");
    t.addString(file, "file");
  }
  // Children follow the body in this order, for reading and writing alike. Moving a line changes
  // the file format.
  void Children(ChildVisitor& v, uint32_t version) override {
    v.list("frames", frames);
    v.int32s("numbers", numbers);
    // Older files have no trace of this section, not even a zero count. Reading one there would
    // take the count of texts for it.
    if (version >= 600) v.bytes("flags", flags);
    v.strings("texts", texts);
    v.fixed("pair", pair);
    v.int32("trailer", trailer);
  }
};

// Negative numbers show that signs survive, and the empty strings sit among filled ones so that a
// slip in length handling shifts what follows.
Sample filledSample() {
  Sample s;
  s.first = -5;
  s.added500 = 1234;
  s.shortValue = -2;
  s.byteValue = 7;
  for (int i = 0; i < 5; ++i) s.array[i] = i * 10;
  s.rate = 0.1;
  s.name = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  s.file = "";
  s.frames = {Frame(1, 2), Frame(3, 4)};
  s.numbers = {9, 8, 7};
  s.flags = {1, 0, 1};
  s.texts = {"a", "", "bc"};
  s.pair = {Frame(11, 12), Frame(13, 14)};
  s.trailer = 42;
  return s;
}

// The body of `Sample` as a version-`version` writer would lay it out, built by hand.
std::vector<uint8_t> handBuiltSample(uint32_t version, std::string_view name) {
  // The writer puts the four-byte version header in front by itself, so only the body is written
  // here.
  DataWriter w(version);
  // This count has to agree with what RegisterFields adds for the same version, or the load is
  // refused.
  w.writeInt32(version >= 500 ? 6 : 5);
  w.writeInt32(3);
  if (version >= 500) w.writeInt32(99);
  // Narrow members go out as raw bytes, since writeInt32 would use four bytes and shift all that
  // follows.
  int16_t s = 4;
  w.writeBytes(&s, 2);
  int8_t b = 1;
  w.writeBytes(&b, 1);
  for (int i = 0; i < 5; ++i) w.writeInt32(i + 1);
  double rate = 2.5;
  w.writeBytes(&rate, 8);
  // The string count, kept apart from the field count.
  w.writeInt32(2);
  w.writeString(name);
  w.writeString("");
  w.writeInt32(0);  // frames
  w.writeInt32(0);  // numbers
  if (version >= 600) w.writeInt32(0);
  w.writeInt32(0);               // texts
  for (int i = 0; i < 2; ++i) {  // pair: two bodies without a count
    // Each body is a field count of 2, the value i twice, and a string count of 0.
    w.writeInt32(2);
    w.writeInt32(i);
    w.writeInt32(i);
    w.writeInt32(0);
  }
  w.writeInt32(5);  // trailer
  return w.take();
}

class DataRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSerialization(); }
};

TEST_F(DataRecordTest, RoundTripKeepsEveryMemberAndByte) {
  Sample original = filledSample();
  std::vector<uint8_t> bytes = original.SaveToBytes();
  Sample copy;
  std::string error;
  ASSERT_TRUE(copy.LoadFromBytes(bytes, &error)) << error;
  EXPECT_EQ(copy.first, -5);
  EXPECT_EQ(copy.added500, 1234);
  EXPECT_EQ(copy.shortValue, -2);
  EXPECT_EQ(copy.byteValue, 7);
  EXPECT_EQ(copy.array[4], 40);
  // Exact comparison is right here: the double travels as its eight raw bytes, so no rounding
  // takes place.
  EXPECT_EQ(copy.rate, 0.1);
  EXPECT_EQ(copy.name, original.name);
  ASSERT_EQ(copy.frames.size(), 2u);
  EXPECT_EQ(copy.frames[1].duration, 4);
  EXPECT_EQ(copy.numbers, original.numbers);
  EXPECT_EQ(copy.flags, original.flags);
  EXPECT_EQ(copy.texts, original.texts);
  EXPECT_EQ(copy.pair[1].duration, 14);
  EXPECT_EQ(copy.trailer, 42);
  // Covers the members not compared above, such as file and the first frame, because a lost value
  // would change the bytes.
  EXPECT_EQ(copy.SaveToBytes(), bytes);
}

TEST_F(DataRecordTest, StringEncoding) {
  struct Case {
    std::string text;
    std::vector<uint8_t> encoded;
  };
  // The stored length includes the closing zero, so "ab" has length 3. The empty string is the
  // exception: length 1 with no byte after it.
  const Case cases[] = {
      {"", {1, 0, 0, 0}},
      {"ab", {3, 0, 0, 0, 'a', 'b', 0}},
      {std::string("x\0y", 3), {2, 0, 0, 0, 'x', 0}},  // cut at the first zero byte
  };
  for (const Case& c : cases) {
    DataWriter w;
    w.writeString(c.text);
    // Skips the version header that the writer put in front.
    std::vector<uint8_t> bytes(w.bytes().begin() + 4, w.bytes().end());
    EXPECT_EQ(bytes, c.encoded) << c.text;
  }
  // Reading L = 1 consumes nothing more; L = 0 is an empty string too.
  std::vector<uint8_t> stream = {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'h', 'i', 0};
  // The version is passed in, so the stream starts straight at the first string, without a header.
  DataReader r(stream, kDataVersion);
  EXPECT_EQ(r.readString(), "");
  EXPECT_EQ(r.readString(), "");
  EXPECT_EQ(r.readString(), "hi");
  EXPECT_TRUE(r.ok());
  // Had the length of 1 consumed a byte, the later lengths would be read askew and the end missed.
  EXPECT_TRUE(r.atEnd());
}

TEST_F(DataRecordTest, CarriageReturnsAreStripped) {
  std::vector<uint8_t> file = handBuiltSample(814, "line1\r\nline2\r\n");
  Sample s;
  ASSERT_TRUE(s.LoadFromBytes(file));
  EXPECT_EQ(s.name, "line1\nline2\n");
}

TEST_F(DataRecordTest, VersionHeaderDecidesLayout) {
  struct Case {
    uint32_t version;
    bool loads;
    int32_t added500;  // 77 = the default kept from the prototype
    bool tooNew;
  };
  // 500 and 499 lie on either side of the member's introduction, 815 is one above the newest
  // accepted version. The 815 body is well formed, so the header alone causes the refusal.
  const Case cases[] = {{815, false, 77, true},
                        {814, true, 99, false},
                        {500, true, 99, false},
                        {499, true, 77, false},
                        {113, true, 77, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Sample s;
    s.name = "before";
    // Kept as a LoadResult because it carries tooNew besides converting to bool.
    const LoadResult result = s.LoadFromBytes(handBuiltSample(c.version, "x"));
    const bool loaded = result;
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(result.tooNew, c.tooNew);
    EXPECT_EQ(s.added500, c.added500);
    EXPECT_EQ(s.name, c.loads ? "x" : "before");  // a refused file changes nothing
    if (!loaded) continue;
    EXPECT_EQ(s.first, 3);
    EXPECT_EQ(s.rate, 2.5);
    EXPECT_EQ(s.trailer, 5);
    // Written again in the current layout: 6 fields, the header 814, the bytes section present.
    std::vector<uint8_t> again = s.SaveToBytes();
    // Sizes are compared rather than bytes, since added500 is 77 or 99 depending on the source
    // version.
    EXPECT_EQ(again.size(), handBuiltSample(814, "x").size());
    // Joins the two low header bytes: 0x2E | 0x03 << 8 is 814.
    EXPECT_EQ(again[0] | again[1] << 8, 814);
    EXPECT_EQ(again[4], 6);
  }
}

TEST_F(DataRecordTest, LoadFailureMessages) {
  testing::TempDir dir;
  // The explicit length of 4 is needed: the text contains zero bytes and would otherwise end after
  // two.
  auto path = dir.write("Too.dat", std::string_view("\x2f\x03\x00\x00", 4));  // 815
  Sample s;
  const LoadResult tooNew = s.LoadFromPath(path);
  EXPECT_FALSE(tooNew);
  EXPECT_TRUE(tooNew.tooNew);
  EXPECT_EQ(
      LoadFailureMessage("data\\Too.dat", tooNew.tooNew),
      "data\\Too.dat の読み込みに失敗しました！\nソフトより上位のバージョンのファイルは使用できません。");
  // Failing to find a file must not count as too new, or the message would gain its second line
  // about versions.
  const LoadResult missing = s.LoadFromPath(dir / "missing.dat");
  EXPECT_FALSE(missing);
  EXPECT_FALSE(missing.tooNew);
  EXPECT_EQ(LoadFailureMessage("data\\x.dat", missing.tooNew), "data\\x.dat の読み込みに失敗しました！");
  EXPECT_FALSE(s.LoadFromPath(""));
}

TEST_F(DataRecordTest, CopyFromCopiesWholeArraysAndStrings) {
  Sample from = filledSample();
  Sample to;
  to.frames = {Frame(9, 9)};
  to.CopyFrom(from);
  // Wrapped in vectors because plain arrays would be compared by address.
  EXPECT_EQ(std::vector<int32_t>(to.array, to.array + 5), std::vector<int32_t>({0, 10, 20, 30, 40}));
  EXPECT_EQ(to.rate, 0.1);
  EXPECT_EQ(to.name, from.name);
  EXPECT_EQ(to.frames.size(), 1u);  // children are not part of the body
}

// Clear gives zero, not the constructor's default: added500 ends at 0 rather than 77.
TEST_F(DataRecordTest, ClearZeroesRegisteredMembers) {
  Sample s = filledSample();
  s.Clear();
  EXPECT_EQ(s.added500, 0);
  EXPECT_EQ(s.array[3], 0);
  EXPECT_EQ(s.name, "");
}

// Every damaged file fails with a reason and leaves a usable record: truncations at every
// byte, hostile counts and string lengths.
TEST_F(DataRecordTest, DamagedFilesFailCleanly) {
  std::vector<uint8_t> good = filledSample().SaveToBytes();
  // Stops one short of the full size, which is the single length that loads.
  for (size_t size = 0; size < good.size(); ++size) {
    Sample s;
    std::string error;
    EXPECT_FALSE(s.LoadFromBytes(std::span<const uint8_t>(good).first(size), &error)) << size;
    EXPECT_FALSE(error.empty());
  }
  // Works on a copy, so each case carries one fault. memcpy is used because offsets such as 47 are
  // not aligned for an int32.
  auto patched = [&](size_t offset, int32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
  };
  // Offsets in the file: the field count, the 39 field bytes, the string count, the first
  // string (4 + 7 bytes) and the empty one, two frames of 16 bytes, then the int32 array.
  constexpr size_t kFieldCount = 4, kStringCount = kFieldCount + 4 + 39, kFirstString = kStringCount + 4;
  // With the string count at 47 and the first string at 51, the frame count is at 51 + 11 + 4 = 66
  // and the number count at 66 + 4 + 32 = 102.
  constexpr size_t kFrameCount = kFirstString + 11 + 4, kNumbersCount = kFrameCount + 4 + 32;
  // Counts just beyond the layout (7 fields for 6, 3 strings for 2) are tried along with negative
  // and huge ones. The error must quote the bad value: 1 << 30 appears as 1073741824.
  const struct {
    size_t offset;
    int32_t value;
    const char* expect;
  } cases[] = {
      {kFieldCount, 7, "field count 7"},      {kFieldCount, -1, "field count -1"},
      {kStringCount, 3, "string count 3"},    {kFirstString, 0x7fffffff, "string length"},
      {kFirstString, -2, "string length -2"}, {kFrameCount, 1 << 30, "count 1073741824"},
      {kFrameCount, -3, "negative count -3"}, {kNumbersCount, 100000, "count 100000"},
  };
  for (const auto& c : cases) {
    Sample s;
    std::string error;
    EXPECT_FALSE(s.LoadFromBytes(patched(c.offset, c.value), &error)) << c.offset;
    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
  }
}

TEST_F(DataRecordTest, HostileListCountAllocatesNothingLarge) {
  DataWriter w;
  w.writeInt32(0x7ffffff0);
  w.writeInt32(0);
  std::vector<uint8_t> file = w.take();
  // DataReader takes the version as an argument, so the four header bytes are skipped by hand.
  DataReader in(std::span<const uint8_t>(file).subspan(4), kDataVersion);
  std::vector<Frame> frames(3);
  ReadList(in, frames);
  EXPECT_FALSE(in.ok());
  // The count claims over two billion frames with four bytes left. The list must not grow on the
  // strength of that claim.
  EXPECT_LE(frames.size(), 3u);
}

TEST_F(DataRecordTest, ListsResizeToTheFileCount) {
  std::vector<Frame> frames = {Frame(1, 1), Frame(2, 2), Frame(3, 3)};
  DataWriter w;
  std::vector<Frame> two = {Frame(5, 6), Frame(7, 8)};
  WriteList(w, two, ListFraming::ZeroPrefixed);
  std::vector<uint8_t> file = w.take();
  DataReader in(std::span<const uint8_t>(file).subspan(4), kDataVersion);
  // Must name the framing used for writing, since the stream does not say which one it has. The
  // three old frames shrink to the two stored.
  ReadList(in, frames, ListFraming::ZeroPrefixed);
  ASSERT_TRUE(in.ok()) << in.error();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].pattern, 7);
  EXPECT_TRUE(in.atEnd());
}

// A list read into a fixed array takes what fits and refuses a count beyond it.
TEST_F(DataRecordTest, FixedArraysTakeAtMostTheirSize) {
  // Two records fill the array exactly; the third has no slot, so the read must fail instead of
  // dropping it.
  for (size_t written : {2u, 3u}) {
    std::vector<Frame> list = {Frame(5, 6), Frame(7, 8), Frame(9, 10)};
    list.resize(written);
    DataWriter w;
    WriteList(w, list);
    std::vector<uint8_t> file = w.take();
    DataReader in(std::span<const uint8_t>(file).subspan(4), kDataVersion);
    std::array<Frame, 2> items;
    // Gives ReadList a list-like view of the array; what is read lands in items, as the check
    // below shows.
    FixedRecordsOf<Frame, 2> view(items);
    ReadList(in, view);
    EXPECT_EQ(in.ok(), written == 2) << written;
    if (written == 2) {
      EXPECT_EQ(items[1].pattern, 7);
    }
  }
}

}  // namespace
}  // namespace kestrova::records
