/*
 * Turns a path or a block of bytes into a DataFile whose version is no newer than DataVersion, and
 * words the message for a load that fails. Opening by path ends in openDataBytes, which fills the
 * caller's DataFile only on success, so a refused file leaves its old contents in place.
 */
#include "records/data_file.h"

#include <cstring>

#include "diag/report_log.h"
#include "platform/files.h"

namespace kestrova::records {

OpenResult openDataFile(const std::filesystem::path& path, DataFile& file) {
  auto bytes = path.empty() ? std::nullopt : files::readAll(path, kMaxDataFileBytes);
  if (!bytes) return OpenResult::Missing;
  return openDataBytes(std::move(*bytes), file);
}

OpenResult openDataBytes(std::vector<uint8_t> bytes, DataFile& file) {
  // Exactly four bytes pass: a header with nothing after it can open as Ok.
  if (bytes.size() < 4) return OpenResult::Missing;
  uint32_t version;
  std::memcpy(&version, bytes.data(), 4);
  settings().lastFileVersion = version;
  if (version > DataVersion()) {
    settings().fileTooNew = true;
    return OpenResult::TooNew;
  }
  settings().fileTooNew = false;
  file.bytes = std::move(bytes);
  file.version = version;
  return OpenResult::Ok;
}

bool saveDataFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return files::writeAtomic(path, bytes);
}

std::string loadFailureMessage(std::string_view displayPath, bool tooNew) {
  std::string path(displayPath);
  if (tooNew)
    return diag::format("%s の読み込みに失敗しました！\nソフトより上位のバージョンのファイルは使用できません。", path.c_str());
  return diag::format("%s の読み込みに失敗しました！", path.c_str());
}

}  // namespace kestrova::records
