// fuzz-seeds OUT DEMO_SOURCES: writes a starting corpus for every fuzz target into
// OUT/corpus_<target>/, from the files the project's own writers make: the demo project and
// the record fixtures (old layouts included). A fuzzer that starts from valid files reaches
// the deep parts of its reader within seconds instead of minutes.
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "input/input_script.h"
#include "kestrova-demo/demo_project.h"
#include "platform/files.h"
#include "records/database.h"
#include "records/file_types.h"
#include "records/key_config.h"
#include "records/script_records.h"
#include "records/stage_fixtures.h"

namespace fs = std::filesystem;
using namespace kestrova;

namespace {

// libFuzzer is run with -max_len=65536; longer seeds would only be cut.
constexpr size_t kMaxSeedBytes = 65536;

// Writes seeds below one output folder and counts them for each target. The counts also make the
// file names, so one Corpus has to serve the whole run: a second one would start again at seed_1
// and reuse names.
class Corpus {
 public:
  explicit Corpus(fs::path out) : out_(std::move(out)) {}

  // Adds `bytes` to the corpus of `target`, after an optional selector byte.
  bool add(const std::string& target, const std::vector<uint8_t>& bytes,
           std::optional<uint8_t> selector = {}) {
    std::vector<uint8_t> seed;
    if (selector) seed.push_back(*selector);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    // A seed that is too long is skipped but still reported as success, so it does not fail the
    // run. The selector counts too: 65536 bytes fit alone, but not with a selector in front.
    if (seed.size() > kMaxSeedBytes) return true;
    fs::path dir = out_ / ("corpus_" + target);
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The count rises before the write, so a target's first file is seed_1 and a failed write
    // still uses up its number.
    int n = ++counts_[target];
    bool ok = files::writeAtomic(dir / ("seed_" + std::to_string(n)), seed);
    if (!ok) std::fprintf(stderr, "fuzz-seeds: cannot write into %s\n", dir.c_str());
    return ok;
  }
  // Adds up the numbers handed out, which includes failed writes but not seeds skipped for their
  // length.
  int total() const {
    int sum = 0;
    for (const auto& [target, n] : counts_) sum += n;
    return sum;
  }

 private:
  fs::path out_;
  std::map<std::string, int> counts_;
};

// Changes only A to Z, whatever the locale, so the bytes of non-ASCII characters in UTF-8 stay as
// they are.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Routes one file by its name to the targets that read it.
bool route(Corpus& corpus, const fs::path& file) {
  auto bytes = files::readAll(file, kMaxSeedBytes);
  if (!bytes) return true;  // too large for a seed
  const std::string name = file.filename().string();
  const std::string ext = lower(file.extension().string());
  // kestrova-data reads every file type; the selector is the type's place in its list.
  const auto& types = records::FileTypes();
  // Does not stop at the first match: a file whose name fits several types gives one seed for
  // each, and then goes on to the checks below for its own target.
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i].matches(name) && !corpus.add("tool_data", *bytes, static_cast<uint8_t>(i))) return false;
  }
  const auto& databases = records::DatabaseFileNames();
  for (size_t i = 0; i < databases.size(); ++i) {
    std::string stored = databases[i];
    // Keeps what follows the last backslash of the stored name. Without a backslash rfind gives
    // npos, and npos + 1 wraps to 0, so the whole name is compared. The index becomes the
    // selector, so the list has to keep the order of the cases in fuzz/records_database.cpp.
    if (name == stored.substr(stored.rfind('\\') + 1) && file.parent_path().filename() == "database")
      return corpus.add("records_database", *bytes, static_cast<uint8_t>(i));
  }
  // One stage file seeds two targets; the second is not tried when the first could not be written.
  if (name.find(".stg4_") != std::string::npos)
    return corpus.add("records_stage", *bytes) && corpus.add("stage_world", *bytes);
  if (name.find(".rpl4_") != std::string::npos) return corpus.add("records_replay", *bytes);
  if (ext == ".rkg") return corpus.add("records_ranking", *bytes);
  if (ext == ".cplt4") return corpus.add("records_palette", *bytes);
  if (name.rfind("WorldMap", 0) == 0 && ext == ".dat") return corpus.add("records_world_map", *bytes);
  if (name == "System.dat") return corpus.add("records_system", *bytes);
  // The selectors 0 to 3 of this and the next three lines match the switch in
  // fuzz/records_user_data.cpp, so both have to change together.
  if (name.rfind("Story", 0) == 0) return corpus.add("records_user_data", *bytes, 0);
  if (name == "Boot.dat") return corpus.add("records_user_data", *bytes, 1);
  if (name == "Window.dat") return corpus.add("records_user_data", *bytes, 2);
  if (name == "Option.dat") return corpus.add("records_user_data", *bytes, 3);
  if (name == "System.ini") return corpus.add("records_system_ini", *bytes);
  if (ext == ".bmp") return corpus.add("bmp", *bytes);
  if (ext == ".wav") return corpus.add("wav", *bytes);
  if (ext == ".mid") return corpus.add("midi", *bytes);
  return true;
}

// Shot records of every formation and movement type, member by member as a stage stores them,
// then two sword frames: the input of fuzz_stage_shots.
std::vector<uint8_t> shotSeed() {
  std::vector<uint8_t> out;
  // Appends the low bytes of v, lowest first: 40 with a width of 4 gives 40, 0, 0, 0. The cast to
  // unsigned before the shift makes negative values come out in two's complement, so -1 gives
  // bytes of 255.
  auto append = [&](int64_t v, size_t width) {
    for (size_t b = 0; b < width; ++b)
      out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b)));
  };
  // Four is the most shots the target reads. With fewer, it would take the sword frames below for
  // the start of another shot.
  for (int k = 0; k < 4; ++k) {
    records::cEdShot shot;
    shot.set(records::cEdShot::kCount, 3 + k);
    // Gives 0, 1, 4 and 5 for k from 0 to 3.
    shot.set(records::cEdShot::kFormation, k + (k > 1 ? 2 : 0));
    shot.set(records::cEdShot::kFormationValues, 1, 0);
    shot.set(records::cEdShot::kFormationValues, 2, 1);
    shot.set(records::cEdShot::kFormationValues, 1, 2);
    shot.set(5, 3 * k);  // direction
    shot.set(13, 1);     // one clone more
    shot.set(records::cEdShot::kGroup, 0);
    shot.set(records::cEdShot::kMoveType, 1 + 2 * k);
    shot.set(records::cEdShot::kMoveValues, 1, 0);
    shot.set(records::cEdShot::kMoveValues, 4, 1);
    shot.set(records::cEdShot::kSpeed, 40);
    shot.set(records::cEdShot::kPower, 2);
    const records::RecordLayout& layout = shot.layout();
    // Members are numbered from 1, so memberCount itself is included. An array member is written
    // value after value, the order in which fill in fuzz/stage_shots.cpp reads it.
    for (int m = 1; m <= layout.memberCount(); ++m)
      for (int i = 0; i < layout.member(m).count; ++i)
        append(shot.get(m, i), static_cast<size_t>(layout.member(m).width));
  }
  // Twenty values of 4 bytes make two sword frames, as the target reads ten for each.
  for (int32_t v : {0, 2, 0, 0, 24, 16, 4, 0, 0, 0, 2, 1, 1, 0, 24, 16, 0, 4, 0, 0}) append(v, 4);
  return out;
}

bool routeTree(Corpus& corpus, const fs::path& root) {
  bool ok = true;
  std::error_code ec;
  // The &= still calls route after a failure, so one bad write does not keep the other files from
  // becoming seeds. A root that cannot be opened gives an empty walk and sets ec, which makes the
  // result false.
  for (const auto& entry : fs::recursive_directory_iterator(root, ec))
    if (entry.is_regular_file()) ok &= route(corpus, entry.path());
  return ok && !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz-seeds OUT DEMO_SOURCES\n");
    return 2;
  }
  records::InitSerialization();
  fs::path out = argv[1];
  fs::path work = out / "seed-sources";
  std::error_code ec;
  // An earlier run that returned early leaves its sources here, and the walk would turn those old
  // files into seeds.
  fs::remove_all(work, ec);
  std::string error;
  if (!demo::buildDemoProject(work / "demo", argv[2], error)) {
    std::fprintf(stderr, "fuzz-seeds: the demo project could not be built: %s\n", error.c_str());
    return 1;
  }
  if (!records::WriteFixtureFiles(work / "fixtures")) {
    std::fprintf(stderr, "fuzz-seeds: the fixtures could not be written\n");
    return 1;
  }
  Corpus corpus(out);
  // The fixtures are not walked when the demo tree failed, but the additions after this line run
  // either way and only fold their result into ok.
  bool ok = routeTree(corpus, work / "demo") && routeTree(corpus, work / "fixtures");

  auto keys = KeyConfig::defaults().toBytes();
  ok &= corpus.add("key_config", std::vector<uint8_t>(keys.begin(), keys.end()));
  // The distance from the start of the list is the type's index, the same selector that route
  // uses. It needs a pointer into that list, so the name has to be found.
  auto keyType = static_cast<uint8_t>(records::FindFileType("KeyConfig") - records::FileTypes().data());
  ok &= corpus.add("tool_data", std::vector<uint8_t>(keys.begin(), keys.end()), keyType);
  std::vector<InputFrame> frames;
  // The first value cycles through 0 to 8 and the second is the frame number: frame 10 gives 1 and
  // 10.
  for (uint16_t i = 0; i < 120; ++i)
    frames.push_back({static_cast<uint16_t>(i % 9), static_cast<uint16_t>(i & 0xFF)});
  std::string script = formatInputScript(frames);
  ok &= corpus.add("input_script", std::vector<uint8_t>(script.begin(), script.end()));
  for (std::string line :
       {"my.hp = my.hp - 10", "S3 = rand(1, 6)", "my.hp = (my.mhp * 2)", "C1 = 10 - 3 - 2",
        "tg.v1 = tg2.v2 % (1 + 1)", "sys.scrlx = rand(S1, (C2 + 3) * 2)", "pl.cid = 150 / 0"})
    ok &= corpus.add("script_code", std::vector<uint8_t>(line.begin(), line.end()));
  ok &= corpus.add("stage_shots", shotSeed());

  fs::remove_all(work, ec);
  std::printf("fuzz-seeds: %d seeds\n", corpus.total());
  return ok ? 0 : 1;
}
