#pragma once
// The player's own files under user_data: Boot.dat, Window.dat, Option.dat, the story save
// slots and Challenge.dat (the play state). KeyConfig.dat is not a record file and lives with
// the input code.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/member_record.h"

namespace kestrova::records {

inline constexpr const char* kBootFile = "user_data\\Boot.dat";
inline constexpr const char* kWindowFile = "user_data\\Window.dat";
inline constexpr const char* kOptionFile = "user_data\\Option.dat";
inline constexpr const char* kChallengeFile = "user_data\\challenge\\Challenge.dat";
inline constexpr int kStorySlots = 99;

// "user_data\story\StoryNN.dat" with NN = slot + 1, two digits.
std::string StorySlotPath(int slot);

class BootSettings : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(8, 0)
 public:
  enum Member { kDrawMode = 1, kDoNotShowAgain };
  static const RecordLayout& Layout();
  BootSettings();
};

class WindowPlacement : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(24, 0)
 public:
  enum Member { kLeft = 1, kTop, kWidth, kHeight, kMaximised };
  static const RecordLayout& Layout();
  WindowPlacement();
  // Keeps the window's corner on the desktop: left into 0..desktopWidth, top into 0..desktopHeight.
  void ClampToDesktop(int32_t desktopWidth, int32_t desktopHeight);
};

class OptionSettings : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(16, 1)
 public:
  enum Member { kColour = 1, kMusicOn, kVolume, kRankingEntryMode };
  static const RecordLayout& Layout();
  OptionSettings();
  const std::string& entryName() const { return text(1); }
  std::string& entryName() { return text(1); }
};

// The hero state carried from one stage to the next: one value per carried property (the 25
// of the system file's selection) and the hero's two carried statuses.
class HeroStateRecord : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(112, 0)
 public:
  enum Member { kValues = 1, kHp, kSp };
  static constexpr int kProperties = 25;
  static const RecordLayout& Layout();
  HeroStateRecord();
};

class StageResult : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(16, 2)
 public:
  enum Member { kStartVarOn = 1, kStartVar, kStartValue, kBestScore };
  static const RecordLayout& Layout();
  StageResult();
};

class ChallengeResult : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(8, 0)
 public:
  enum Member { kCleared = 1, kBestScore };
  static const RecordLayout& Layout();
  ChallengeResult();
};

// A Windows SYSTEMTIME: year, month, day of week, day, hour, minute, second, millisecond.
using SaveTime = std::array<uint16_t, 8>;

// What normalising the play state needs from the world map and the system file.
struct PlayStateLimits {
  int32_t mapWidth = -1;  // negative: no world map loaded, positions are kept
  int32_t mapHeight = -1;
  int32_t mapStartX = 0;
  int32_t mapStartY = 0;
  int32_t challengeWorlds = -1;  // negative: unknown, the list is kept
};

class PlayState : public MemberRecord {
  KESTROVA_MEMBER_BLOCK(144, 3)
 public:
  enum Member {
    kHeroStateSaved = 1,
    kMapX,
    kMapY,
    kRunningEntry,
    kLap,
    kStartVarOn,
    kStartVar,
    kStartValue,
    kStageNumber,
    kChainPosition,
    kLives,
    kLivesLeft,
    kStageScore,
    kRunScore,
    kTotalScore,
    kTimeLeft,
    kClearTime,
    kHpLeft,
    kSpLeft,
    kFromChallenge,
    kStageMusic,
    kStageMusicLoop,
    kFacing,
    kReturnFlag,
    kPreviousX,
    kPreviousY,
    kChallengeWorldsOpen,
    kAutoSaveSlot,
    kAutoSaveOn,
    kRankingPanel,
    kRankingGenre,
    kNextStartOn,
    kNextStartX,
    kNextStartY,
    kNextStartDirection
  };
  enum String { kStageKey = 1, kResultKey, kEntryName };
  static constexpr int32_t kInfiniteLives = 999999;
  static const RecordLayout& Layout();
  PlayState();

  void Children(ChildVisitor& visitor, uint32_t version) override;
  // Reads, converts old versions and normalizes against `limits`.
  void Read(DataReader& in) override;
  // Normalizes, then writes.
  void Write(DataWriter& out) override;
  void Normalize();
  // The state of a new story (also before a free-play stage).
  void Reset();
  // Lives after loading: infinite lives in the project's settings give 999999; otherwise a
  // lives-left value saved while lives were infinite becomes the initial lives.
  void ApplyLivesRule(bool infinite, int32_t initialLives);
  // Makes `fileName` the current stage: sets the stage key and the result key.
  void SetCurrentStage(std::string_view fileName);

  SaveTime saveTime{};
  std::vector<int32_t> carriedFlags;  // 25 entries
  std::vector<HeroStateRecord> heroStates;
  std::vector<StageResult> results;
  std::vector<ChallengeResult> challengeResults;
  std::vector<int32_t> eventFlags;  // 1000
  std::vector<int32_t> variables;   // 1001

  // The world map and system values the state is normalized against (not stored).
  PlayStateLimits limits;

 private:
  void convertFrom(uint32_t fileVersion);
};

// The stage key of a file name: the part before a final "-1" chain suffix, or the name up to
// its last ".", in both cases ending with ".".
std::string StageKey(std::string_view fileName);
// The key with "_cNNN_V" before its final "." when the start variable is on.
std::string ResultKey(std::string_view key, bool startVarOn, int32_t variable, int32_t value);

struct StoredStory {
  bool exists = false;
  SaveTime time{};
};

}  // namespace kestrova::records

#include "platform/paths.h"

namespace kestrova::records {

// Reads a player file (a stored path relative to the project, e.g. kOptionFile) into a copy of
// `fresh` and gives it to `record`. A missing, newer or damaged file leaves `record` as it
// was and gives false.
template <typename R>
bool LoadUserFile(const paths::PathResolver& resolver, std::string_view path, R& record, R fresh = R{}) {
  auto found = resolver.findUtf8(path);
  if (!found || !fresh.LoadFromPath(*found)) return false;
  record = std::move(fresh);
  return true;
}

// Writes a player file through a temporary file in its folder (created when needed), synced and
// renamed over the old one. Every file the player writes for the player goes through here. A
// failure is written to the report log and leaves the previous file as it was.
bool SaveUserFile(const paths::PathResolver& resolver, std::string_view path,
                  const std::vector<uint8_t>& bytes);

// The local time as a save time.
SaveTime CurrentSaveTime();

// Saving and loading story slots (the lives rule is the caller's, see ApplyLivesRule). A save
// that fails leaves the slot's file, `list` and the state's save time as they were.
bool SaveStory(const paths::PathResolver& resolver, int slot, PlayState& state,
               std::array<StoredStory, kStorySlots>& list);
bool LoadStory(const paths::PathResolver& resolver, int slot, PlayState& state);
std::array<StoredStory, kStorySlots> RefreshStoredStories(const paths::PathResolver& resolver,
                                                          const PlayStateLimits& limits);

}  // namespace kestrova::records
