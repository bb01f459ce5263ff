#include "records/system_ini.h"

#include "platform/files.h"

#include <climits>

namespace kestrova::records {
namespace {

// The Windows player reads keys and values into 2048-byte buffers; longer ones keep their first
// 2047 characters and the rest of them is skipped.
constexpr size_t kFieldMax = 2047;
constexpr int kMaxLines = 10000;

// atoi's reading of a value: optional sign, then leading digits; anything else gives 0.
// Saturates instead of overflowing.
int32_t leadingNumber(std::string_view value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  int64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > static_cast<int64_t>(INT32_MAX) + 1) n = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  return static_cast<int32_t>(n);
}

void applyValue(std::string_view key, std::string_view value, const EnvKeyTable& keys,
                EnvSettings& settings) {
  for (int i = 0; i < kEnvKeyCount; ++i) {
    if (keys[i].name.empty() || key != keys[i].name) continue;
    if (i == kKeyFreeStage) {
      if (value.size() >= 2 && value.size() <= kFreeStageMax) settings.freeStage = std::string(value);
    } else {
      *settings.intKey(i) = leadingNumber(value);
    }
    return;
  }
}

}  // namespace

EnvKeyTable builtInEnvKeys() {
  return {{
      {"Direct3D", 2, {}},
      {"WindowMode", 0, {}},
      {"Bpp", 0, {}},
      {"VSync", 2, {}},
      {"D3D_FontCache", 0, {}},
      {"DD_FontCache", 1, {}},
      {"DD_VideoStretch", 0, {}},
      {"ShowFps", 1, {}},
      {"FreeStage", 0, {}},
      {"English", 0, {}},
  }};
}

int32_t* EnvSettings::intKey(int index) {
  switch (index) {
    case kKeyDirect3D:
      return &direct3D;
    case kKeyWindowMode:
      return &windowMode;
    case kKeyBpp:
      return &bpp;
    case kKeyVSync:
      return &vSync;
    case kKeyD3DFontCache:
      return &d3dFontCache;
    case kKeyDDFontCache:
      return &ddFontCache;
    case kKeyDDVideoStretch:
      return &ddVideoStretch;
    case kKeyShowFps:
      return &showFps;
    case kKeyEnglish:
      return &english;
    default:
      return nullptr;
  }
}

void EnvSettings::applyDefaults(const EnvKeyTable& keys) {
  for (int i = 0; i <= kKeyShowFps; ++i) *intKey(i) = keys[i].value;
  freeStage = keys[kKeyFreeStage].text.substr(0, kFreeStageMax);
  english = 0;
}

bool parseSystemIni(std::string_view bytes, const EnvKeyTable& keys, EnvSettings& settings) {
  size_t pos = 0;
  for (int line = 0; line < kMaxLines; ++line) {
    // Key: up to "=", line feed or NUL; blanks are dropped wherever they appear.
    std::string key;
    char stop = 0;
    for (;;) {
      if (pos >= bytes.size()) return false;  // the end of the file before NUL or "Exit"
      char c = bytes[pos++];
      if (c == '=' || c == '\n' || c == '\0') {
        stop = c;
        break;
      }
      if (c == '\t' || c == '\r' || c == ' ') continue;
      if (key.size() < kFieldMax) key.push_back(c);
    }
    if (stop == '\0') return true;
    if (stop == '\n') {
      if (key == "Exit") return true;
      continue;
    }
    // Value: up to NUL, tab, line feed, space or "/". The terminator is consumed and the rest
    // of the line is read as the next key, which makes trailing comments harmless.
    std::string value;
    for (;;) {
      if (pos >= bytes.size()) return false;  // a value running into the end of the file
      char c = bytes[pos++];
      if (c == '\0' || c == '\t' || c == '\n' || c == ' ' || c == '/') {
        stop = c;
        break;
      }
      if (value.size() < kFieldMax) value.push_back(c);
    }
    applyValue(key, value, keys, settings);
    if (stop == '\0') return true;
  }
  return true;
}

bool readSystemIni(const std::filesystem::path& path, const EnvKeyTable& keys, EnvSettings& settings) {
  // A System.ini is a few hundred bytes; 10000 lines of 2048 bytes bound any sane file.
  auto bytes = files::readAll(path, 32ull << 20);
  if (!bytes) return false;
  return parseSystemIni(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), keys,
                        settings);
}

EnvKeyTable EnvKeysFrom(const SystemData& system) {
  EnvKeyTable keys = builtInEnvKeys();
  for (size_t i = 0; i < keys.size() && i < system.iniKeys.size(); ++i) {
    const IniKey& k = system.iniKeys[i];
    if (k.name.empty()) continue;
    keys[i].name = k.name;
    keys[i].value = k.defaultValue;
    keys[i].text = k.defaultText;
  }
  return keys;
}

}  // namespace kestrova::records
