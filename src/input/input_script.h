#pragma once
// Input scripts: everything the game reads from the player in one frame, one frame per line as
// text: the direction and button words of input device 0 (the two words a replay stores per
// frame) and the keys the game reads straight from the keyboard (Space, F1, F2, F3, Escape,
// Return). `--record-input FILE` writes one while playing, `--input FILE` feeds one back
// instead of the keyboard and joysticks, so any scene can be driven by a script in tests.
//
// A line is "DIRECTION BUTTONS [KEYS] [POINTER...]": two numbers 0..65535, decimal or
// 0x-hexadecimal, separated by spaces or tabs, then optionally the held keys as names joined by
// '+' or ',' ("space", "f1", "f2", "f3", "escape", "return", "backspace"; any case), then what
// the mouse and the text entry of the in-window dialogs did in that frame, in any order:
// "@X,Y" (the pointer moves to (X, Y) of the 640x480 screen, and stays there; outside it the
// pointer is off the picture), "click" (a left click, once per word), "dclick" (a left click
// that completes a double click), "wheel:N" (N wheel steps, positive away from the player) and
// "text:T" (T typed, UTF-8, with %XX for a byte that would end the word, '#' and '%').
// Text from '#' to the end of a line is a comment; empty lines are skipped and are not frames.
// A line that cannot be read counts as a frame with no input (so the frames after it keep their
// timing) and is reported in the report log.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The keys the game reads straight from the keyboard, as bits of InputFrame::keys.
enum StageKey : uint16_t {
  kKeySpace = 1,       // pause; the pause menu
  kKeyF1 = 2,          // save the replay, set 0
  kKeyF2 = 4,          // save the replay, set 1
  kKeyF3 = 8,          // ranking entry at the stage end
  kKeyEscape = 16,     // closes the program; cancels a dialog
  kKeyReturn = 32,     // decides in a dialog
  kKeyBackspace = 64,  // erases in a dialog's text field
};
inline constexpr int kStageKeyCount = 7;
// "space", "f1", ... for bit i.
const char* stageKeyName(int bit);

struct InputFrame {
  uint16_t direction = 0;
  uint16_t buttons = 0;
  uint16_t keys = 0;  // StageKey bits held
  // The mouse in this frame: moved to (pointerX, pointerY) when pointerMoved.
  bool pointerMoved = false;
  int16_t pointerX = 0, pointerY = 0;
  uint8_t clicks = 0;
  bool doubleClick = false;
  int16_t wheel = 0;
  uint32_t text = 0;  // typed text: 1 + its index in the script's texts, 0 none

  bool operator==(const InputFrame&) const = default;
};

struct InputScript {
  // About 19 hours at 60 frames per second; frames past it are dropped with a message.
  static constexpr size_t kMaxFrames = size_t{1} << 22;
  static constexpr uint64_t kMaxFileBytes = 64ull << 20;

  std::vector<InputFrame> frames;
  std::vector<std::string> texts;  // the typed texts frames refer to
  int badLines = 0;
  bool truncated = false;  // more than kMaxFrames frames; the rest was dropped
};

// Reads a script from text. `name` labels the report-log lines about bad lines.
InputScript parseInputScript(std::string_view text, std::string_view name = "input");
// Reads a script file; nothing (and a report-log line) when it cannot be read or is too big.
std::optional<InputScript> loadInputScript(const std::filesystem::path& path);
// The text of a script, as the recorder writes it (`texts`: what the frames' text refers to).
std::string formatInputScript(const std::vector<InputFrame>& frames,
                              const std::vector<std::string>& texts = {});

// Feeds a script back frame by frame.
class InputScriptPlayer {
 public:
  explicit InputScriptPlayer(InputScript script) : script_(std::move(script)) {}

  // The next frame's words; false (and no input) once the script has run out.
  bool next(InputFrame& frame);
  // The text a frame typed ("" for none).
  const std::string& textOf(const InputFrame& frame) const;
  bool finished() const { return position_ >= script_.frames.size(); }
  size_t position() const { return position_; }
  size_t size() const { return script_.frames.size(); }

 private:
  InputScript script_;
  size_t position_ = 0;
};

// Collects the words of every frame and writes them when finished (temporary file renamed over
// the old one, so an interrupted run never leaves half a file behind).
class InputRecorder {
 public:
  explicit InputRecorder(std::filesystem::path path) : path_(std::move(path)) {}
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  // `text`: typed in that frame (the frame's own text index is ignored).
  void record(const InputFrame& frame, const std::string& text = {});
  // Writes the file (once; later calls write it again with the frames so far). False when it
  // could not be written; a report-log line says why.
  bool finish();

  const std::vector<InputFrame>& frames() const { return frames_; }

 private:
  std::filesystem::path path_;
  std::vector<InputFrame> frames_;
  std::vector<std::string> texts_;
  bool full_ = false;
  bool written_ = false;
};

}  // namespace kestrova
