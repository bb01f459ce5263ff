/*
 * Loads the ten database files of a project into one ProjectDatabase and derives the frame tables
 * that give animation and effect patterns their length in frames. RegisterFields and Children
 * describe an entry type to the record reader and leave out members that the file's version did
 * not have yet; the Read overrides then patch values from older versions. LoadProjectDatabaseQuiet
 * fills a local copy file by file and hands it over only once everything has succeeded, and
 * LoadProjectDatabase adds the reporting. SizesOf supplies the entry counts for checking
 * references elsewhere.
 */
#include "records/database.h"

#include "records/script_records.h"

#include <algorithm>
#include <climits>
#include <system_error>

#include "diag/report_log.h"
#include "platform/paths.h"

namespace kestrova::records {
namespace {

// Shift-JIS names given to the flying animations that sets older than 128 lacked.
constexpr const char* kFlyingName = "\x94\xf2\x8d\x73";                      // 飛行
constexpr const char* kFlyingMoveName = "\x94\xf2\x8d\x73\x88\xda\x93\xae";  // 飛行移動

// Entries of version 151 and 152 files carried a first member whose meaning changed in 153.
constexpr uint32_t kFirstMemberResetBelow = 153;

}  // namespace

void AnimeFrame::RegisterFields(FieldTable& t, uint32_t) {
  t.add(pattern, "pattern");
  t.add(duration, "duration");
  t.add(loopMark, "loopMark");
}

void Anime::RegisterFields(FieldTable& t, uint32_t) {
  t.add(value1);
  t.add(value2);
  t.add(value3);
  t.addString(name, "name");
}

void Anime::Children(ChildVisitor& v, uint32_t) {
  v.list("frames", frames);
}

void AnimeSet::RegisterFields(FieldTable& t, uint32_t version) {
  t.add(invincibleOffset, "invincibleOffset");
  t.add(blockCharaOffset, "blockCharaOffset");
  if (version >= 119) t.add(flyingOffset, "flyingOffset");
  t.addString(name, "name");
}

void AnimeSet::Children(ChildVisitor& v, uint32_t) {
  v.list("animations", animations);
}

void AnimeSet::Read(DataReader& in) {
  DataRecord::Read(in);
  // Sets before 128 knew only walking animations; every set has exactly four since.
  if (in.fileVersion() < 128) {
    // The resize makes indexes 2 and 3 exist before they are named. A set read with two animations
    // keeps both and gains two new ones.
    animations.resize(4);
    animations[2].name = kFlyingName;
    animations[3].name = kFlyingMoveName;
  }
}

void BmpCharaExc::RegisterFields(FieldTable& t, uint32_t version) {
  // Version 151 registers just the two strings, 152 adds value1, and 172 adds value2 and value3.
  // Since Read clears value1 below 153, the value in a version 152 file is registered but does not
  // survive.
  if (version >= 152) t.add(value1);
  if (version >= 172) t.add(value2);
  if (version >= 172) t.add(value3);
  t.addString(name, "name");
  t.addString(bitmapFile, "bitmapFile");
}

void BmpCharaExc::Read(DataReader& in) {
  DataRecord::Read(in);
  if (in.fileVersion() < kFirstMemberResetBelow) value1 = 0;
}

void SwordFrame::RegisterFields(FieldTable& t, uint32_t version) {
  for (int i = 0; i < 10; ++i) {
    // Before 138 eight values are registered and the gap lies in the middle, so the third
    // registered value is values[4], not values[2].
    if ((i == 2 || i == 3) && version < 138) continue;
    t.add(values[i]);
  }
}

void SwordType::RegisterFields(FieldTable& t, uint32_t version) {
  if (version >= 151) t.add(value1);
  t.addString(name, "name");
  t.addString(file1, "file1");
  t.addString(file2, "file2");
}

void SwordType::Children(ChildVisitor& v, uint32_t) {
  v.list("frames", frames);
}

void EffectFrame::RegisterFields(FieldTable& t, uint32_t) {
  t.add(pattern, "pattern");
  t.add(duration, "duration");
}

void Effect::RegisterFields(FieldTable& t, uint32_t version) {
  if (version >= 151) t.add(value1);
  t.add(patternWidth, "patternWidth");
  t.add(patternHeight, "patternHeight");
  t.add(value4);
  t.addString(name, "name");
  t.addString(bitmapFile, "bitmapFile");
}

void Effect::Children(ChildVisitor& v, uint32_t) {
  v.list("frames", frames);
}

void Effect::Read(DataReader& in) {
  DataRecord::Read(in);
  // Versions 151 and 152 do register value1, so it can be dropped only after the base read has
  // run.
  if (in.fileVersion() < kFirstMemberResetBelow) value1 = 0;
}

void EffectKindEntry::RegisterFields(FieldTable& t, uint32_t) {
  t.add(kind, "kind");
  t.add(params, "params");
  t.addString(name, "name");
}

// Files up to 510 lacked the roughness parameters; entries get the editor's defaults.
void CharaEffect::Read(DataReader& in) {
  DataRecord::Read(in);
  if (in.fileVersion() > 510) return;
  // params[0] is the time, so params[4] is parameter 4. The default replaces whatever the entry
  // held.
  if (kind == 4 || kind == 5) params[4] = 2;  // wave roughness
  if (kind == 10) params[3] = 2;              // circle roughness
}

void ScreenEffect::Read(DataReader& in) {
  DataRecord::Read(in);
  if (in.fileVersion() > 510) return;
  // Kinds are numbered separately from character effects: kind 10 gets 8 in params[3] here but 2
  // there.
  if (kind == 6) params[4] = 8;
  if (kind == 7) params[4] = 10;
  if (kind == 10) params[3] = 8;
}

void Picture::RegisterFields(FieldTable& t, uint32_t version) {
  if (version >= 151) t.add(value1);
  t.addString(name, "name");
  t.addString(bitmapFile, "bitmapFile");
}

void Picture::Read(DataReader& in) {
  DataRecord::Read(in);
  if (in.fileVersion() < kFirstMemberResetBelow) value1 = 0;
}

void Sound::RegisterFields(FieldTable& t, uint32_t version) {
  if (version >= 151) t.add(value1);
  t.addString(name, "name");
  t.addString(wavFile, "wavFile");
}

void Sound::Read(DataReader& in) {
  DataRecord::Read(in);
  if (in.fileVersion() < kFirstMemberResetBelow) value1 = 0;
}

void Bgm::RegisterFields(FieldTable& t, uint32_t version) {
  if (version >= 151) t.add(value1);
  if (version >= 814) t.add(volume, "volume");
  t.addString(name, "name");
  t.addString(musicFile, "musicFile");
}

void Bgm::Read(DataReader& in) {
  DataRecord::Read(in);
  if (in.fileVersion() < kFirstMemberResetBelow) value1 = 0;
}

// LoadProjectDatabaseQuiet pairs each index with a list type: names[0] is read as AnimeSet
// entries, names[9] as Bgm entries. A change of order here must be made there too, or a file is
// read as the wrong type.
const std::array<const char*, 10>& DatabaseFileNames() {
  static const std::array<const char*, 10> names = {
      "data\\database\\AnimeSet.dat",  "data\\database\\Anime.dat",   "data\\database\\Bmp_CharaExc.dat",
      "data\\database\\SwordType.dat", "data\\database\\Effect.dat",  "data\\database\\CharaEffect.dat",
      "data\\database\\ScrEffect.dat", "data\\database\\Picture.dat", "data\\database\\Sound.dat",
      "data\\database\\Bgm.dat",
  };
  return names;
}

namespace {

// Where loadList leaves the details of a failed load. Each pointer may be null and is tested
// before use; a successful load writes to none of them.
struct Failure {
  std::string* file;
  std::string* error;
  bool* tooNew;
};

template <typename T>
bool loadList(const paths::PathResolver& resolver, const char* stored, std::vector<T>& list,
              const Failure& failure) {
  DatabaseFile<T> file;
  auto path = resolver.findUtf8(stored);
  std::string why;
  // Assigned inside the condition below, so that tooNew can still be passed on after a failed
  // load.
  LoadResult result;
  if (!path) {
    why = "not found";
  } else if ((result = file.LoadFromPath(*path, &why))) {
    list = std::move(file.entries);
    return true;
  }
  if (failure.file) *failure.file = stored;
  if (failure.error) *failure.error = why;
  if (failure.tooNew) *failure.tooNew = result.tooNew;
  return false;
}

}  // namespace

bool LoadProjectDatabaseQuiet(ProjectDatabase& db, const std::filesystem::path& root, std::string* failedFile,
                              std::string* error, bool* tooNew) {
  paths::PathResolver resolver(root);
  const auto& names = DatabaseFileNames();
  ProjectDatabase loaded;
  const Failure failure{failedFile, error, tooNew};
  // The && chain stops at the first failure, so the details in failure belong to that file and no
  // later load overwrites them.
  bool ok = loadList(resolver, names[0], loaded.animeSets, failure) &&
            loadList(resolver, names[1], loaded.animes, failure) &&
            loadList(resolver, names[2], loaded.charaBitmaps, failure) &&
            loadList(resolver, names[3], loaded.swordTypes, failure) &&
            loadList(resolver, names[4], loaded.effects, failure) &&
            loadList(resolver, names[5], loaded.charaEffects, failure) &&
            loadList(resolver, names[6], loaded.screenEffects, failure) &&
            loadList(resolver, names[7], loaded.pictures, failure) &&
            loadList(resolver, names[8], loaded.sounds, failure) &&
            loadList(resolver, names[9], loaded.bgms, failure);
  if (!ok) return false;
  // Only the kind is cleared; the name and params of entry 0 stay as read. Either list may be
  // empty.
  if (!loaded.charaEffects.empty()) loaded.charaEffects[0].kind = 0;
  if (!loaded.screenEffects.empty()) loaded.screenEffects[0].kind = 0;
  // The tables are built before the move, so db receives lists and tables that belong together.
  BuildFrameTables(loaded);
  db = std::move(loaded);
  return true;
}

bool LoadProjectDatabase(ProjectDatabase& db, const std::filesystem::path& root, std::string* message) {
  std::string failedFile, error;
  bool tooNew = false;
  if (LoadProjectDatabaseQuiet(db, root, &failedFile, &error, &tooNew)) return true;
  diag::reportf("%s: %s", failedFile.c_str(), error.c_str());
  std::string reported = ReportLoadFailure(failedFile, tooNew);
  if (message) *message = std::move(reported);
  return false;
}

namespace {

// Turns frames into steps and adds one closing entry, so an empty frame list still gives a table
// of one step. The repeat flag stays on once a marked frame is met: loop marks 0, 1, 0 give false,
// true, true. With isFirst, durations and marks are ignored, and every step has length 0 and
// repeats.
template <typename Frame>
std::vector<FrameStep> buildTable(const std::vector<Frame>& frames, bool isFirst, auto loopMark) {
  std::vector<FrameStep> table;
  table.reserve(frames.size() + 1);
  bool repeating = false;
  for (const Frame& frame : frames) {
    if (loopMark(frame)) repeating = true;
    // Durations are tenths of a second; a frame is a sixtieth.
    int64_t steps = static_cast<int64_t>(frame.duration) * 6;
    steps = std::clamp<int64_t>(steps, INT32_MIN, INT32_MAX);
    if (isFirst)
      table.push_back({frame.pattern, 0, true});
    else
      table.push_back({frame.pattern, static_cast<int32_t>(steps), repeating});
  }
  table.push_back(isFirst ? FrameStep{kTableEndRepeat, 0, true} : FrameStep{kTableEnd, 0, false});
  return table;
}

}  // namespace

std::vector<FrameStep> BuildAnimeFrameTable(const Anime& anime, bool isFirst) {
  return buildTable(anime.frames, isFirst, [](const AnimeFrame& f) { return f.loopMark != 0; });
}

std::vector<FrameStep> BuildEffectFrameTable(const Effect& effect, bool isFirst) {
  return buildTable(effect.frames, isFirst, [](const EffectFrame&) { return false; });
}

// Rebuilds both sets of tables from nothing, so that table i belongs to animes[i] or effects[i].
// The tables are copies: after a change to the frames this has to run again.
void BuildFrameTables(ProjectDatabase& db) {
  db.animeFrameTables.clear();
  db.animeFrameTables.reserve(db.animes.size());
  for (size_t i = 0; i < db.animes.size(); ++i)
    db.animeFrameTables.push_back(BuildAnimeFrameTable(db.animes[i], i == 0));
  db.effectFrameTables.clear();
  db.effectFrameTables.reserve(db.effects.size());
  for (size_t i = 0; i < db.effects.size(); ++i) {
    db.effectFrameTables.push_back(BuildEffectFrameTable(db.effects[i], i == 0));
  }
}

// The counts include entry 0, so a list of 5 entries has 4 as its highest valid reference.
DatabaseSizes SizesOf(const ProjectDatabase& db) {
  auto n = [](const auto& list) { return static_cast<int32_t>(list.size()); };
  DatabaseSizes s;
  s.animationSets = n(db.animeSets);
  s.animations = n(db.animes);
  s.bitmaps = n(db.charaBitmaps);
  s.effects = n(db.effects);
  s.charaEffects = n(db.charaEffects);
  s.screenEffects = n(db.screenEffects);
  s.pictures = n(db.pictures);
  s.sounds = n(db.sounds);
  s.bgms = n(db.bgms);
  s.swords = n(db.swordTypes);
  return s;
}

}  // namespace kestrova::records
