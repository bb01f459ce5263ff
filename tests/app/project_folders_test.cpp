#include "app/project_folders.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(ProjectFolders, CreatesTheWholeTreeAndKeepsWhatExists) {
  TempDir dir;
  dir.write("bmp/keep.bmp", "x");
  createProjectFolders(dir.path());
  for (const char* folder : kProjectFolders) {
    std::string p = folder;
    for (char& c : p)
      if (c == '\\') c = '/';
    EXPECT_TRUE(fs::is_directory(dir / p)) << p;
  }
  EXPECT_EQ(dir.read("bmp/keep.bmp"), "x");
  // A file where a folder should be is left alone; the rest is still made.
  TempDir blocked;
  blocked.write("user_data", "not a folder");
  createProjectFolders(blocked.path());
  EXPECT_TRUE(fs::is_regular_file(blocked / "user_data"));
  EXPECT_TRUE(fs::is_directory(blocked / "data/stg4/old_ver"));
}

TEST(DataFolder, MissingDataIsMadeFromDefaultOnlyWhenTheAnswerIsYes) {
  struct Case {
    bool haveData, haveDefault, answer, ok, asked;
  } cases[] = {
      {true, false, false, true, false},   // data present: nothing asked
      {false, false, true, false, false},  // neither: the program ends
      {false, true, false, false, true},   // default present, answered no
      {false, true, true, true, true},     // default present, answered yes: copied
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.haveData) dir.write("data/System.dat", "d");
    if (c.haveDefault) dir.write("default/database/a.dat", "a");
    bool asked = false;
    bool ok = prepareDataFolder(dir.path(), [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(asked, c.asked);
    if (c.haveDefault && c.answer) {
      EXPECT_EQ(dir.read("data/database/a.dat"), "a");
    }
    if (!c.ok) {
      EXPECT_FALSE(fs::exists(dir / "data"));
    }
  }
}

TEST(DataFolder, AFailedCopyLeavesNoHalfMadeDataFolder) {
  TempDir dir;
  dir.write("default/database/a.dat", "a");
  // A link to nothing cannot be copied.
  fs::create_symlink(dir / "nowhere", dir / "default/broken.dat");
  EXPECT_FALSE(prepareDataFolder(dir.path(), [] { return true; }));
  EXPECT_FALSE(fs::exists(dir / "data"));
}

TEST(NewestNumberedCopy, TakesTheHighestExistingNumber) {
  std::set<std::string> files = {"data\\stg4\\s1.stg4_000", "data\\stg4\\s1.stg4_007",
                                 "data\\stg4\\s1.stg4_012", "data\\stg4\\s1.stg4_1000", "a.b/s2.stg4_999"};
  auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  struct Case {
    const char* given;
    const char* expected;
  } cases[] = {
      {"data\\stg4\\s1.stg4", "data\\stg4\\s1.stg4_012"},
      {"data\\stg4\\s1.stg4_003", "data\\stg4\\s1.stg4_012"},  // any extension is replaced
      {"data\\stg4\\s1", "data\\stg4\\s1.stg4_012"},           // no extension: one is added
      {"a.b/s2.stg", "a.b/s2.stg4_999"},                       // a dot in a folder name is no extension
      {"data\\stg4\\none.stg4", "data\\stg4\\none.stg4"},      // nothing found: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(newestNumberedCopy(c.given, exists), c.expected) << c.given;
}

}  // namespace
}  // namespace kestrova::app
