/*
 * Converts small int32 structs to byte records and back. A save lists the struct's fields in an
 * array and passes the encoded bytes to an atomic file write; a load fills the same array from the
 * caller's struct, lets readIntRecord overwrite what the file holds, and copies it back only on
 * success. The array order is the file format, so the load and save of one struct must list the
 * fields identically.
 */
#include "app/boot_files.h"

#include "diag/checked.h"
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kestrova::app {
namespace {

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  // Lowest byte first, whatever the host's byte order: 814 (0x32E) is stored as 2E 03 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool saveInts(const std::filesystem::path& path, const int32_t* fields, uint32_t count) {
  std::vector<uint8_t> bytes;
  putU32(bytes, kDataVersion);
  putU32(bytes, count);
  for (uint32_t i = 0; i < count; ++i) putU32(bytes, static_cast<uint32_t>(fields[i]));
  putU32(bytes, 0);  // no strings
  return files::writeAtomic(path, bytes);
}

bool loadInts(const std::filesystem::path& path, int32_t* fields, uint32_t count) {
  auto bytes = files::readAll(path, 4096);
  if (!bytes) return false;
  return readIntRecord(bytes->data(), bytes->size(), fields, count);
}

}  // namespace

bool readIntRecord(const uint8_t* data, size_t size, int32_t* fields, uint32_t count) {
  if (size < 8) return false;
  if (getU32(data) > kDataVersion) return false;
  uint32_t n = getU32(data + 4);
  if (n > count) {
    // More fields than the record has: the shared index-error convention.
    diag::indexError('L', n, count, sizeof(int32_t));
    return false;
  }
  // Two fields need 8 + 8 = 16 bytes. The string count that follows them is not read, so a record
  // without it still loads.
  if (size < 8 + 4ull * n) return false;
  std::vector<int32_t> read(n);
  for (uint32_t i = 0; i < n; ++i) read[i] = static_cast<int32_t>(getU32(data + 8 + 4 * i));
  for (uint32_t i = 0; i < n; ++i) fields[i] = read[i];
  return true;
}

bool loadBootSettings(const std::filesystem::path& path, BootSettings& settings) {
  // Starting from the present values lets a one-field record change drawMode and leave
  // doNotShowAgain alone.
  int32_t f[2] = {settings.drawMode, settings.doNotShowAgain};
  if (!loadInts(path, f, 2)) return false;
  settings.drawMode = f[0];
  settings.doNotShowAgain = f[1];
  return true;
}

bool saveBootSettings(const std::filesystem::path& path, const BootSettings& settings) {
  int32_t f[2] = {settings.drawMode, settings.doNotShowAgain};
  return saveInts(path, f, 2);
}

bool loadWindowPlacement(const std::filesystem::path& path, WindowPlacement& placement, int desktopWidth,
                         int desktopHeight) {
  int32_t f[5] = {placement.left, placement.top, placement.width, placement.height, placement.maximised};
  if (!loadInts(path, f, 5)) return false;
  // std::clamp needs an upper bound no lower than the lower one, hence the max with 0.
  placement.left = std::clamp<int32_t>(f[0], 0, std::max(0, desktopWidth));
  placement.top = std::clamp<int32_t>(f[1], 0, std::max(0, desktopHeight));
  placement.width = f[2];
  placement.height = f[3];
  placement.maximised = f[4];
  return true;
}

bool saveWindowPlacement(const std::filesystem::path& path, const WindowPlacement& placement) {
  int32_t f[5] = {placement.left, placement.top, placement.width, placement.height, placement.maximised};
  return saveInts(path, f, 5);
}

}  // namespace kestrova::app
