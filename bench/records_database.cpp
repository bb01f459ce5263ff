// Loading a full project database against reading the same bytes raw.
//
// The project is built by the fixture builder and written to a temporary folder; the raw read
// (readAll of the same eleven files) is timed in the same run, and the load is reported as a
// ratio to it ("ratio_to_raw_read"; the target is below 10). Both sides take their best time.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "heap_counter.h"
#include "platform/files.h"
#include "records/fixture_builder.h"

using namespace kestrova::records;
namespace fs = std::filesystem;

namespace {

// A large project: 300 animation sets of four animations of 12 frames, 1200 animations,
// 300 effects of 16 frames, 300 sword types of 8 frames and 500 entries of every other list.
ProjectDatabase largeDatabase() {
  ProjectDatabase db = SampleDatabase();
  Anime anime = MakeAnime("歩きアニメーション", {});
  for (int f = 0; f < 12; ++f) anime.frames.emplace_back(f, 2, f == 4);
  for (int i = 0; i < 300; ++i)
    db.animeSets.push_back(MakeAnimeSet("キャラクター", {anime, anime, anime, anime}, 8));
  for (int i = 0; i < 1200; ++i) db.animes.push_back(anime);
  Effect effect = MakeEffect("爆発エフェクト", "bmp\\Effect.bmp", 64, 64, {});
  for (int f = 0; f < 16; ++f) effect.frames.emplace_back(f, 1);
  for (int i = 0; i < 300; ++i) db.effects.push_back(effect);
  SwordType sword = db.swordTypes[1];
  sword.frames.resize(8);
  for (int i = 0; i < 300; ++i) db.swordTypes.push_back(sword);
  for (int i = 0; i < 500; ++i) {
    db.charaBitmaps.push_back(db.charaBitmaps[1]);
    db.charaEffects.push_back(db.charaEffects[1]);
    db.screenEffects.push_back(db.screenEffects[1]);
    db.pictures.push_back(db.pictures[1]);
    db.sounds.push_back(db.sounds[1]);
    db.bgms.push_back(db.bgms[1]);
  }
  return db;
}

struct Project {
  Project() {
    InitSerialization();
    char pattern[] = "/tmp/kestrova-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    WriteProjectFiles(root, largeDatabase(), SampleSystem());
    for (const char* name : DatabaseFileNames()) files.push_back(StoredPath(root, name));
    files.push_back(StoredPath(root, kSystemFileName));
    for (const auto& file : files) bytes += fs::file_size(file);
  }
  ~Project() { fs::remove_all(root); }

  // Seconds per raw read of all the files, best of several rounds.
  double rawReadSeconds() const {
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
      auto start = std::chrono::steady_clock::now();
      for (const auto& file : files) benchmark::DoNotOptimize(kestrova::files::readAll(file));
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  }

  fs::path root;
  std::vector<fs::path> files;
  uint64_t bytes = 0;
};

Project& theProject() {
  static Project project;
  return project;
}

void BM_LoadProjectDatabase(benchmark::State& state) {
  Project& project = theProject();
  double raw = project.rawReadSeconds();
  // Best times on both sides: the machine is shared, and the minimum is what the code costs.
  double best = 1e9;
  int64_t loads = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ProjectDatabase db;
    SystemData system;
    if (!LoadProjectDatabase(db, project.root) || !LoadSystemData(system, project.root)) {
      state.SkipWithError("load failed");
      break;
    }
    benchmark::DoNotOptimize(db);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ++loads;
  }
  state.SetBytesProcessed(static_cast<int64_t>(project.bytes) * loads);
  state.counters["file_bytes"] = static_cast<double>(project.bytes);
  state.counters["raw_read_MBps"] = static_cast<double>(project.bytes) / raw / 1e6;
  state.counters["load_MBps"] = static_cast<double>(project.bytes) / best / 1e6;
  if (loads) state.counters["ratio_to_raw_read"] = best / raw;
}
BENCHMARK(BM_LoadProjectDatabase)->Unit(benchmark::kMillisecond);

// Peak heap during a load against the heap the loaded database keeps (target: under 4).
void BM_LoadDatabasePeakMemory(benchmark::State& state) {
  Project& project = theProject();
  double ratio = 0, keptMB = 0;
  for (auto _ : state) {
    ProjectDatabase* db = nullptr;
    SystemData* system = nullptr;
    kestrova::bench::HeapUse use = kestrova::bench::measureHeap([&] {
      db = new ProjectDatabase;
      system = new SystemData;
      if (!LoadProjectDatabase(*db, project.root) || !LoadSystemData(*system, project.root))
        state.SkipWithError("load failed");
    });
    delete db;
    delete system;
    ratio = use.peakOverKept();
    keptMB = double(use.kept) / 1e6;
  }
  state.counters["file_bytes"] = static_cast<double>(project.bytes);
  state.counters["loaded_MB"] = keptMB;
  state.counters["peak_over_loaded"] = ratio;
}
BENCHMARK(BM_LoadDatabasePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
