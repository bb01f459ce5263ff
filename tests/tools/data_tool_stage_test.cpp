// kestrova-data over the stage, palette, world-map and player files.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "common/temp_dir.h"
#include "data_tool.h"
#include "records/stage_fixtures.h"

namespace kestrova::datatool {
namespace {

using testing::TempDir;

// The offset of the first difference (or the shorter size), for readable failures.
size_t firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i == a.size() && i == b.size() ? std::string::npos : i;
}

struct Result {
  int status;
  std::string out, err;
};

Result run(std::vector<std::string> args) {
  std::ostringstream out, err;
  int status = Run(args, out, err);
  return {status, out.str(), err.str()};
}

class StageToolTest : public ::testing::Test {
 protected:
  void SetUp() override { records::InitSerialization(); }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir.write(name, std::string(bytes.begin(), bytes.end())).string();
  }
  std::string dumpAndPack(const std::string& file, const std::string& name) {
    Result dumped = run({"dump", file});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    auto json = dir.write("out/dump.json", dumped.out);
    auto packed = dir / ("out/" + name);
    Result result = run({"pack", json.string(), packed.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return dir.read("out/" + name);
  }

  TempDir dir;
};

TEST_F(StageToolTest, DumpThenPackReproducesEveryFileType) {
  records::StageData stage = records::SampleStage();
  records::CommonPalette palette = records::SampleCommonPalette();
  records::WorldMap map = records::SampleWorldMap();
  records::PlayState state = records::SamplePlayState();
  records::BootSettings boot;
  records::WindowPlacement window;
  window.set(records::WindowPlacement::kWidth, 640);
  records::OptionSettings options;
  const std::pair<std::string, std::vector<uint8_t>> files[] = {
      {"forest.stg4_003", stage.SaveToBytes()}, {"CommonPalette.cplt4", palette.SaveToBytes()},
      {"WorldMap.dat", map.SaveToBytes()},      {"Story07.dat", state.SaveToBytes()},
      {"Challenge.dat", state.SaveToBytes()},   {"Boot.dat", boot.SaveToBytes()},
      {"Window.dat", window.SaveToBytes()},     {"Option.dat", options.SaveToBytes()}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::string path = write("in/" + name, bytes);
    std::string packed = dumpAndPack(path, name);
    EXPECT_EQ(firstDifference(packed, std::string(bytes.begin(), bytes.end())), std::string::npos)
        << packed.size() << " bytes packed, " << bytes.size() << " written";
  }
}

TEST_F(StageToolTest, OldFilesComeOutInTheCurrentLayout) {
  records::StageData stage = records::SampleStage();
  records::WorldMap map = records::SampleWorldMap();
  const std::pair<std::string, std::vector<uint8_t>> files[] = {{"old.stg4_001", stage.SaveToBytes(753)},
                                                                {"older.stg4_001", stage.SaveToBytes(172)},
                                                                {"WorldMap.dat", map.SaveToBytes(811)}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::string packed = dumpAndPack(write("in/" + name, bytes), name);
    uint32_t version;
    std::memcpy(&version, packed.data(), 4);
    EXPECT_EQ(version, records::kDataVersion);
    EXPECT_EQ(firstDifference(dumpAndPack(dir.write("again/" + name, packed).string(), name), packed),
              std::string::npos);
  }
}

TEST_F(StageToolTest, CheckReportsADamagedStage) {
  records::StageData stage = records::SampleStage();
  std::vector<uint8_t> bytes = stage.SaveToBytes(174);
  bytes.back() ^= 0x10;
  std::string path = write("data/stg4/broken.stg4_001", bytes);
  Result result = run({"check", path});
  EXPECT_NE(result.status, 0);
  EXPECT_NE((result.out + result.err).find("が破損しています！"), std::string::npos)
      << result.out << result.err;

  bytes.back() ^= 0x10;
  Result good = run({"check", write("data/stg4/good.stg4_001", bytes)});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
}

}  // namespace
}  // namespace kestrova::datatool
