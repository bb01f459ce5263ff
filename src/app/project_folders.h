#pragma once
// The project's folder tree: the data folder made from "default" when missing, the folders
// created at every start, and the newest numbered copy of a stage file.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova::app {

inline constexpr const char* kDataFolderFailed =
    "「data」フォルダの作成に失敗…\n「default」フォルダに問題がある可能性があります。";
inline constexpr const char* kAskDefaultData = "データが存在しません！デフォルトデータを作成しますか？\n";
inline constexpr const char* kAskDefaultDataCaption = "デフォルトデータ作成の確認";

// The folders made at every start, in order ('\' separated, as the project stores them).
extern const std::array<const char*, 22> kProjectFolders;

// Creates every folder of kProjectFolders below `root`; failures are ignored and existing
// folders stay as they are.
void createProjectFolders(const std::filesystem::path& root);

// Makes sure `root`/data exists. When it is missing and `root`/default exists, `ask` decides
// whether default is copied to data; a failed copy removes what it made. False ("end the
// program") when there is no data folder afterwards; the caller reports kDataFolderFailed.
bool prepareDataFolder(const std::filesystem::path& root, const std::function<bool()>& ask);

// The newest numbered copy of a stage file: the extension of `name` becomes "stg4" and the
// copies "<name>_999" down to "<name>_000" are tried; the first one that exists is returned.
// `exists` answers for one path (the project's path resolver in the program). When no copy
// exists `name` is returned unchanged.
std::string newestNumberedCopy(const std::string& name,
                               const std::function<bool(const std::string&)>& exists);

}  // namespace kestrova::app
