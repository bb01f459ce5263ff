/*
 * Reads, plays back and writes input scripts, text files in which each line that is not empty or a
 * comment is one frame of input. Parsing cuts the text into lines and each line into two numbers,
 * an optional word of held keys and then pointer or text words; formatting writes the same grammar
 * back. Typed text is kept in a list beside the frames, and a frame refers to it by a 1-based
 * index, 0 meaning none. The player hands out the parsed frames in order, while the recorder
 * collects frames in memory and writes them in one go when finished or destroyed.
 */
#include "input/input_script.h"

#include <charconv>
#include <cstdio>

#include "diag/report_log.h"
#include "platform/files.h"

namespace kestrova {

namespace {

// Bad lines past this many are counted but not each reported.
constexpr int kReportedBadLines = 10;

// Carriage return counts as blank, so files with CRLF line ends parse the same although lines are
// split at the line feed alone.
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
  // The prefix is cut off by hand because from_chars does not accept it. A bare "0x" is too short
  // for this branch: it reads as 0 and leaves the "x", which the caller refuses.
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

// The index of a name is its bit number in a frame's key word, for reading and writing alike, so
// reordering the names changes what existing scripts mean.
constexpr const char* kKeyNames[kStageKeyCount] = {"space",  "f1",     "f2",       "f3",
                                                   "escape", "return", "backspace"};

// Only the first argument is folded to lower case, so the second must already be lower case.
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
    // An empty name, as in "space++f1", matches nothing and fails here too.
    if (bit == kStageKeyCount) return false;
    keys = static_cast<uint16_t>(keys | (1u << bit));
    if (end == std::string_view::npos) break;
    s.remove_prefix(end + 1);
    if (s.empty()) return false;  // a trailing separator
  }
  return true;
}

// The whole string must be one number within lo..hi, so "12x" and an empty string fail. The output
// may already be overwritten on failure; use it only after true.
bool takeInt(std::string_view s, int lo, int hi, int& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "text:" words: %XX stands for a byte.
bool unescape(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must exist: "%4" is refused, while "a%20b" gives "a b".
    if (i + 2 >= s.size()) return false;
    const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// One pointer or text word.
bool takePointerWord(std::string_view word, InputFrame& frame, std::string& text) {
  // For "@12,-5" the comma is at index 3, so the two parts are "12" and "-5". A second position
  // word in the same frame replaces the first.
  if (word.starts_with("@")) {
    const size_t comma = word.find(',');
    int x = 0, y = 0;
    if (comma == std::string_view::npos || !takeInt(word.substr(1, comma - 1), -32768, 32767, x) ||
        !takeInt(word.substr(comma + 1), -32768, 32767, y))
      return false;
    frame.pointerMoved = true;
    frame.pointerX = static_cast<int16_t>(x);
    frame.pointerY = static_cast<int16_t>(y);
    return true;
  }
  if (sameName(word, "click") || sameName(word, "dclick")) {
    if (frame.clicks == 255) return false;
    ++frame.clicks;
    // Six letters can only be "dclick" at this point; the flag covers the whole frame and does not
    // record which click it was.
    if (word.size() == 6) frame.doubleClick = true;
    return true;
  }
  if (word.starts_with("wheel:")) {
    int steps = 0;
    if (!takeInt(word.substr(6), -1000, 1000, steps)) return false;
    frame.wheel = static_cast<int16_t>(steps);
    return true;
  }
  // The bytes are appended, so several text words in one frame join into one string.
  if (word.starts_with("text:")) return unescape(word.substr(5), text);
  // False means either a different kind of word or a malformed pointer word. The caller then tries
  // it as key names, which refuses the malformed ones.
  return false;
}

bool parseLine(std::string_view line, InputFrame& frame, std::string& text) {
  if (!takeWord(line, frame.direction)) return false;
  if (line.empty() || !isBlank(line.front())) return false;
  line = trimBlanks(line);
  if (!takeWord(line, frame.buttons)) return false;
  if (!line.empty() && !isBlank(line.front())) return false;
  bool first = true;
  // The flag drops after the first word, so held keys must be joined in a single word: "4 1
  // space+f1 @10,20" is accepted, "4 1 space f1" is not.
  for (line = trimBlanks(line); !line.empty(); line = trimBlanks(line), first = false) {
    size_t end = 0;
    while (end < line.size() && !isBlank(line[end])) ++end;
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    if (takePointerWord(word, frame, text)) continue;
    // The held keys come first, before any pointer word.
    if (!first || !takeKeys(word, frame.keys)) return false;
  }
  return true;
}

void appendEscaped(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Blanks and "#" would end the word or start a comment when read back, and "%" starts an
    // escape. The unsigned copy lets bytes from 0x80 up pass unchanged instead of comparing as
    // negative.
    if (b <= 0x20 || b == 0x7F || c == '#' || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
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
    // Without a line feed the rest of the text is the last line, and taking all of it ends the
    // loop.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++lineNumber;

    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trimBlanks(line);
    if (line.empty()) continue;

    // Checked after empty and comment lines are skipped, so such lines behind the last permitted
    // frame do not mark the script as truncated.
    if (script.frames.size() >= InputScript::kMaxFrames) {
      script.truncated = true;
      diag::reportf("%.*s(%d) : more than %zu frames, the rest is ignored", static_cast<int>(name.size()),
                    name.data(), lineNumber, InputScript::kMaxFrames);
      break;
    }
    InputFrame frame;
    // This string hides the parameter of the same name until the end of the loop body.
    std::string text;
    if (!parseLine(line, frame, text)) {
      // A line may fail halfway with some fields filled, so both are cleared. The empty frame is
      // still added, which keeps later frames at their place in time.
      frame = {};
      text.clear();
      if (script.badLines < kReportedBadLines) {
        diag::reportf(
            "%.*s(%d) : not \"direction buttons [keys] [pointer]\" (two numbers 0-65535, key names, "
            "pointer words); read as no input",
            static_cast<int>(name.size()), name.data(), lineNumber);
      }
      ++script.badLines;
    }
    if (!text.empty()) {
      script.texts.push_back(std::move(text));
      // Taken after the push, so the first text gets index 1.
      frame.text = static_cast<uint32_t>(script.texts.size());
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
  // A failed size query is not reported here; the read below decides.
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

std::string formatInputScript(const std::vector<InputFrame>& frames, const std::vector<std::string>& texts) {
  std::string text = "# direction buttons [keys], one frame per line\n";
  text.reserve(text.size() + frames.size() * 8);
  // Large enough for both uses: two numbers of up to five digits, or a position such as "
  // @-32768,-32768".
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
      // The first key follows a space and later ones a plus, giving " space+f1", the single word
      // the parser expects.
      separator = '+';
    }
    if (f.pointerMoved) {
      const int n2 = std::snprintf(line, sizeof line, " @%d,%d", f.pointerX, f.pointerY);
      text.append(line, static_cast<size_t>(n2));
    }
    // The double click is written last: three clicks with the flag set give " click click dclick".
    for (int c = 0; c < f.clicks; ++c) text += (f.doubleClick && c == f.clicks - 1) ? " dclick" : " click";
    if (f.wheel != 0) text += " wheel:" + std::to_string(f.wheel);
    if (f.text > 0 && f.text <= texts.size() && !texts[f.text - 1].empty()) {
      text += " text:";
      appendEscaped(text, texts[f.text - 1]);
    }
    text += '\n';
  }
  return text;
}

const std::string& InputScriptPlayer::textOf(const InputFrame& frame) const {
  // Static, so the returned reference stays valid when the frame has no text.
  static const std::string none;
  return frame.text > 0 && frame.text <= script_.texts.size() ? script_.texts[frame.text - 1] : none;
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
  // Saves a recording whose owner never called finish.
  if (!written_) finish();
}

void InputRecorder::record(const InputFrame& frame, const std::string& text) {
  if (frames_.size() >= InputScript::kMaxFrames) {
    if (!full_)
      diag::reportf("%s : more than %zu frames, recording stopped", path_.filename().c_str(),
                    InputScript::kMaxFrames);
    full_ = true;
    return;
  }
  frames_.push_back(frame);
  // An incoming index belongs to some other text list, so it is dropped and replaced by one into
  // this recorder's own.
  frames_.back().text = 0;
  if (!text.empty()) {
    texts_.push_back(text);
    frames_.back().text = static_cast<uint32_t>(texts_.size());
  }
}

bool InputRecorder::finish() {
  // Set before the write, so the destructor does not try again after a failure.
  written_ = true;
  const std::string text = formatInputScript(frames_, texts_);
  if (!files::writeAtomic(path_, text.data(), text.size())) {
    diag::reportf("%s : input record cannot be written", path_.string().c_str());
    return false;
  }
  return true;
}

}  // namespace kestrova
