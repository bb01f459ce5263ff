// MIDI music rendered by our mixer against the fluidsynth command-line fast renderer, like for
// like: both are separate processes that load the same soundfont (the one the player itself
// chooses), read the same song and write the same length of audio to a WAV file; the runs
// alternate, and the ratio of their processor times is reported with its spread. Beside it,
// the sound effects alone and the music with eight effects against real time.
//
// Our side is this program started again with --render-child: it renders through the music
// manager and the mixer in frames of 735 samples, as --audio-out does.
#include "platform/paths.h"
#include "sound/bgm_manager.h"
#include "sound/fluid_output.h"
#include "sound/mixer.h"
#include "sound/ogg_player.h"
#include "sound/smf_writer.h"
#include "sound/wav_writer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace kestrova::sound;
namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int kBlock = 1024;
constexpr int kFrameSamples = 735;  // one game frame at 60 frames per second
constexpr int kPairs = 7;
constexpr const char* kSongName = "bgm\\Dense.mid";

// Sixteen channels, a two-note chord on every channel every sixteenth note at 120 bpm.
std::vector<uint8_t> denseSong() {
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

struct Workspace {
  fs::path dir;
  fs::path midi;
  std::string soundfont = findSoundfont({});  // what the player takes without a setting
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "kestrova_bench_XXXXXX").string();
    dir = mkdtemp(pattern.data());
    fs::create_directories(dir / "bgm");
    midi = dir / "bgm" / "Dense.mid";
    std::vector<uint8_t> bytes = denseSong();
    std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// The music manager playing the dense song once, as the player's music requests do.
struct MusicRig {
  kestrova::paths::PathResolver resolver;
  Mixer mixer{kRate};
  std::shared_ptr<FluidSynthOutput> synth;
  std::unique_ptr<BgmManager> bgm;

  MusicRig(const fs::path& project, const std::string& soundfont, bool loop) : resolver(project) {
    synth = FluidSynthOutput::create(kRate, soundfont);
    if (!synth) return;
    BgmManager::Backends backends;
    backends.createOggPlayer = [this] { return createVorbisOggPlayer(resolver, kRate); };
    bgm = std::make_unique<BgmManager>(mixer, resolver, synth, backends);
    bgm->start(1, defaultOggNames(), defaultMidiNames(), kMusicEntryCount);
    bgm->registerEntry(kMusicStage, kSongName, 100);
    bgm->play(0, kMusicStage, loop, false, true);
  }
  bool ok() const { return bgm != nullptr; }
};

// --render-child PROJECT SOUNDFONT OUT.wav FRAMES: loads everything, renders FRAMES stereo
// frames of the song into OUT.wav and ends. Exit status 0 on success.
int renderChild(char** argv) {
  const fs::path project = argv[2];
  const std::string soundfont = argv[3];
  const fs::path out = argv[4];
  const long long frames = std::atoll(argv[5]);
  MusicRig rig(project, soundfont, false);
  if (!rig.ok() || frames <= 0) return 3;
  WavFileWriter writer;
  if (!writer.open(out, kRate, Mixer::kChannels)) return 4;
  std::vector<int16_t> block(kFrameSamples * Mixer::kChannels);
  for (long long done = 0; done < frames;) {
    int n = static_cast<int>(std::min<long long>(kFrameSamples, frames - done));
    rig.mixer.render(block.data(), n);
    writer.append(block.data(), static_cast<size_t>(n));
    done += n;
  }
  return writer.finish() ? 0 : 4;
}

struct ChildCost {
  bool ok = false;
  double wall = 0.0;  // seconds
  double cpu = 0.0;   // user + system seconds of the child
};

ChildCost runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ChildCost cost;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return cost;
  if (pid == 0) {
    std::FILE* devnull = std::fopen("/dev/null", "w");
    if (devnull) {
      dup2(fileno(devnull), STDOUT_FILENO);
      dup2(fileno(devnull), STDERR_FILENO);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return cost;
  cost.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return cost;
}

// Stereo 16-bit frames of a raw file, and of a WAV file of the canonical 44-byte layout.
long long rawFrames(const fs::path& raw) {
  std::error_code ec;
  auto size = fs::file_size(raw, ec);
  return ec ? -1 : static_cast<long long>(size / 4);
}
long long wavFrames(const fs::path& wav) {
  std::error_code ec;
  auto size = fs::file_size(wav, ec);
  return ec || size < 44 ? -1 : static_cast<long long>((size - 44) / 4);
}

// The largest sample magnitude of a 16-bit file from byte `offset` on: a render that came out
// silent would be cheap for the wrong reason.
int peak(const fs::path& file, std::streamoff offset) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(offset);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int best = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    best = std::max(best, std::abs(v));
  }
  return best;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_MidiAgainstFluidsynth(benchmark::State& state) {
  Workspace& w = workspace();
  if (w.soundfont.empty()) {
    state.SkipWithError("no soundfont");
    return;
  }
  state.SetLabel(w.soundfont);
  // fluidsynth writes raw 16-bit stereo, so its length is exact; ours writes a WAV file.
  const fs::path theirsOut = w.dir / "fluidsynth.raw";
  const fs::path oursOut = w.dir / "ours.wav";
  const std::vector<std::string> theirs = {
      "fluidsynth",       "-ni",       "-q",           "-r", "44100", "-T", "raw", "-F",
      theirsOut.string(), w.soundfont, w.midi.string()};
  // fluidsynth renders until the last voice has died away; ours renders exactly as much.
  if (!runChild(theirs).ok) {
    state.SkipWithError("fluidsynth failed");
    return;
  }
  const long long frames = rawFrames(theirsOut);
  const std::vector<std::string> ours = {fs::read_symlink("/proc/self/exe").string(),
                                         "--render-child",
                                         w.dir.string(),
                                         w.soundfont,
                                         oursOut.string(),
                                         std::to_string(frames)};

  std::vector<double> cpuRatios, wallRatios, theirCpu, ourCpu;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      // Alternated, and the order swapped every pair, so a machine that speeds up or slows
      // down during the run weighs on both sides alike.
      ChildCost a, b;
      if (pair % 2 == 0) {
        a = runChild(theirs);
        b = runChild(ours);
      } else {
        b = runChild(ours);
        a = runChild(theirs);
      }
      if (!a.ok || !b.ok || wavFrames(oursOut) != frames || rawFrames(theirsOut) != frames) {
        state.SkipWithError("a render failed or wrote another length");
        return;
      }
      cpuRatios.push_back(b.cpu / std::max(a.cpu, 1e-6));
      wallRatios.push_back(b.wall / std::max(a.wall, 1e-6));
      theirCpu.push_back(a.cpu);
      ourCpu.push_back(b.cpu);
    }
    state.SetIterationTime(median(ourCpu));
  }
  const int oursPeak = peak(oursOut, 44);
  const int theirsPeak = peak(theirsOut, 0);
  if (oursPeak == 0 || theirsPeak == 0) {
    state.SkipWithError("a render came out silent");
    return;
  }
  state.counters["ours_peak"] = oursPeak;
  state.counters["fluidsynth_peak"] = theirsPeak;
  const double audioSeconds = static_cast<double>(frames) / kRate;
  state.counters["audio_s"] = audioSeconds;
  state.counters["fluidsynth_cpu_ms_per_audio_s"] = 1000 * median(theirCpu) / audioSeconds;
  state.counters["ours_cpu_ms_per_audio_s"] = 1000 * median(ourCpu) / audioSeconds;
  // Target: at most 1.3. Processor time is the steadier figure on a shared machine.
  state.counters["cpu_ratio"] = median(cpuRatios);
  state.counters["cpu_ratio_min"] = *std::min_element(cpuRatios.begin(), cpuRatios.end());
  state.counters["cpu_ratio_max"] = *std::max_element(cpuRatios.begin(), cpuRatios.end());
  state.counters["wall_ratio"] = median(wallRatios);
  state.counters["wall_ratio_min"] = *std::min_element(wallRatios.begin(), wallRatios.end());
  state.counters["wall_ratio_max"] = *std::max_element(wallRatios.begin(), wallRatios.end());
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

void BM_MidiWithEightEffects(benchmark::State& state) {
  Workspace& w = workspace();
  MusicRig rig(w.dir, w.soundfont, true);
  if (!rig.ok()) {
    state.SkipWithError("no soundfont");
    return;
  }
  addEffects(rig.mixer);
  double best = 1e9;
  for (auto _ : state) {
    rig.bgm->play(0, kMusicStage, true, false, true);
    auto start = std::chrono::steady_clock::now();
    renderSeconds(rig.mixer, kSeconds);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  state.counters["realtime_factor"] = kSeconds / best;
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

BENCHMARK(BM_MidiAgainstFluidsynth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MidiWithEightEffects)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightEffectsAlone)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--render-child") == 0) return renderChild(argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
