#pragma once
// The project databases: animations, bitmaps, swords, effects, pictures, sounds and music.
//
// Each database file is a version header and one record list of its entry type. Entry 0 of
// every list is a fixed empty entry and a reference 0 means none.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/data_record.h"

namespace kestrova::records {

struct AnimeFrame : DataRecord {
  int32_t pattern = 0;
  int32_t duration = 0;  // tenths of a second
  int32_t loopMark = 0;  // the animation repeats from the first marked frame

  AnimeFrame() { Clear(); }
  AnimeFrame(int32_t pattern, int32_t duration, int32_t loopMark = 0)
      : pattern(pattern), duration(duration), loopMark(loopMark) {}
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

struct Anime : DataRecord {
  int16_t value1 = 0;
  int8_t value2 = 0;
  int16_t value3 = 0;
  std::string name;
  std::vector<AnimeFrame> frames;

  Anime() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Children(ChildVisitor& v, uint32_t version) override;
};

struct AnimeSet : DataRecord {
  int32_t invincibleOffset = 0;  // pattern offset added while the character is invincible
  int32_t blockCharaOffset = 0;  // pattern offset added for a block character
  int32_t flyingOffset = 0;      // from 119: pattern offset added while the character flies
  std::string name;
  std::vector<Anime> animations;

  AnimeSet() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Children(ChildVisitor& v, uint32_t version) override;
  void Read(DataReader& in) override;
};

struct BmpCharaExc : DataRecord {
  int32_t value1 = 0;  // from 152
  int32_t value2 = 0;  // from 172
  int32_t value3 = 0;  // from 172
  std::string name, bitmapFile;

  BmpCharaExc() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Read(DataReader& in) override;
};

struct SwordFrame : DataRecord {
  int32_t values[10] = {};  // values[2] and values[3] from 138

  SwordFrame() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

struct SwordType : DataRecord {
  int32_t value1 = 0;  // from 151
  std::string name, file1, file2;
  std::vector<SwordFrame> frames;

  SwordType() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Children(ChildVisitor& v, uint32_t version) override;
};

struct EffectFrame : DataRecord {
  int32_t pattern = 0;
  int32_t duration = 0;  // tenths of a second

  EffectFrame() { Clear(); }
  EffectFrame(int32_t pattern, int32_t duration) : pattern(pattern), duration(duration) {}
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

struct Effect : DataRecord {
  int32_t value1 = 0;  // from 151
  int32_t patternWidth = 0;
  int32_t patternHeight = 0;
  int32_t value4 = 0;
  std::string name, bitmapFile;
  std::vector<EffectFrame> frames;

  Effect() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Children(ChildVisitor& v, uint32_t version) override;
  void Read(DataReader& in) override;
};

// A character effect or screen effect: a kind (0 = none) and five values: the time in tenths
// of a second, then parameters 1 to 4.
struct EffectKindEntry : DataRecord {
  int32_t kind = 0;
  int32_t params[5] = {};
  std::string name;

  EffectKindEntry() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
};

struct CharaEffect : EffectKindEntry {
  void Read(DataReader& in) override;
};

struct ScreenEffect : EffectKindEntry {
  void Read(DataReader& in) override;
};

struct Picture : DataRecord {
  int32_t value1 = 0;  // from 151
  std::string name, bitmapFile;

  Picture() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Read(DataReader& in) override;
};

struct Sound : DataRecord {
  int32_t value1 = 0;  // from 151
  std::string name, wavFile;

  Sound() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Read(DataReader& in) override;
};

// Music volume in percent; 100 plays the piece unchanged.
inline constexpr int32_t kDefaultBgmVolume = 100;

struct Bgm : DataRecord {
  int32_t value1 = 0;                  // from 151
  int32_t volume = kDefaultBgmVolume;  // from 814
  std::string name, musicFile;

  Bgm() {
    Clear();
    volume = kDefaultBgmVolume;
  }
  void RegisterFields(FieldTable& t, uint32_t version) override;
  void Read(DataReader& in) override;
};

// A database file: the header and one record list, nothing else.
template <typename T>
struct DatabaseFile : DataRecord {
  std::vector<T> entries;

  void RegisterFields(FieldTable&, uint32_t) override {}
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override { v.list("entries", entries); }
};

using AnimeSetFile = DatabaseFile<AnimeSet>;
using AnimeFile = DatabaseFile<Anime>;
using BmpCharaExcFile = DatabaseFile<BmpCharaExc>;
using SwordTypeFile = DatabaseFile<SwordType>;
using EffectFile = DatabaseFile<Effect>;
using CharaEffectFile = DatabaseFile<CharaEffect>;
using ScreenEffectFile = DatabaseFile<ScreenEffect>;
using PictureFile = DatabaseFile<Picture>;
using SoundFile = DatabaseFile<Sound>;
using BgmFile = DatabaseFile<Bgm>;

// One entry of a derived frame table: the pattern, its duration in frames and whether the
// frame belongs to the repeated part. Pattern kTableEndRepeat or kTableEnd ends a table.
struct FrameStep {
  int32_t pattern;
  int32_t frames;
  bool repeat;
};
inline constexpr int32_t kTableEndRepeat = -2;  // end of animation 0's table
inline constexpr int32_t kTableEnd = -4;        // end of every other table

// The ten databases in loading order, and the tables derived from them.
struct ProjectDatabase {
  std::vector<AnimeSet> animeSets;
  std::vector<Anime> animes;
  std::vector<BmpCharaExc> charaBitmaps;
  std::vector<SwordType> swordTypes;
  std::vector<Effect> effects;
  std::vector<CharaEffect> charaEffects;
  std::vector<ScreenEffect> screenEffects;
  std::vector<Picture> pictures;
  std::vector<Sound> sounds;
  std::vector<Bgm> bgms;

  // Per animation and per effect: its frame table.
  std::vector<std::vector<FrameStep>> animeFrameTables;
  std::vector<std::vector<FrameStep>> effectFrameTables;
};

// The stored names of the ten database files, in loading order ("data\database\AnimeSet.dat"...).
const std::array<const char*, 10>& DatabaseFileNames();

// Loads the ten databases from the project folder `root` in their fixed order. On the first
// file that is missing, too new or damaged, writes it to the report log (ReportLoadFailure),
// gives the player's message in `message`, leaves `db` unchanged and returns false. On success
// resets the kind of the first character-effect and screen-effect entries to 0 and builds the
// frame tables.
bool LoadProjectDatabase(ProjectDatabase& db, const std::filesystem::path& root = ".",
                         std::string* message = nullptr);
// As LoadProjectDatabase, without reporting: `failedFile`, `error` and `tooNew` tell what failed.
bool LoadProjectDatabaseQuiet(ProjectDatabase& db, const std::filesystem::path& root, std::string* failedFile,
                              std::string* error, bool* tooNew = nullptr);

// The frame table of one animation (`isFirst` for animation 0) or effect.
std::vector<FrameStep> BuildAnimeFrameTable(const Anime& anime, bool isFirst);
std::vector<FrameStep> BuildEffectFrameTable(const Effect& effect, bool isFirst);
void BuildFrameTables(ProjectDatabase& db);

struct DatabaseSizes;
// How many entries each database holds, for the clamps of references in stage files.
DatabaseSizes SizesOf(const ProjectDatabase& db);

}  // namespace kestrova::records
