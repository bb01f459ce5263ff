// Loading a large stage (300 x 100 cells, 20,000 placed blocks, 2,000 characters with 5 flows
// of 10 commands each), compared in the same run with a raw read of the same file, and the
// peak memory of a load compared with the memory the loaded stage keeps.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "heap_counter.h"
#include "platform/files.h"
#include "records/stage_fixtures.h"

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;

const std::filesystem::path& stageFile() {
  static const std::filesystem::path path = [] {
    records::InitSerialization();
    records::StageData stage = records::LargeStage(300, 100, 20000, 2000, 5, 10);
    auto p = std::filesystem::temp_directory_path() /
             ("kestrova-bench-" + std::to_string(::getpid()) + ".stg4_001");
    records::SaveStageFile(p, stage);
    std::atexit([] { std::filesystem::remove(stageFile()); });
    return p;
  }();
  return path;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Each iteration reads the file raw, then loads it as the player does; the counters give the
// load rate and how many raw reads one load costs. Both sides take their best time: the machine
// is shared, and the minimum is what the code costs.
void BM_LoadLargeStage(benchmark::State& state) {
  const auto& path = stageFile();
  double rawTime = 1e9, loadTime = 1e9;
  size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto raw = files::readAll(path);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(raw->data());
    bytes = raw->size();
    raw.reset();
    records::StageData stage;
    auto t2 = Clock::now();
    bool ok = records::LoadStageFile(path, "bench", stage, true) == records::StageLoadResult::Ok;
    auto t3 = Clock::now();
    if (!ok) state.SkipWithError("the stage did not load");
    benchmark::DoNotOptimize(stage.charas.data());
    rawTime = std::min(rawTime, seconds(t1 - t0));
    loadTime = std::min(loadTime, seconds(t3 - t2));
  }
  state.counters["file_MB"] = double(bytes) / 1e6;
  state.counters["load_MB_per_s"] = double(bytes) / loadTime / 1e6;
  state.counters["raw_MB_per_s"] = double(bytes) / rawTime / 1e6;
  state.counters["load_over_raw"] = loadTime / rawTime;  // target: within 10
}
BENCHMARK(BM_LoadLargeStage)->Unit(benchmark::kMillisecond)->Iterations(10);

// Peak heap during a load against the heap the loaded stage keeps (target: under 4).
void BM_LoadPeakMemory(benchmark::State& state) {
  const auto& path = stageFile();
  double ratio = 0, keptMB = 0;
  for (auto _ : state) {
    records::StageData* stage = nullptr;
    bench::HeapUse use = bench::measureHeap([&] {
      stage = new records::StageData;
      records::LoadStageFile(path, "bench", *stage, true);
    });
    benchmark::DoNotOptimize(stage->blocks.data());
    delete stage;
    ratio = use.peakOverKept();
    keptMB = double(use.kept) / 1e6;
  }
  state.counters["loaded_MB"] = keptMB;
  state.counters["peak_over_loaded"] = ratio;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
