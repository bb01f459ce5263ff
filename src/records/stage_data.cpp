/*
 * Describes a stage record and loads stage files for play. Static layouts give each record's
 * numbered members with their types and introducing versions, and Children walks the lists that
 * follow the settings, palette before placed objects. Read fills the record from the file, fills
 * in settings that an older version lacked and then clamps limits and links; Write clamps the same
 * way before it stores. LoadStageFile checks header and end marker on the raw bytes before
 * parsing, and replaces the caller's stage only once the whole read has succeeded. SetHitLevel
 * stands apart from reading and derives the per-sub-step motion values from gravity and level.
 */
#include "records/stage_data.h"

#include <algorithm>
#include <cstring>

#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/replay.h"

namespace kestrova::records {

// ---------------------------------------------------------------------------------------------
// Small records

const RecordLayout& DeletionArea::Layout() {
  // Position in the list gives the member number, starting at 1, so the order must match the
  // Member enum. Members 2 to 4 carry version 125 as the one that introduced them. The static is
  // built on the first call and shared by all records of this type.
  static const RecordLayout layout("DeletionArea",
                                   {i32(), i32(125), i32(125), i32(125), i32(), i32(), i32(), i32()}, {},
                                   {{kLeft, "leftOn"},
                                    {kRight, "rightOn"},
                                    {kTop, "topOn"},
                                    {kBottom, "bottomOn"},
                                    {kLeftDistance, "leftDistance"},
                                    {kRightDistance, "rightDistance"},
                                    {kTopDistance, "topDistance"},
                                    {kBottomDistance, "bottomDistance"}});
  return layout;
}
DeletionArea::DeletionArea() : MemberRecord(Layout()) {}

const RecordLayout& BackgroundDef::Layout() {
  // Members 5, 6, 9 and 10 are doubles, so they go through setDouble, as the constructor does for
  // 5 and 6; the others are 32-bit integers.
  static const RecordLayout layout("BackgroundDef",
                                   {i32(), i32(), i32(), i32(), f64(), f64(), i32(), i32(), f64(), f64()},
                                   {{0, -1, "imageFile"}}, {{5, "scrollRateX"}, {6, "scrollRateY"}});
  return layout;
}
BackgroundDef::BackgroundDef() : MemberRecord(Layout()) {
  set(1, 1);
  set(3, 16);
  setDouble(5, 0.1);
  setDouble(6, 0.1);
}

const RecordLayout& VariableName::Layout() {
  static const RecordLayout layout("VariableName", {}, {{0, -1, "name"}});
  return layout;
}
VariableName::VariableName() : MemberRecord(Layout()) {}

// ---------------------------------------------------------------------------------------------
// StageData

const RecordLayout& StageData::Layout() {
  // The lambda runs once, on the first call, so the member list and names are built a single time
  // for all stages.
  static const RecordLayout layout = [] {
    // Version that introduced each setting; 0 = in every file.
    auto from = [](int n) -> int16_t {
      // These versions pair with the tests in convertFrom: a setting introduced at version V is
      // absent from older files, and convertFrom supplies it when v < V. Setting 30, for instance,
      // has 183 here and is set to 1 there for v < 183. A new setting needs both places changed,
      // or old stages keep the constructor's value.
      switch (n) {
        case 25:
          return 166;
        case 26:
          return 199;
        case 30:
          return 183;
        case 31:
          return 184;
        case 33:
          return 225;
        case 36:
        case 37:
        case 38:
        case 39:
        case 48:
        case 49:
        case 52:
        case 56:
        case 60:
        case 61:
        case 62:
        case 63:
        case 70:
        case 71:
          return 200;
        case 42:
        case 43:
        case 50:
        case 51:
        case 66:
        case 67:
        case 72:
        case 73:
          return 155;
        default:
          return 0;
      }
    };
    std::vector<MemberSpec> members;
    for (int n = 1; n <= kSettingCount; ++n) {
      // The doubles are 21 and 88 to 92, six in all. The other 92 members are 32-bit, so the sizes
      // add up to 92 * 4 + 6 * 8 = 416, the first figure in the class's KESTROVA_MEMBER_BLOCK.
      bool isDouble = n == kGravity || (n >= kSubStepsD && n <= kSpeedLimitPerStep && n != 87);
      members.push_back(isDouble ? f64(from(n)) : i32(from(n)));
    }
    // Names are optional: settings such as 2, 3, 46 and 52 are in the layout but have none here,
    // and code refers to them by number.
    std::vector<MemberName> names = {
        {kWidth, "width"},
        {kHeight, "height"},
        {5, "scrollLowerXOn"},
        {6, "scrollUpperXOn"},
        {7, "scrollLowerYOn"},
        {8, "scrollUpperYOn"},
        {kScrollLowerX, "scrollLowerX"},
        {kScrollUpperX, "scrollUpperX"},
        {kScrollLowerY, "scrollLowerY"},
        {kScrollUpperY, "scrollUpperY"},
        {kFrameRate, "frameRate"},
        {kTimeLimitOn, "timeLimitOn"},
        {kTimeLimit, "timeLimit"},
        {kTimeWarning, "timeWarning"},
        {kScrollModeX, "scrollModeX"},
        {kScrollModeY, "scrollModeY"},
        {kAutoSpeedX, "autoSpeedX"},
        {kAutoSpeedY, "autoSpeedY"},
        {kGravity, "gravity"},
        {kHitLevel, "hitLevel"},
        {kShotContactRate, "shotContactRate"},
        {kBgm, "bgm"},
        {kBgmParameter, "bgmParameter"},
        {kKeepMusic, "keepMusic"},
        {kLayerMode, "layerMode"},
        {kTakeOverHero, "takeOverHero"},
        {kHandOnHero, "handOnHero"},
        {kEndScreenCloses, "endScreenCloses"},
        {kStatusDisplay, "statusDisplay"},
        {kStageCaption, "stageCaption"},
        {kStartCaption, "startCaption"},
        {kClearCaption, "clearCaption"},
        {kGameOverCaption, "gameOverCaption"},
        {36, "heroBodyWidth"},
        {37, "heroBodyHeight"},
        {38, "heroFlyingBodyWidth"},
        {39, "heroFlyingBodyHeight"},
        {40, "heroContactWidth"},
        {41, "heroContactHeight"},
        {42, "heroFlyingContactWidth"},
        {43, "heroFlyingContactHeight"},
        {44, "heroToShotWidth"},
        {45, "heroToShotHeight"},
        {48, "heroBodyPlacement"},
        {49, "heroFlyingBodyPlacement"},
        {50, "heroContactPlacement"},
        {51, "heroFlyingContactPlacement"},
        {60, "charaBodyWidth"},
        {61, "charaBodyHeight"},
        {62, "charaFlyingBodyWidth"},
        {63, "charaFlyingBodyHeight"},
        {64, "charaContactWidth"},
        {65, "charaContactHeight"},
        {66, "charaFlyingContactWidth"},
        {67, "charaFlyingContactHeight"},
        {68, "charaToShotWidth"},
        {69, "charaToShotHeight"},
        {70, "charaBodyPlacement"},
        {71, "charaFlyingBodyPlacement"},
        {72, "charaContactPlacement"},
        {73, "charaFlyingContactPlacement"},
        {74, "itemBodyWidth"},
        {75, "itemBodyHeight"},
        {76, "heroShotToCharaWidth"},
        {77, "heroShotToCharaHeight"},
        {80, "shotToCharaWidth"},
        {81, "shotToCharaHeight"},
        {kSizeDotsX, "widthDots"},
        {kSizeDotsY, "heightDots"},
        {kSubSteps, "subSteps"},
        {kSubStepsD, "subStepsDouble"},
        {kSubStepsSquared, "subStepsSquared"},
        {kSpeedLimit, "speedLimit"},
        {kGravityPerStep, "gravityPerStep"},
        {kSpeedLimitPerStep, "speedLimitPerStep"},
        {kFallSteps, "fallSteps"},
        {kCollideOnScreen, "collideOnScreen"},
        {kHeroRehit, "heroRehitDelay"},
        {kHeroInvincible, "heroHitInvincibility"},
        {kRehit, "rehitDelay"},
        {kInvincible, "hitInvincibility"},
    };
    return RecordLayout("StageData", members, std::vector<StringSpec>{{0, -1, "name"}}, names);
  }();
  return layout;
}

StageData::StageData() : MemberRecord(Layout()), deletionAreas(5) {
  set(kFrameRate, 60);
}

namespace {

// Guarantees that entries 0 and 1 exist: an empty list gains two default entries, a list of two or
// more is left alone.
template <typename T>
void padPalette(std::vector<T>& list) {
  while (list.size() < 2) list.emplace_back();
}

}  // namespace

// The order of these calls is the order of the lists in the file, so moving one breaks existing
// stages. The palette has to precede the placed objects, because those link to its entries and may
// inherit from them while being read.
void StageData::Children(ChildVisitor& visitor, uint32_t version) {
  visitor.int32s("rankingSwitches", rankingSwitches);
  // Restores the count of five whatever a caller did to the vector, before the list is wrapped and
  // visited.
  deletionAreas.resize(5);
  RecordListOf<DeletionArea> areas(deletionAreas);
  visitor.fixedRecords("deletionAreas", areas);
  VisitPaletteLists(visitor, palette);
  // Placed objects inherit from the stage palette as it will be played: entry 0 empty.
  if (reading_) ResetEmptyEntries(palette);
  visitor.list("blocks", blocks, ListFraming::ZeroPrefixed);
  visitor.list("charas", charas, ListFraming::ZeroPrefixed);
  visitor.list("items", items, ListFraming::ZeroPrefixed);
  visitor.list("backgrounds", backgrounds);
  visitor.list("variableNames", variableNames);
  // Files up to version 172 stop after the variable names. The value is only carried here, not
  // compared; StageFileEndIntact does the comparing on the raw bytes.
  if (version > 172) visitor.int32("endMarker", endMarker_);
}

// The scope makes this stage's palette the one that nested definitions resolve against, for the
// duration of the call. Conversion comes before Normalize so that converted values are clamped
// too. When the reader fails, both are skipped and the object may be half filled, which is why
// LoadStageFile reads into a temporary.
void StageData::Read(DataReader& in) {
  DefinitionContext own = context;
  own.stage = &palette;
  DefinitionScope scope(own);
  reading_ = true;
  MemberRecord::Read(in);
  // Cleared before the failure test, so that a broken file cannot leave the flag set and make a
  // later Write reset palette entries.
  reading_ = false;
  if (!in.ok()) return;
  if (in.fileVersion() < kDataVersion) convertFrom(in.fileVersion());
  Normalize();
}

// Changes the object as well as writing it: limits and links are clamped first, and the marker is
// set again because an earlier Read may have overwritten it.
void StageData::Write(DataWriter& out) {
  Normalize();
  endMarker_ = kStageEndMarker;
  MemberRecord::Write(out);
}

// Each test compares with the version that introduced a feature, so an old file passes through
// several steps. Version 199 gets the steps for 200, 225 and 754; version 172 gets all but the 155
// and 166 ones.
void StageData::convertFrom(uint32_t v) {
  // Before 155 there was one contact size for both states: the flying sizes 42, 43, 66 and 67 take
  // over the values of 40, 41, 64 and 65.
  if (v < 155) {
    set(42, get(40));
    set(43, get(41));
    set(66, get(64));
    set(67, get(65));
    for (int n : {50, 51, 72, 73}) set(n, 0);
  }
  if (v < 166) set(kBgmParameter, 1);
  // resize only fills slots it adds, so the last two switches are zeroed explicitly in case the
  // file already held five.
  if (v < 181) {
    rankingSwitches.resize(5, 0);
    rankingSwitches[3] = 0;
    rankingSwitches[4] = 0;
  }
  if (v < 183) set(kEndScreenCloses, 1);
  if (v < 184) set(kStatusDisplay, 0);
  if (v < 199) set(kKeepMusic, 0);
  if (v < 200) {
    // Setting number and value for the fourteen settings that the layout marks with version 200.
    static constexpr std::pair<int, int> kDefaults[] = {{36, 16}, {37, 24}, {38, 16}, {39, 16}, {48, 1},
                                                        {49, 0},  {52, 0},  {56, 5},  {60, 16}, {61, 30},
                                                        {62, 16}, {63, 30}, {70, 1},  {71, 1}};
    for (auto [n, value] : kDefaults) set(n, value);
  }
  if (v < 225) set(kStartCaption, 0);
  // Pads with unnamed entries, or cuts, to exactly 1000.
  if (v < 754) variableNames.resize(1000);
}

// Runs after reading, before writing and after fixtures are edited, so it has to give the same
// result when repeated. It only lowers values that are too high and fixes links; it derives
// nothing from the hit level.
void StageData::Normalize() {
  // The bound is 64-bit so that subtracting from an extreme width or height in a file cannot
  // overflow.
  auto atMost = [&](int n, int64_t bound) {
    if (get(n) > bound) set(n, bound);
  };
  // For a stage of 30 by 20 cells the lower limits are capped at 10 and 5, the upper ones at 29
  // and 19.
  atMost(kScrollLowerX, int64_t{width()} - 20);
  atMost(kScrollUpperX, int64_t{width()} - 1);
  atMost(kScrollLowerY, int64_t{height()} - 15);
  atMost(kScrollUpperY, int64_t{height()} - 1);
  // Valid numbers run from 0 to count - 1, so a value equal to the count already falls back to 0.
  // A negative count turns the check off.
  if (context.sizes.bgms >= 0 && get(kBgm) >= context.sizes.bgms) set(kBgm, 0);

  // Done before the links are clamped, so that ClampLinks works against the padded lists.
  padPalette(palette.blocks);
  padPalette(palette.charas);
  padPalette(palette.items);

  // The palette pointer is set on a local copy each time. Stored in `context`, it would still
  // point at the old object after a StageData is copied or moved, as LoadStageFile does.
  DefinitionContext own = context;
  own.stage = &palette;
  for (auto& d : palette.blocks) ClampLinks(d, own);
  for (auto& d : palette.charas) ClampLinks(d, own);
  for (auto& d : palette.items) ClampLinks(d, own);
  for (auto& d : blocks) ClampLinks(d, own);
  for (auto& d : charas) ClampLinks(d, own);
  for (auto& d : items) ClampLinks(d, own);
}

// Sets the settings that follow from the hit level. Gravity must be set beforehand, and a later
// change of gravity needs another call. With gravity 0.5 and level 2: 2 sub-steps, squared 4,
// gravity per step 0.125, speed limit 12, limit per step 6, fall steps 16 and 12 steps per tenth.
void StageData::SetHitLevel(int32_t level) {
  // Levels outside 1-19 would give zero or thousands of sub-steps per frame.
  if (level < 1 || level > 19) {
    int32_t used = std::clamp(level, 1, 19);
    diag::reportf("hit-judgement level %d is out of range; using %d", level, used);
    level = used;
  }
  set(kHitLevel, level);
  // Levels 11 to 19 reuse the sub-step counts 1 to 9 and differ in the speed limit: level 12 has 2
  // sub-steps like level 2, but a limit of 60 instead of 12. The result lies between 1 and 10, so
  // the divisions below never meet zero.
  int32_t n = level <= 10 ? level : level - 10;
  set(kSubSteps, n);
  setDouble(kSubStepsD, n);
  setDouble(kSubStepsSquared, double(n) * n);
  setDouble(kSpeedLimit, level <= 10 ? 6.0 * n : 60.0);
  // Divided by the square because gravity acts twice through the step length, once on speed and
  // once on distance; speed itself is divided by n just once.
  setDouble(kGravityPerStep, getDouble(kGravity) / getDouble(kSubStepsSquared));
  setDouble(kSpeedLimitPerStep, getDouble(kSpeedLimit) / n);
  set(kFallSteps, 8 * n);
  // Not part of the layout, and Read does not recompute it, so it depends on this method being
  // called.
  stepsPerTenth_ = 6 * n;
}

// ---------------------------------------------------------------------------------------------
// Files

bool StageFileEndIntact(std::span<const uint8_t> file) {
  // Too short to hold a version number. From here on both 4-byte copies stay inside the buffer,
  // and memcpy avoids any alignment demand on the bytes.
  if (file.size() < 4) return true;
  uint32_t version;
  std::memcpy(&version, file.data(), 4);
  if (version < 174) return true;
  int32_t last;
  std::memcpy(&last, file.data() + file.size() - 4, 4);
  return last == kStageEndMarker;
}

std::string DamagedStageMessage(std::string_view displayPath) {
  // The view is copied into a string because %s needs a terminating zero, which a string_view does
  // not promise.
  return diag::format("ステージファイル %s が破損しています！", std::string(displayPath).c_str());
}

bool CheckStageFileEnd(const std::filesystem::path& path, std::string_view displayPath,
                       std::string* message) {
  auto file = files::readAll(path);
  // Unreadable files and bad headers pass here, since this check answers only whether the end is
  // damaged; LoadStageFile reports those cases itself.
  if (!file || !CheckHeader(*file)) return true;
  if (StageFileEndIntact(*file)) return true;
  std::string damaged = DamagedStageMessage(displayPath);
  diag::reportCopy(damaged);
  if (message) *message = std::move(damaged);
  return false;
}

std::optional<std::filesystem::path> FindNewestStageFile(const paths::PathResolver& resolver,
                                                         std::string_view storedName) {
  std::string base(storedName);
  size_t dot = base.rfind('.');
  size_t slash = base.find_last_of("\\/");
  // A dot counts as the start of an extension only after the last separator: "a.b\forest" keeps
  // its folder name, while "map\forest.stg4" loses ".stg4".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  base += ".stg4_";
  // Counting down makes the first hit the highest number, and gaps in the numbering do not matter.
  // With no copy present, all 1000 names are looked up.
  for (int number = 999; number >= 0; --number) {
    char suffix[12];
    std::snprintf(suffix, sizeof suffix, "%03d", number);
    if (auto found = resolver.find(base + suffix)) return found;
  }
  return std::nullopt;
}

// The result indexes stage.charas, not the palette. The control value is taken from the placement
// itself, so it must already be resolved there; with several matches the first wins.
int FindHeroPlacement(const StageData& stage) {
  for (size_t i = 0; i < stage.charas.size(); ++i)
    if (stage.charas[i].get(CharaDef::kControl) == 0) return static_cast<int>(i);
  return -1;
}

StageLoadResult LoadStageFile(const std::filesystem::path& path, std::string_view displayPath,
                              StageData& stage, bool quiet, std::string* message) {
  std::string shown(displayPath);
  // Shared exit for failures other than a damaged end. The detail goes to the report log alone;
  // `message` gets just the general text, even when `quiet` suppresses the log.
  auto failed = [&](StageLoadResult result, const std::string& detail) {
    std::string text = diag::format("ステージファイル %s の読み込みに失敗しました！", shown.c_str());
    if (!quiet) {
      diag::reportCopy(text);
      if (!detail.empty()) diag::reportf("%s: %s", shown.c_str(), detail.c_str());
    }
    if (message) *message = std::move(text);
    return result;
  };
  auto file = files::readAll(path);
  if (!file) return failed(StageLoadResult::Missing, "");
  bool tooNew = false;
  // Checked before the end marker because that check trusts the version in the first four bytes. A
  // bad header gives Missing, as an unopened file does; the log detail tells them apart.
  if (!CheckHeader(*file, nullptr, &tooNew)) {
    if (tooNew)
      return failed(StageLoadResult::TooNew, "ソフトより上位のバージョンのファイルは使用できません。");
    return failed(StageLoadResult::Missing, "no version header");
  }
  // A replay holds its stage first, end marker included, and the free-play dialog offers
  // replays too: the stage inside one is played.
  const std::string extension = paths::foldCase(path.extension().string());
  // The case is folded and only the prefix compared, so ".RPL4_814" matches as well. This branch
  // comes before the end check, since the last bytes of a replay need not be its stage's marker.
  if (extension.starts_with(".rpl4_")) {
    ReplayFile replay;
    replay.stage.context = stage.context;
    std::string error;
    if (!replay.LoadFromBytes(*file, &error)) return failed(StageLoadResult::Unreadable, error);
    stage = std::move(replay.stage);
    return StageLoadResult::Ok;
  }
  if (!StageFileEndIntact(*file)) {
    std::string damaged = DamagedStageMessage(shown);
    if (!quiet) diag::reportCopy(damaged);
    if (message) *message = std::move(damaged);
    return StageLoadResult::Damaged;
  }
  StageData loaded;
  // Handed over before the read because Normalize clamps against it. The final move then gives
  // `stage` the same context it came with.
  loaded.context = stage.context;
  std::string error;
  if (!loaded.LoadFromBytes(*file, &error)) return failed(StageLoadResult::Unreadable, error);
  stage = std::move(loaded);
  return StageLoadResult::Ok;
}

}  // namespace kestrova::records
