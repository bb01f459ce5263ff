#pragma once
// The stage file: settings, stage palette, placed blocks, characters and items, backgrounds,
// deletion areas and stage variable names.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/definitions.h"

namespace kestrova::paths {
class PathResolver;
}

namespace kestrova::records {

inline constexpr int32_t kStageEndMarker = 123456789;

class DeletionArea final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(32, 0)
 public:
  enum Member {
    kLeft = 1,
    kRight,
    kTop,
    kBottom,
    kLeftDistance,
    kRightDistance,
    kTopDistance,
    kBottomDistance
  };
  static const RecordLayout& Layout();
  DeletionArea();
};

class BackgroundDef final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(56, 1)
 public:
  static const RecordLayout& Layout();
  BackgroundDef();
};

class VariableName final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(8, 1)
 public:
  static const RecordLayout& Layout();
  VariableName();
};

class StageData final : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(416, 1)
 public:
  // Settings by member number (the rest are read by the stage runtime by number).
  enum Setting {
    kWidth = 1,
    kHeight = 4,
    kScrollLowerX = 9,
    kScrollUpperX = 10,
    kScrollLowerY = 11,
    kScrollUpperY = 12,
    kFrameRate = 13,
    kTimeLimitOn = 14,
    kTimeLimit = 15,
    kTimeWarning = 16,
    kScrollModeX = 17,
    kScrollModeY = 18,
    kAutoSpeedX = 19,
    kAutoSpeedY = 20,
    kGravity = 21,
    kHitLevel = 22,
    kShotContactRate = 23,
    kBgm = 24,
    kBgmParameter = 25,
    kKeepMusic = 26,
    kLayerMode = 27,
    kTakeOverHero = 28,
    kHandOnHero = 29,
    kEndScreenCloses = 30,
    kStatusDisplay = 31,
    kStageCaption = 32,
    kStartCaption = 33,
    kClearCaption = 34,
    kGameOverCaption = 35,
    kSizeDotsX = 85,
    kSizeDotsY = 86,
    kSubSteps = 87,
    kSubStepsD = 88,
    kSubStepsSquared = 89,
    kSpeedLimit = 90,
    kGravityPerStep = 91,
    kSpeedLimitPerStep = 92,
    kFallSteps = 93,
    kCollideOnScreen = 94,
    kHeroRehit = 95,
    kHeroInvincible = 96,
    kRehit = 97,
    kInvincible = 98
  };
  static constexpr int kSettingCount = 98;
  static const RecordLayout& Layout();
  StageData();

  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads the file content, converts old versions and normalizes. The common palette and the
  // database sizes come from `context` (its stage palette is this stage's own).
  void Read(DataReader& in) override;
  // Normalizes, then writes the current layout with the end marker.
  void Write(DataWriter& out) override;

  void Normalize();
  void SetHitLevel(int32_t level);
  // 6 x N: the sub-steps of a tenth of a second (not stored in the file).
  int32_t stepsPerTenth() const { return stepsPerTenth_; }

  int32_t width() const { return static_cast<int32_t>(get(kWidth)); }
  int32_t height() const { return static_cast<int32_t>(get(kHeight)); }
  const std::string& name() const { return text(1); }

  std::vector<int32_t> rankingSwitches;
  std::vector<DeletionArea> deletionAreas;  // always five
  Palette palette;
  std::vector<BlockDef> blocks;
  std::vector<CharaDef> charas;
  std::vector<ItemDef> items;
  std::vector<BackgroundDef> backgrounds;
  std::vector<VariableName> variableNames;

  // The common palette and database sizes used when reading and normalizing (not stored).
  DefinitionContext context;

 private:
  void convertFrom(uint32_t fileVersion);
  int32_t stepsPerTenth_ = 6;
  int32_t endMarker_ = kStageEndMarker;
  bool reading_ = false;
};

// End-marker check of a stage file's bytes (header included): files of version 174 and later
// must end with the marker. Older files, and files too short to have a header, pass.
bool StageFileEndIntact(std::span<const uint8_t> file);
// "ステージファイル %s が破損しています！" with the path.
std::string DamagedStageMessage(std::string_view displayPath);
// The check on a file: on a damaged file writes DamagedStageMessage to the report log, gives it
// in `message` and returns false; the player then shows it and closes. A file that cannot be
// opened passes.
bool CheckStageFileEnd(const std::filesystem::path& path, std::string_view displayPath,
                       std::string* message = nullptr);

// The newest numbered copy of a stage: the extension of `storedName` (Shift-JIS, '\'
// separators, relative to the project) becomes "stg4" and name.stg4_999 … name.stg4_000 are
// tried in that order.
std::optional<std::filesystem::path> FindNewestStageFile(const paths::PathResolver& resolver,
                                                         std::string_view storedName);

// The hero's placement: the first placed character under player control (member #26 = 0),
// or -1 when there is none ("主人公が配置されていないのでプレイできません！").
int FindHeroPlacement(const StageData& stage);

enum class StageLoadResult { Ok, Missing, TooNew, Unreadable, Damaged };

// Loading a stage for play from a resolved path: end-marker check, then the read. On failure
// `message` receives what the player shows ("ステージファイル %s の読み込みに失敗しました！" for a
// failed read, DamagedStageMessage for a damaged file, after which the player closes); it is
// also written to the report log unless `quiet`.
// `stage.context` supplies the common palette and database sizes; on failure `stage` keeps
// its previous contents.
StageLoadResult LoadStageFile(const std::filesystem::path& path, std::string_view displayPath,
                              StageData& stage, bool quiet = false, std::string* message = nullptr);

}  // namespace kestrova::records
