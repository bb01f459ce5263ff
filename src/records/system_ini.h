#pragma once
// The environment settings read from System.ini: ten keys whose names and defaults come from
// the project's system file, read by a byte-oriented reader that keeps the Windows player's quirks
// (System.ini files written for the Windows player must behave the same here).
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "records/system_data.h"

namespace kestrova::records {

// Positions of the ten keys in the key table, in the order the system file stores them.
enum EnvKey : int {
  kKeyDirect3D = 0,
  kKeyWindowMode,
  kKeyBpp,
  kKeyVSync,
  kKeyD3DFontCache,
  kKeyDDFontCache,
  kKeyDDVideoStretch,
  kKeyShowFps,
  kKeyFreeStage,
  kKeyEnglish,
  kEnvKeyCount
};

// One (name, default) entry of the key table. Names are compared byte for byte.
struct EnvKeyEntry {
  std::string name;
  int32_t value = 0;  // the integer default
  std::string text;   // the text default (FreeStage)
};

using EnvKeyTable = std::array<EnvKeyEntry, kEnvKeyCount>;

// The table a fresh system record holds: the built-in names and defaults.
EnvKeyTable builtInEnvKeys();

// The longest FreeStage text the settings keep (a Windows MAX_PATH buffer).
inline constexpr size_t kFreeStageMax = 259;

struct EnvSettings {
  int32_t direct3D = 2;
  int32_t windowMode = 0;
  int32_t bpp = 0;
  int32_t vSync = 2;
  int32_t d3dFontCache = 0;
  int32_t ddFontCache = 1;
  int32_t ddVideoStretch = 0;
  int32_t showFps = 1;
  std::string freeStage;  // Shift-JIS bytes, as written in the file or on the command line
  int32_t english = 0;

  // The eight integer defaults and the FreeStage text of the table; English becomes 0.
  void applyDefaults(const EnvKeyTable& keys);
  int32_t* intKey(int index);
};

// Reads System.ini bytes into `settings` with the key table `keys`. False when the text ends
// before a NUL or an "Exit" line; the caller then falls back to the defaults.
bool parseSystemIni(std::string_view bytes, const EnvKeyTable& keys, EnvSettings& settings);

// Opens and reads `path` (bounded). False when it cannot be read or parseSystemIni fails.
bool readSystemIni(const std::filesystem::path& path, const EnvKeyTable& keys, EnvSettings& settings);

// The key table of a project: section 13 of its system file; entries it lacks keep the built-in
// names and defaults.
EnvKeyTable EnvKeysFrom(const SystemData& system);

}  // namespace kestrova::records
