#pragma once
// Drawing measured against memcpy in the same run: each iteration draws once and copies the
// same number of 32-bit pixels, both timed on this thread's CPU clock (the machine is shared,
// and wall time would count other programs' turns).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Reports frame_us, memcpy_us and ratio_to_memcpy.
template <typename Draw>
void drawAgainstMemcpy(benchmark::State& state, size_t pixels, Draw&& draw) {
  std::vector<uint32_t> from(pixels), to(pixels);
  double frameSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    const double t0 = cpuSeconds();
    draw();
    const double t1 = cpuSeconds();
    std::memcpy(to.data(), from.data(), pixels * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    const double t2 = cpuSeconds();
    frameSeconds += t1 - t0;
    copySeconds += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameSeconds / n * 1e6;
  state.counters["memcpy_us"] = copySeconds / n * 1e6;
  state.counters["ratio_to_memcpy"] = frameSeconds / copySeconds;
}
