/*
 * Builds the folder tree under a root path and picks the highest-numbered copy of a stage file.
 * The data folder has to be prepared before the tree is created: the tree includes "data", and
 * once that exists the preparation returns true without asking or copying. File system calls
 * report through error codes, so a folder that can't be made or examined does not throw.
 */
#include "app/project_folders.h"

#include "diag/report_log.h"

#include <cstdio>
#include <system_error>

namespace kestrova::app {
namespace fs = std::filesystem;

// Parents stand before their children because create_directory makes one level only;
// "data\\stg4\\old_ver" needs both "data" and "data\\stg4" first.
const std::array<const char*, 22> kProjectFolders = {"user_data",
                                                     "user_data\\story",
                                                     "user_data\\challenge",
                                                     "user_data\\free",
                                                     "user_data\\rpl4",
                                                     "data",
                                                     "data\\database",
                                                     "data\\stg4",
                                                     "data\\stg4\\old_ver",
                                                     "data\\work",
                                                     "data\\plt4",
                                                     "bmp",
                                                     "bmp\\back",
                                                     "bmp\\chara_sp",
                                                     "bmp\\effect",
                                                     "bmp\\picture",
                                                     "bmp\\sword",
                                                     "bmp\\convert",
                                                     "bmp\\plt",
                                                     "bmp\\hbt",
                                                     "wave",
                                                     "bgm"};

namespace {

// Outside Windows a backslash is an ordinary file name character, so an unconverted "bmp\\back"
// would become one oddly named folder.
fs::path withSlashes(const fs::path& root, const char* stored) {
  std::string s(stored);
  for (char& c : s)
    if (c == '\\') c = '/';
  return root / s;
}

bool isFolder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

}  // namespace

void createProjectFolders(const fs::path& root) {
  for (const char* folder : kProjectFolders) {
    std::error_code ec;
    fs::create_directory(withSlashes(root, folder), ec);
  }
}

bool prepareDataFolder(const fs::path& root, const std::function<bool()>& ask) {
  const fs::path data = root / "data";
  const fs::path source = root / "default";
  if (isFolder(data)) return true;
  if (!isFolder(source)) return false;
  if (!ask || !ask()) return false;
  std::error_code ec;
  fs::copy(source, data, fs::copy_options::recursive, ec);
  if (ec) {
    diag::reportf("copy default -> data: %s", ec.message().c_str());
    std::error_code ignored;
    // A half-copied folder left here would pass the isFolder check on the next start and be taken
    // as complete.
    fs::remove_all(data, ignored);
    return false;
  }
  return isFolder(data);
}

std::string newestNumberedCopy(const std::string& name,
                               const std::function<bool(const std::string&)>& exists) {
  // The extension starts at the last '.' after the last separator.
  size_t slash = name.find_last_of("\\/");
  size_t dot = name.find_last_of('.');
  // A dot inside a folder name is not an extension: "v1.2\\stage" keeps its whole text, while
  // "a\\b.dat" is cut to "a\\b" and gives "a\\b.stg4_999" as its first candidate.
  std::string base =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? name.substr(0, dot) : name;
  base += ".stg4";
  // Counting down makes the first hit the highest number. With no copy at all, `exists` is called
  // 1000 times.
  for (int n = 999; n >= 0; --n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%03d", n);
    std::string candidate = base + suffix;
    if (exists(candidate)) return candidate;
  }
  return name;
}

}  // namespace kestrova::app
