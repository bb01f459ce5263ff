/*
 * Recognises a project file by its name and reads, writes or loads it through a table of file
 * types. Each entry of FileTypes() joins name patterns, a record factory, a loading check and a
 * pair of functions for the stored form. Reading as stored alternates between readStored and
 * StoredReader, which call each other for nested records; writeStored and StoredWriter mirror that
 * walk, so a layout change must be made on both sides. The checks go through the record's own
 * loading instead and take a ProjectFiles, which LoadProjectFiles fills in step order because the
 * common palette needs the database sizes.
 */
#include "records/file_types.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "diag/report_log.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "records/database.h"
#include "records/key_config.h"
#include "records/ranking.h"
#include "records/replay.h"
#include "records/stage_data.h"
#include "records/user_data.h"
#include "records/value_visitors.h"

namespace kestrova::records {

// Both sides are case-folded before comparing, and the first pattern that fits decides. An empty
// pattern list matches nothing.
bool FileType::matches(std::string_view fileName) const {
  std::string name = paths::foldCase(fileName);
  for (const std::string& pattern : patterns) {
    std::string folded = paths::foldCase(pattern);
    if (folded.starts_with('.')) {
      // Only the text from the last dot counts: "Forest.stg4_003" gives ".stg4_003", which starts
      // with ".stg4_", while "Forest.stg4_003.bak" gives ".bak" and does not match. A name without
      // a dot cannot match an extension pattern.
      size_t dot = name.rfind('.');
      if (dot != std::string::npos && std::string_view(name).substr(dot).starts_with(folded)) return true;
    } else if (name == folded) {
      return true;
    }
  }
  return false;
}

// The detailed reason goes to the report log, then ReportLoadFailure is told whether the version
// was too new. `shown` is copied into a std::string because a string_view need not end in a zero
// byte, which %s relies on.
bool FileType::CheckByLoading(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                              const ProjectFiles&) {
  std::string error;
  const LoadResult result = record.LoadFromPath(path, &error);
  if (result) return true;
  diag::reportf("%s: %s", std::string(shown).c_str(), error.c_str());
  ReportLoadFailure(shown, result.tooNew);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing as stored

namespace {

// Records nest (flows in commands in flows); the player refuses flows nested deeper than 32,
// which is about 70 records deep.
constexpr int kMaxStoredDepth = 256;
// Every record body holds at least its two counts.
constexpr size_t kMinBodyBytes = 8;

// Declared ahead of the visitors because the calls are mutual: a visitor reads or writes each
// nested record through these, and these hand the record's children to a new visitor.
void readStored(DataRecord& record, DataReader& in, int depth);
void writeStored(DataRecord& record, DataWriter& out);

// Carries the depth of the record whose children it reads. Every nested record is read at depth_ +
// 1, which is how readStored can stop a file that nests without end.
class StoredReader final : public ValueReader {
 public:
  StoredReader(DataReader& in, int depth) : ValueReader(in), depth_(depth) {}
  void records(std::string_view, RecordList& list, ListFraming framing) override {
    bool prefixed = framing == ListFraming::ZeroPrefixed;
    // The smallest possible element size lets the count be checked against the data: 8 bytes for a
    // plain element, 12 when a four-byte prefix stands before each one.
    int32_t count = in_.readCount(kMinBodyBytes + (prefixed ? 4 : 0));
    if (!in_.ok()) return;
    size_t n = static_cast<size_t>(count), i = 0;
    // Elements are added as they are read: a damaged count allocates no more than the file holds.
    list.reserve(std::min<size_t>(n, 4096));
    for (; i < n && in_.ok(); ++i) {
      // Elements already in the list are read over in place, and new ones are appended only when
      // the list runs out.
      if (i >= list.size()) list.append();
      // The prefix is read only to step over it; its value is dropped, and StoredWriter puts 0
      // back in its place.
      if (prefixed) in_.readInt32();
      if (in_.ok()) readStored(list.at(i), in_, depth_ + 1);
    }
    // After a full read this cuts off elements left from a longer earlier list. After a failure
    // the list ends with the element that failed: if the third of ten breaks, i is 3 and three
    // remain.
    list.resize(in_.ok() ? n : i);
  }
  void record(std::string_view, DataRecord& record) override { readStored(record, in_, depth_ + 1); }
  // No count is stored for a fixed list, so the list must already have its final size when it gets
  // here.
  void fixedRecords(std::string_view, RecordList& list) override {
    for (size_t i = 0; i < list.size() && in_.ok(); ++i) readStored(list.at(i), in_, depth_ + 1);
  }

 private:
  int depth_;
};

class StoredWriter final : public ValueWriter {
 public:
  explicit StoredWriter(DataWriter& out) : ValueWriter(out) {}
  // Must stay the mirror of StoredReader::records: the count first, then for each element the
  // optional zero prefix and the record itself.
  void records(std::string_view, RecordList& list, ListFraming framing) override {
    out_.writeInt32(static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      if (framing == ListFraming::ZeroPrefixed) out_.writeInt32(0);
      writeStored(list.at(i), out_);
    }
  }
  void record(std::string_view, DataRecord& record) override { writeStored(record, out_); }
  void fixedRecords(std::string_view, RecordList& list) override {
    for (size_t i = 0; i < list.size(); ++i) writeStored(list.at(i), out_);
  }
};

// Reads the record's own fields, then its children in the order Children visits them. The
// outermost record has depth 0, so depth 256 is still read and 257 fails. That failure is kept in
// the reader, and the loops above end on it because they test in.ok() before each element.
void readStored(DataRecord& record, DataReader& in, int depth) {
  if (depth > kMaxStoredDepth) {
    in.fail("records nested too deeply");
    return;
  }
  if (record.HasBody()) record.ReadBody(in);
  if (!in.ok()) return;
  StoredReader visitor(in, depth);
  // The file's version, not the current one, is passed on, so that Children visits the members
  // that this version stored.
  record.Children(visitor, in.fileVersion());
}

// Body before children, as readStored expects. The version given to the writer selects the members
// that Children visits.
void writeStored(DataRecord& record, DataWriter& out) {
  if (record.HasBody()) record.WriteBody(out);
  StoredWriter visitor(out);
  record.Children(visitor, out.version());
}

}  // namespace

bool ReadStoredFile(DataRecord& record, std::span<const uint8_t> file, uint32_t* version,
                    std::string* error) {
  uint32_t header = 0;
  // Two failures share this branch and are told apart by length: under four bytes there is no
  // header to read, otherwise the version is newer than DataVersion(). `version` is left untouched
  // in both cases.
  if (!CheckHeader(file, &header)) {
    if (error) {
      *error = file.size() < 4 ? "no version header"
                               : diag::format("version %u is newer than %u", header, DataVersion());
    }
    return false;
  }
  // The reader starts behind the four header bytes and gets the version separately.
  DataReader in(file.subspan(4), header);
  readStored(record, in, 0);
  // Set before the result is checked, so a caller learns the version even when the body turns out
  // to be damaged.
  if (version) *version = header;
  if (!in.ok()) {
    if (error) *error = in.error();
    return false;
  }
  return true;
}

std::vector<uint8_t> WriteStoredFile(DataRecord& record, uint32_t version) {
  DataWriter out(version);
  writeStored(record, out);
  return out.take();
}

// ---------------------------------------------------------------------------------------------
// KeyConfig.dat: 108 bytes without a version header

namespace {

// One binding takes 8 bytes: an int32 and two 16-bit values.
struct KeyBindingRecord : DataRecord {
  int32_t device = 0;
  int16_t code = 0;
  uint16_t unread = 0;  // not read by the player; kept as found

  KeyBindingRecord() { Clear(); }
  void RegisterFields(FieldTable& t, uint32_t) override {
    t.add(device, "device");
    t.add(code, "code");
    t.add(unread);
  }
};

// Presents the key configuration as a record, so that code working on DataRecord and ChildVisitor
// can handle it like the other types. The file's bytes never pass through Children;
// KeyConfig::fromBytes and toBytes convert them, with set and get copying in between.
struct KeyConfigFile : DataRecord {
  std::array<KeyBindingRecord, KeyConfig::kBindings> bindings;
  int32_t bindingCount = 0;
  int32_t joystickCount = 0;
  int32_t enabled = 0;

  void RegisterFields(FieldTable&, uint32_t) override {}
  // Without a body of its own, the record consists only of what Children visits.
  bool HasBody() const override { return false; }
  void Children(ChildVisitor& v, uint32_t) override {
    v.fixed("bindings", bindings);
    v.int32("bindingCount", bindingCount);
    v.int32("joystickCount", joystickCount);
    v.int32("enabled", enabled);
  }

  void set(const KeyConfig& config) {
    for (size_t k = 0; k < bindings.size(); ++k) {
      bindings[k].device = config.bindings[k].device;
      bindings[k].code = config.bindings[k].code;
      bindings[k].unread = config.bindings[k].reserved;
    }
    bindingCount = config.bindingCount;
    joystickCount = config.joystickCount;
    enabled = config.enabled;
  }
  // The inverse of set. A member added to one must be added to the other, or it is lost between
  // reading and writing; the unread value is carried along for the same reason.
  KeyConfig get() const {
    KeyConfig config;
    for (size_t k = 0; k < bindings.size(); ++k)
      config.bindings[k] = {bindings[k].device, bindings[k].code, bindings[k].unread};
    config.bindingCount = bindingCount;
    config.joystickCount = joystickCount;
    config.enabled = enabled;
    return config;
  }
};

// Make fills in the versioned defaults, and the assignments after it replace the three that assume
// a version header.
FileType KeyConfigType() {
  FileType type = FileType::Make<KeyConfigFile>(
      "KeyConfig", {"KeyConfig.dat"}, LoadStep::Settings,
      [](DataRecord& record, const std::filesystem::path& path, std::string_view shown, const ProjectFiles&) {
        KeyConfig config;
        // On failure the record keeps what it held, since set is reached only after a successful
        // load.
        if (!loadKeyConfig(path, config)) {
          diag::reportf("%s: cannot be opened; the fixed keys are used", std::string(shown).c_str());
          return false;
        }
        static_cast<KeyConfigFile&>(record).set(config);
        return true;
      });
  type.versioned = false;
  type.readStored = [](DataRecord& record, std::span<const uint8_t> file, uint32_t* version,
                       std::string* error) {
    // Any other length reads as the first 108 bytes (zero-filled); kept as stored only when whole.
    if (file.size() != KeyConfig::kFileSize) {
      if (error)
        *error =
            diag::format("%zu bytes where the key configuration has %zu", file.size(), KeyConfig::kFileSize);
      return false;
    }
    static_cast<KeyConfigFile&>(record).set(KeyConfig::fromBytes(file));
    // There is no header to report, so the current version stands in for it.
    if (version) *version = DataVersion();
    return true;
  };
  // The version argument is ignored because the block has a single layout.
  type.writeStored = [](DataRecord& record, uint32_t) {
    auto block = static_cast<KeyConfigFile&>(record).get().toBytes();
    return std::vector<uint8_t>(block.begin(), block.end());
  };
  return type;
}

// ---------------------------------------------------------------------------------------------
// Loading as the player does

// A database file: the effect kinds of the first character-effect and screen-effect entries
// are reset once all ten are read.
template <typename T>
bool CheckDatabase(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                   const ProjectFiles& project) {
  if (!FileType::CheckByLoading(record, path, shown, project)) return false;
  auto& entries = static_cast<DatabaseFile<T>&>(record).entries;
  // Decided at compile time, since only entry types derived from EffectKindEntry have the `kind`
  // reset here. The other databases need no more than the plain load.
  if constexpr (std::is_base_of_v<EffectKindEntry, T>) {
    if (!entries.empty()) entries[0].kind = 0;
  }
  return true;
}

// CheckByLoading has already given its own messages by the time this one is added, so a failed
// world map is reported twice, in that order.
bool CheckWorldMap(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                   const ProjectFiles& project) {
  if (FileType::CheckByLoading(record, path, shown, project)) return true;
  diag::reportCopyf("%s のロードに失敗！", std::string(shown).c_str());
  return false;
}

bool CheckCommonPalette(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                        const ProjectFiles& project) {
  auto& palette = static_cast<CommonPalette&>(record);
  // Must be set before loading, because the palette's Read clamps database references to these
  // sizes.
  palette.sizes = project.sizes;
  std::string error;
  if (palette.LoadFromPath(path, &error)) return true;
  diag::reportf("%s: %s", std::string(shown).c_str(), error.c_str());
  diag::reportCopyf("%s のロードに失敗！", std::string(shown).c_str());
  return false;
}

// The end marker first, then the read with the common palette and the database sizes, then
// the hero the stage cannot be played without.
bool CheckStageFile(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                    const ProjectFiles& project) {
  auto& stage = static_cast<StageData&>(record);
  // The common palette is passed as a pointer into `project`, or null when it could not be loaded,
  // in which case links to it cannot be resolved. `project` must stay alive during the load.
  stage.context = {project.commonPalette ? &project.commonPalette->palette : nullptr, nullptr, project.sizes};
  if (LoadStageFile(path, shown, stage) != StageLoadResult::Ok) return false;
  stage.context = {};
  // A negative index means that no hero is placed. The stage is then refused even though the file
  // itself was read without error.
  if (FindHeroPlacement(stage) < 0) {
    diag::reportCopy("主人公が配置されていないのでプレイできません！");
    return false;
  }
  return true;
}

// A replay: its stage is read as the player reads stages, with the common palette and the
// database sizes.
bool CheckReplayFile(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                     const ProjectFiles& project) {
  auto& replay = static_cast<ReplayFile&>(record);
  replay.stage.context = {project.commonPalette ? &project.commonPalette->palette : nullptr, nullptr,
                          project.sizes};
  const bool ok = LoadReplayFile(path, shown, replay);
  // Cleared whether or not the load succeeded, because the context points into `project` and the
  // record may outlive it.
  replay.stage.context = {};
  return ok;
}

// A story slot or the challenge file: normalised against the world map and the number of
// challenge worlds, then the lives rule of its play kind.
FileType::Check CheckPlayState(PlayKind kind) {
  // The kind is captured by value, so one function serves both the story and the challenge entry
  // of the table.
  return [kind](DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                const ProjectFiles& project) {
    auto& state = static_cast<PlayState&>(record);
    // The limits have to be in place before CheckByLoading, as the state is normalised against
    // them while it is read. Without a world map or system data the matching limits keep their
    // defaults.
    if (project.worldMap) {
      state.limits.mapWidth = project.worldMap->width();
      state.limits.mapHeight = project.worldMap->height();
      state.limits.mapStartX = static_cast<int32_t>(project.worldMap->get(WorldMap::kStartX));
      state.limits.mapStartY = static_cast<int32_t>(project.worldMap->get(WorldMap::kStartY));
    }
    if (project.system) state.limits.challengeWorlds = project.system->challengeWorlds;
    if (!FileType::CheckByLoading(record, path, shown, project)) return false;
    if (project.system) {
      // The lists come from a file and may be shorter than the number of play kinds. A missing
      // entry counts as 0: index 2 in a list of two gives 0, which means no infinite lives.
      auto at = [](const std::vector<int32_t>& values, size_t i) {
        return i < values.size() ? values[i] : 0;
      };
      state.ApplyLivesRule(at(project.system->infiniteLives, kind) != 0,
                           at(project.system->initialLives, kind));
    }
    state.limits = {};
    return true;
  };
}

std::vector<std::string> StorySlotNames() {
  std::vector<std::string> names;
  for (int slot = 0; slot < kStorySlots; ++slot) {
    std::string path = StorySlotPath(slot);
    // Keeps only the file name, because whole-name patterns are compared with names that have no
    // folder. If the path had no backslash, npos + 1 would wrap to 0 and the whole string would be
    // kept.
    names.push_back(path.substr(path.rfind('\\') + 1));
  }
  return names;
}

}  // namespace

// The table is built on the first call and never changes afterwards, so the pointers that
// FindFileType and FileTypeFor return stay valid. Types listed without a check get CheckByLoading
// from Make.
const std::vector<FileType>& FileTypes() {
  using S = LoadStep;
  static const std::vector<FileType> types = {
      FileType::Make<AnimeSetFile>("AnimeSet", {"AnimeSet.dat"}, S::Database, CheckDatabase<AnimeSet>),
      FileType::Make<AnimeFile>("Anime", {"Anime.dat"}, S::Database, CheckDatabase<Anime>),
      FileType::Make<BmpCharaExcFile>("Bmp_CharaExc", {"Bmp_CharaExc.dat"}, S::Database,
                                      CheckDatabase<BmpCharaExc>),
      FileType::Make<SwordTypeFile>("SwordType", {"SwordType.dat"}, S::Database, CheckDatabase<SwordType>),
      FileType::Make<EffectFile>("Effect", {"Effect.dat"}, S::Database, CheckDatabase<Effect>),
      FileType::Make<CharaEffectFile>("CharaEffect", {"CharaEffect.dat"}, S::Database,
                                      CheckDatabase<CharaEffect>),
      FileType::Make<ScreenEffectFile>("ScrEffect", {"ScrEffect.dat"}, S::Database,
                                       CheckDatabase<ScreenEffect>),
      FileType::Make<PictureFile>("Picture", {"Picture.dat"}, S::Database, CheckDatabase<Picture>),
      FileType::Make<SoundFile>("Sound", {"Sound.dat"}, S::Database, CheckDatabase<Sound>),
      FileType::Make<BgmFile>("Bgm", {"Bgm.dat"}, S::Database, CheckDatabase<Bgm>),
      FileType::Make<SystemData>("System", {"System.dat"}, S::System),
      FileType::Make<BootSettings>("Boot", {"Boot.dat"}, S::Settings),
      FileType::Make<WindowPlacement>("Window", {"Window.dat"}, S::Settings),
      KeyConfigType(),
      FileType::Make<OptionSettings>("Option", {"Option.dat"}, S::Settings),
      FileType::Make<WorldMap>("WorldMap", {"WorldMap.dat"}, S::WorldMap, CheckWorldMap),
      FileType::Make<CommonPalette>("CommonPalette", {"CommonPalette.cplt4"}, S::CommonPalette,
                                    CheckCommonPalette),
      FileType::Make<StageData>("Stage", {".stg4_"}, S::Play, CheckStageFile),
      FileType::Make<ReplayFile>("Replay", {".rpl4_"}, S::Play, CheckReplayFile),
      FileType::Make<Ranking>("Ranking", {".rkg"}, S::Settings),
      FileType::Make<PlayState>("Story", StorySlotNames(), S::Play, CheckPlayState(kPlayStory)),
      FileType::Make<PlayState>("Challenge", {"Challenge.dat"}, S::Play, CheckPlayState(kPlayChallenge)),
  };
  return types;
}

// Looks up the type's own name, such as "Stage", and not a file name; case is ignored. Returns
// null when no type has that name.
const FileType* FindFileType(std::string_view name) {
  std::string folded = paths::foldCase(name);
  for (const FileType& type : FileTypes()) {
    if (paths::foldCase(type.name) == folded) return &type;
  }
  return nullptr;
}

// Folders in the path play no part. The first matching type in table order wins, so a new pattern
// that overlaps an older one must be placed with care.
const FileType* FileTypeFor(const std::filesystem::path& path) {
  std::string fileName = path.filename().string();
  for (const FileType& type : FileTypes()) {
    if (type.matches(fileName)) return &type;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The project around a file

namespace {

// Loads a whole database just to count its entries. `size` is written only on success, so a file
// that is missing or unreadable leaves the caller's initial value in place.
template <typename T>
void loadDatabaseSize(const paths::PathResolver& resolver, const char* stored, int32_t& size,
                      std::vector<std::string>* missing) {
  DatabaseFile<T> file;
  // Stays as the reason when no path is found, since LoadFromPath is then never called to replace
  // it.
  std::string error = "not found";
  auto path = resolver.findUtf8(stored);
  if (path && file.LoadFromPath(*path, &error)) {
    size = static_cast<int32_t>(file.entries.size());
  } else if (missing) {
    missing->push_back(std::string(stored) + " (" + error + ")");
  }
}

// Takes the record by value so that the caller can prepare it before the read, as the common
// palette needs for its sizes. An empty result means the file was missing or could not be read.
template <typename T>
std::optional<T> loadQuietly(const paths::PathResolver& resolver, const char* stored, T fresh,
                             std::vector<std::string>* missing) {
  std::string error = "not found";
  auto path = resolver.findUtf8(stored);
  if (path && fresh.LoadFromPath(*path, &error)) return fresh;
  if (missing) missing->push_back(std::string(stored) + " (" + error + ")");
  return std::nullopt;
}

}  // namespace

// The comparisons are strict, so the files of step `before` itself are not loaded:
// LoadStep::WorldMap brings in the databases and the system data but no world map. Settings files
// have no branch because ProjectFiles does not hold them.
ProjectFiles LoadProjectFiles(const std::filesystem::path& root, LoadStep before,
                              std::vector<std::string>* missing) {
  paths::PathResolver resolver(root);
  ProjectFiles project;
  if (before > LoadStep::Database) {
    const auto& names = DatabaseFileNames();
    DatabaseSizes& s = project.sizes;
    // Each index into the names must agree with its entry type; a swapped pair would read one
    // database with the layout of another.
    loadDatabaseSize<AnimeSet>(resolver, names[0], s.animationSets, missing);
    loadDatabaseSize<Anime>(resolver, names[1], s.animations, missing);
    loadDatabaseSize<BmpCharaExc>(resolver, names[2], s.bitmaps, missing);
    loadDatabaseSize<SwordType>(resolver, names[3], s.swords, missing);
    loadDatabaseSize<Effect>(resolver, names[4], s.effects, missing);
    loadDatabaseSize<CharaEffect>(resolver, names[5], s.charaEffects, missing);
    loadDatabaseSize<ScreenEffect>(resolver, names[6], s.screenEffects, missing);
    loadDatabaseSize<Picture>(resolver, names[7], s.pictures, missing);
    loadDatabaseSize<Sound>(resolver, names[8], s.sounds, missing);
    loadDatabaseSize<Bgm>(resolver, names[9], s.bgms, missing);
  }
  if (before > LoadStep::System)
    project.system = loadQuietly(resolver, kSystemFileName, SystemData(), missing);
  if (before > LoadStep::WorldMap)
    project.worldMap = loadQuietly(resolver, kWorldMapFile, WorldMap(), missing);
  if (before > LoadStep::CommonPalette) {
    CommonPalette fresh;
    // Copied in before the load because reading clamps against them, which is why the databases
    // are handled first.
    fresh.sizes = project.sizes;
    project.commonPalette = loadQuietly(resolver, kCommonPaletteFile, std::move(fresh), missing);
  }
  return project;
}

}  // namespace kestrova::records
