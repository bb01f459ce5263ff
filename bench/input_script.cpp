// Reading an hour of recorded input (216 000 frames): parse time as a ratio to a bare scan of the
// same text for line feeds, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "input/input_script.h"

namespace {

// Makes a long, repeatable input text from a fixed seed, then times parsing it against counting
// its line feeds. Both passes run back to back in each iteration on the same string, and their
// times are summed separately.
std::string hourOfInput() {
  std::vector<kestrova::InputFrame> frames;
  uint32_t state = 12345;
  uint16_t direction = 0, buttons = 0;
  for (int i = 0; i < 216000; ++i) {
    state = state * 214013u + 2531011u;
    // A direction lasts eight frames on average and buttons sixteen. A multiple of 16 is also one
    // of 8, so new buttons always come with a newly drawn direction.
    if ((state >> 16) % 8 == 0) direction = static_cast<uint16_t>((state >> 20) & 15);
    if ((state >> 16) % 16 == 0) buttons = static_cast<uint16_t>((state >> 8) & 255);
    frames.push_back({direction, buttons});
  }
  return kestrova::formatInputScript(frames);
}

size_t countLines(const std::string& text) {
  size_t lines = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  // At the end of the text the length is zero and memchr returns null, which ends the loop.
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
    ++lines;
    ++p;
  }
  return lines;
}

void BM_ParseInputScript(benchmark::State& state) {
  const std::string text = hourOfInput();
  using Clock = std::chrono::steady_clock;
  Clock::duration parseTime{}, scanTime{};
  size_t frames = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(countLines(text));
    const auto t1 = Clock::now();
    const auto script = kestrova::parseInputScript(text, "bench");
    const auto t2 = Clock::now();
    // Keeps the parse from being optimised away, outside the timed span.
    benchmark::DoNotOptimize(script.frames.data());
    frames = script.frames.size();
    scanTime += t1 - t0;
    parseTime += t2 - t1;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["ratio_to_line_scan"] =
      std::chrono::duration<double>(parseTime) / std::chrono::duration<double>(scanTime);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseInputScript)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
