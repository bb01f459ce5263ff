#pragma once
// Builds project files from compact C++ descriptions, for tests and the demo project.
//
//   ProjectDatabase db = SampleDatabase();
//   db.animeSets.push_back(MakeAnimeSet("勇者", {MakeAnime("歩き", {{1, 2, 1}, {2, 2}})}));
//   WriteProjectFiles(dir, db, SampleSystem());          // current layout
//   WriteDatabaseFile(dir, db.animeSets, 127);           // AnimeSet.dat as a version-127 editor wrote it
//
// Names are given in UTF-8 and stored in Shift-JIS. Writing at an older version lays every
// record out as that version's editor did (members added later are left out).
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "records/database.h"
#include "records/system_data.h"

namespace kestrova::records {

std::string Sjis(std::string_view utf8);

Anime MakeAnime(std::string_view name, std::initializer_list<AnimeFrame> frames);
AnimeSet MakeAnimeSet(std::string_view name, std::vector<Anime> animations, int32_t flyingOffset = 0);
Effect MakeEffect(std::string_view name, std::string_view bitmap, int32_t width, int32_t height,
                  std::initializer_list<EffectFrame> frames);
template <typename T>
T MakeEffectKind(std::string_view name, int32_t kind, std::array<int32_t, 5> params) {
  T entry;
  entry.name = Sjis(name);
  entry.kind = kind;
  std::copy(params.begin(), params.end(), entry.params);
  return entry;
}
Picture MakePicture(std::string_view name, std::string_view file);
Sound MakeSound(std::string_view name, std::string_view file);
Bgm MakeBgm(std::string_view name, std::string_view file, int32_t volume = kDefaultBgmVolume);

// Every database holding only its fixed empty entry 0.
ProjectDatabase EmptyDatabase();
// A small database with entry 0 empty and a few entries of every kind, all members set.
ProjectDatabase SampleDatabase();
// A system record with every member non-default and all thirteen sections filled.
SystemData SampleSystem();

// The path below `root` of a stored name ("data\\database\\Anime.dat" -> root/data/database/Anime.dat).
std::filesystem::path StoredPath(const std::filesystem::path& root, std::string_view stored);

// One database file, laid out for `version`.
template <typename T>
bool WriteDatabaseFile(const std::filesystem::path& path, const std::vector<T>& entries,
                       uint32_t version = kDataVersion) {
  DatabaseFile<T> file;
  file.entries = entries;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return file.SaveToPath(path, version);
}
// The ten databases and System.dat below `root`, laid out for `version`.
bool WriteProjectFiles(const std::filesystem::path& root, const ProjectDatabase& db, const SystemData& system,
                       uint32_t version = kDataVersion);

}  // namespace kestrova::records
