#pragma once
// The file types kestrova-data knows, recognised by file name, and the two ways it reads them:
// as stored (the layout of the file's version, nothing converted, clamped or inherited) and as
// the player loads them (after the project files the player loads first).
//
// Adding a type is one line in FileTypes() (file_types.cpp):
//   FileType::Make<StageData>("Stage", {".stg4_"}, LoadStep::Play, CheckStageFile),
// A pattern starting with '.' matches the start of the extension (".stg4_" matches
// "Forest.stg4_003"); any other pattern matches the whole file name. Both ignore case.
//
// Reading as stored walks the record's body and `Children` alone, never its `Read`/`Write`
// overrides: those only convert old versions, normalise and inherit. A file type whose bytes
// `Children` cannot describe gives its own `readStored`/`writeStored` (KeyConfig.dat has no
// version header).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/data_record.h"
#include "records/definitions.h"
#include "records/system_data.h"
#include "records/world_map.h"

namespace kestrova::records {

// Where the player loads a file: every project file of an earlier step is loaded before it.
enum class LoadStep {
  Database,       // the ten databases
  System,         // data\System.dat
  Settings,       // Boot.dat, Window.dat, KeyConfig.dat, Option.dat
  WorldMap,       // data\WorldMap.dat
  CommonPalette,  // data\CommonPalette.cplt4
  Play,           // stages, story slots, the challenge file
};

// The project files loaded before a file, as far as they could be read.
struct ProjectFiles {
  DatabaseSizes sizes;  // -1 for a database that could not be read
  std::optional<SystemData> system;
  std::optional<WorldMap> worldMap;
  std::optional<CommonPalette> commonPalette;
};

// Loads the project files of every step before `before` from the project folder `root`,
// quietly. Each file that is missing or unreadable is named in `missing` (its stored name and
// why) and left out.
ProjectFiles LoadProjectFiles(const std::filesystem::path& root, LoadStep before,
                              std::vector<std::string>* missing);

// Reading and writing a versioned file as stored.
bool ReadStoredFile(DataRecord& record, std::span<const uint8_t> file, uint32_t* version, std::string* error);
std::vector<uint8_t> WriteStoredFile(DataRecord& record, uint32_t version);

struct FileType {
  // Loads `path` into `record` as the player does after `project`, giving every message the
  // player would give through its usual reporting (ReportLoadFailure, error boxes, the report
  // log), naming the file `shown`. False when the player refuses the file.
  using Check = std::function<bool(DataRecord& record, const std::filesystem::path& path,
                                   std::string_view shown, const ProjectFiles& project)>;
  // A file image read as stored; false with the reason in `error`. `version` receives the
  // version header (DataVersion() for a file without one).
  using ReadStored = std::function<bool(DataRecord& record, std::span<const uint8_t> file, uint32_t* version,
                                        std::string* error)>;
  using WriteStored = std::function<std::vector<uint8_t>(DataRecord& record, uint32_t version)>;

  std::string name;
  std::vector<std::string> patterns;
  std::function<std::unique_ptr<DataRecord>()> make;
  LoadStep step = LoadStep::Play;
  Check check;
  bool versioned = true;  // the file starts with a version header
  ReadStored readStored;
  WriteStored writeStored;

  template <typename T>
  static FileType Make(std::string name, std::vector<std::string> patterns, LoadStep step, Check check = {}) {
    return {std::move(name),
            std::move(patterns),
            [] { return std::make_unique<T>(); },
            step,
            check ? std::move(check) : Check(CheckByLoading),
            true,
            ReadStoredFile,
            WriteStoredFile};
  }

  bool matches(std::string_view fileName) const;
  // Loads the file; on failure reports it with ReportLoadFailure and `shown`.
  static bool CheckByLoading(DataRecord& record, const std::filesystem::path& path, std::string_view shown,
                             const ProjectFiles& project);
};

const std::vector<FileType>& FileTypes();
// The type whose name is `name`, or that recognises the file name of `path`.
const FileType* FindFileType(std::string_view name);
const FileType* FileTypeFor(const std::filesystem::path& path);

}  // namespace kestrova::records
