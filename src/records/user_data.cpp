/*
 * Defines the layouts of the player's settings and progress records, keeps a play state consistent
 * across file versions, and stores and loads the numbered story saves. A play state is read
 * through its layout and its lists, then converted if the file is older, then checked against
 * `limits`, which therefore have to be set before loading. Saving stamps the time, turns the state
 * into bytes and hands them to SaveUserFile; the slot list changes once the write has succeeded.
 * Stage and result keys are derived from the stage's file name and the start variable.
 */
#include "records/user_data.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "diag/report_log.h"
#include "platform/files.h"

namespace kestrova::records {

// Slots count from 0 and file names from 1: slot 0 gives Story01.dat, slot 9 gives Story10.dat.
// The range is not checked here; SaveStory and LoadStory do that before calling.
std::string StorySlotPath(int slot) {
  return diag::format("%s%02d.dat", "user_data\\story\\Story", slot + 1);
}

// ---------------------------------------------------------------------------------------------
// Settings files

const RecordLayout& BootSettings::Layout() {
  // Built on the first call and shared by all later ones. The lists give the numbered members in
  // file order, the texts, and the names of the members.
  static const RecordLayout layout("BootSettings", {i32(), i32()}, {},
                                   {{kDrawMode, "drawMode"}, {kDoNotShowAgain, "doNotShowAgain"}});
  return layout;
}
BootSettings::BootSettings() : MemberRecord(Layout()) {
  set(kDrawMode, 1);
}

const RecordLayout& WindowPlacement::Layout() {
  static const RecordLayout layout(
      "WindowPlacement", {i32(), i32(), i32(), i32(), i32()}, {},
      {{kLeft, "left"}, {kTop, "top"}, {kWidth, "width"}, {kHeight, "height"}, {kMaximised, "maximised"}});
  return layout;
}
WindowPlacement::WindowPlacement() : MemberRecord(Layout()) {}
// Limits the top left corner and leaves the size alone. On a desktop 1920 wide a left of -50
// becomes 0 and one of 2500 becomes 1920. The inner max keeps the upper bound from falling below
// 0, as std::clamp requires ordered bounds.
void WindowPlacement::ClampToDesktop(int32_t desktopWidth, int32_t desktopHeight) {
  set(kLeft, std::clamp<int64_t>(get(kLeft), 0, std::max(desktopWidth, 0)));
  set(kTop, std::clamp<int64_t>(get(kTop), 0, std::max(desktopHeight, 0)));
}

const RecordLayout& OptionSettings::Layout() {
  static const RecordLayout layout("OptionSettings", {i32(), i32(), i32(), i32()}, {{0, -1, "entryName"}},
                                   {{kColour, "colour"},
                                    {kMusicOn, "musicOn"},
                                    {kVolume, "volume"},
                                    {kRankingEntryMode, "rankingEntryMode"}});
  return layout;
}
OptionSettings::OptionSettings() : MemberRecord(Layout()) {
  set(kMusicOn, 1);
  set(kVolume, 7);
  // Texts are numbered from 1, so this is entryName, the one text of the layout. PlayState::Reset
  // starts with the same name.
  text(1) = "aaa";
}

// ---------------------------------------------------------------------------------------------
// Play state and its parts

const RecordLayout& HeroStateRecord::Layout() {
  // The array has kProperties elements, the length that PlayState also gives carriedFlags, so the
  // two sizes change together.
  static const RecordLayout layout("HeroStateRecord", {arr(4, kProperties), i32(), i32()}, {},
                                   {{kValues, "values"}, {kHp, "hp"}, {kSp, "sp"}});
  return layout;
}
HeroStateRecord::HeroStateRecord() : MemberRecord(Layout()) {}

const RecordLayout& StageResult::Layout() {
  // Before version 759 a result holds just its name and best score; the three start members and
  // resultKey arrive together.
  static const RecordLayout layout("StageResult", {i32(759), i32(759), i32(759), i32()},
                                   {{0, -1, "name"}, {759, -1, "resultKey"}},
                                   {{kStartVarOn, "startVarOn"},
                                    {kStartVar, "startVar"},
                                    {kStartValue, "startValue"},
                                    {kBestScore, "bestScore"}});
  return layout;
}
StageResult::StageResult() : MemberRecord(Layout()) {}

const RecordLayout& ChallengeResult::Layout() {
  static const RecordLayout layout("ChallengeResult", {i32(), i32()}, {},
                                   {{kCleared, "cleared"}, {kBestScore, "bestScore"}});
  return layout;
}
ChallengeResult::ChallengeResult() : MemberRecord(Layout()) {}

const RecordLayout& PlayState::Layout() {
  // The number in i32(n) is the first version that has the member, and convertFrom must use
  // matching bounds: hpLeft and spLeft are i32(182) and are zeroed for files below 182. The order
  // of the types is the order in the file.
  static const RecordLayout layout(
      "PlayState", {i32(),    i32(),    i32(), i32(),    i32(),    i32(758), i32(758), i32(758), i32(),
                    i32(),    i32(),    i32(), i32(),    i32(),    i32(),    i32(),    i32(),    i32(182),
                    i32(182), i32(),    i32(), i32(166), i32(194), i32(190), i32(191), i32(191), i32(),
                    i32(),    i32(169), i32(), i32(),    i32(678), i32(678), i32(678), i32(679)},
      {{0, -1, "stageKey"}, {724, -1, "resultKey"}, {0, -1, "entryName"}},
      {{kHeroStateSaved, "heroStateSaved"},
       {kMapX, "mapX"},
       {kMapY, "mapY"},
       {kRunningEntry, "runningEntry"},
       {kLap, "lap"},
       {kStartVarOn, "startVarOn"},
       {kStartVar, "startVar"},
       {kStartValue, "startValue"},
       {kStageNumber, "stageNumber"},
       {kChainPosition, "chainPosition"},
       {kLives, "lives"},
       {kLivesLeft, "livesLeft"},
       {kStageScore, "stageScore"},
       {kRunScore, "runScore"},
       {kTotalScore, "totalScore"},
       {kTimeLeft, "timeLeft"},
       {kClearTime, "clearTime"},
       {kHpLeft, "hpLeft"},
       {kSpLeft, "spLeft"},
       {kFromChallenge, "fromChallenge"},
       {kStageMusic, "stageMusic"},
       {kStageMusicLoop, "stageMusicLoop"},
       {kFacing, "facing"},
       {kReturnFlag, "returnFlag"},
       {kPreviousX, "previousX"},
       {kPreviousY, "previousY"},
       {kChallengeWorldsOpen, "challengeWorldsOpen"},
       {kAutoSaveSlot, "autoSaveSlot"},
       {kAutoSaveOn, "autoSaveOn"},
       {kRankingPanel, "rankingPanel"},
       {kRankingGenre, "rankingGenre"},
       {kNextStartOn, "nextStartOn"},
       {kNextStartX, "nextStartX"},
       {kNextStartY, "nextStartY"},
       {kNextStartDirection, "nextStartDirection"}});
  return layout;
}

PlayState::PlayState() : MemberRecord(Layout()) {
  Reset();
}

// Restores the lists and a few members to those of a new game. Members not named here, such as the
// map position, the scores and saveTime, keep their values when an object is reused.
void PlayState::Reset() {
  carriedFlags.assign(HeroStateRecord::kProperties, 0);
  set(kLap, 0);
  heroStates.assign(1, HeroStateRecord{});
  eventFlags.assign(1000, 0);
  // Flag 0 starts out set; convertFrom sets it too for files before version 804.
  eventFlags[0] = 1;
  // Valid indices are 0 to 1000, while a state converted from before version 754 ends at 999.
  variables.assign(1001, 0);
  results.clear();
  challengeResults.clear();
  set(kChallengeWorldsOpen, 1);
  set(kAutoSaveSlot, -1);
  text(kEntryName) = "aaa";
}

void PlayState::Children(ChildVisitor& visitor, uint32_t version) {
  // The save time: a SYSTEMTIME, eight uint16.
  static constexpr const char* kTimeNames[8] = {"year", "month",  "dayOfWeek", "day",
                                                "hour", "minute", "second",    "millisecond"};
  visitor.shorts("saveTime", saveTime, kTimeNames, false);
  // Files up to version 500 have no such list; convertFrom fills it for them.
  if (version > 500) visitor.int32s("carriedFlags", carriedFlags);
  visitor.list("heroStates", heroStates);
  visitor.list("results", results);
  visitor.list("challengeResults", challengeResults);
  visitor.int32s("eventFlags", eventFlags);
  visitor.int32s("variables", variables);
}

void PlayState::Read(DataReader& in) {
  MemberRecord::Read(in);
  // After a failed read the members may be half filled, so neither conversion nor the limit checks
  // run on them.
  if (!in.ok()) return;
  if (in.fileVersion() < kDataVersion) convertFrom(in.fileVersion());
  Normalize();
}

// Normalizes the object itself and not a copy, so saving can move the map position or resize
// challengeResults in the live state.
void PlayState::Write(DataWriter& out) {
  Normalize();
  MemberRecord::Write(out);
}

// The steps are independent, and a file takes each one whose bound lies above its version: one
// from version 185 skips the first three and takes all from returnFlag on.
void PlayState::convertFrom(uint32_t v) {
  if (v < 166) set(kStageMusicLoop, 1);
  if (v < 169) set(kAutoSaveOn, 0);
  if (v < 182) {
    set(kHpLeft, 0);
    set(kSpLeft, 0);
  }
  if (v < 190) set(kReturnFlag, 0);
  // Version 190 already has returnFlag but not the previous position, hence the bound that
  // includes 190.
  if (v <= 190) {
    set(kPreviousX, 0);
    set(kPreviousY, 0);
  }
  if (v < 194) set(kFacing, 0);
  // Older saves get every flag set to 1, unlike the zeros Reset gives a new game.
  if (v <= 500) carriedFlags.assign(HeroStateRecord::kProperties, 1);
  // Cuts a longer list to 1000 entries or pads a shorter one with zeros; the values that fit are
  // kept.
  if (v < 754) variables.resize(1000, 0);
  if (v < 804) {
    // The list comes from the file and may be empty, so it needs one element before index 0 is
    // written.
    if (eventFlags.empty()) eventFlags.resize(1, 0);
    eventFlags[0] = 1;
  }
}

// A negative limit switches its check off. With a mapWidth of 20, x = 19 stays and x = 20 goes to
// mapStartX; y is checked on its own.
void PlayState::Normalize() {
  if (limits.mapWidth >= 0 && get(kMapX) >= limits.mapWidth) set(kMapX, limits.mapStartX);
  if (limits.mapHeight >= 0 && get(kMapY) >= limits.mapHeight) set(kMapY, limits.mapStartY);
  // Extra results are dropped and absent ones added with default values, so the list matches the
  // number of worlds; a limit of 0 empties it.
  if (limits.challengeWorlds >= 0) challengeResults.resize(static_cast<size_t>(limits.challengeWorlds));
}

// kInfiniteLives is a marker stored in place of a count. When the rule is finite but livesLeft
// still holds the marker, it is replaced by initialLives; an ordinary count is left as it is.
void PlayState::ApplyLivesRule(bool infinite, int32_t initialLives) {
  if (infinite) {
    set(kLives, kInfiniteLives);
    set(kLivesLeft, kInfiniteLives);
  } else if (get(kLivesLeft) == kInfiniteLives) {
    set(kLivesLeft, initialLives);
  }
}

// The key ends in a dot whichever branch is taken: "test.stg4_001", "test-1.stg4_001" and "test"
// all give "test.". The search for "-1" comes first, so a chain name is cut there and not at its
// extension.
std::string StageKey(std::string_view name) {
  size_t chain = name.rfind("-1");
  if (chain != std::string_view::npos) return std::string(name.substr(0, chain)) + ".";
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + ".";
  return std::string(name.substr(0, dot + 1));
}

std::string ResultKey(std::string_view key, bool startVarOn, int32_t variable, int32_t value) {
  std::string result(key);
  if (!startVarOn) return result;
  // The suffix goes in front of the last dot, or at the end when there is none: "test." with
  // variable 5 and value 3 becomes "test_c005_3.".
  size_t dot = result.rfind('.');
  if (dot == std::string::npos) dot = result.size();
  result.insert(dot, diag::format("_c%03d_%d", variable, value));
  return result;
}

// Set the start variable members before calling this, because the result key is computed from them
// here and does not follow later changes. The stage key is stored first since the result key is
// built on it.
void PlayState::SetCurrentStage(std::string_view fileName) {
  text(kStageKey) = StageKey(fileName);
  text(kResultKey) = ResultKey(text(kStageKey), get(kStartVarOn) != 0, static_cast<int32_t>(get(kStartVar)),
                               static_cast<int32_t>(get(kStartValue)));
}

// ---------------------------------------------------------------------------------------------
// Files

bool SaveUserFile(const paths::PathResolver& resolver, std::string_view path,
                  const std::vector<uint8_t>& bytes) {
  auto target = resolver.forWritingUtf8(path);
  if (!target) {
    diag::reportf("could not write %s (not a path inside the project)", std::string(path).c_str());
    return false;
  }
  std::error_code ec;
  // The error code is not examined; if the directory could not be made, the write below fails and
  // reports it.
  std::filesystem::create_directories(target->parent_path(), ec);
  std::string why;
  bool ok = files::writeAtomic(*target, bytes, &why);
  // Runs after a failed write as well, since the directories may have been created by then.
  resolver.invalidate();
  if (!ok)
    diag::reportf("could not write %s (%s); the previous file is kept", std::string(path).c_str(),
                  why.c_str());
  return ok;
}

SaveTime CurrentSaveTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Taken from the same instant as the calendar fields, so the milliseconds belong to the second
  // stored beside them.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // The order is that of SYSTEMTIME, with the weekday (Sunday is 0) before the day. tm_year counts
  // from 1900 and tm_mon from 0, hence the additions.
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
          static_cast<uint16_t>(local.tm_wday),        static_cast<uint16_t>(local.tm_mday),
          static_cast<uint16_t>(local.tm_hour),        static_cast<uint16_t>(local.tm_min),
          static_cast<uint16_t>(local.tm_sec),         static_cast<uint16_t>(ms)};
}

bool SaveStory(const paths::PathResolver& resolver, int slot, PlayState& state,
               std::array<StoredStory, kStorySlots>& list) {
  if (slot < 0 || slot >= kStorySlots) return false;
  // The new time must be in the state before SaveToBytes, as it is part of the file. The old one
  // is kept so that a failed write can put it back.
  const SaveTime before = state.saveTime;
  state.saveTime = CurrentSaveTime();
  if (!SaveUserFile(resolver, StorySlotPath(slot), state.SaveToBytes())) {
    state.saveTime = before;
    return false;
  }
  list[static_cast<size_t>(slot)] = {true, state.saveTime};
  return true;
}

bool LoadStory(const paths::PathResolver& resolver, int slot, PlayState& state) {
  if (slot < 0 || slot >= kStorySlots) return false;
  PlayState fresh;
  // The limits are not stored in the file, so they are carried over for the Normalize call at the
  // end of Read.
  fresh.limits = state.limits;
  return LoadUserFile(resolver, StorySlotPath(slot), state, std::move(fresh));
}

std::array<StoredStory, kStorySlots> RefreshStoredStories(const paths::PathResolver& resolver,
                                                          const PlayStateLimits& limits) {
  std::array<StoredStory, kStorySlots> list{};
  for (int slot = 0; slot < kStorySlots; ++slot) {
    // A new state for each slot keeps one save's data out of the next. Slots that fail to load
    // keep their default entry in the list.
    PlayState scratch;
    scratch.limits = limits;
    if (LoadStory(resolver, slot, scratch)) list[static_cast<size_t>(slot)] = {true, scratch.saveTime};
  }
  return list;
}

}  // namespace kestrova::records
