/*
 * A play is either recorded or watched, decided by the game mode in the flow state, and both use
 * sets_[0]. When recording, startRecording empties that set and record appends one frame of input
 * per call. When watching, load fills it from a file and nextInput reads it back through cursor_.
 * load has to succeed before anything can be watched, because it sets watched_, which playback and
 * readStage depend on.
 */
#include "scenes/replays.h"

#include "diag/error_box.h"
#include "diag/report_log.h"

namespace kestrova::scenes {

namespace {
constexpr int kSoundDecide = 1;
}

Replays::Replays(FileService& files, GameFlow& flow, SoundService& sound)
    : files_(files), flow_(flow), sound_(sound) {}

// The replay mode alone is not enough: watched_ stays empty until a load has succeeded.
bool Replays::playback() const {
  return flow_.state().gameMode == kModeReplay && !watched_.empty();
}

bool Replays::recording() const {
  return files_.system().replayEnabled != 0 && flow_.state().gameMode != kModeReplay;
}

bool Replays::savesEnabled() const {
  return recording();
}

uint32_t Replays::seed() const {
  return static_cast<uint32_t>(sets_[0].replay.seed);
}

// Decodes the watched file again, so the caller gets a fresh stage. On failure the error is shown
// and `stage` is left as it was.
bool Replays::readStage(records::StageData& stage) {
  records::ReplayFile file;
  file.stage.context = {&files_.commonPalette().palette, nullptr, records::SizesOf(files_.database())};
  std::string message;
  if (!records::LoadReplayFile(watched_, watched_.string(), file, &message)) {
    diag::errorBox(message);
    return false;
  }
  stage = std::move(file.stage);
  return true;
}

bool Replays::nextInput(uint16_t& direction, uint16_t& buttons) {
  return cursor_.next(sets_[0].replay, direction, buttons);
}

void Replays::startRecording(uint32_t seed) {
  // The previous attempt must move to set 1 before set 0 is replaced, or it would be lost.
  sets_[1] = std::move(sets_[0]);
  sets_[0] = ReplaySet();
  // The record holds a signed seed and seed() casts it back, so 0xFFFFFFFF is kept as -1 and comes
  // out unchanged.
  sets_[0].replay.seed = static_cast<int32_t>(seed);
  sets_[0].snapshot = flow_.playState();
  sets_[0].stage = files_.freeStage();
}

void Replays::record(uint16_t direction, uint16_t buttons) {
  sets_[0].replay.recordFrame(direction, buttons);
}

void Replays::close() {
  // watched_ is kept, so playback() stays true after the close while the replay mode lasts.
  if (!playback()) return;
  cursor_ = {};
  if (onEnd_) onEnd_();
}

std::string Replays::defaultName() const {
  const paths::PathResolver& resolver = files_.resolver();
  return records::DefaultReplayName(flow_.playState().text(records::PlayState::kResultKey),
                                    records::CurrentSaveTime(),
                                    [&](const std::string& name) { return resolver.find(name).has_value(); });
}

// Only says whether the set can be saved and plays the decide sound; saveChosen does the writing.
bool Replays::saveHotkey(int set) {
  const ReplaySet& chosen = sets_[static_cast<size_t>(set & 1)];
  if (!savesEnabled() || chosen.replay.empty()) return false;
  sound_.playSound(kSoundDecide);
  return true;
}

bool Replays::saveChosen(int set, const std::filesystem::path& path) {
  if (save(set, path)) return true;
  diag::errorBox(path.string() + " の保存に失敗しました！");
  flow_.requestClose();
  return false;
}

bool Replays::save(int set, const std::filesystem::path& path) {
  ReplaySet& chosen = sets_[static_cast<size_t>(set & 1)];
  records::ReplayFile file;
  file.stage = chosen.stage;
  file.replay = chosen.replay;
  file.playState = chosen.snapshot;
  file.hasPlayState = true;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const bool ok = file.SaveToPath(path);
  // defaultName asks this resolver which names are taken, so it is invalidated after the write.
  files_.resolver().invalidate();
  if (ok) diag::reportf("replay saved: %s", path.string().c_str());
  return ok;
}

bool Replays::load(const std::filesystem::path& path, std::string* message) {
  records::ReplayFile file;
  file.stage.context = {&files_.commonPalette().palette, nullptr, records::SizesOf(files_.database())};
  if (!records::LoadReplayFile(path, path.string(), file, message)) return false;
  // Copied here because the stage is moved into set 0 below.
  files_.freeStage() = file.stage;
  sets_[0] = ReplaySet();
  sets_[0].replay = std::move(file.replay);
  sets_[0].stage = std::move(file.stage);
  if (file.hasPlayState) {
    // The running play state's limits survive the replacement; those from the file are dropped.
    const records::PlayStateLimits limits = flow_.playState().limits;
    flow_.playState() = std::move(file.playState);
    flow_.playState().limits = limits;
  }
  watched_ = path;
  version_ = file.fileVersion;
  cursor_ = {};
  return true;
}

}  // namespace kestrova::scenes
