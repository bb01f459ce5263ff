// Sixty seconds of dense General MIDI music with eight sound effects, rendered by our mixer,
// against the fluidsynth command-line fast renderer on the same file and soundfont, and the
// effects alone against real time.
#include "platform/paths.h"
#include "sound/bgm_manager.h"
#include "sound/fluid_output.h"
#include "sound/mixer.h"
#include "sound/ogg_player.h"
#include "sound/smf_writer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace kestrova::sound;
namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kBlock = 1024;
constexpr const char* kSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

struct Workspace {
  fs::path dir;
  fs::path midi;
  fs::path emptyMidi;
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "kestrova_bench_XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs::create_directories(dir / "bgm");
    midi = dir / "bgm" / "Dense.mid";
    emptyMidi = dir / "bgm" / "Empty.mid";
    write(midi, denseSong());
    SmfWriter empty(0, 480);
    empty.addTrack().end();
    write(emptyMidi, empty.bytes());
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Sixteen channels, a two-note chord on every channel every sixteenth note at 120 bpm.
  static std::vector<uint8_t> denseSong() {
    SmfWriter w(1, 480);
    w.addTrack().tempo(0, 500000).end(static_cast<uint32_t>(kSeconds * 2 * 480));
    for (int ch = 0; ch < 16; ++ch) {
      auto& t = w.addTrack();
      uint8_t status = static_cast<uint8_t>(ch);
      t.event(0, {static_cast<uint8_t>(0xC0 | status), static_cast<uint8_t>(ch * 8)});
      t.event(0, {static_cast<uint8_t>(0xB0 | status), 7, 90});
      int steps = kSeconds * 8;  // sixteenth notes at 2 beats per second
      for (int s = 0; s < steps; ++s) {
        uint8_t key = static_cast<uint8_t>(ch == 9 ? 35 + s % 20 : 40 + (s * 7 + ch * 3) % 40);
        t.event(0, {static_cast<uint8_t>(0x90 | status), key, 90});
        t.event(0, {static_cast<uint8_t>(0x90 | status), static_cast<uint8_t>(key + 4), 80});
        t.event(110, {static_cast<uint8_t>(0x80 | status), key, 0});
        t.event(0, {static_cast<uint8_t>(0x80 | status), static_cast<uint8_t>(key + 4), 0});
        t.event(10, {static_cast<uint8_t>(0xB0 | status), 10, static_cast<uint8_t>(s % 128)});
      }
      t.end();
    }
    return w.bytes();
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

double fluidsynthSeconds = 0.0;
double fluidsynthCpuSeconds = 0.0;

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Wall-clock seconds of a command; its processor seconds in `cpu`.
double wallSeconds(const std::string& command, double* cpu = nullptr) {
  double cpuBefore = childrenCpuSeconds();
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpu) *cpu = childrenCpuSeconds() - cpuBefore;
  return rc == 0 ? s : -1.0;
}

// Eight effects of half a second, each started again as soon as it ends.
void addEffects(Mixer& mixer) {
  mixer.resizeTable(8);
  for (int e = 0; e < 8; ++e) {
    auto samples = std::make_shared<SampleBuffer>(static_cast<size_t>(kRate / 2) * 2);
    for (size_t i = 0; i < samples->size(); ++i)
      (*samples)[i] = static_cast<int16_t>(8000 * std::sin(0.01 * (e + 1) * static_cast<double>(i)));
    mixer.setEntry(e, "effect", samples, 2, -500);
    mixer.play(e);
  }
}

void renderSeconds(Mixer& mixer, int seconds) {
  std::vector<int16_t> out(kBlock * 2);
  int blocks = seconds * kRate / kBlock;
  for (int b = 0; b < blocks; ++b) {
    if (b % 22 == 0)
      for (int e = 0; e < 8; ++e) mixer.play(e);
    mixer.render(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_FluidsynthCommandLine(benchmark::State& state) {
  Workspace& w = workspace();
  std::string base = std::string("fluidsynth -ni -q -r 44100 -T raw -F ") + (w.dir / "out.raw").string() +
                     " " + kSoundfont + " ";
  double startupCpu = 0.0;
  double startup = wallSeconds(base + w.emptyMidi.string() + " >/dev/null 2>&1", &startupCpu);
  double best = 1e9;
  double bestCpu = 1e9;
  for (auto _ : state) {
    double cpu = 0.0;
    double s = wallSeconds(base + w.midi.string() + " >/dev/null 2>&1", &cpu);
    if (s < 0) {
      state.SkipWithError("fluidsynth failed");
      return;
    }
    best = std::min(best, s);
    bestCpu = std::min(bestCpu, cpu);
    state.SetIterationTime(s);
  }
  fluidsynthCpuSeconds = std::max(bestCpu - startupCpu, 1e-6);
  state.counters["render_cpu_s"] = fluidsynthCpuSeconds;
  // The start-up (loading the soundfont) is not rendering; our side loads it outside the clock.
  fluidsynthSeconds = std::max(best - std::max(startup, 0.0), 1e-6);
  state.counters["startup_s"] = startup;
  state.counters["render_s"] = fluidsynthSeconds;
  state.counters["realtime_factor"] = kSeconds / fluidsynthSeconds;
}

void BM_MidiWithEightEffects(benchmark::State& state) {
  Workspace& w = workspace();
  kestrova::paths::PathResolver resolver(w.dir);
  Mixer mixer(kRate);
  std::shared_ptr<FluidSynthOutput> synth = FluidSynthOutput::create(kRate, kSoundfont);
  if (!synth) {
    state.SkipWithError("no soundfont");
    return;
  }
  BgmManager::Backends backends;
  backends.createOggPlayer = [&] { return createVorbisOggPlayer(resolver, kRate); };
  BgmManager bgm(mixer, resolver, synth, backends);
  bgm.start(1, defaultOggNames(), defaultMidiNames(), kMusicEntryCount);
  bgm.registerEntry(kMusicStage, "bgm\\Dense.mid", 100);
  addEffects(mixer);
  double best = 1e9;
  double bestCpu = 1e9;
  for (auto _ : state) {
    bgm.play(0, kMusicStage, true, false, true);
    double cpuStart = threadCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    renderSeconds(mixer, kSeconds);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    bestCpu = std::min(bestCpu, threadCpuSeconds() - cpuStart);
    state.SetIterationTime(s);
  }
  state.counters["realtime_factor"] = kSeconds / best;
  state.counters["render_cpu_s"] = bestCpu;
  // Target: at most 1.3. The processor-time ratio is the steadier one on a shared machine.
  if (fluidsynthSeconds > 0) state.counters["ratio_to_fluidsynth"] = best / fluidsynthSeconds;
  if (fluidsynthCpuSeconds > 0) state.counters["cpu_ratio_to_fluidsynth"] = bestCpu / fluidsynthCpuSeconds;
}

void BM_EightEffectsAlone(benchmark::State& state) {
  Mixer mixer(kRate);
  addEffects(mixer);
  double best = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    renderSeconds(mixer, kSeconds);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  state.counters["realtime_factor"] = kSeconds / best;  // target >= 200
}

BENCHMARK(BM_FluidsynthCommandLine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiWithEightEffects)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightEffectsAlone)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
