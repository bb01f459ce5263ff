#pragma once
// The game's input records and what feeds them each frame: the keyboard and joysticks (fixed keys
// or the player's key configuration), or an input script (`--input`), optionally recorded
// (`--record-input`). Lives on the game thread; the platform's InputSource is its only contact
// with the event pump.
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "input/input_device.h"
#include "input/input_script.h"
#include "platform/input_source.h"
#include "records/key_config.h"

namespace kestrova {

class InputSystem {
 public:
  explicit InputSystem(InputSource& source);
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  // Start-up: key repeat 18/6 on every input record, the default joystick button map, then the key
  // configuration from `keyConfigFile` (defaults when it cannot be opened or no file is given).
  void startUp(const std::optional<std::filesystem::path>& keyConfigFile);
  void setKeyConfig(const KeyConfig& config) { keyConfig_ = config; }

  // `--input FILE`: from now on device 0 takes its words from the script. False (with a
  // report-log line) when the file cannot be read; live input stays then.
  bool useScript(const std::filesystem::path& file);
  // `--record-input FILE`: every frame's words of device 0 and its stage keys are written there
  // at finish().
  void recordTo(const std::filesystem::path& file);
  // Writes the recording, if any. Also done on destruction.
  bool finish();

  // Once per frame, by the game loop: polls (or reads the script) into device 0 and the stage
  // keys, and records them.
  void pollFrame() { poll(devices_[0]); }
  // The same into another record: the stage's secondary frame loop (message and effect waits)
  // polls its private copy of device 0 this way, so a script and a recording run through it too.
  void poll(InputDevice& device);
  // True once a script is in use and every frame of it has been fed.
  bool scriptFinished() const;

  InputDevice& device(int index = 0) { return devices_[index]; }
  std::vector<InputDevice>& devices() { return devices_; }
  const KeyConfig& keyConfig() const { return keyConfig_; }
  // Space, F1, F2, F3, Escape, Return and Backspace as the last poll took them (from the
  // keyboard or the script).
  StageKeys stageKeys() const { return keys_; }
  // The mouse and the typed text as the last poll took them (from the window or the script).
  const PointerState& pointer() const { return pointer_; }
  // Text entry for a dialog's text field (see InputSource::setTextEntry).
  void setTextEntry(bool on) { source_.setTextEntry(on); }
  // Puts the pointer at (x, y) of the screen; a script keeps its own pointer.
  void warpPointer(int x, int y) {
    if (!script_) source_.warpPointer(x, y);
  }

 private:
  InputSource& source_;
  KeyConfig keyConfig_ = KeyConfig::defaults();
  std::vector<InputDevice> devices_ = std::vector<InputDevice>(1);
  StageKeys keys_;
  PointerState pointer_;
  std::optional<InputScriptPlayer> script_;
  std::unique_ptr<InputRecorder> recorder_;
};

// The start of every menu scene's frame: key repeat, then the one-shot buttons of `mask`.
void menuFrame(InputDevice& device, uint16_t mask);

}  // namespace kestrova
