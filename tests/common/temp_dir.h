#pragma once
// A fresh folder under the system temp folder, removed with everything in it at the end of
// the test.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file below the folder (creating parent folders) and returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
  std::filesystem::path write(std::string_view relative, const std::vector<uint8_t>& bytes) const;
  std::string read(std::string_view relative) const;

 private:
  std::filesystem::path path_;
};

// Changes the current folder for the lifetime of the object.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir);
  ~ScopedCurrentDir();

 private:
  std::filesystem::path previous_;
};

}  // namespace kestrova::testing
