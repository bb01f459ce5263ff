// Loading a large stage (300 x 100 cells, 20,000 placed blocks, 2,000 characters with 5 flows
// of 10 commands each), compared in the same run with a raw read of the same file, and the
// peak memory of a load compared with the memory the loaded stage keeps.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "platform/files.h"
#include "records/stage_fixtures.h"

namespace {

// Heap accounting for the memory figures: bytes live now and the highest value seen.
std::atomic<int64_t> liveBytes{0};
std::atomic<int64_t> peakBytes{0};

void noteAllocation(int64_t size) {
  int64_t now = liveBytes.fetch_add(size) + size;
  int64_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = size;
  noteAllocation(static_cast<int64_t>(size));
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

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
// load rate and how many raw reads one load costs.
void BM_LoadLargeStage(benchmark::State& state) {
  const auto& path = stageFile();
  double rawTime = 0, loadTime = 0;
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
    rawTime += seconds(t1 - t0);
    loadTime += seconds(t3 - t2);
  }
  state.counters["file_MB"] = double(bytes) / 1e6;
  state.counters["load_MB_per_s"] = double(bytes) * double(state.iterations()) / loadTime / 1e6;
  state.counters["raw_MB_per_s"] = double(bytes) * double(state.iterations()) / rawTime / 1e6;
  state.counters["load_over_raw"] = loadTime / rawTime;  // target: within 10
}
BENCHMARK(BM_LoadLargeStage)->Unit(benchmark::kMillisecond)->Iterations(5);

// Peak heap during a load against the heap the loaded stage keeps (target: under 4).
void BM_LoadPeakMemory(benchmark::State& state) {
  const auto& path = stageFile();
  double ratio = 0, keptMB = 0;
  for (auto _ : state) {
    int64_t before = liveBytes.load();
    peakBytes.store(before);
    records::StageData stage;
    records::LoadStageFile(path, "bench", stage, true);
    int64_t kept = liveBytes.load() - before;
    int64_t peak = peakBytes.load() - before;
    ratio = double(peak) / double(kept);
    keptMB = double(kept) / 1e6;
    benchmark::DoNotOptimize(stage.blocks.data());
  }
  state.counters["loaded_MB"] = keptMB;
  state.counters["peak_over_loaded"] = ratio;
}
BENCHMARK(BM_LoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
