// Loading a large stage (300 x 100 cells, 20,000 placed blocks, 2,000 characters with 5 flows
// of 10 commands each), compared in the same run with a raw read of the same file, and the
// peak memory of a load compared with the memory the loaded stage keeps.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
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

// CPU time of this thread: on a shared machine the wall clock also counts the other programs
// (a raw read fits in one time slice, a load does not).
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each iteration reads the file raw, then loads it as the player does; the counters give the
// load rate and how many raw reads one load costs. Both sides take their best time: the machine
// is shared, and the minimum is what the code costs.
void BM_LoadLargeStage(benchmark::State& state) {
  const auto& path = stageFile();
  double rawTime = 1e9, loadTime = 1e9, rawCpu = 1e9, loadCpu = 1e9;
  size_t bytes = 0;
  for (auto _ : state) {
    const double c0 = threadSeconds();
    auto t0 = Clock::now();
    auto raw = files::readAll(path);
    auto t1 = Clock::now();
    const double c1 = threadSeconds();
    benchmark::DoNotOptimize(raw->data());
    bytes = raw->size();
    raw.reset();
    records::StageData stage;
    const double c2 = threadSeconds();
    auto t2 = Clock::now();
    bool ok = records::LoadStageFile(path, "bench", stage, true) == records::StageLoadResult::Ok;
    auto t3 = Clock::now();
    const double c3 = threadSeconds();
    if (!ok) state.SkipWithError("the stage did not load");
    benchmark::DoNotOptimize(stage.charas.data());
    rawTime = std::min(rawTime, seconds(t1 - t0));
    loadTime = std::min(loadTime, seconds(t3 - t2));
    rawCpu = std::min(rawCpu, c1 - c0);
    loadCpu = std::min(loadCpu, c3 - c2);
  }
  state.counters["file_MB"] = double(bytes) / 1e6;
  state.counters["load_MB_per_s"] = double(bytes) / loadTime / 1e6;
  state.counters["raw_MB_per_s"] = double(bytes) / rawTime / 1e6;
  state.counters["load_over_raw"] = loadTime / rawTime;    // target: within 10
  state.counters["cpu_load_over_raw"] = loadCpu / rawCpu;  // the same in this thread's CPU time
}
BENCHMARK(BM_LoadLargeStage)->Unit(benchmark::kMillisecond)->Iterations(20);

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
