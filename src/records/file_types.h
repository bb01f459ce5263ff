#pragma once
// The file types kestrova-data knows, recognised by file name.
//
// Adding a type is one line in FileTypes() (file_types.cpp):
//   FileType::Make<StageData>("stage", {".stg4_"}, CheckStageFile),
// A pattern starting with '.' matches the start of the extension (".stg4_" matches
// "Forest.stg4_003"); any other pattern matches the whole file name. Both ignore case.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/data_record.h"

namespace kestrova::records {

struct FileType {
  // Loads `path` into `record` as the player does, giving every message the player would
  // give through its usual reporting (ReportLoadFailure, error boxes). False on failure.
  using Check = std::function<bool(DataRecord& record, const std::filesystem::path& path)>;

  std::string name;
  std::vector<std::string> patterns;
  std::function<std::unique_ptr<DataRecord>()> make;
  Check check;

  template <typename T>
  static FileType Make(std::string name, std::vector<std::string> patterns, Check check = {}) {
    return {std::move(name), std::move(patterns), [] { return std::make_unique<T>(); },
            check ? std::move(check) : Check(CheckByLoading)};
  }

  bool matches(std::string_view fileName) const;
  // Loads the file; on failure reports it with ReportLoadFailure and the path as given.
  static bool CheckByLoading(DataRecord& record, const std::filesystem::path& path);
};

const std::vector<FileType>& FileTypes();
// The type whose name is `name`, or that recognises the file name of `path`.
const FileType* FindFileType(std::string_view name);
const FileType* FileTypeFor(const std::filesystem::path& path);

}  // namespace kestrova::records
