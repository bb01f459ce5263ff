#pragma once
// Replay files: the recorded input of one attempt at a stage, stored with the stage itself and
// the play state at the start of the attempt, so the attempt can be watched again with the
// same random numbers.
//
// File: version header; the stage record as a stage file holds it (end marker included); the
// replay record (body: the seed; then int32 count and int16 direction values, int32 count and
// int16 button values, int32 count and int32 direction run lengths, int32 count and int32
// button run lengths); the play state (only in files of version 173 and later).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/stage_data.h"
#include "records/user_data.h"

namespace kestrova::records {

inline constexpr const char* kReplayFolder = "user_data\\rpl4\\";
// Files up to this version hold no play state after the replay record.
inline constexpr uint32_t kReplayWithoutPlayState = 172;

// "rpl4_814": the extension of the replays this program writes.
std::string ReplayExtension();

// The input of one attempt: the direction and button words of input record 0, each as runs
// of equal values.
class ReplayRecord : public DataRecord {
 public:
  ReplayRecord() { Clear(); }
  void RegisterFields(FieldTable& table, uint32_t version) override;
  void Children(ChildVisitor& visitor, uint32_t version) override;

  // Appends one frame.
  void recordFrame(uint16_t direction, uint16_t buttons);
  // No runs and seed 0.
  void reset();
  bool empty() const { return directionValues.empty(); }
  // Frames the shorter of the two run lists lasts (what playback shows).
  int64_t frames() const;

  int32_t seed = 0;
  std::vector<int16_t> directionValues;
  std::vector<int16_t> buttonValues;
  std::vector<int32_t> directionLengths;
  std::vector<int32_t> buttonLengths;
};

// Where playback stands in a replay record.
struct ReplayCursor {
  size_t direction = 0, directionUsed = 0;
  size_t button = 0, buttonUsed = 0;

  // The next frame's words; false once either run list is used up.
  bool next(const ReplayRecord& replay, uint16_t& direction, uint16_t& buttons);
};

// A whole replay file.
class ReplayFile : public DataRecord {
 public:
  ReplayFile() = default;
  void RegisterFields(FieldTable&, uint32_t) override {}
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& visitor, uint32_t version) override;
  void Read(DataReader& in) override;

  StageData stage;
  ReplayRecord replay;
  PlayState playState;
  // The file held a play state (version 173 and later).
  bool hasPlayState = false;
  // The version header of the file read last.
  uint32_t fileVersion = 0;
};

// Reads a replay file. `file.stage.context` supplies the common palette and the database sizes.
// On failure `file` is left as it was and `message` receives what the player shows.
bool LoadReplayFile(const std::filesystem::path& path, std::string_view displayPath, ReplayFile& file,
                    std::string* message = nullptr);

// The name a replay is saved under: kReplayFolder, the result key without its folder and its
// final ".", "__YYYY__MM_DD__hh_mm", "." and the extension; when `exists` says that name is
// taken, " (2)" … " (999)" before the extension, the first free one. Shift-JIS, '\' separators.
// Empty without a current stage, or when every counter is taken.
std::string DefaultReplayName(std::string_view resultKey, const SaveTime& time,
                              const std::function<bool(const std::string&)>& exists);

}  // namespace kestrova::records
