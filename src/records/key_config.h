#pragma once
// KeyConfig.dat: the player's key configuration, a raw 108-byte little-endian block with no
// version header. Values are kept exactly as the file holds them (so the block writes back byte
// for byte); the counts are sanitised where they are used, through usedBindings() and
// polledJoysticks().
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrova {

// One binding: where a direction or a button comes from.
struct KeyBinding {
  int32_t device = 8;     // 0..7 joystick number, 8 keyboard
  int16_t code = 0;       // keyboard: virtual-key code; joystick: button mask or an axis code
  uint16_t reserved = 0;  // not read; written back as found

  bool operator==(const KeyBinding&) const = default;
};

struct KeyConfig {
  static constexpr size_t kFileSize = 108;
  static constexpr int kBindings = 12;  // 0..3 left, right, up, down; 4 + i button i
  static constexpr int kDirections = 4;
  static constexpr int kMaxJoysticks = 8;
  static constexpr int32_t kKeyboard = 8;

  // Joystick axis codes: the stick pushed to one side instead of a button mask.
  static constexpr int kAxisLeft = 256;   // X at or below 10000
  static constexpr int kAxisRight = 512;  // X at or above 55535
  static constexpr int kAxisUp = 1024;    // Y at or below 10000
  static constexpr int kAxisDown = 2048;  // Y at or above 55535

  std::array<KeyBinding, kBindings> bindings{};
  int32_t bindingCount = 0;   // bindings in use, as stored
  int32_t joystickCount = 0;  // joysticks to poll, as stored
  int32_t enabled = 0;        // 0: ignore the table and use the fixed keys

  // The configuration used when KeyConfig.dat cannot be opened: arrows and Z X C V A S D F on
  // the keyboard, 12 bindings, 1 joystick, not enabled.
  static KeyConfig defaults();

  // The block as the file holds it. A short block fills only the bytes it has and leaves the
  // rest zero; bytes past 108 are ignored.
  static KeyConfig fromBytes(std::span<const uint8_t> bytes);
  std::array<uint8_t, kFileSize> toBytes() const;

  // The stored counts clamped to what exists (0..12 bindings, 0..8 joysticks): a hand-edited
  // or damaged file must not make the poller read past the table.
  int usedBindings() const;
  int polledJoysticks() const;
  // Game buttons the table sets: the bindings in use after the four directions, at most 8.
  int usedButtons() const;

  bool operator==(const KeyConfig&) const = default;
};

// Reads KeyConfig.dat. When the file cannot be opened `out` gets the defaults and the result is
// false; a file that opens is used whatever its length (see fromBytes) and the result is true.
bool loadKeyConfig(const std::filesystem::path& path, KeyConfig& out);
// Writes the 108-byte block through a temporary file renamed over the old one.
bool saveKeyConfig(const std::filesystem::path& path, const KeyConfig& config);

}  // namespace kestrova
