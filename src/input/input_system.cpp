#include "input/input_system.h"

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
  script_.emplace(std::move(*script));
  return true;
}

void InputSystem::recordTo(const std::filesystem::path& file) {
  recorder_ = std::make_unique<InputRecorder>(file);
}

bool InputSystem::finish() {
  if (!recorder_) return true;
  const bool ok = recorder_->finish();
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
  } else {
    kestrova::pollFrame(device, source_, keyConfig_);
    held = readStageKeys(source_);
  }
  keys_.pressed = static_cast<uint16_t>(held & ~keys_.held);
  keys_.held = held;
  if (recorder_) recorder_->record({device.direction, device.buttons, held});
}

bool InputSystem::scriptFinished() const {
  return script_ && script_->finished();
}

void menuFrame(InputDevice& device, uint16_t mask) {
  menuRepeat(device);
  menuOneShot(device, mask);
}

}  // namespace kestrova
