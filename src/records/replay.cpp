/*
 * Records input frame by frame as run-length lists, plays it back through a cursor, and loads and
 * names the files that hold it. Directions and buttons form two independent run lists, so each has
 * its own values, lengths and cursor position. recordFrame() extends both lists by one frame, and
 * ReplayCursor::next() takes one frame from each. LoadReplayFile() decodes into a separate object
 * and hands it over only when the whole file was read.
 */
#include "records/replay.h"

#include "diag/report_log.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdint>

namespace kestrova::records {

std::string ReplayExtension() {
  return diag::format("rpl4_%u", static_cast<unsigned>(kDataVersion));
}

void ReplayRecord::RegisterFields(FieldTable& table, uint32_t) {
  table.add(seed, "seed");
}

void ReplayRecord::Children(ChildVisitor& visitor, uint32_t) {
  visitor.int16s("directions", directionValues);
  visitor.int16s("buttons", buttonValues);
  visitor.int32s("directionLengths", directionLengths);
  visitor.int32s("buttonLengths", buttonLengths);
}

namespace {

// Equal words in a row share one run: 5, 5, 8 becomes values 5, 8 with lengths 2, 1. A run that
// has reached INT32_MAX is not extended, since the count would overflow; a new run with the same
// value starts instead.
void appendRun(std::vector<int16_t>& values, std::vector<int32_t>& lengths, uint16_t word) {
  const auto value = static_cast<int16_t>(word);
  if (!values.empty() && values.back() == value && lengths.size() == values.size() &&
      lengths.back() < INT32_MAX) {
    ++lengths.back();
    return;
  }
  values.push_back(value);
  // Brings the lengths level with the earlier values, filling gaps with 1 or cutting extras, so
  // that the new length gets the same index as its value.
  lengths.resize(values.size() - 1, 1);
  lengths.push_back(1);
}

int64_t runFrames(const std::vector<int16_t>& values, const std::vector<int32_t>& lengths) {
  int64_t frames = 0;
  const size_t n = std::min(values.size(), lengths.size());
  // Lengths below 1 count as one frame, as in nextWord(), so the total agrees with playback.
  for (size_t i = 0; i < n; ++i) frames += std::max(1, lengths[i]);
  return frames;
}

// One frame of one run list. A run whose length is 0 or negative (a damaged file) lasts one
// frame, so playback always moves on; a value without a length ends the list.
bool nextWord(const std::vector<int16_t>& values, const std::vector<int32_t>& lengths, size_t& index,
              size_t& used, uint16_t& word) {
  if (index >= values.size() || index >= lengths.size()) return false;
  word = static_cast<uint16_t>(values[index]);
  // `used` counts the frames already taken from the current run. With length 3 it goes 1, 2, and
  // on the third frame back to 0 while the index moves on.
  if (++used >= static_cast<size_t>(std::max(1, lengths[index]))) {
    used = 0;
    ++index;
  }
  return true;
}

}  // namespace

void ReplayRecord::recordFrame(uint16_t direction, uint16_t buttons) {
  appendRun(directionValues, directionLengths, direction);
  appendRun(buttonValues, buttonLengths, buttons);
}

void ReplayRecord::reset() {
  seed = 0;
  directionValues.clear();
  buttonValues.clear();
  directionLengths.clear();
  buttonLengths.clear();
}

int64_t ReplayRecord::frames() const {
  return std::min(runFrames(directionValues, directionLengths), runFrames(buttonValues, buttonLengths));
}

bool ReplayCursor::next(const ReplayRecord& replay, uint16_t& directionWord, uint16_t& buttonWord) {
  // Both lists are checked before either moves: the replay ends when either is used up.
  if (direction >= replay.directionValues.size() || direction >= replay.directionLengths.size() ||
      button >= replay.buttonValues.size() || button >= replay.buttonLengths.size())
    return false;
  // The results can be ignored: the check above covers the one case in which nextWord() returns
  // false.
  nextWord(replay.directionValues, replay.directionLengths, direction, directionUsed, directionWord);
  nextWord(replay.buttonValues, replay.buttonLengths, button, buttonUsed, buttonWord);
  return true;
}

void ReplayFile::Children(ChildVisitor& visitor, uint32_t version) {
  visitor.record("stage", stage);
  visitor.record("replay", replay);
  if (version > kReplayWithoutPlayState) visitor.record("playState", playState);
}

void ReplayFile::Read(DataReader& in) {
  DataRecord::Read(in);
  // A failed read never claims a play state, whatever the version header says.
  hasPlayState = in.ok() && in.fileVersion() > kReplayWithoutPlayState;
  fileVersion = in.fileVersion();
}

bool LoadReplayFile(const std::filesystem::path& path, std::string_view displayPath, ReplayFile& file,
                    std::string* message) {
  const std::string shown(displayPath);
  auto failed = [&](const std::string& detail) {
    std::string text = diag::format("%s の読み込みに失敗しました！", shown.c_str());
    diag::reportCopy(text);
    if (!detail.empty()) diag::reportf("%s: %s", shown.c_str(), detail.c_str());
    if (message) *message = std::move(text);
    return false;
  };
  auto bytes = files::readAll(path);
  if (!bytes) return failed("");
  ReplayFile loaded;
  // The context has to be in place before decoding, and it must come from the caller's file
  // because `loaded` starts out empty.
  loaded.stage.context = file.stage.context;
  std::string error;
  const LoadResult result = loaded.LoadFromBytes(*bytes, &error);
  if (!result) {
    if (result.tooNew) error = "ソフトより上位のバージョンのファイルは使用できません。";
    return failed(error);
  }
  // Every failure has returned by now, so the caller's file changes only here.
  file = std::move(loaded);
  return true;
}

std::string DefaultReplayName(std::string_view resultKey, const SaveTime& time,
                              const std::function<bool(const std::string&)>& exists) {
  if (resultKey.empty()) return {};
  std::string_view name = resultKey;
  if (size_t slash = name.find_last_of("\\/"); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // Without this the final dot would stand in the middle of the name: "st01." has to give
  // "st01__", not "st01.__".
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  const std::string base =
      std::string(kReplayFolder) + std::string(name) +
      diag::format("__%04d__%02d_%02d__%02d_%02d", time[0], time[1], time[3], time[4], time[5]);
  const std::string extension = ReplayExtension();
  std::string candidate = base + "." + extension;
  if (!exists(candidate)) return candidate;
  // The plain name counts as the first copy, so numbering starts at 2.
  for (int counter = 2; counter <= 999; ++counter) {
    candidate = diag::format("%s (%d).%s", base.c_str(), counter, extension.c_str());
    if (!exists(candidate)) return candidate;
  }
  return {};
}

}  // namespace kestrova::records
