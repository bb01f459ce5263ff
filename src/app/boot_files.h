#pragma once
// The two small player files the shell reads and writes itself: the start dialog's choice
// (Boot.dat) and the window placement (Window.dat). Both are record files: a 4-byte version
// header, the field count, the int32 fields in order, and a string count of 0.
#include <cstdint>
#include <filesystem>

namespace kestrova::app {

inline constexpr uint32_t kDataVersion = 814;

struct BootSettings {
  int32_t drawMode = 1;  // 1 Direct3D, 0 DirectDraw
  int32_t doNotShowAgain = 0;
};

struct WindowPlacement {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t maximised = 0;
};

// False when the file is missing, unreadable, truncated or newer than this program; the
// settings then keep the values they had.
bool loadBootSettings(const std::filesystem::path& path, BootSettings& settings);
bool saveBootSettings(const std::filesystem::path& path, const BootSettings& settings);

// Reading clamps left to 0..desktopWidth and top to 0..desktopHeight.
bool loadWindowPlacement(const std::filesystem::path& path, WindowPlacement& placement, int desktopWidth,
                         int desktopHeight);
bool saveWindowPlacement(const std::filesystem::path& path, const WindowPlacement& placement);

// The body reader behind both: a record of `count` int32 fields. Fields the bytes do not hold
// keep their values; nothing changes unless the whole record is well formed.
bool readIntRecord(const uint8_t* data, size_t size, int32_t* fields, uint32_t count);

}  // namespace kestrova::app
