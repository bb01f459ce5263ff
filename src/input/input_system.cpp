/*
 * Each frame, poll fills an input record, the stage keys and the pointer from either a loaded
 * script or the live source with the key configuration, then hands the result to the recorder if
 * one is set. Recording comes after both branches, so a run driven by a script can itself be
 * recorded. Keys and pointer are shared by every record polled, and each poll takes one more frame
 * from the script.
 */
#include "input/input_system.h"

#include <algorithm>

namespace kestrova {

namespace {
constexpr int kMenuRepeatDelay = 18;
constexpr int kMenuRepeatPeriod = 6;
}  // namespace

InputSystem::InputSystem(InputSource& source) : source_(source) {}

InputSystem::~InputSystem() {
  finish();
}

void InputSystem::startUp(const std::optional<std::filesystem::path>& keyConfigFile) {
  for (InputDevice& device : devices_) {
    setRepeat(device, kMenuRepeatDelay, kMenuRepeatPeriod);
    setDefaultJoystickButtons(device);
  }
  if (keyConfigFile) {
    loadKeyConfig(*keyConfigFile, keyConfig_);
  } else {
    keyConfig_ = KeyConfig::defaults();
  }
}

bool InputSystem::useScript(const std::filesystem::path& file) {
  auto script = loadInputScript(file);
  if (!script) return false;
  // Reached only after a successful load, so a file that cannot be read leaves the current input
  // as it was.
  script_.emplace(std::move(*script));
  return true;
}

void InputSystem::recordTo(const std::filesystem::path& file) {
  recorder_ = std::make_unique<InputRecorder>(file);
}

bool InputSystem::finish() {
  if (!recorder_) return true;
  const bool ok = recorder_->finish();
  // With the recorder gone, a second call, such as the destructor's, returns true without writing
  // again.
  recorder_.reset();
  return ok;
}

void InputSystem::poll(InputDevice& device) {
  source_.beginFrame();
  uint16_t held = 0;
  if (script_) {
    InputFrame frame;
    script_->next(frame);  // past the end: no input
    applyInputFrame(device, frame);
    held = frame.keys;
    // The pointer stays where the script last put it.
    pointer_.moved = frame.pointerMoved;
    if (frame.pointerMoved) {
      pointer_.x = frame.pointerX;
      pointer_.y = frame.pointerY;
      pointer_.inside = pointer_.x >= 0 && pointer_.x < 640 && pointer_.y >= 0 && pointer_.y < 480;
    }
    pointer_.clicks = frame.clicks;
    pointer_.doubleClick = frame.doubleClick;
    pointer_.wheel = frame.wheel;
    pointer_.text = script_->textOf(frame);
  } else {
    kestrova::pollFrame(device, source_, keyConfig_);
    held = readStageKeys(source_);
    pointer_ = source_.pointer();
  }
  // Must come before held is updated, since it compares with the previous poll: held 1 then 3
  // gives pressed 2.
  keys_.pressed = static_cast<uint16_t>(held & ~keys_.held);
  keys_.held = held;
  if (recorder_) {
    InputFrame frame{device.direction, device.buttons, held};
    frame.pointerMoved = pointer_.moved;
    // A pointer off the picture is stored as -1, which the range test above turns back into not
    // inside on playback.
    frame.pointerX = static_cast<int16_t>(pointer_.inside ? pointer_.x : -1);
    frame.pointerY = static_cast<int16_t>(pointer_.inside ? pointer_.y : -1);
    frame.clicks = static_cast<uint8_t>(std::clamp(pointer_.clicks, 0, 255));
    frame.doubleClick = pointer_.doubleClick;
    frame.wheel = static_cast<int16_t>(std::clamp(pointer_.wheel, -1000, 1000));
    recorder_->record(frame, pointer_.text);
  }
}

bool InputSystem::scriptFinished() const {
  // A script with no frames counts as finished at once; without a script this stays false.
  return script_ && script_->finished();
}

void menuFrame(InputDevice& device, uint16_t mask) {
  menuRepeat(device);
  menuOneShot(device, mask);
}

}  // namespace kestrova
