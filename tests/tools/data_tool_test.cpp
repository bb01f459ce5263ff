/*
 * Runs the dump, pack and check commands in-process; each call passes an argument list and gets
 * back the exit status and the text of two streams. The fixture writes a sample project into a
 * temporary folder, and a test then rewrites the files it wants in another version, shortened or
 * with odd bytes. The main proof is a round trip: a file is dumped to JSON, the JSON is packed to
 * a second file, and the bytes of both must agree.
 */
#include "data_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/temp_dir.h"
#include "platform/files.h"
#include "record_json.h"
#include "records/file_types.h"
#include "records/fixture_builder.h"
#include "records/stage_fixtures.h"

namespace kestrova::datatool {
namespace {

using records::DatabaseFileNames;
using records::StoredPath;
using testing::TempDir;

// A status of 0 means success. The streams are kept apart because tests parse out as JSON, so a
// warning mixed into it would break them.
struct Result {
  int status;
  std::string out, err;
};

Result run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = Run(args, out, err);
  return {status, out.str(), err.str()};
}

class DataToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records::InitSerialization();
    ASSERT_TRUE(records::WriteProjectFiles(dir.path(), db, records::SampleSystem()));
  }
  std::vector<std::string> projectFiles() const {
    std::vector<std::string> names(DatabaseFileNames().begin(), DatabaseFileNames().end());
    names.push_back(records::kSystemFileName);
    return names;
  }
  // dump FILE > JSON; pack JSON OUT; returns OUT's bytes.
  std::string dumpAndPack(const std::filesystem::path& file) {
    // These checks are EXPECT because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    Result dumped = run({"dump", file.string()});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    auto json = dir.write("out/dump.json", dumped.out);
    // The packed file keeps its name but goes under out/, so packing does not overwrite the file
    // that was dumped.
    auto packed = dir / ("out/" + file.filename().string());
    Result result = run({"pack", json.string(), packed.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return dir.read("out/" + file.filename().string());
  }

  TempDir dir;
  records::ProjectDatabase db = records::SampleDatabase();
};

TEST_F(DataToolTest, DumpThenPackReproducesEveryFileType) {
  records::SystemData system = records::SampleSystem();
  system.systemTexts[3] = "line 1\r\nline 2";  // as a Windows editor stores multi-line texts
  // SetUp has already written the project without this text, so it is written again.
  ASSERT_TRUE(records::WriteProjectFiles(dir.path(), db, system));
  for (const std::string& stored : projectFiles()) {
    SCOPED_TRACE(stored);
    auto path = StoredPath(dir.path(), stored);
    // Binary mode matters for the comparison: text mode on Windows would turn \r\n into \n while
    // reading.
    std::ifstream in(path, std::ios::binary);
    std::string original((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(dumpAndPack(path), original);
  }
}

// As stored, an old file keeps its version and layout and none of the load-time conversions:
// pack gives it back byte for byte. As loaded, it is what the player makes of it.
TEST_F(DataToolTest, OldFilesDumpAsStoredOrAsLoaded) {
  db.animeSets[1].animations.resize(2);  // a set of two animations, as sets before 128 were
  const struct {
    const char* stored;
    uint32_t version;
  } cases[] = {
      {"data\\database\\AnimeSet.dat", 127}, {"data\\database\\Bgm.dat", 813}, {"data\\System.dat", 186}};
  records::SystemData system = records::SampleSystem();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(records::WriteProjectFiles(dir.path(), db, system, c.version));
    auto path = StoredPath(dir.path(), c.stored);
    std::ifstream in(path, std::ios::binary);
    std::string original((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(dumpAndPack(path), original);
    EXPECT_EQ(Json::parse(run({"dump", path.string()}).out)["version"], c.version);
  }
  auto animeSets = StoredPath(dir.path(), "data\\database\\AnimeSet.dat");
  // The last pass of the loop left this file in version 186, so it is written again in 127 to get
  // the two-animation layout.
  ASSERT_TRUE(records::WriteDatabaseFile(animeSets, db.animeSets, 127));
  Json stored = Json::parse(run({"dump", animeSets.string()}).out)["data"];
  EXPECT_EQ(stored["entries"][1]["animations"].size(), 2u);
  auto bgm = StoredPath(dir.path(), "data\\database\\Bgm.dat");
  ASSERT_TRUE(records::WriteDatabaseFile(bgm, db.bgms, 813));
  // A member that version 813 did not store is left out of the dump, not shown with a default
  // value.
  EXPECT_FALSE(Json::parse(run({"dump", bgm.string()}).out)["data"]["entries"][1].contains("volume"));
  // The same file has two animations as stored and four as loaded: loading fills in indexes 2 and
  // 3, and the version reported becomes the current one.
  Result loaded = run({"dump", "--as-loaded", animeSets.string()});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  Json json = Json::parse(loaded.out);
  EXPECT_EQ(json["version"], records::kDataVersion);
  EXPECT_EQ(json["data"]["entries"][1]["animations"].size(), 4u);
  EXPECT_EQ(json["data"]["entries"][1]["animations"][3]["name"], "飛行移動");
}

TEST_F(DataToolTest, DumpNamesMembersAndKeepsUnconvertibleBytes) {
  db.sounds[1].name = "\x81";  // a lone lead byte: not Shift-JIS text
  auto path = StoredPath(dir.path(), DatabaseFileNames()[8]);
  ASSERT_TRUE(records::WriteDatabaseFile(path, db.sounds));
  Result dumped = run({"dump", path.string()});
  ASSERT_EQ(dumped.status, 0);
  Json json = Json::parse(dumped.out);
  EXPECT_EQ(json["type"], "Sound");
  // Bytes that do not convert to text are given as hex in an object, so pack can restore them
  // exactly.
  EXPECT_EQ(json["data"]["entries"][1]["name"]["sjis"], "81");
  EXPECT_EQ(json["data"]["entries"][1]["wavFile"], "wave\\Jump.wav");
  // The first non-string field has no name here, so its key is # and its position counted from 1.
  EXPECT_EQ(json["data"]["entries"][1]["#1"], 6);
  std::ifstream in(path, std::ios::binary);
  std::string original((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(dumpAndPack(path), original);

  Result system = run({"dump", StoredPath(dir.path(), records::kSystemFileName).string()});
  Json s = Json::parse(system.out)["data"];
  EXPECT_EQ(s["title"], "ケストロヴァの冒険");
  EXPECT_EQ(s["titleMenu"][0]["label"], "はじめから");
  EXPECT_EQ(s["iniKeys"][0]["name"], "Direct3D");
}

TEST_F(DataToolTest, CheckPrintsThePlayersMessages) {
  auto sound = StoredPath(dir.path(), DatabaseFileNames()[8]);
  Result good = run({"check", sound.string()});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  records::WorldMap map;
  records::CommonPalette palette;
  ASSERT_TRUE(records::SaveFixture(dir / "data/WorldMap.dat", map));
  ASSERT_TRUE(records::SaveFixture(dir / "data/CommonPalette.cplt4", palette));
  Result whole = run({"check", dir.path().string()});
  EXPECT_EQ(whole.status, 0) << whole.out << whole.err;

  // Version 815 is newer than the tool reads, so the refusal comes from the version and not from
  // the short body.
  records::DataWriter newer(815);
  newer.writeInt32(0);
  files::writeAtomic(sound, newer.bytes());
  Result tooNew = run({"check", sound.string()});
  EXPECT_NE(tooNew.status, 0);
  EXPECT_NE(
      tooNew.out.find("の読み込みに失敗しました！\nソフトより上位のバージョンのファイルは使用できません。"),
      std::string::npos)
      << tooNew.out;
  Result project = run({"check", dir.path().string()});
  EXPECT_NE(project.status, 0);
  // Checking a directory names the file by its stored path with backslashes and then adds a line
  // for the database as a whole. The single-file check below uses the path it was given.
  EXPECT_NE(project.out.find("data\\database\\Sound.dat の読み込みに失敗しました！\nソフトより上位"),
            std::string::npos)
      << project.out;
  EXPECT_NE(project.out.find("データベースの読み込みに失敗…"), std::string::npos);

  auto system = StoredPath(dir.path(), records::kSystemFileName);
  std::filesystem::resize_file(system, 50);
  Result damaged = run({"check", system.string()});
  EXPECT_NE(damaged.status, 0);
  EXPECT_NE(damaged.out.find(system.string() + " の読み込みに失敗しました！"), std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.out.find("truncated"), std::string::npos) << damaged.out;
}

// A string with bytes after its zero byte reads as the text before it: dumped, with a warning
// that pack will not give those bytes back.
TEST_F(DataToolTest, AValueStoredOtherwiseThanTheWriterWouldIsDumpedWithAWarning) {
  records::DataWriter file;
  for (int32_t v : {1, 1, 0, 2, 5}) file.writeInt32(v);  // one entry: one field, two strings
  file.writeBytes("ab\0cd", 5);
  file.writeInt32(1);
  auto path = dir.write("odd/Sound.dat", file.bytes());
  Result dumped = run({"dump", path.string()});
  // The loss is a warning on err, so the status stays 0 and out still parses.
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(Json::parse(dumped.out)["data"]["entries"][0]["name"], "ab");
  EXPECT_NE(dumped.err.find("gives other bytes from byte 20 on"), std::string::npos) << dumped.err;
}

TEST_F(DataToolTest, BadInputsFailWithAMessage) {
  int files = 0;
  auto json = [&](std::string_view text) {
    // The table below is built completely before the first run, so each text needs a file of its
    // own: in1.json, in2.json and so on.
    return dir.write("in" + std::to_string(++files) + ".json", text).string();
  };
  auto out = (dir / "out.dat").string();
  // Each expect is a fragment of the message on err. Some inputs sit just past a limit: 4294967296
  // is 2^32, one more than 32 bits hold, and the hex string "8" is half a byte. The two dump cases
  // name files that do not exist, and the first still fails for its unknown name.
  const struct {
    std::vector<std::string> args;
    const char* expect;
  } cases[] = {
      {{"dump", (dir / "unknown.bin").string()}, "not known"},
      {{"dump", (dir / "Sound.dat").string()}, "の読み込みに失敗しました！"},
      {{"pack", json("{"), out}, "parse"},
      {{"pack", json(R"({"type":"Nope","data":{}})"), out}, "no file type named Nope"},
      {{"pack", json(R"({"type":"Sound","data":{"entries":[{"#1":"x"}]}})"), out}, "$.entries[0].#1"},
      {{"pack", json(R"({"type":"Sound","data":{"entries":[{"#1":4294967296}]}})"), out}, "out of range"},
      {{"pack", json(R"({"type":"CharaEffect","data":{"entries":[{"params":[1,2]}]}})"), out}, "array of 5"},
      {{"pack", json(R"({"type":"Sound","data":{"entries":[{"name":{"sjis":"8"}}]}})"), out}, "odd number"},
      {{"pack", json(R"({"type":"Sound","data":{"entries":[{"nmae":"x"}]}})"), out}, "$.entries[0].nmae"},
      {{"pack", json(R"({"type":"Sound","version":815,"data":{}})"), out}, "refuses newer"},
      {{"pack", json(R"({"type":"Sound","version":-1,"data":{}})"), out}, "\"version\""},
      {{"frobnicate"}, "usage"},
  };
  for (const auto& c : cases) {
    Result result = run(c.args);
    EXPECT_NE(result.status, 0) << c.args[0];
    EXPECT_NE(result.err.find(c.expect), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace kestrova::datatool
