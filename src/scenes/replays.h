#pragma once
// Replays: every attempt at a stage is recorded (the current attempt in set 0, the one before
// in set 1), F1 and F2 save them, and a replay file plays back with the seed, the stage and the
// play state it was recorded with.
#include "records/replay.h"
#include "scenes/services.h"
#include "scenes/stage_scene.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova::scenes {

// One recorded attempt: its input and seed, the play state at its start and the stage it was
// played on.
struct ReplaySet {
  records::ReplayRecord replay;
  records::PlayState snapshot;
  records::StageData stage;
};

class Replays final : public StageReplay {
 public:
  Replays(FileService& files, GameFlow& flow, SoundService& sound);

  // StageReplay
  bool playback() const override;
  bool recording() const override;
  uint32_t seed() const override;
  uint32_t version() const override { return version_; }
  bool readStage(records::StageData& stage) override;
  bool nextInput(uint16_t& direction, uint16_t& buttons) override;
  void rewind() override { cursor_ = {}; }
  void startRecording(uint32_t seed) override;
  void record(uint16_t direction, uint16_t buttons) override;
  void close() override;
  bool savesEnabled() const override;
  bool saveHotkey(int set) override;
  std::string saveName() const override { return defaultName(); }
  bool saveChosen(int set, const std::filesystem::path& path) override;

  // Reads the replay at `path`: its stage becomes the stage to play, its input set 0 and its
  // play state (when the file has one) the play state. False (with `message`) when it cannot
  // be read; nothing is changed then.
  bool load(const std::filesystem::path& path, std::string* message = nullptr);
  // Writes set `set` to `path`; false when the file cannot be written.
  bool save(int set, const std::filesystem::path& path);
  // The name F1 and F2 offer: from the play state's result key and the local time.
  std::string defaultName() const;

  const ReplaySet& set(int index) const { return sets_[static_cast<size_t>(index & 1)]; }
  // Called whenever a watched replay ends (its input runs out, its hero's death ends or the
  // stage ends): --replay in a headless run ends the program then.
  void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }

 private:
  FileService& files_;
  GameFlow& flow_;
  SoundService& sound_;
  std::array<ReplaySet, 2> sets_;
  records::ReplayCursor cursor_;
  std::filesystem::path watched_;  // the replay file being watched
  uint32_t version_ = 0;           // its data version
  std::function<void()> onEnd_;
};

}  // namespace kestrova::scenes
