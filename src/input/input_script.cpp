#include "input/input_script.h"

#include <charconv>
#include <cstdio>

#include "diag/report_log.h"
#include "platform/files.h"

namespace kestrova {

namespace {

// Bad lines past this many are counted but not each reported.
constexpr int kReportedBadLines = 10;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One word 0..65535 at the front of `s`, decimal or 0x-hexadecimal; `s` moves past it.
bool takeWord(std::string_view& s, uint16_t& out) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec != std::errc() || value > 0xFFFF) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  out = static_cast<uint16_t>(value);
  return true;
}

constexpr const char* kKeyNames[kStageKeyCount] = {"space", "f1", "f2", "f3", "escape", "return"};

bool sameName(std::string_view a, const char* b) {
  if (a.size() != std::char_traits<char>::length(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// "space+f1" or "space,f1": every name must be known.
bool takeKeys(std::string_view s, uint16_t& keys) {
  while (!s.empty()) {
    const size_t end = s.find_first_of("+,");
    const std::string_view name = s.substr(0, end);
    int bit = 0;
    while (bit < kStageKeyCount && !sameName(name, kKeyNames[bit])) ++bit;
    if (bit == kStageKeyCount) return false;
    keys = static_cast<uint16_t>(keys | (1u << bit));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
    if (s.empty()) return false;  // a trailing separator
  }
  return true;
}

bool parseLine(std::string_view line, InputFrame& frame) {
  if (!takeWord(line, frame.direction)) return false;
  if (line.empty() || !isBlank(line.front())) return false;
  line = trimBlanks(line);
  if (!takeWord(line, frame.buttons)) return false;
  if (line.empty()) return true;
  if (!isBlank(line.front())) return false;
  line = trimBlanks(line);
  return takeKeys(line, frame.keys);
}

}  // namespace

const char* stageKeyName(int bit) {
  return bit >= 0 && bit < kStageKeyCount ? kKeyNames[bit] : "";
}

InputScript parseInputScript(std::string_view text, std::string_view name) {
  InputScript script;
  int lineNumber = 0;
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++lineNumber;

    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimBlanks(line);
    if (line.empty()) continue;

    if (script.frames.size() >= InputScript::kMaxFrames) {
      script.truncated = true;
      diag::reportf("%.*s(%d) : more than %zu frames, the rest is ignored", static_cast<int>(name.size()),
                    name.data(), lineNumber, InputScript::kMaxFrames);
      break;
    }
    InputFrame frame;
    if (!parseLine(line, frame)) {
      frame = {};
      if (script.badLines < kReportedBadLines) {
        diag::reportf(
            "%.*s(%d) : not \"direction buttons [keys]\" (two numbers 0-65535, key names); read as no input",
            static_cast<int>(name.size()), name.data(), lineNumber);
      }
      ++script.badLines;
    }
    script.frames.push_back(frame);
  }
  if (script.badLines > kReportedBadLines) {
    diag::reportf("%.*s : %d lines read as no input", static_cast<int>(name.size()), name.data(),
                  script.badLines);
  }
  return script;
}

std::optional<InputScript> loadInputScript(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (!ec && size > InputScript::kMaxFileBytes) {
    diag::reportf("%s : input script too large (%llu bytes)", name.c_str(),
                  static_cast<unsigned long long>(size));
    return std::nullopt;
  }
  const auto bytes = files::readAll(path, InputScript::kMaxFileBytes);
  if (!bytes) {
    diag::reportf("%s : input script cannot be read", name.c_str());
    return std::nullopt;
  }
  return parseInputScript(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                          name);
}

std::string formatInputScript(const std::vector<InputFrame>& frames) {
  std::string text = "# direction buttons [keys], one frame per line\n";
  text.reserve(text.size() + frames.size() * 8);
  char line[32];
  for (const InputFrame& f : frames) {
    const int n = std::snprintf(line, sizeof line, "%u %u", static_cast<unsigned>(f.direction),
                                static_cast<unsigned>(f.buttons));
    text.append(line, static_cast<size_t>(n));
    // Frames without keys keep the two-column form older readers know.
    char separator = ' ';
    for (int bit = 0; bit < kStageKeyCount; ++bit) {
      if (!(f.keys & (1u << bit))) continue;
      text += separator;
      text += kKeyNames[bit];
      separator = '+';
    }
    text += '\n';
  }
  return text;
}

bool InputScriptPlayer::next(InputFrame& frame) {
  if (finished()) {
    frame = {};
    return false;
  }
  frame = script_.frames[position_++];
  return true;
}

InputRecorder::~InputRecorder() {
  if (!written_) finish();
}

void InputRecorder::record(const InputFrame& frame) {
  if (frames_.size() >= InputScript::kMaxFrames) {
    if (!full_)
      diag::reportf("%s : more than %zu frames, recording stopped", path_.filename().c_str(),
                    InputScript::kMaxFrames);
    full_ = true;
    return;
  }
  frames_.push_back(frame);
}

bool InputRecorder::finish() {
  written_ = true;
  const std::string text = formatInputScript(frames_);
  if (!files::writeAtomic(path_, text.data(), text.size())) {
    diag::reportf("%s : input record cannot be written", path_.string().c_str());
    return false;
  }
  return true;
}

}  // namespace kestrova
