// The System.ini reader on any bytes: it must end (with success or failure) without a crash,
// a hang or a huge allocation, and leave every setting in a usable state.
#include "records/system_ini.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrova::records;
  static const EnvKeyTable keys = builtInEnvKeys();
  EnvSettings settings;
  settings.applyDefaults(keys);
  parseSystemIni(std::string_view(reinterpret_cast<const char*>(data), size), keys, settings);
  if (settings.freeStage.size() > kFreeStageMax) __builtin_trap();
  return 0;
}
