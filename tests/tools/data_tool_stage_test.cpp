// kestrova-data over the stage, palette, world-map and player files, alone and in a project.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "common/temp_dir.h"
#include "data_tool.h"
#include "record_json.h"
#include "records/fixture_builder.h"
#include "records/key_config.h"
#include "records/stage_fixtures.h"

namespace kestrova::datatool {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The offset of the first difference (or the shorter size), for readable failures.
size_t firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // Equal strings give npos, so callers compare with that. \"abc\" and \"abd\" give 2, and so do
  // \"ab\" and \"abc\", where one is the start of the other.
  return i == a.size() && i == b.size() ? std::string::npos : i;
}

struct Result {
  int status;
  std::string out, err;
};

// Calls the tool's entry point within the test process and catches both output streams as strings.
// The arguments start at the command, without a program name.
Result run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = Run(args, out, err);
  return {status, out.str(), err.str()};
}

// Common ground for the tool tests: a temporary directory to work in, and helpers that write a
// record's bytes there and run commands on the file.
class StageToolTest : public ::testing::Test {
 protected:
  // Has to come before a record is built, saved or loaded; derived fixtures call this first in
  // their own SetUp().
  void SetUp() override { records::InitSerialization(); }

  // Returns the full path as a string, ready to be used as a command argument.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir.write(name, std::string(bytes.begin(), bytes.end())).string();
  }
  // dump [--type TYPE] FILE, then pack; the packed bytes.
  std::string dumpAndPack(const std::string& file, const std::string& type = "") {
    std::vector<std::string> args = {"dump", file};
    // Without a type the tool has to recognise the file by itself, which is part of what is being
    // tested.
    if (!type.empty()) args.insert(args.end(), {"--type", type});
    Result dumped = run(args);
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    // A warning counts as a failure here too: dumping a file as stored should have nothing to
    // report.
    EXPECT_EQ(dumped.err, "");
    // The same two output files are reused by each call, so a caller gets the packed bytes by
    // value and can go on to the next file.
    auto json = dir.write("out/dump.json", dumped.out);
    auto packed = dir / "out/packed";
    Result result = run({"pack", json.string(), packed.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return dir.read("out/packed");
  }
  // Returns the record's members alone. pack takes the whole document around them, so a test that
  // edits and packs parses the output itself.
  Json dumpData(const std::vector<std::string>& args) {
    Result dumped = run(args);
    EXPECT_EQ(dumped.status, 0) << dumped.out << dumped.err;
    return Json::parse(dumped.out)["data"];
  }

  TempDir dir;
};

// Every fixture, in the current layout and in older ones, and the files only the player writes.
TEST_F(StageToolTest, DumpThenPackGivesEveryFileBackByteForByte) {
  ASSERT_TRUE(records::WriteFixtureFiles(dir / "fixtures"));
  KeyConfig keys = KeyConfig::defaults();
  keys.bindings[5].reserved = 0xBEEF;  // bytes the player never reads stay as found
  auto block = keys.toBytes();
  dir.write("fixtures/KeyConfig.dat", std::vector<uint8_t>(block.begin(), block.end()));
  // What follows the last item is ignored by the player and kept by the tool.
  std::vector<uint8_t> trailing = records::BootSettings().SaveToBytes();
  trailing.insert(trailing.end(), {1, 2, 3});
  write("fixtures/trailing/Boot.dat", trailing);

  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "fixtures")) {
    if (!entry.is_regular_file()) continue;
    std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::string original = dir.read(fs::relative(entry.path(), dir.path()).string());
    // Files whose names begin with WorldMap are given their type explicitly; the rest go by what
    // the tool recognises.
    std::string type = name.starts_with("WorldMap") ? "WorldMap" : "";
    std::string packed = dumpAndPack(entry.path().string(), type);
    // Comparing an offset with npos keeps a failure short, where comparing the strings would print
    // two binary files.
    EXPECT_EQ(firstDifference(packed, original), std::string::npos)
        << packed.size() << " bytes packed, " << original.size() << " stored";
    ++files;
  }
  // A lower bound on the count, so the test cannot pass by finding an empty directory.
  EXPECT_GE(files, 13);
}

TEST_F(StageToolTest, KeyConfigIsAFileTypeOfItsOwn) {
  Result types = run({"types"});
  EXPECT_NE(types.out.find("KeyConfig KeyConfig.dat\n"), std::string::npos) << types.out;

  auto block = KeyConfig::defaults().toBytes();
  std::string path = write("user_data/KeyConfig.dat", std::vector<uint8_t>(block.begin(), block.end()));
  Json json = dumpData({"dump", path});
  // The third member has no name in the dump and appears under its number, as #3.
  EXPECT_EQ(json["bindings"][0], Json::parse(R"({"device": 8, "code": 37, "#3": 0})"));
  EXPECT_EQ(json["bindingCount"], 12);

  // A short file is what the player reads (zero-filled), but not a file pack could give back.
  std::string shortFile =
      write("short/KeyConfig.dat", std::vector<uint8_t>(block.begin(), block.begin() + 50));
  Result stored = run({"dump", shortFile});
  // Dumping as stored refuses the short file and names its size. With --as-loaded the same file is
  // accepted, and members past its end, such as the code of binding 6 and the enabled flag, come
  // out as 0.
  EXPECT_NE(stored.status, 0);
  EXPECT_NE(stored.err.find("50 bytes"), std::string::npos) << stored.err;
  Json loaded = dumpData({"dump", "--as-loaded", shortFile});
  EXPECT_EQ(loaded["bindings"][6]["code"], 0);
  EXPECT_EQ(loaded["enabled"], 0);
}

TEST_F(StageToolTest, AReplayDumpsAsItsStageSeedRunsAndPlayState) {
  // Four frames of direction and button words. Each column is run-length coded on its own:
  // directions 2, 2, 2, 0x8000 become the values 2 and -32768 with lengths 3 and 1, while buttons
  // 0, 0, 1, 1 become 0 and 1 with lengths 2 and 2. Both sets of lengths add up to the four
  // frames.
  const std::pair<uint16_t, uint16_t> input[] = {{2, 0}, {2, 0}, {2, 1}, {0x8000, 1}};
  records::ReplayFile replay =
      records::MakeReplay(records::SampleStage(), -3, input, records::SamplePlayState());
  Json json = dumpData({"dump", write("user_data/rpl4/forest.rpl4_814", replay.SaveToBytes())});
  EXPECT_EQ(json["stage"]["name"], "サンプルステージ");
  EXPECT_EQ(json["replay"]["seed"], -3);
  // The words are dumped as signed 16-bit numbers, so 0x8000 reads as -32768.
  EXPECT_EQ(json["replay"]["directions"], Json::parse("[2, -32768]"));
  EXPECT_EQ(json["replay"]["directionLengths"], Json::parse("[3, 1]"));
  EXPECT_EQ(json["replay"]["buttons"], Json::parse("[0, 1]"));
  EXPECT_EQ(json["replay"]["buttonLengths"], Json::parse("[2, 2]"));
  EXPECT_TRUE(json["playState"].is_object());
}

// Checks the names on the way out over a stage and a saved game, then edits one cell in the JSON
// and loads the packed file, so a name that is tied to the wrong member shows up in either
// direction.
TEST_F(StageToolTest, MembersAreNamedAndCellsAreObjects) {
  records::StageData stage = records::SampleStage();
  Json json = dumpData({"dump", write("forest.stg4_001", stage.SaveToBytes())});
  EXPECT_EQ(json["name"], "サンプルステージ");
  EXPECT_EQ(json["gravity"], 0.5);
  EXPECT_EQ(json["deletionAreas"][0]["leftDistance"], 4);
  const Json& hero = json["charas"][0];
  EXPECT_EQ(hero["cell"], Json::parse(R"({"x": 2, "y": 17})"));
  EXPECT_EQ(hero["control"], 0);
  const Json& enemy = json["paletteCharas"][2];
  const Json& walk = enemy["flows"][0];
  EXPECT_EQ(walk["trigger"], 0);
  EXPECT_EQ(walk["conditions"][0]["comparison"], 3);
  EXPECT_EQ(walk["keySteps"][0]["maxHold"], 30);
  EXPECT_EQ(walk["commands"][0]["move"]["speed"], 30);
  EXPECT_EQ(walk["commands"][0]["move"]["#31"], 0.5);  // a member left unnamed keeps its number
  EXPECT_EQ(walk["commands"][2]["shot"]["power"], 123456);
  EXPECT_EQ(walk["commands"][2]["condition"]["conditions"][0]["kind"], 2);

  records::PlayState state = records::SamplePlayState();
  Json saved = dumpData({"dump", write("Story01.dat", state.SaveToBytes())});
  EXPECT_EQ(saved["saveTime"]["year"], 2026);
  EXPECT_EQ(saved["saveTime"]["millisecond"], 250);
  EXPECT_EQ(saved["totalScore"], 12345);
  EXPECT_EQ(saved["results"][0]["bestScore"], 900);

  // Names go back in: an edited cell lands where the file keeps it.
  Json file = Json::parse(run({"dump", write("edit.stg4_001", stage.SaveToBytes())}).out);
  file["data"]["charas"][0]["cell"] = Json::parse(R"({"x": 7, "y": 8})");
  auto packed = dir / "edited.stg4_001";
  ASSERT_EQ(run({"pack", dir.write("edit.json", file.dump()).string(), packed.string()}).status, 0);
  records::StageData back;
  ASSERT_TRUE(back.LoadFromPath(packed));
  EXPECT_EQ(back.charas[0].cellX, 7);
  EXPECT_EQ(back.charas[0].cellY, 8);
}

// A small project: ten databases (eight music entries), System.dat, the world map, a common
// palette and a stage that relies on both.
class ProjectToolTest : public StageToolTest {
 protected:
  void SetUp() override {
    StageToolTest::SetUp();
    records::ProjectDatabase db = records::SampleDatabase();
    // Eight entries are numbered 0 to 7, so the stage's music number of 8 below is the first one
    // out of range.
    db.bgms.resize(8);
    system = records::SampleSystem();
    // The story slot test relies on these two settings: its challenge results are cut to 2 and its
    // lives become infinite.
    system.challengeWorlds = 2;
    system.infiniteLives = {1, 0, 0};
    ASSERT_TRUE(records::WriteProjectFiles(dir.path(), db, system));
    records::WorldMap map = records::SampleWorldMap();  // 24 x 16, start (9, 7)
    ASSERT_TRUE(records::SaveFixture(dir / "data/WorldMap.dat", map));
    records::CommonPalette common = records::SampleCommonPalette();
    ASSERT_TRUE(records::SaveFixture(dir / "data/CommonPalette.cplt4", common));

    stage = records::SampleStage();
    // A stage-palette block inheriting its graphic from common-palette entry 1 (pattern 5),
    // and the stage music set to the size of Bgm.dat.
    records::BlockDef linked = records::MakeBlock("継承", 9);
    linked.set(records::Definition::kLinkSource, records::kLinkCommon);
    linked.set(records::Definition::kLinkEntry, 1);
    linked.flags[2] = 1;
    stage.palette.blocks.push_back(linked);
    stage.set(records::StageData::kBgm, 8);
    stagePath = write("data/stg4/linked.stg4_001", stage.SaveToBytes());
  }

  records::SystemData system;
  records::StageData stage;
  std::string stagePath;
};

// Inside the project or alone, a plain dump must not resolve links or clamp values. Otherwise
// packing it would write 5 over the stored pattern 9 and 0 over the stored music number 8.
TEST_F(ProjectToolTest, AsStoredKeepsLinksAndValuesWhateverTheProjectHolds) {
  std::vector<uint8_t> original = stage.SaveToBytes();
  EXPECT_EQ(firstDifference(dumpAndPack(stagePath), std::string(original.begin(), original.end())),
            std::string::npos);
  // The same file alone, with no common palette anywhere.
  std::string alone = write("alone/linked.stg4_001", original);
  EXPECT_EQ(firstDifference(dumpAndPack(alone), std::string(original.begin(), original.end())),
            std::string::npos);

  Json stored = dumpData({"dump", stagePath});
  EXPECT_EQ(stored["bgm"], 8);
  const Json& block = stored["paletteBlocks"].back();
  EXPECT_EQ(block["linkSource"], 1);
  EXPECT_EQ(block["pattern"], 9);
}

// One stage is loaded four ways: dumped with the project complete, checked, dumped with the common
// palette removed, and dumped from another directory with the project named by -C.
TEST_F(ProjectToolTest, AsLoadedAppliesTheCommonPaletteAndTheDatabaseClamps) {
  Json loaded = dumpData({"dump", "--as-loaded", stagePath});
  EXPECT_EQ(loaded["bgm"], 0);  // not below the eight entries of Bgm.dat
  const Json& block = loaded["paletteBlocks"].back();
  EXPECT_EQ(block["linkSource"], 1);
  EXPECT_EQ(block["pattern"], 5);  // inherited from the common palette

  // Checked as the player loads it: taken, with what loading changes.
  Result check = run({"check", stagePath});
  // Changes made by loading do not count as a refusal: the status stays 0 and the changes are
  // listed under the OK line.
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find(stagePath + ": OK (loading changes"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("  $.bgm: 8 -> 0\n"), std::string::npos) << check.out;
  // Index 4 is the linked block, which SetUp() added at the end of the palette.
  EXPECT_NE(check.out.find("  $.paletteBlocks[4].pattern: 9 -> 5\n"), std::string::npos) << check.out;

  // Without the common palette the tool says so and goes on; the link cannot be resolved.
  fs::remove(dir / "data/CommonPalette.cplt4");
  Result without = run({"dump", "--as-loaded", stagePath});
  ASSERT_EQ(without.status, 0) << without.err;
  EXPECT_NE(without.err.find("lacks data\\CommonPalette.cplt4"), std::string::npos) << without.err;
  // With no palette to inherit from, the block keeps its own pattern of 9.
  EXPECT_EQ(Json::parse(without.out)["data"]["paletteBlocks"].back()["pattern"], 9);

  // -C names the project of a file kept elsewhere.
  records::CommonPalette common = records::SampleCommonPalette();
  // The palette removed above is put back first, because the project named by -C has to supply it.
  ASSERT_TRUE(records::SaveFixture(dir / "data/CommonPalette.cplt4", common));
  std::string elsewhere = write("elsewhere/linked.stg4_001", stage.SaveToBytes());
  Json named = dumpData({"dump", "--as-loaded", "-C", dir.path().string(), elsewhere});
  // Pattern 5 and music 0 both depend on project files, so together they show that the palette and
  // the database were found through -C.
  EXPECT_EQ(named["paletteBlocks"].back()["pattern"], 5);
  EXPECT_EQ(named["bgm"], 0);
}

// Three values in the slot disagree with the project: map column 30 on a map of 24, 3 lives left
// under infinite lives, and 5 challenge results for 2 challenge worlds. The plain dump keeps the
// column of 30, while loading corrects all three.
TEST_F(ProjectToolTest, AStorySlotLoadsAgainstTheMapAndTheSystemFile) {
  records::PlayState state = records::SamplePlayState();
  state.set(records::PlayState::kMapX, 30);  // beyond the 24-cell map
  state.set(records::PlayState::kLives, 3);
  state.set(records::PlayState::kLivesLeft, 3);
  state.challengeResults.resize(5);
  std::string path = write("user_data/story/Story03.dat", state.SaveToBytes());

  Json stored = dumpData({"dump", path});
  EXPECT_EQ(stored["mapX"], 30);
  Json loaded = dumpData({"dump", "--as-loaded", path});
  EXPECT_EQ(loaded["mapX"], 9);  // the map's start
  EXPECT_EQ(loaded["livesLeft"], records::PlayState::kInfiniteLives);
  EXPECT_EQ(loaded["challengeResults"].size(), 2u);
}

TEST_F(ProjectToolTest, CheckingAProjectGoesThroughEveryFileInLoadingOrder) {
  records::StageData heroless = stage;
  // A stage without placed characters has no hero and is refused, which gives the run its one
  // failure.
  heroless.charas.clear();
  write("data/stg4/heroless.stg4_001", heroless.SaveToBytes());
  write("user_data/Option.dat", records::OptionSettings().SaveToBytes());

  Result result = run({"check", dir.path().string()});
  EXPECT_EQ(result.status, 1);
  const std::string& out = result.out;
  size_t databases = out.find("data\\database\\AnimeSet.dat: OK");
  size_t option = out.find("user_data\\Option.dat: OK");
  size_t palette = out.find("data\\CommonPalette.cplt4: OK");
  size_t stageLine = out.find("data\\stg4\\linked.stg4_001: OK");
  // The positions in the output stand for the loading order: databases, then options, then the
  // common palette, then the stages that rely on it.
  EXPECT_LT(databases, option) << out;
  EXPECT_LT(option, palette) << out;
  EXPECT_LT(palette, stageLine) << out;
  EXPECT_NE(out.find("主人公が配置されていないのでプレイできません！"), std::string::npos) << out;
  // Sixteen is ten databases, System.dat, the world map, the common palette, Option.dat and two
  // stages. Adding a file to SetUp() changes this number.
  EXPECT_NE(out.find("16 files checked, 1 refused"), std::string::npos) << out;

  // The files the player cannot start without are reported with its own messages.
  fs::remove(dir / "data/stg4/heroless.stg4_001");
  fs::remove(dir / "data/WorldMap.dat");
  Result missing = run({"check", dir.path().string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("data\\WorldMap.dat の読み込みに失敗しました！"), std::string::npos)
      << missing.out;
  EXPECT_NE(missing.out.find("data\\WorldMap.dat のロードに失敗！"), std::string::npos) << missing.out;
}

TEST_F(ProjectToolTest, CheckReportsADamagedStage) {
  std::vector<uint8_t> bytes = stage.SaveToBytes(174);
  // Flips one bit of the last byte and leaves the length alone, so the damage has to be noticed
  // from the contents.
  bytes.back() ^= 0x10;
  std::string path = write("data/stg4/broken.stg4_001", bytes);
  Result result = run({"check", path});
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.out.find("ステージファイル " + path + " が破損しています！"), std::string::npos)
      << result.out;

  // The same XOR again restores the byte. The good copy then passes, which shows that the single
  // bit was the cause of the refusal and not the way the file was saved.
  bytes.back() ^= 0x10;
  Result good = run({"check", write("data/stg4/good.stg4_001", bytes)});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
}

}  // namespace
}  // namespace kestrova::datatool
