#pragma once
// The one path resolver for every file the game opens.
//
// Stored paths are Shift-JIS with '\' separators, relative to the project folder, and were
// written on a case-insensitive file system. Resolution converts CP932 -> UTF-8 first (0x5C
// can be a Shift-JIS trail byte), then '\' -> '/', then matches each component
// case-insensitively against the directory listing. Names stored on disk as raw CP932 bytes
// match too. A path that would leave the project folder is refused with a report-log line.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova::paths {

class PathResolver {
 public:
  explicit PathResolver(std::filesystem::path root = ".");

  const std::filesystem::path& root() const { return root_; }

  // An existing file or folder named by a stored (Shift-JIS) path; nothing when it does
  // not exist or is refused.
  std::optional<std::filesystem::path> find(std::string_view storedSjis) const;
  // The same for a UTF-8 name from our own code ("data/System.dat", "bmp\\Block.bmp").
  std::optional<std::filesystem::path> findUtf8(std::string_view utf8) const;
  // A path to create or overwrite: existing components keep their case on disk, missing
  // ones are taken as given. Nothing when refused.
  std::optional<std::filesystem::path> forWritingUtf8(std::string_view utf8) const;
  std::optional<std::filesystem::path> forWriting(std::string_view storedSjis) const;

  // Forget cached listings (after creating or removing files).
  void invalidate() const;

 private:
  std::optional<std::vector<std::string>> split(std::string_view utf8) const;
  std::optional<std::string> matchIn(const std::filesystem::path& dir, const std::string& name) const;

  std::filesystem::path root_;
  mutable std::mutex mutex_;
  // directory -> (folded name -> name on disk)
  mutable std::unordered_map<std::string, std::unordered_map<std::string, std::string>> cache_;
};

// The resolver of the running project (the current folder). Tests may construct their own.
PathResolver& project();
void setProjectRoot(const std::filesystem::path& root);

// ASCII case folding as the Windows file system does for the names these games use.
std::string foldCase(std::string_view name);

}  // namespace kestrova::paths
