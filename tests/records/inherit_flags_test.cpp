// Inherit flags behave as a byte vector on both sides of the inline capacity.
#include "records/inherit_flags.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrova::records {
namespace {

// Runs the same steps on the flags and on a std::vector and compares them after each one.
TEST(InheritFlagsTest, BehaveAsAByteVectorInlineAndOnTheHeap) {
  constexpr size_t kEdge = InheritFlags::kInline;
  for (size_t start : {size_t{0}, size_t{11}, kEdge - 1, kEdge, kEdge + 1, size_t{300}}) {
    SCOPED_TRACE(start);
    InheritFlags flags(start, 1);
    std::vector<uint8_t> expect(start, 1);
    auto check = [&](const char* step) {
      ASSERT_EQ(flags.size(), expect.size()) << step;
      EXPECT_TRUE(flags == expect) << step;
      InheritFlags copy = flags;
      EXPECT_TRUE(copy == expect) << step;
      InheritFlags moved = std::move(copy);
      EXPECT_TRUE(moved == expect) << step;
      EXPECT_TRUE(copy.empty()) << step;
      copy = moved;  // reused after the move
      EXPECT_TRUE(copy == expect) << step;
    };
    check("start");
    flags.push_back(7);
    expect.push_back(7);
    check("push_back");
    flags.insert(flags.begin() + static_cast<std::ptrdiff_t>(flags.size() / 2), 9);
    expect.insert(expect.begin() + static_cast<std::ptrdiff_t>(expect.size() / 2), 9);
    check("insert");
    for (size_t size : {kEdge + 2, kEdge, kEdge - 3, size_t{2}, kEdge + 5}) {
      flags.resize(size, 3);
      expect.resize(size, 3);
      check("resize");
    }
    flags.pop_back();
    expect.pop_back();
    check("pop_back");
    flags[1] = 5;
    expect[1] = 5;
    check("index");
    flags.assign(start, 4);
    expect.assign(start, 4);
    check("assign");
    const std::vector<uint8_t> bytes(kEdge + 7, 6);
    flags.assign(bytes.data(), bytes.data() + bytes.size());
    expect = bytes;
    check("assign bytes");
  }
}

}  // namespace
}  // namespace kestrova::records
