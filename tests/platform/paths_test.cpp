/*
 * Checks text conversion between Shift-JIS and UTF-8, path lookup below a root folder, and
 * whole-file reads and writes. The text tests use plain strings, and the others each make their
 * own TempDir, so no test depends on another. Bad input is expected to give an empty or false
 * result, or a replacement character. One read test needs Linux's /proc.
 */
#include "platform/paths.h"
#include "common/temp_dir.h"
#include "platform/files.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using testing::TempDir;

TEST(Text, ShiftJisRoundTripsAndKeepsTrailByte5C) {
  // "ソフト" has 0x5C as the trail byte of its first character.
  std::string sjis = "\x83\x5c\x83\x74\x83\x67";
  EXPECT_EQ(text::sjisToUtf8(sjis), "ソフト");
  EXPECT_EQ(text::utf8ToSjis("ソフト"), sjis);
  EXPECT_EQ(text::sjisToUtf8("plain"), "plain");
}

TEST(Text, BrokenShiftJisNeverThrowsAwayTheRest) {
  // 0x83 is a lead byte with nothing after it: the lenient form yields U+FFFD, the strict one no
  // result.
  EXPECT_EQ(text::sjisToUtf8(std::string("a\x83", 2)), "a\xEF\xBF\xBD");
  EXPECT_FALSE(text::sjisToUtf8Strict(std::string("a\x83", 2)));
  // The literal is split because 'b' is a hex digit and would extend the \x80 escape. The
  // four-byte character becomes a single '?'.
  EXPECT_EQ(text::utf8ToSjis("a\xF0\x9F\x98\x80"
                             "b"),
            "a?b");
}

TEST(PathResolver, MatchesComponentsCaseInsensitivelyAndConvertsBackslashes) {
  TempDir dir;
  dir.write("BMP/Back/Sky.BMP", "x");
  dir.write("BMP/ソフト.bmp", "y");
  paths::PathResolver resolver(dir.path());
  auto found = resolver.findUtf8("bmp\\back\\sky.bmp");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir.path() / "BMP/Back/Sky.BMP");
  // Stored as Shift-JIS whose trail byte is '\'.
  auto sjis = resolver.find("bmp\\\x83\x5c\x83\x74\x83\x67.bmp");
  ASSERT_TRUE(sjis);
  EXPECT_EQ(sjis->filename(), "ソフト.bmp");
  EXPECT_FALSE(resolver.findUtf8("bmp\\missing.bmp"));
}

TEST(PathResolver, RefusesPathsLeavingTheProject) {
  TempDir dir;
  paths::PathResolver resolver(dir.path() / "project");
  // "data\..\..\x" goes down one level and up two, ending above the root although it starts
  // inside.
  for (const char* bad : {"..\\secret", "data\\..\\..\\x", "/etc/passwd", "C:\\x", ".."})
    EXPECT_FALSE(resolver.forWritingUtf8(bad)) << bad;
}

TEST(Files, AtomicWriteReplacesAndBoundedReadRefusesLargeFiles) {
  TempDir dir;
  auto path = dir / "save.dat";
  ASSERT_TRUE(files::writeAtomic(path, std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(files::writeAtomic(path, std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(files::readAll(path), (std::vector<uint8_t>{4, 5}));
  // The file holds two bytes; over the limit means no result, not a shortened one.
  EXPECT_FALSE(files::readAll(path, 1));
  // Only save.dat may remain, so a leftover temporary file would fail here.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_FALSE(files::writeAtomic(dir / "no/such/folder/x", std::vector<uint8_t>{1}));
}

// Sizes around the limit and the read-ahead byte, and files whose reported size is not their
// length (pseudo-files report 0; a pipe reports nothing).
TEST(Files, BoundedReadAtEverySizeAndSource) {
  TempDir dir;
  struct Case {
    size_t bytes;
    uint64_t limit;
    bool read;
  };
  for (Case c : {Case{0, 10, true}, Case{10, 10, true}, Case{11, 10, false}, Case{200000, 200000, true},
                 Case{200001, 200000, false}}) {
    std::vector<uint8_t> data(c.bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    auto path = dir / "f.bin";
    ASSERT_TRUE(files::writeAtomic(path, data));
    auto read = files::readAll(path, c.limit);
    ASSERT_EQ(read.has_value(), c.read) << c.bytes << " bytes, limit " << c.limit;
    if (c.read) {
      EXPECT_EQ(*read, data);
    }
  }
  auto status = files::readAll("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_GT(status->size(), 100u);  // reported as 0 bytes, read whole
  // With a reported size of 0, the limit has to be applied to the bytes actually read.
  EXPECT_FALSE(files::readAll("/proc/self/status", 10));
}

}  // namespace
}  // namespace kestrova
