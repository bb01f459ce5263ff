#pragma once
// data\System.dat: the game's title, rules, menus, texts and system sounds.
//
// The file is the system record's body (61 members added over versions 113 to 808, and the
// game title) followed by thirteen sections; members and sections a file's version lacks keep
// the defaults set by the constructor.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/data_record.h"

namespace kestrova::records {

// Section 3: one status-display item.
struct StatusItem : DataRecord {
  int32_t values[6] = {};  // values[3] from 204, values[4] and values[5] from 587
  std::string text;

  StatusItem() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

// Section 6: per play kind, the ranking switch and the five genre flags.
struct RankingSetting : DataRecord {
  int32_t enabled = 0;
  std::vector<uint8_t> genres;

  RankingSetting() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Children(ChildVisitor& v, uint32_t version) override;
};

// Section 11: a menu entry, shown when `visible` is non-zero.
struct MenuEntry : DataRecord {
  int32_t visible = 0;
  std::string label;

  MenuEntry() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

// Section 13: one System.ini key, its integer default and its text default.
struct IniKey : DataRecord {
  int32_t defaultValue = 0;
  int32_t value2 = 0;
  std::string name, defaultText;

  IniKey() { Clear(); }
  IniKey(std::string name, int32_t defaultValue) : defaultValue(defaultValue), name(std::move(name)) {}
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

// Play kinds indexing the per-kind sections (initial lives, infinite lives, rankings).
enum PlayKind { kPlayStory = 0, kPlayChallenge = 1, kPlayFree = 2, kPlayReplay = 3 };

struct SystemData : DataRecord {
  // Record members #1..#61 in file order (see RegisterFields for their versions).
  int32_t extraLifeSwitch = 0;            // 1
  int32_t extraLifeStep = 100;            // 2
  int32_t member3 = 1;                    // 3
  int32_t fontSetting1 = 0;               // 4
  int32_t fontFace = 0;                   // 5
  int32_t fontSetting2 = 0;               // 6
  int32_t member7 = 0;                    // 7
  int32_t replayEnabled = 0;              // 8
  int32_t titlePictureMenu = 0;           // 9
  int32_t storyCarryLives = 0;            // 10
  int32_t member11 = 0;                   // 11
  int32_t mapShowLives = 0;               // 12
  int32_t challengeWorlds = 0;            // 13
  int32_t challengeAllOpen = 0;           // 14
  int32_t storyScore = 0;                 // 15
  int32_t storyTotalScore = 0;            // 16
  int32_t storyRestoreVariables = 0;      // 17
  int32_t storyContinueMenu = 0;          // 18
  int32_t challengeScore = 0;             // 19
  int32_t challengeTotalScore = 0;        // 20
  int32_t challengeRestoreVariables = 0;  // 21
  int32_t challengeContinueMenu = 0;      // 22
  int32_t freeRestoreVariables = 0;       // 23
  int32_t directRestoreVariables = 0;     // 24
  int32_t colourMode = 0;                 // 25
  uint8_t transparentRed = 0;             // 26
  uint8_t transparentGreen = 0;           // 27
  uint8_t transparentBlue = 0;            // 28
  int32_t autoScrollCarry = 0;            // 29
  int32_t member30 = 0;                   // 30
  int32_t showCharaDeaths = 0;            // 31
  int32_t member32 = 0;                   // 32
  int32_t colourCycleSpeed = 16;          // 33
  int32_t paletteAnimation = 0;           // 34
  int32_t member35 = 0;                   // 35
  int32_t member36 = 0;                   // 36
  int32_t lightningNoGap = 0;             // 37
  int32_t member38 = 0;                   // 38
  int32_t member39 = 0;                   // 39
  int32_t landWhileRising = 0;            // 40
  int32_t member41 = 0;                   // 41
  int32_t member42 = 0;                   // 42
  int32_t members43to54[12] = {};         // 43..54, each registered on its own
  int32_t distanceBoxAdjust = 0;          // 55
  int32_t member56 = 0;                   // 56
  int32_t floorPullDownMode = 0;          // 57
  int32_t member58 = 0;                   // 58
  int32_t keepImpulseOnBlockChara = 0;    // 59
  int32_t d3dFullScreenDepth = 0;         // 60
  int32_t ddFullScreenDepth = 0;          // 61
  std::string title;

  // The thirteen sections, in file order.
  std::vector<uint8_t> carriedProperties;     // 1
  std::vector<uint8_t> lostOnMiss;            // 2 (from 501)
  std::vector<StatusItem> statusItems;        // 3
  std::vector<int32_t> initialLives;          // 4, per play kind
  std::vector<int32_t> infiniteLives;         // 5 (from 191), per play kind
  std::vector<RankingSetting> rankings;       // 6 (from 186), per play kind
  std::vector<std::string> systemTexts;       // 7
  std::vector<std::string> systemSounds;      // 8, sound table entries 0-16
  std::vector<int32_t> screenMusic;           // 9: title, world map, challenge, options
  std::vector<uint8_t> screenMusicOn;         // 10 (from 202)
  std::vector<MenuEntry> titleMenu;           // 11
  std::vector<MenuEntry> mapMenu;             // 11
  std::vector<MenuEntry> optionMenu;          // 11
  std::vector<std::string> rankingModeTexts;  // 12 (from 674)
  std::vector<IniKey> iniKeys;                // 13

  SystemData();
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Children(ChildVisitor& v, uint32_t version) override;
};

inline constexpr const char* kSystemFileName = "data\\System.dat";

// Loads data\System.dat below `root` into `system`. On failure writes it to the report log
// (ReportLoadFailure with the file name), gives the player's message in `message`, leaves
// `system` unchanged and returns false.
bool LoadSystemData(SystemData& system, const std::filesystem::path& root = ".",
                    std::string* message = nullptr);

}  // namespace kestrova::records
